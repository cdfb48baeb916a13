/*
 * Builds a STEP part file as text that grows by whole blocks until one more block would exceed the
 * limit. Each block holds eight entities with consecutive ids, for example #1 to #8, then #9 to
 * #16. The entities are two points, a direction, a placement, a vertex, a bound, a face, and a
 * surface that cycles through six templates. Every reference in a block points inside that same
 * block.
 */
#pragma once
// A generated STEP part file for the benchmarks that scan one.
#include <fmt/format.h>

#include <cstddef>
#include <string>

namespace bench {

// A part of repeating blocks: points, placements, loops and faces on every surface kind.
inline std::string part_file(std::size_t limit) {
  std::string s =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('Benchmark'),'2;1');\nFILE_NAME('teil.stp','2024-01-01T00:00:00',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
  // The text never grows past limit, so one reservation covers every append.
  s.reserve(limit);
  const std::string tail = "ENDSEC;\nEND-ISO-10303-21;\n";
  // Named fmt fields: p is the placement id, r the radius, and a and b the two point ids. PLANE
  // appears twice, so k % 6 chooses it for two blocks in six.
  static const char* surfaces[] = {
      "CYLINDRICAL_SURFACE('',#{p},{r:.6f})",       "PLANE('',#{p})",
      "CONICAL_SURFACE('',#{p},{r:.3f},0.785398163397448)", "TOROIDAL_SURFACE('',#{p},20.,{r:.4E})",
      "B_SPLINE_SURFACE_WITH_KNOTS('',3,3,((#{a},#{b},#{a},#{b}),(#{a},#{b},#{a},#{b})),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.)",
      "PLANE('',#{p})",
  };
  std::string block;
  for (long id = 1, k = 0;; id += 8, ++k) {
    // For example, k = 1000 gives x = 0.375, y = −114.75 and z = 31.5.
    const double x = (k % 997) * 0.125, y = (k % 541) * -0.25, z = (k % 89) * 1.5;
    const double r = 1 + (k % 40) * 0.25;
    block = fmt::format("#{}=CARTESIAN_POINT('',({:.6f},{:.6f},{:.6f}));\n", id, x, y, z);
    // The same values are written again in exponent form and reordered, so the scan meets both
    // number notations.
    block += fmt::format("#{}=CARTESIAN_POINT('',({:.4E},{:.4E},{:.4E}));\n", id + 1, y, z, x);
    block += fmt::format("#{}=DIRECTION('',(0.,0.,1.));\n#{}=AXIS2_PLACEMENT_3D('',#{},#{},$);\n", id + 2, id + 3, id, id + 2);
    block += fmt::format("#{}=VERTEX_POINT('',#{});\n#{}=FACE_OUTER_BOUND('',#{},.T.);\n", id + 4, id, id + 5, id + 4);
    // The face's sense flag is .T. only when k % 3 == 0. The line ends in "#id+7=", and the
    // surface template finishes it.
    block += fmt::format("#{}=ADVANCED_FACE('',(#{}),#{},{});\n#{}=", id + 6, id + 5, id + 7, k % 3 ? ".F." : ".T.", id + 7);
    // The template is chosen at run time, so it needs fmt::runtime. fmt ignores named arguments
    // that a template does not use.
    block += fmt::format(fmt::runtime(surfaces[k % 6]), fmt::arg("p", id + 3), fmt::arg("r", r), fmt::arg("a", id),
                         fmt::arg("b", id + 1));
    block += ";\n";
    if (s.size() + block.size() + tail.size() > limit) break;
    s += block;
  }
  s += tail;
  return s;
}

}  // namespace bench
