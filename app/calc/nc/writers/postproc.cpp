/*
 * Renders a LatheJob as Fanuc or SINUMERIK lathe code. render looks the dialect up in a static
 * registry, checks the job and hands a fresh Ctx to the post. The post's render runs header, one
 * dispatch per operation and footer, in that order, all pushing into ctx.lines. FanucPost writes
 * canned cycles (G71/G70, G75, G76, G74), while SiemensPost writes CYCLE95, CYCLE99 or explicit
 * moves and keeps the contour subprogram in the Ctx until its footer. Beside the posts stand
 * cutting-data suggestions, the thread run-in calculation and the CYCLE99 call text.
 */
#include "calc/nc/writers/postproc.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/core/materials.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/ncprogram.hpp"
#include "calc/nc/writers/postproc_base.hpp"

namespace werkkalk::postproc {

namespace detail {

// Three short formatters used by both posts: n delegates to drehkontur::_num, i to
// ncwords::int_word, and iso to ncwords::iso_word with 3.
std::string n(double x) { return drehkontur::_num(x); }
std::string i(double x) { return ncwords::int_word(x); }
std::string iso(double x) { return ncwords::iso_word(x, 3); }

// Reached for a variant alternative that none of the branches in dispatch names; it reports that
// alternative's type field.
void Post::unknown(std::string_view type) { throw ValueError("Unbekannte Operation: " + std::string(type)); }

// The default header and footer throw, so a post without its own header or footer fails on its
// first render instead of writing a program with no start or end.
void Post::header(Ctx&) const { throw ValueError("Post-Prozessor ohne Programmkopf"); }
void Post::footer(Ctx&) const { throw ValueError("Post-Prozessor ohne Programmende"); }

void Post::dispatch(Ctx& ctx, const Operation& op) const {
  // The if constexpr chain is resolved per alternative at compile time. Any alternative not listed
  // goes to unknown, which needs a type member to compile.
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ContourOp>) op_contour(ctx, o);
        else if constexpr (std::is_same_v<T, GrooveOp>) op_groove(ctx, o);
        else if constexpr (std::is_same_v<T, ThreadOp>) op_thread(ctx, o);
        else if constexpr (std::is_same_v<T, DrillOp>) op_drill(ctx, o);
        else if constexpr (std::is_same_v<T, MillPathOp>) op_mill_path(ctx, o);
        else if constexpr (std::is_same_v<T, MillPath3dOp>) op_mill_path3d(ctx, o);
        else if constexpr (std::is_same_v<T, MillDrillOp>) op_mill_drill(ctx, o);
        else unknown(o.type);
      },
      op);
}

// The order matters: SiemensPost's op_contour stores a subprogram that only its footer writes.
// take() leaves ctx.lines empty afterwards.
std::string Post::render(Ctx& ctx, const std::vector<Operation>& ops) const {
  header(ctx);
  for (const auto& op : ops) dispatch(ctx, op);
  footer(ctx);
  return ctx.lines.take();
}

}  // namespace detail

namespace {

using detail::Ctx;
using detail::i;
using detail::iso;
using detail::n;

constexpr double PI = std::numbers::pi;

// An absent tool width means 3.0 mm, here and in check_lathe_job alike.
double tool_width(const GrooveOp& g) { return g.tool_width ? *g.tool_width : 3.0; }

// G97 holds the speed as written: the limit that G50 S or LIMS sets acts under G96 only, so the
// drill's speed is capped here.
double drill_rpm(const DrillOp& o) {
  // Speed from cutting speed as vc·1000/(π·d). For example, vc 100 and d 10 give about 3183, which
  // is cut to 2500 when n_max is 2500.
  const double n = o.vc * 1000 / (PI * o.d);
  return o.n_max && *o.n_max > 0 ? std::min(n, *o.n_max) : n;
}

class FanucPost : public detail::Post {
 public:
  std::string_view dialect() const override { return "fanuc"; }

