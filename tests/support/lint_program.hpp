#pragma once
// A generated program of about `bytes` bytes for the program check: most of its blocks hold a
// fault the check reports (double axes, several motion codes, arcs without a centre, F0, feeds
// and speeds past their limits, unknown codes, bytes outside ASCII, unreadable characters, a
// zero peck, compensation without a D word, numbers past the double range), between clean
// moves, comments, cycles and another dialect's lines, with G96 and no speed limit. Shared by
// the check's test and its benchmark, so both read the same program.
#include <cstdint>
#include <string>

namespace werkkalk::tdata {

inline std::string lint_program(std::size_t bytes) {
  std::uint64_t s = 84;
  const auto next = [&s] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(s >> 33);
  };
  const auto num = [&](int scale) {
    const std::uint32_t v = next();
    std::string t = (v & 1) ? "-" : "";
    t += std::to_string(v % static_cast<std::uint32_t>(scale));
    if (v % 3) t += "." + std::to_string(v % 1000);
    return t;
  };
  std::string out = "%\nO0084 (PRUEFUNG)\nG17 G21 G90\nG96 S200 M3\n";
  out.reserve(bytes + 128);
  while (out.size() < bytes) {
    const std::uint32_t k = next() % 24;
    std::string line;
    switch (k) {
      case 0: line = "G1 X" + num(200) + " Y" + num(200) + " F" + num(900); break;
      case 1: line = "G1 X" + num(200) + " X" + num(200); break;
      case 2: line = "G0 G1 X" + num(200) + " G2 Y" + num(50); break;
      case 3: line = "G2 X" + num(50) + " Y" + num(50); break;
      case 4: line = "F0"; break;
      case 5: line = "S" + std::to_string(30000 + next() % 20000); break;
      case 6: line = "M" + std::to_string(100 + next() % 50); break;
      case 7: line = "G" + std::to_string(100 + next() % 30) + " X" + num(10); break;
      case 8: line = "G1 X" + num(200) + " \xc3\x84 Y" + num(9); break;
      case 9: line = "G99 G83 X" + num(90) + " Y" + num(90) + " Z-5 R2 Q" + num(2) + " F100"; break;
      case 10: line = "X" + num(90) + " Q0"; break;
      case 11: line = "G80"; break;
      case 12: line = "G41 X" + num(50) + " Y" + num(50); break;
      case 13: line = "G42 D1 X" + num(50); break;
      case 14: line = next() % 2 ? "G94" : "G95"; break;
      case 15: line = "G1 F" + std::to_string(next() % 40000) + " Z" + num(5); break;
      case 16: line = "G1 X1" + std::string(320, '7') + " Y" + num(9); break;
      case 17: line = next() % 2 ? "(KOMMENTAR \xc3\xbc)" : "O" + std::to_string(next() % 9999); break;
      case 18: line = "MCALL CYCLE81(10,0,2,-" + num(9) + ")"; break;
      case 19: line = "G1 X" + num(9) + " ; Kommentar \xc3\xbc"; break;
      case 20: line = "\tG1 X" + num(9) + " #5=1"; break;
      case 21: line = "G1 X" + num(9) + " Y=" + num(9) + " F=" + num(500); break;
      case 22: line = "G4 P" + std::to_string(next() % 900) + " X" + num(3); break;
      default: line = "G0 Z" + num(50); break;
    }
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace werkkalk::tdata
