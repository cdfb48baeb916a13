// The comparison and the export over arbitrary pairs of texts: the first byte picks the
// switches, a NUL byte separates the two programs. Nothing may crash or run unbounded.
#include <cstdint>
#include <string_view>

#include "calc/common/errors.hpp"
#include "calc/nc/readers/nc_diff.hpp"
#include "calc/nc/writers/nc_export.hpp"

using namespace werkkalk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto cut = all.find('\0');
  const auto a = all.substr(0, cut);
  const auto b = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
  nc_diff::Switches sw;
  sw.ignore_blocks = data[0] & 1;
  sw.ignore_comments = data[0] & 2;
  sw.ignore_case = data[0] & 4;
  sw.ignore_ws = data[0] & 8;
  try {
    const auto c = nc_diff::diff(a, b, sw);
    nc_diff::to_json(c).dump();
    nc_diff::to_json(nc_diff::collapse(c.rows, data[0] >> 4)).dump();
  } catch (const ValueError&) {
    // the work budget answered its message
  }
  nc_export::export_file(a, b.substr(0, 12), b.substr(0, 80));
  return 0;
}