 protected:
  void header(Ctx& c) const override {
    const auto& job = *c.lathe;
    // front() is reached only after check_lathe_job has refused an empty contour.
    const auto start = job.segments.front().start;
    c.lines.push("O0001 (BRISVEL DREHTEIL-ASSISTENT)");
    // X words are diameters, so the start point's x is doubled.
    c.lines.push("(ROHTEIL D" + n(job.d0) + " / KONTUR AB X" + n(2 * start.x) + " Z" + n(start.z) + ")");
    c.lines.push("G21 G18 G40 G54 G99");
  }

  void footer(Ctx& c) const override {
    c.lines.push("G0 X" + iso(c.lathe->d0 + 10) + " Z10. M9");
    c.lines.push("M30");
  }

  void op_contour(Ctx& c, const ContourOp& o) const override {
    const auto& job = *c.lathe;
    const auto start = job.segments.front().start;
    const std::string x0 = iso(2 * start.x);
    c.lines.push(FANUC_LATHE_TOOL_CHANGE);
    c.lines.push("T0101 (SCHRUPPEN)");
    // The G50 S limit is written before G96, so it is in force for every constant-speed move that
    // follows.
    c.lines.push("G50 S" + i(o.n_max));
    c.lines.push("G96 S" + i(o.vc) + " M3");
    c.lines.push("G0 X" + iso(job.d0 + 2) + " Z2. M8");
    c.lines.push("G71 U" + iso(o.ap) + " R1.");
    // P10 and Q20 name the N10 and N20 blocks below; the blocks between them are the profile that
    // G71 roughs and G70 later finishes.
    c.lines.push("G71 P10 Q20 U" + iso(o.aufx) + " W" + iso(o.aufz) + " F" + iso(o.f_rough));
    c.lines.push("N10 G0 X" + x0);
    c.lines.push("G1 Z" + iso(start.z) + " F" + iso(o.f_finish));
    c.lines.append(drehkontur::_contour_blocks(job.segments, "fanuc"));
    c.lines.push("N20 G1 X" + iso(job.d0 + 2));
    c.lines.push("G0 X" + iso(job.d0 + 6) + " Z2.");
    c.lines.push(FANUC_LATHE_TOOL_CHANGE);
    c.lines.push("T0303 (SCHLICHTEN)");
    c.lines.push("G96 S" + i(o.vc) + " M3");
    c.lines.push("G0 X" + x0 + " Z2.");
    // The finishing tool replays the same N10 to N20 blocks.
    c.lines.push("G70 P10 Q20");
    c.lines.push("G0 X" + iso(job.d0 + 6) + " Z2.");
  }

  void op_groove(Ctx& c, const GrooveOp& o) const override {
    const double tw = tool_width(o);
    // The last plunge sits where the tool's far edge meets the groove's end. With z_right -20,
    // width 10 and tool 3, z_last is -27, and the tool then reaches to -30.
    const double z_last = o.z_right - o.width + tw;
    // The step is 75 % of the tool width, never under 0.5 mm, and is written in microns: a 3 mm
    // tool gives Q2250.
    const double q = std::max(0.75 * tw, 0.5) * 1000;
    c.lines.push(FANUC_LATHE_TOOL_CHANGE);
    c.lines.push("T0505 (EINSTECHEN B" + n(tw) + " - PROG. KANTE = RECHTE SCHNEIDE)");
    c.lines.push("G96 S" + i(o.vc) + " M3");
    c.lines.push("G0 X" + iso(c.lathe->d0 + 2) + " Z" + iso(o.z_right) + " M8");
    c.lines.push("G75 R0.5");
    c.lines.push("G75 X" + iso(o.d_ground) + " Z" + iso(z_last) + " P3000 Q" + i(q) + " F" + iso(o.f));
    c.lines.push("G0 X" + iso(c.lathe->d0 + 6));
  }

