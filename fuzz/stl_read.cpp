// libFuzzer target of the STL reader and the raster CAM behind it: any bytes give triangles and
// paths or one ValueError, within the grid and program limits. The roughing depth per level is
// chosen so that one input cuts at most 250,000 grid points in all its levels: the refusal
// beyond MAX_ROUGH_WORK has its own test, and an input near that bound would only measure the
// sanitizers' speed (with the exact drop-cutter each grid point costs more; at 1,000,000 a seed
// took over the 10 s time-out on a busy machine).
#include <algorithm>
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
    const double levels = std::max(1.0, 2.5e5 / (static_cast<double>(hm.nx) * static_cast<double>(hm.ny)));
    rough_paths(hm, 8.0, std::max(2.0, (hm.z_max - hm.z_min) / levels), 0.3, 5000, 900);
    finish_path(hm, 6.0, 8000, 1200);
  } catch (const werkkalk::ValueError&) {
  }
  return 0;
}
