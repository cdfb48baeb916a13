// libFuzzer target of the STL reader and the raster CAM behind it: any bytes give triangles and
// paths or one ValueError, within the grid and program limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calc/common/errors.hpp"
#include "calc/nc/cam3d.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace werkkalk::cam3d;
  try {
    const auto tris = read_stl(bytes);
    const Heightmap hm(tris, auto_step(tris, 6.0));
    rough_paths(hm, 8.0, 2.0, 0.3, 5000, 900);
    finish_path(hm, 6.0, 8000, 1200);
  } catch (const werkkalk::ValueError&) {
  }
  return 0;
}