  void op_thread(Ctx& c, const ThreadOp& o) const override {
    // For a pitch of 1.5 the depth is 0.97425, so an M10 thread gets minor diameter 10 − 1.9485 =
    // 8.0515.
    const double depth = _thread_depth_60(o.pitch);
    const double minor = o.major_d - 2 * depth;
    const double z_start = thread_start(o);
    c.lines.push(FANUC_LATHE_TOOL_CHANGE);
    c.lines.push("T0707 (GEWINDE 60 GRAD)");
    c.lines.push("G97 S" + i(o.rpm) + " M3");
    c.lines.push("G0 X" + iso(o.major_d + 4) + " Z" + iso(z_start) + " M8");
    c.lines.push("G76 P020060 Q" + i(o.min_cut_um) + " R0.05");
    // The thread depth is written in microns through i(depth * 1000).
    c.lines.push("G76 X" + iso(minor) + " Z" + iso(-o.length) + " R0 P" + i(depth * 1000) + " Q" + i(o.first_cut_um) +
                 " F" + iso(o.pitch));
    c.lines.push("G0 X" + iso(c.lathe->d0 + 6) + " Z" + iso(z_start));
  }

  void op_drill(Ctx& c, const DrillOp& o) const override {
    const double rpm = drill_rpm(o);
    // The peck is 3·d but at most 25 mm, written in microns: d 5 gives Q15000, and d 10 is capped
    // at Q25000.
    const double q = std::min(3 * o.d, 25.0) * 1000;
    c.lines.push(FANUC_LATHE_TOOL_CHANGE);
    c.lines.push("T0909 (BOHRER D" + n(o.d) + ")");
    c.lines.push("G97 S" + i(rpm) + " M3");
    c.lines.push("G0 X0. Z3. M8");
    c.lines.push("G74 R1.");
    c.lines.push("G74 Z" + iso(-o.depth) + " Q" + i(q) + " F" + iso(o.f));
    c.lines.push("G0 Z5.");
    c.lines.push("G0 X" + iso(c.lathe->d0 + 6));
  }
};

class SiemensPost : public detail::Post {
 public:
  std::string_view dialect() const override { return "siemens"; }

 protected:
  void header(Ctx& c) const override {
    const auto& job = *c.lathe;
    const auto start = job.segments.front().start;
    c.lines.push("; BRISVEL DREHTEIL-ASSISTENT (SINUMERIK 840D)");
    c.lines.push("; Rohteil D" + n(job.d0) + " / Kontur ab X" + n(2 * start.x) + " Z" + n(start.z));
    c.lines.push(SIEMENS_LATHE_CHANGE_NOTE);
    c.lines.push(SIEMENS_LATHE_START);
  }

  void footer(Ctx& c) const override {
    c.lines.push("G0 X" + n(c.lathe->d0 + 10) + " Z10 M9");
    c.lines.push("M30");
    // The contour subprogram stands after M30, at the very end of the text.
    if (c.siemens_sub) {
      c.lines.push("");
      c.lines.append(*c.siemens_sub);
    }
  }

  void op_contour(Ctx& c, const ContourOp& o) const override {
    const auto& job = *c.lathe;
    const auto start = job.segments.front().start;
    // These lines are only stored here; footer writes them after M30, so the main program's
    // CYCLE95 call below refers to text placed later in the file.
    std::vector<std::string> sub = {"; ---- Unterprogramm KONTUR.SPF ----", "PROC KONTUR",
                                    "G0 X" + n(2 * start.x) + " Z2", "G1 Z" + n(start.z) + " F" + n(o.f_finish)};
    const auto blocks = drehkontur::_contour_blocks(job.segments, "siemens");
    sub.insert(sub.end(), blocks.begin(), blocks.end());
    sub.push_back("G1 X" + n(job.d0 + 2));
    sub.push_back("RET");
    c.siemens_sub = std::move(sub);

    c.lines.push(SIEMENS_LATHE_TOOL_CHANGE);
    c.lines.push("T1 D1  ; Schruppen+Schlichten");
    c.lines.push("G96 S" + i(o.vc) + " LIMS=" + i(o.n_max) + " M3");
    c.lines.push("G0 X" + n(job.d0 + 2) + " Z2 M8");
    // The Z allowance comes before the X allowance in this call, while Fanuc's G71 writes U (X)
    // before W (Z). The rough feed appears twice, the second time halved.
    c.lines.push("CYCLE95(\"KONTUR\"," + n(o.ap) + "," + n(o.aufz) + "," + n(o.aufx) + ",0," + n(o.f_rough) + "," +
                 n(o.f_rough / 2) + "," + n(o.f_finish) + ",9,0,0,1)");
    c.lines.push("; VARI=9: Komplettbearbeitung laengs aussen");
    c.lines.push("G0 X" + n(job.d0 + 6) + " Z2");
  }

