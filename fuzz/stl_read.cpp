// libFuzzer target of the STL reader and the raster CAM behind it: any bytes give triangles and
// paths or one ValueError, within the grid and program limits.
//
// What one input may cost here is far below what the product accepts: under the sanitizers and
// the fuzzer's compare hooks a drop runs a few hundred times slower. A single sloped triangle
// 1.6 m across gets the automatic step 1.688 for Ø6 and a grid of 934 × 934 points, some seven
// million drops per tool: inside the product's bounds and under two seconds there, minutes here.
// So an input is cut on a grid of at most kMaxGridPoints points (where the automatic step gives
// more, the step asked for grows by 1.5 until it fits), and each tool's paths may take at most
// kMaxDrops drops, as narrow steep faces can ask for hundreds per grid point at a coarse step.
// The product's own bounds and refusals have their tests in tests/nc/writers/cam3d_test.cpp. The
// roughing depth per level is chosen so that all levels together cut at most 250,000 grid
// points.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/nc/writers/cam3d.hpp"

namespace {

constexpr double kMaxGridPoints = 10000;
constexpr std::int64_t kMaxDrops = 200000;

// The XY extent of the triangles.
struct Spans {
  double x, y;
};
Spans spans_of(const std::vector<werkkalk::cam3d::Triangle>& tris) {
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  for (const auto& t : tris)
    for (const auto& v : t) {
      x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
      y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    }
  return {x1 - x0, y1 - y0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace werkkalk::cam3d;
  try {
    const auto tris = read_stl(bytes);
    double step = auto_step(tris, 6.0);
    // At least the grid's points (one more per axis than its own count). Coordinates stay within
    // ±1e9 mm and the step grows by 1.5: a few dozen rounds at most.
    const Spans span = spans_of(tris);
    while ((span.x / step + 2) * (span.y / step + 2) > kMaxGridPoints) step = auto_step(tris, 6.0, step * 1.5);
    const Heightmap hm(tris, step);
    const double levels = std::max(1.0, 2.5e5 / (static_cast<double>(hm.nx) * static_cast<double>(hm.ny)));
    rough_paths(hm, 8.0, std::max(2.0, (hm.z_max - hm.z_min) / levels), 0.3, 5000, 900, kMaxDrops);
    finish_path(hm, 6.0, 8000, 1200, kMaxDrops);
  } catch (const werkkalk::ValueError&) {
  }
  return 0;
}
