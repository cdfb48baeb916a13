// Random parameters through every cycle writer (drilling, tapping, lathe thread and taper,
// broaching, thread and keyway milling) and their drawings. Only ValueError may come back;
// anything else (crash, other exception, hang) is a finding. A program that comes back must keep
// its shape: no control character or Unicode line break inside a line, no empty line, at most one
// ";" comment per line, no "(" comment left open or nested before it, and the program name (any
// bytes) must not change the number of lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "calc/common/errors.hpp"
#include "calc/nc/writers/broach.hpp"
#include "calc/nc/writers/gcode_drill.hpp"
#include "calc/nc/writers/gcode_lathe.hpp"
#include "calc/nc/writers/gcode_mill.hpp"
#include "calc/nc/writers/gcode_tap.hpp"

using namespace werkkalk;

namespace {

double num(FuzzedDataProvider& in) {
  // Mostly workshop-sized values, sometimes values around the writers' limit of 1e9, sometimes
  // any double (nan, inf, huge, tiny).
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return in.ConsumeFloatingPoint<double>();
    case 1: return in.ConsumeFloatingPointInRange<double>(-2e9, 2e9);
    default: return in.ConsumeFloatingPointInRange<double>(-200, 200);
  }
}

std::int64_t integer(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeIntegral<std::int64_t>();
  return in.ConsumeIntegralInRange<std::int64_t>(-5, 200);
}

std::optional<double> maybe_num(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  return num(in);
}

std::optional<std::string> name(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  return in.ConsumeRandomLengthString(24);
}

std::optional<std::int64_t> program_no(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  return integer(in);
}

std::string dialect(FuzzedDataProvider& in) {
  static const char* const keys[] = {"fanuc", "siemens", "heidenhain", "haas"};
  return keys[in.ConsumeIntegralInRange<int>(0, 3)];
}

std::vector<holes::HolePoint> points(FuzzedDataProvider& in) {
  std::vector<holes::HolePoint> out(in.ConsumeIntegralInRange<std::size_t>(0, 12));
  for (auto& p : out) p.x = num(in), p.y = num(in);
  return out;
}

// `parens`: round brackets pair up, unnested, before any ";" (Fanuc comments, SINUMERIK cycle
// calls); Heidenhain plain text gives them no meaning.
std::size_t check_line(std::string_view line, bool parens) {
  if (line.empty()) std::abort();
  int open = 0;
  int comments = 0;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const auto c = static_cast<unsigned char>(line[k]);
    if (c < 0x20 || c == 0x7F) std::abort();
    const auto next = [&](std::size_t n) { return k + n < line.size() ? static_cast<unsigned char>(line[k + n]) : 0; };
    if (c == 0xC2 && next(1) == 0x85) std::abort();                                      // U+0085
    if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) std::abort();  // U+2028/9
    if (c == ';') ++comments;
    if (comments > 0 || !parens) continue;
    if (c == '(' && ++open > 1) std::abort();
    if (c == ')' && --open < 0) std::abort();
  }
  if (comments > 1 || (comments == 0 && open != 0)) std::abort();
  return 1;
}

std::size_t check_program(const std::string& program) {
  if (program.empty() || program.back() == '\n') std::abort();
  const bool parens = !program.starts_with("0 BEGIN PGM ");
  std::size_t lines = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = program.find('\n', start)) != std::string::npos; start = end + 1)
    lines += check_line(std::string_view(program).substr(start, end - start), parens);
  return lines + check_line(std::string_view(program).substr(start), parens);
}

// Writes the program with the fuzzed name, checks its shape, and checks that the default name
// gives as many lines.
template <class P>
void program(P p, const std::function<std::string(const P&)>& write) {
  const std::size_t lines = check_program(write(p));
  if (!p.program_name) return;
  p.program_name.reset();
  if (check_program(write(p)) != lines) std::abort();
}

void run(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: {
      gcode_drill::Params p{points(in), num(in), num(in), num(in), num(in), num(in), integer(in), "", num(in),
                            num(in), program_no(in), name(in)};
      if (in.ConsumeBool()) p.cycle = in.ConsumeRandomLengthString(10);
      const std::string d = dialect(in);
      program<gcode_drill::Params>(p, [&](const auto& q) { return gcode_drill::generate(d, q); });
      return;
    }
    case 1: {
      const gcode_tap::Params p{points(in), num(in), num(in), num(in), num(in), num(in), integer(in), num(in),
                                program_no(in), name(in)};
      const std::string d = dialect(in);
      program<gcode_tap::Params>(p, [&](const auto& q) { return gcode_tap::generate(d, q); });
      return;
    }
    case 2: {
      const gcode_lathe::ThreadParams p{num(in),     num(in),     num(in),     num(in),         num(in),
                                        integer(in), integer(in), integer(in), integer(in),     integer(in),
                                        in.ConsumeBool(), program_no(in), name(in)};
      const std::string d = dialect(in);
      program<gcode_lathe::ThreadParams>(p, [&](const auto& q) { return gcode_lathe::lathe_thread(d, q); });
      return;
    }
    case 3: {
      const gcode_lathe::TaperParams p{num(in), num(in), num(in), num(in),     num(in),        num(in),
                                       in.ConsumeBool(), num(in), integer(in), program_no(in), name(in)};
      const std::string d = dialect(in);
      program<gcode_lathe::TaperParams>(p, [&](const auto& q) { return gcode_lathe::lathe_taper(d, q); });
      return;
    }
    case 4:
      gcode_lathe::taper_angle(num(in), num(in), num(in), num(in));
      gcode_lathe::taper_svg(num(in), num(in), num(in), num(in), num(in), num(in));
      return;
    case 5: {
      const broach::Params p{num(in),       num(in),     num(in),        num(in),  num(in), num(in), num(in),
                             num(in),       maybe_num(in), integer(in), program_no(in), name(in)};
      broach::schema_svg(num(in), num(in), num(in));
      switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: broach::plan(p).dump(); return;
        case 1: program<broach::Params>(p, broach::fanuc); return;
        case 2: program<broach::Params>(p, broach::siemens); return;
        default: program<broach::Params>(p, broach::heidenhain); return;
      }
    }
    case 6: {
      const gcode_mill::ThreadParams p{num(in), num(in), num(in),     num(in),          num(in),
                                       num(in), num(in), num(in),     num(in),          integer(in),
                                       in.ConsumeBool(), in.ConsumeBool(), program_no(in), name(in)};
      const std::string d = dialect(in);
      program<gcode_mill::ThreadParams>(p, [&](const auto& q) { return gcode_mill::threadmill(d, q); });
      return;
    }
    case 7: {
      const gcode_mill::KeywayParams p{num(in), num(in), num(in),     num(in),        num(in), num(in),
                                       num(in), num(in), num(in),     integer(in),    program_no(in), name(in)};
      const std::string d = dialect(in);
      program<gcode_mill::KeywayParams>(p, [&](const auto& q) { return gcode_mill::keyway(d, q); });
      return;
    }
    default:
      gcode_mill::keyway_svg(num(in), num(in), num(in), num(in), num(in), num(in), num(in));
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  try {
    run(in);
  } catch (const ValueError&) {
  }
  return 0;
}