  void op_groove(Ctx& c, const GrooveOp& o) const override {
    const double tw = tool_width(o);
    const double z_last = o.z_right - o.width + tw;
    // This is the same step as the Fanuc Q word, but in millimetres.
    const double step = std::max(0.75 * tw, 0.5);
    const std::string approach = "G0 X" + n(c.lathe->d0 + 2);
    c.lines.push(SIEMENS_LATHE_TOOL_CHANGE);
    c.lines.push("T5 D1  ; Einstechen B" + n(tw) + " - prog. Kante = rechte Schneide");
    c.lines.push("G96 S" + i(o.vc) + " M3");
    // Ends at z_last; the line cap stops inputs whose step no longer moves z.
    bool first = true;  // coolant on with the first approach
    // Steps from z_right towards z_last, with the last step clamped. z_right -20, z_last -27 and
    // step 2.25 give plunges at -20, -22.25, -24.5, -26.75 and -27. A groove no wider than the
    // tool gives a single plunge at z_right.
    for (double z = o.z_right;; z = std::max(z - step, z_last)) {
      c.lines.push(approach + " Z" + n(z) + (first ? " M8" : ""));
      first = false;
      c.lines.push("G1 X" + n(o.d_ground) + " F" + n(o.f));
      c.lines.push("G4 S1  ; Freischneiden am Grund");
      c.lines.push(approach);
      if (!(z > z_last + 1e-9)) break;
    }
    c.lines.push("G0 X" + n(c.lathe->d0 + 6));
  }

  void op_thread(Ctx& c, const ThreadOp& o) const override {
    const double depth = _thread_depth_60(o.pitch);
    // The pass count is the thread depth in microns divided by the first cut, truncated, and at
    // least 3. With depth 0.97425, a first cut of 200 gives 4 passes and a first cut of 400 gives
    // 3.
    const auto passes = std::max<std::int64_t>(3, num::trunc_int(depth * 1000 / o.first_cut_um));
    const double z_start = thread_start(o);
    // Only the fields assigned below are set; every other argument reaches cycle99 as
    // default-constructed.
    Cycle99 cy;
    cy.d_start = cy.d_end = o.major_d;
    cy.z_end = -o.length;
    cy.run_in = z_start;
    cy.depth = depth;
    cy.finish = 0.05;
    cy.roughing_cuts = passes;
    cy.pitch = o.pitch;
    c.lines.push(SIEMENS_LATHE_TOOL_CHANGE);
    c.lines.push("T7 D1  ; Gewinde 60 Grad");
    c.lines.push("G97 S" + i(o.rpm) + " M3");
    c.lines.push("G0 X" + n(o.major_d + 4) + " Z" + n(z_start) + " M8");
    c.lines.push(cycle99(cy));
    c.lines.push("; Aussengewinde M" + n(o.major_d) + "x" + n(o.pitch) + ", Tiefe " + n(depth));
    c.lines.push("G0 X" + n(c.lathe->d0 + 6) + " Z" + n(z_start));
  }

