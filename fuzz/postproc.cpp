// Random lathe and mill jobs through every post, plus the contour builder and its views.
// Only ValueError may come back; anything else (crash, other exception, hang) is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "calc/common/errors.hpp"
#include "calc/nc/shapes/drehkontur.hpp"
#include "calc/nc/writers/postproc.hpp"

namespace pp = werkkalk::postproc;
namespace dk = werkkalk::drehkontur;

namespace {

double num(FuzzedDataProvider& in) {
  // Mostly workshop-sized values, sometimes any double (nan, inf, huge, tiny).
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) return in.ConsumeFloatingPoint<double>();
  // Nine of the ten draws of the selector fall here, in workshop range.
  return in.ConsumeFloatingPointInRange<double>(-200, 200);
}

pp::MillMove move(FuzzedDataProvider& in) {
  // The next byte picks one of three move kinds; arcs take four coordinates and a direction flag.
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return pp::MillMove::rapid(num(in), num(in));
    case 1: return pp::MillMove::feed(num(in), num(in));
    default: return pp::MillMove::arc(num(in), num(in), num(in), num(in), in.ConsumeBool());
  }
}

pp::Operation op(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return pp::ContourOp{num(in), num(in), num(in), num(in), num(in), num(in), num(in)};
    case 1: {
      // The tool width starts empty and is set only when ConsumeBool says so, so both the default
      // and a given width reach the posts.
      pp::GrooveOp g{num(in), num(in), num(in), num(in), num(in), std::nullopt};
      if (in.ConsumeBool()) g.tool_width = num(in);
      return g;
    }
    case 2: return pp::ThreadOp{num(in), num(in), num(in), num(in), num(in), num(in)};
    case 3: return pp::DrillOp{num(in), num(in), num(in), num(in)};
    case 4: {
      pp::MillPathOp p;
      p.label = in.ConsumeRandomLengthString(20);
      p.tool = in.ConsumeRandomLengthString(20);
      p.s = num(in), p.f = num(in), p.f_plunge = num(in), p.safe_z = num(in);
      p.plunge_xy = {num(in), num(in)};
      // At most 4 layers of at most 8 moves each keep one operation small; zero layers and zero
      // moves are allowed, so empty paths reach the posts too.
      const int layers = in.ConsumeIntegralInRange<int>(0, 4);
      for (int l = 0; l < layers; ++l) {
        pp::MillLayer layer{num(in), {}};
        const int moves = in.ConsumeIntegralInRange<int>(0, 8);
        for (int m = 0; m < moves; ++m) layer.moves.push_back(move(in));
        p.layers.push_back(layer);
      }
      if (in.ConsumeBool()) p.note = in.ConsumeRandomLengthString(20);
      return p;
    }
    case 5: {
      pp::MillPath3dOp p{in.ConsumeRandomLengthString(10), in.ConsumeRandomLengthString(10), num(in), num(in), num(in),
                         num(in), {}};
      const int pts = in.ConsumeIntegralInRange<int>(0, 10);
      for (int k = 0; k < pts; ++k) p.points.push_back({num(in), num(in), num(in)});
      return p;
    }
    case 6: {
      pp::MillDrillOp d{in.ConsumeRandomLengthString(10), in.ConsumeRandomLengthString(10), num(in), num(in), {},
                        num(in), std::nullopt, num(in), num(in)};
      const int pos = in.ConsumeIntegralInRange<int>(0, 5);
      for (int k = 0; k < pos; ++k) d.positions.emplace_back(num(in), num(in));
      if (in.ConsumeBool()) d.peck = num(in);
      return d;
    }
    default: return pp::OtherOp{in.ConsumeRandomLengthString(10)};
  }
}

// Only ValueError is swallowed; any other exception leaves the fuzz entry and libFuzzer reports it
// as a finding.
template <class F>
void guarded(F&& f) {
  try {
    f();
  } catch (const werkkalk::ValueError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);

  std::vector<std::pair<double, double>> points;
  std::vector<std::optional<dk::Corner>> corners;
  // corners gets exactly one entry per point: either empty or a "radius" or "fase" corner with a
  // fuzzed size.
  const int n = in.ConsumeIntegralInRange<int>(0, 12);
  for (int k = 0; k < n; ++k) {
    points.emplace_back(num(in), num(in));
    if (in.ConsumeBool()) corners.push_back(dk::Corner{in.ConsumeBool() ? "radius" : "fase", num(in)});
    else corners.push_back(std::nullopt);
  }
  pp::LatheJob lathe;
  // When build_contour refuses the points, lathe.segments stays empty, and the views and posts
  // below still run on that empty contour.
  guarded([&] { lathe.segments = dk::build_contour(points, corners).segments; });
  lathe.d0 = num(in);
  const double l0 = num(in);
  guarded([&] { (void)dk::svg(lathe.segments, lathe.d0, l0, in.ConsumeIntegralInRange<int>(-100, 2000)); });
  guarded([&] { (void)dk::sim_model(lathe.segments, lathe.d0, l0, num(in), num(in), num(in)); });

  pp::MillJob mill;
  const int ops = in.ConsumeIntegralInRange<int>(0, 4);
  for (int k = 0; k < ops; ++k) {
    // Each operation goes into both jobs, copied into the lathe job and then moved into the mill
    // job, so both renderers see the same list.
    auto o = op(in);
    lathe.ops.push_back(o);
    mill.ops.push_back(std::move(o));
  }
  // Each dialect renders both jobs in separate guarded calls, so a refusal in one render does not
  // skip the others.
  for (const char* d : {"fanuc", "siemens", "heidenhain"}) {
    guarded([&] { (void)pp::render(d, lathe); });
    guarded([&] { (void)pp::render_mill(d, mill); });
  }
  return 0;
}
