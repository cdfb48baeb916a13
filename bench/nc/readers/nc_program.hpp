#pragma once
// The milling program of the NC benchmarks: `lines` lines of tool changes, rapids, straight feeds
// with Z, arcs by I/J and by R, and a comment now and then.
#include <fmt/format.h>

#include <cstddef>
#include <random>
#include <string>

namespace bench {

inline std::string make_program(std::size_t lines) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> xy(0.0, 200.0);
  // The feed in the first block lets LinuxCNC's rs274 read the same program (bench/nc/readers/gcode_vs_rs274.sh).
  std::string out = "%\nO1000 (BENCH)\nG90 G17 G21 G94 F800\n";
  out.reserve(lines * 26);
  std::size_t n = 3;
  int tool = 1;
  double x = 0, y = 0;
  while (n < lines) {
    const std::size_t k = n % 500;
    if (k == 0) {
      out += fmt::format("N{} T{} M6 (FRAESER D{})\nG0 Z50\n", n, tool, tool % 20 + 2);
      tool = tool % 99 + 1;
      n += 2;
      continue;
    }
    if (k % 97 == 0) {
      out += "(SCHRUPPEN EBENE)\n";
    } else if (k % 10 == 0) {
      x = xy(rng), y = xy(rng);
      out += fmt::format("G0 X{:.3f} Y{:.3f}\n", x, y);
    } else if (k % 10 == 3) {
      out += fmt::format("G2 X{:.3f} Y{:.3f} I5. J0 F800\n", x + 10, y);
      x += 10;
    } else if (k % 10 == 7) {
      out += fmt::format("G3 X{:.3f} Y{:.3f} R7.5\n", x, y + 10);
      y += 10;
    } else {
      x = xy(rng), y = xy(rng);
      out += fmt::format("G1 X{:.3f} Y{:.3f} Z-{:.2f}\n", x, y, (k % 7) * 0.5);
    }
    ++n;
  }
  out += "M30\n%\n";
  return out;
}

}  // namespace bench
