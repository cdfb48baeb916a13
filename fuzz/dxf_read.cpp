// libFuzzer target of the DXF reader: any bytes give paths, a contour, circles or one ValueError;
// the drawing as the CAD page imports it, its outlines of ARCs given their ways, never fails.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/nc/cad/writer.hpp"
#include "calc/nc/formats/dxf_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    werkkalk::dxf_read::paths_from_dxf(text);
  } catch (const werkkalk::ValueError&) {
  }
  try {
    werkkalk::dxf_read::contour_from_dxf(text);
  } catch (const werkkalk::ValueError&) {
  }
  try {
    const werkkalk::Result drawing = werkkalk::dxf_read::drawing_from_dxf(text);
    werkkalk::cadnc::with_ways(drawing["pieces"], drawing["wayless"].get<std::vector<std::size_t>>());
  } catch (const werkkalk::ValueError&) {
  }
  try {
    werkkalk::dxf_read::circles_from_dxf(text);
  } catch (const werkkalk::ValueError&) {
  }
  return 0;
}
