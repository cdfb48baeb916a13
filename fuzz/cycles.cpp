// Random parameters through every cycle writer (drilling, tapping, lathe thread and taper,
// broaching, thread and keyway milling) and their drawings. Only ValueError may come back;
// anything else (crash, other exception, hang) is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "calc/common/errors.hpp"
#include "calc/nc/broach.hpp"
#include "calc/nc/gcode_drill.hpp"
#include "calc/nc/gcode_lathe.hpp"
#include "calc/nc/gcode_mill.hpp"
#include "calc/nc/gcode_tap.hpp"

using namespace werkkalk;

namespace {

double num(FuzzedDataProvider& in) {
  // Mostly workshop-sized values, sometimes any double (nan, inf, huge, tiny).
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) return in.ConsumeFloatingPoint<double>();
  return in.ConsumeFloatingPointInRange<double>(-200, 200);
}

std::int64_t integer(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeIntegral<std::int64_t>();
  return in.ConsumeIntegralInRange<std::int64_t>(-5, 200);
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

void run(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: {
      gcode_drill::Params p{points(in), num(in), num(in), num(in), num(in), num(in), integer(in), "", num(in),
                            num(in), program_no(in), name(in)};
      if (in.ConsumeBool()) p.cycle = in.ConsumeRandomLengthString(10);
      gcode_drill::generate(dialect(in), p);
      return;
    }
    case 1:
      gcode_tap::generate(dialect(in), {points(in), num(in), num(in), num(in), num(in), num(in), integer(in), num(in),
                                        program_no(in), name(in)});
      return;
    case 2:
      gcode_lathe::lathe_thread(dialect(in), {num(in), num(in), num(in), num(in), num(in), integer(in), integer(in),
                                              integer(in), integer(in), integer(in), in.ConsumeBool(), program_no(in),
                                              name(in)});
      return;
    case 3:
      gcode_lathe::lathe_taper(dialect(in), {num(in), num(in), num(in), num(in), num(in), num(in), in.ConsumeBool(),
                                             num(in), integer(in), program_no(in), name(in)});
      return;
    case 4:
      gcode_lathe::taper_angle(num(in), num(in), num(in), num(in));
      gcode_lathe::taper_svg(num(in), num(in), num(in), num(in), num(in), num(in));
      return;
    case 5: {
      const broach::Params p{num(in), num(in), num(in), num(in), num(in), num(in), num(in), num(in), integer(in),
                             program_no(in), name(in)};
      broach::schema_svg(num(in), num(in), num(in));
      switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: broach::plan(p); return;
        case 1: broach::fanuc(p); return;
        case 2: broach::siemens(p); return;
        default: broach::heidenhain(p); return;
      }
    }
    case 6:
      gcode_mill::threadmill(dialect(in), {num(in), num(in), num(in), num(in), num(in), num(in), num(in), num(in),
                                           num(in), integer(in), in.ConsumeBool(), in.ConsumeBool(), program_no(in),
                                           name(in)});
      return;
    case 7:
      gcode_mill::keyway(dialect(in), {num(in), num(in), num(in), num(in), num(in), num(in), num(in), num(in), num(in),
                                       integer(in), program_no(in), name(in)});
      return;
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