  void op_drill(Ctx& c, const DrillOp& o) const override {
    const double rpm = drill_rpm(o);
    const double peck = std::min(3 * o.d, 25.0);
    c.lines.push(SIEMENS_LATHE_TOOL_CHANGE);
    c.lines.push("T9 D1  ; Bohrer D" + n(o.d));
    c.lines.push("G97 S" + i(rpm) + " M3");
    c.lines.push("G0 X0 Z3 M8");
    // Each peck cuts deeper and then retracts to Z2, and the last peck is clamped to the full
    // depth: depth 40 with peck 25 gives Z-25, then Z-40. A depth of 0 or less writes no peck.
    for (double z = 0; z > -o.depth + 1e-9;) {
      z = std::max(z - peck, -o.depth);
      c.lines.push("G1 Z" + n(z) + " F" + n(o.f));
      c.lines.push("G0 Z2");
    }
    c.lines.push("G0 Z5");
    c.lines.push("G0 X" + n(c.lathe->d0 + 6));
  }
};

std::string available(const detail::Registry& reg) {
  std::string out;
  // Lists the keys in registry order, comma-separated, for the unknown-dialect message.
  for (const auto& [key, post] : reg) out += (out.empty() ? "" : ", ") + key;
  return out;
}

// The preconditions the posts rely on; each broken one would divide by zero, index an empty
// contour or loop without end.
void check_lathe_job(const LatheJob& job) {
  // isfinite refuses +inf, which passes d0 > 0; NaN already fails that comparison.
  if (!(job.d0 > 0) || !std::isfinite(job.d0)) throw ValueError("Rohteil-Ø muss > 0 sein.");
  if (job.segments.empty()) throw ValueError("Keine Kontur: mindestens ein Konturelement erforderlich.");
  for (const auto& op : job.ops) {
    if (const auto* d = std::get_if<DrillOp>(&op)) {
      // The diameter must be positive because drill_rpm divides by it and the peck length grows
      // with it.
      if (!(d->d > 0)) throw ValueError("Bohrer-Ø muss > 0 sein.");
      // Each peck writes a line; a huge value would make every word hundreds of digits long.
      ncprogram::require_values({d->d, d->depth, d->f, d->vc});
    }
    if (const auto* g = std::get_if<GrooveOp>(&op)) {
      const double tw = tool_width(*g);
      // The tool width is bounded too, because the plunge step of both posts derives from it.
      ncprogram::require_values({g->z_right, g->width, g->d_ground, g->f, g->vc, tw});
    }
    if (const auto* t = std::get_if<ThreadOp>(&op)) {
      // first_cut_um divides the thread depth in SiemensPost's pass count; rpm and pitch also feed
      // thread_run_in.
      if (!(t->first_cut_um > 0)) throw ValueError("Erste Gewindezustellung muss > 0 µm sein.");
      ncprogram::require_values({t->major_d, t->pitch, t->length, t->rpm, t->min_cut_um});
    }
  }
}

}  // namespace

namespace detail {

const Registry& lathe_posts() {
  // The registry is built once, on the first call, holding the keys "fanuc" and "siemens".
  static const Registry reg = [] {
    Registry r;
    r.emplace("fanuc", std::make_unique<FanucPost>());
    r.emplace("siemens", std::make_unique<SiemensPost>());
    return r;
  }();
  return reg;
}

}  // namespace detail

std::string type_of(const Operation& op) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ContourOp>) return "contour";
        else if constexpr (std::is_same_v<T, GrooveOp>) return "groove";
        else if constexpr (std::is_same_v<T, ThreadOp>) return "thread";
        else if constexpr (std::is_same_v<T, DrillOp>) return "drill";
        else if constexpr (std::is_same_v<T, MillPathOp>) return "mill_path";
        else if constexpr (std::is_same_v<T, MillPath3dOp>) return "mill_path3d";
        else if constexpr (std::is_same_v<T, MillDrillOp>) return "mill_drill";
        else return o.type;
      },
      op);
}

