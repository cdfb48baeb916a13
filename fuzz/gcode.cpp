// Parser, backplot, linter, estimate and tool list over arbitrary program text: none may
// crash, hang or turn a number that is not finite into geometry.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calc/nc/readers/gcode_lint.hpp"
#include "calc/nc/readers/gcode_parser.hpp"
#include "calc/nc/readers/gcode_plot.hpp"
#include "calc/nc/readers/nc_time.hpp"
#include "calc/nc/readers/nc_tools.hpp"

using namespace werkkalk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view code(reinterpret_cast<const char*>(data), size);
  const auto r = gcode_parser::parse(code);
  // Every segment endpoint and arc centre must be finite, whatever the text holds; a single NaN or
  // infinity aborts, which the fuzzer reports as a finding.
  for (const auto& s : r.segments) {
    for (double v : {s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.cx, s.cy}) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  // Rapids that are not drawn keep only a height, and that height must be finite as well.
  for (const auto& u : r.unseen_rapids) {
    if (!std::isfinite(u.z)) std::abort();
  }
  gcode_parser::danger_lines(r, 0.0);
  gcode_parser::to_json(r).dump();
  gcode_plot::svg(r.segments, r.bbox);
  // Lathe programs are also drawn from their converted segments, so that conversion is exercised
  // only when the parser sets is_lathe.
  if (r.is_lathe) {
    const auto [segs, box] = gcode_plot::lathe_segments(r.segments);
    gcode_plot::svg(segs, box);
  }
  gcode_lint::to_json(gcode_lint::lint(code)).dump();
  const auto t = nc_time::estimate(code);
  // The estimate's total time and its cutting and rapid lengths must all be finite before they are
  // serialised and formatted.
  if (!std::isfinite(t.total_min) || !std::isfinite(t.cut_mm) || !std::isfinite(t.rapid_mm)) std::abort();
  nc_time::to_json(t).dump();
  nc_time::fmt_hms(t.total_min);
  nc_tools::to_json(nc_tools::extract(code)).dump();
  return 0;
}
