// Arbitrary bytes through the STEP scan. Only ValueError may come back, and every result must
// serialise as JSON (valid UTF-8, no non-finite number).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calc/common/errors.hpp"
#include "calc/nc/formats/stepanalyse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto result = werkkalk::stepanalyse::analyse(text);
    (void)result.dump();
  } catch (const werkkalk::ValueError&) {
  }
  (void)werkkalk::stepanalyse::numbers(text);
  return 0;
}