std::string render(std::string_view dialect, const LatheJob& job) {
  const auto& reg = detail::lathe_posts();
  const auto it = reg.find(dialect);
  if (it == reg.end())
    throw ValueError("Kein Post-Prozessor für '" + std::string(dialect) + "' (verfügbar: " + available(reg) + ")");
  // The dialect is looked up before the job is checked, so an unknown dialect is reported even for
  // an invalid job.
  check_lathe_job(job);
  detail::Ctx ctx;
  ctx.lathe = &job;
  return it->second->render(ctx, job.ops);
}

std::vector<std::string> POSTS() {
  std::vector<std::string> out;
  for (const auto& [key, post] : detail::lathe_posts()) out.push_back(key);
  return out;
}

CuttingSuggestion suggest_cutting(const std::optional<std::string>& material_id) {
  CuttingSuggestion s;
  // Without a material, or with an unknown id, the CuttingSuggestion defaults are returned
  // unchanged.
  if (!material_id || material_id->empty()) return s;
  const auto* m = materials::get_material(*material_id);
  if (m == nullptr) return s;
  s.vc = m->vc_carbide;
  s.kc = m->kc;
  s.name = m->name;
  // Below a machinability of 40, the rough, finish, groove and drill values are scaled by 0.7 and
  // rounded to three decimals.
  if (m->machinability < 40) {
    s.rough = num::round_to(s.rough * 0.7, 3);
    s.finish = num::round_to(s.finish * 0.7, 3);
    s.groove = num::round_to(s.groove * 0.7, 3);
    s.drill = num::round_to(s.drill * 0.7, 3);
  }
  return s;
}

Result to_result(const CuttingSuggestion& s) {
  Result r;
  r["vc"] = s.vc;
  // An absent kc or name is written as null, so both keys are always present.
  if (s.kc) r["kc"] = *s.kc; else r["kc"] = nullptr;
  if (s.name) r["name"] = *s.name; else r["name"] = nullptr;
  r["rough"] = s.rough;
  r["finish"] = s.finish;
  r["groove"] = s.groove;
  r["drill"] = s.drill;
  return r;
}

// The depth scales linearly with the pitch: a pitch of 1.5 gives 0.97425.
double _thread_depth_60(double pitch) { return 0.6495 * pitch; }

double thread_run_in(double rpm, double pitch) {
  // For example, rpm 1000 and pitch 1.5 give 1000·1.5/1800·3.6 = 3.0.
  const double run_in = rpm * pitch / 1800 * 3.6;
  // The product of two allowed values can pass any machine's travel: refused like any such word.
  ncprogram::require_values({run_in});
  // Up to the next 0.1 mm, so the written word is never short of it.
  return std::ceil(run_in * 10 - 1e-6) / 10;
}

// The run-in is never under 3 mm: rpm 500 and pitch 1 give 1.0, so 3 is used.
double thread_start(const ThreadOp& o) { return std::max(3.0, thread_run_in(o.rpm, o.pitch)); }

std::string thread_start_note(double z_start, double rpm) {
  return "Gewinde startet " + ncwords::word(z_start) + " mm vor der Stirnfläche: bei " + ncwords::int_word(rpm) +
         " 1/min braucht die Z-Achse diesen Anlauf, bis sie die Steigung fährt.";
}

std::string cycle99(const Cycle99& c) {
  const auto w = [](double x) { return ncwords::word(x); };
  // The fifteen arguments go out in this fixed order. roughing_cuts, idle_passes, vari and starts
  // are written as plain integers, and every other value goes through ncwords::word.
  return "CYCLE99(" + w(c.z_start) + "," + w(c.d_start) + "," + w(c.z_end) + "," + w(c.d_end) + "," + w(c.run_in) +
         "," + w(c.run_out) + "," + w(c.depth) + "," + w(c.finish) + "," + w(c.infeed_angle) + "," +
         w(c.start_offset) + "," + std::to_string(c.roughing_cuts) + "," + std::to_string(c.idle_passes) + "," +
         w(c.pitch) + "," + std::to_string(c.vari) + "," + std::to_string(c.starts) + ")";
}

std::string _hnum(double x) { return ncwords::signed_word(x, 3); }

}  // namespace werkkalk::postproc
