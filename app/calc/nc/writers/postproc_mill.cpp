// Mill posts: Fanuc and SINUMERIK share one serialisation of tool paths and differ in hooks;
// Heidenhain plain text has a numbered program frame of its own.
#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/postproc.hpp"
#include "calc/nc/writers/postproc_base.hpp"

namespace werkkalk::postproc {

namespace {

using detail::Ctx;
using detail::i;
using detail::iso;
using detail::n;

// Uses `_hnum` instead of the virtual `num`, so every Heidenhain coordinate carries an explicit
// sign, such as "X+10 Y-5".
std::string hxy(double x, double y) { return "X" + _hnum(x) + " Y" + _hnum(y); }

// Fanuc and SINUMERIK inherit the two path writers below unchanged and only supply number format,
// comments, tool change, frame and drilling. Heidenhain overrides the path writers as well but
// still uses `begin`.
class MillPost : public detail::Post {
 protected:
  /// Length and feed word of the dialect.
  virtual std::string num(double x) const { return n(x); }
  // Both coordinates go through the virtual `num`, so a post that overrides it changes every
  // coordinate word the shared path code writes.
  std::string xy(double x, double y) const { return "X" + num(x) + " Y" + num(y); }
  virtual std::vector<std::string> tool_change(int tool_no, const std::string& tool, double s) const = 0;
  virtual std::string comment(const std::string& text) const = 0;

  /// Label line, note line when there is one, and the tool change. An operation that runs on
  /// with the tool and speed of the one before (roughing levels of one cutter) keeps the tool
  /// in the spindle: no new tool number, no new call.
  void begin(Ctx& c, const std::string& label, const std::string& tool, double s,
             const std::optional<std::string>& note = std::nullopt) const {
    // The label and note comments are written even when the tool change is skipped, so each
    // operation stays marked in the program.
    c.lines.push(comment(label));
    if (note && !note->empty()) c.lines.push(comment(*note));
    const std::string speed = i(s);
    // The tool is kept only after a first change (tool_no > 0), and only when the tool text and
    // the integer speed text both match. Speeds of 1200.4 and 1200.9 both give "1200" and count as
    // the same call.
    if (c.tool_no > 0 && tool == c.tool && speed == c.speed) return;
    c.tool = tool;
    c.speed = speed;
    // The pre-increment gives the first change in a render tool number 1. A tool that returns
    // after a different one gets a new, higher number. Ctx is fresh for each render, so numbering
    // restarts every call.
    c.lines.append(tool_change(++c.tool_no, tool, s));
  }

  void op_mill_path(Ctx& c, const MillPathOp& o) const override {
    const auto [px, py] = o.plunge_xy;
    begin(c, o.label, o.tool, o.s, o.note);
    c.lines.push("G0 " + xy(px, py));
    c.lines.push("G0 Z" + num(o.safe_z));
    for (std::size_t k = 0; k < o.layers.size(); ++k) {
      const auto& layer = o.layers[k];
      // Built once per layer and reused after every later rapid, so each plunge in a layer goes to
      // the same Z at the plunge feed.
      const std::string plunge = "G1 Z" + num(layer.z) + " F" + num(o.f_plunge);
      // When a layer opens with a rapid, the tool moves there before plunging, so the cut starts
      // at that point rather than at plunge_xy. The loop then skips that first rapid (m == 0).
      const bool first_rapid = layer.moves.front().kind == MillMove::Kind::rapid;
      if (first_rapid) c.lines.push("G0 " + xy(layer.moves.front().x, layer.moves.front().y));
      c.lines.push(plunge);
      for (std::size_t m = 0; m < layer.moves.size(); ++m) {
        const auto& mv = layer.moves[m];
        switch (mv.kind) {
          case MillMove::Kind::rapid:
            if (m == 0) break;
            // A rapid in the middle of a layer is written as retract to safe_z, reposition, then
            // plunge again, so it never crosses the part at cutting depth.
            c.lines.push("G0 Z" + num(o.safe_z));
            c.lines.push("G0 " + xy(mv.x, mv.y));
            c.lines.push(plunge);
            break;
          case MillMove::Kind::feed:
            c.lines.push("G1 " + xy(mv.x, mv.y) + " F" + num(o.f));
            break;
          case MillMove::Kind::arc:
            c.lines.push(std::string(mv.cw ? "G2 " : "G3 ") + xy(mv.x, mv.y) + " I" + num(mv.i) + " J" + num(mv.j) +
                         " F" + num(o.f));
            break;
        }
      }
      // Every layer ends at safe Z. Only between layers does the tool return to plunge_xy; after
      // the last layer it stays where it retracted.
      c.lines.push("G0 Z" + num(o.safe_z));
      if (k + 1 < o.layers.size()) c.lines.push("G0 " + xy(px, py));
    }
  }

  void op_mill_path3d(Ctx& c, const MillPath3dOp& o) const override {
    // `front()` needs at least one point; `check_mill_job` rejects an empty path before rendering.
    const auto& p0 = o.points.front();
    begin(c, o.label, o.tool, o.s);
    c.lines.push("G0 " + xy(p0.x, p0.y));
    c.lines.push("G0 Z" + num(o.safe_z));
    c.lines.push("G1 Z" + num(p0.z) + " F" + num(o.f_plunge));
    // A lone F block makes the cutting feed modal, so the point lines carry no F of their own.
    // With a single point, only the plunge and the retract are written.
    c.lines.push("G1 F" + num(o.f));
    for (std::size_t k = 1; k < o.points.size(); ++k)
      c.lines.push("G1 " + xy(o.points[k].x, o.points[k].y) + " Z" + num(o.points[k].z));
    c.lines.push("G0 Z" + num(o.safe_z));
  }
};

// A missing or zero peck means one stroke. A negative peck never gets this far, because
// `check_mill_job` rejects it.
bool pecks(const MillDrillOp& o) { return o.peck && *o.peck != 0; }

// Texts in comments stay on their line. A ")" in a label, note or tool name would end a
// Fanuc comment early and leave the rest as words; a ";" comment runs to the line end anyway.
// An ISO control reads ASCII only: the German notes are spelled out there.
std::string paren_text(const std::string& text) { return ncprogram::iso_text(ncprogram::safe_text(text, "()")); }
std::string line_text(const std::string& text) { return ncprogram::safe_text(text, ""); }

class FanucMillPost : public MillPost {
 public:
  std::string_view dialect() const override { return "fanuc"; }

 protected:
  // `iso` keeps the decimal point on whole values, so 50 becomes "50.".
  std::string num(double x) const override { return iso(x); }
  std::string comment(const std::string& text) const override { return "(" + paren_text(text) + ")"; }

  std::vector<std::string> tool_change(int t, const std::string& tool, double s) const override {
    // The control may be left in any motion mode (G1 without F is an alarm), and the tool
    // changes at the machine's reference height, not above the part.
    const std::string tn = ncwords::padded_int_word(t, 2);
    // The same number serves as the T word and the H offset, so tool t's length must be stored in
    // offset register t.
    return {"G91 G28 Z0.", "G90", "T" + tn + " M6 (" + paren_text(tool) + ")", "G0 G43 H" + tn + " Z50.",
            "S" + i(s) + " M3 M8"};
  }

  void header(Ctx& c) const override {
    c.lines.append({"O0002 (BRISVEL FRAESTEIL-ASSISTENT)", "(NULLPUNKT G54 = ROHTEIL-MITTE, Z0 = OBERKANTE)",
                    "G21 G17 G40 G49 G80 G90 G94", "G54"});
  }

  void footer(Ctx& c) const override { c.lines.append({"G0 Z50. M9", "M5", "M30"}); }

  // The first position goes with the canned cycle. Each further bare XY line repeats the modal
  // G81/G83 there. G80 cancels the cycle before the final Z move, so that move does not drill.
  void op_mill_drill(Ctx& c, const MillDrillOp& o) const override {
    begin(c, o.label, o.tool, o.s);
    c.lines.push("G0 " + xy(o.positions.front().first, o.positions.front().second));
    if (pecks(o))
      c.lines.push("G98 G83 Z" + num(-o.depth) + " R" + num(o.r_plane) + " Q" + num(*o.peck) + " F" + num(o.f));
    else
      c.lines.push("G98 G81 Z" + num(-o.depth) + " R" + num(o.r_plane) + " F" + num(o.f));
    for (std::size_t k = 1; k < o.positions.size(); ++k) c.lines.push(xy(o.positions[k].first, o.positions[k].second));
    c.lines.push("G80");
    c.lines.push("G0 Z" + num(o.safe_z));
  }
};

class SiemensMillPost : public MillPost {
 public:
  std::string_view dialect() const override { return "siemens"; }

 protected:
  std::string comment(const std::string& text) const override { return "; " + line_text(text); }

  std::vector<std::string> tool_change(int t, const std::string& tool, double s) const override {
    // Up to machine Z0 (frames suppressed, length offset off) before the change, not above the part.
    return {"G0 SUPA Z0 D0", "T" + std::to_string(t) + " D1 M6  ; " + line_text(tool), "G0 Z50",
            "S" + i(s) + " M3 M8"};
  }

  void header(Ctx& c) const override {
    c.lines.append({"; BRISVEL FRAESTEIL-ASSISTENT (SINUMERIK)", "; Nullpunkt G54 = Rohteil-Mitte, Z0 = Oberkante",
                    "G17 G40 G71 G90 G94", "G54"});
  }

  void footer(Ctx& c) const override { c.lines.append({"G0 Z50 M9", "M5", "M30"}); }

  void op_mill_drill(Ctx& c, const MillDrillOp& o) const override {
    begin(c, o.label, o.tool, o.s);
    if (!pecks(o)) {
      c.lines.push("F" + n(o.f));  // CYCLE81 takes no feed: the modal one drills
      // The modal call makes every following motion block drill, so each position line below
      // becomes a hole.
      c.lines.push("MCALL CYCLE81(" + n(o.safe_z) + ",0," + n(o.r_plane) + "," + n(-o.depth) + ")");
      for (const auto& [x, y] : o.positions) c.lines.push("G0 " + xy(x, y));
      // A bare MCALL ends the modal call, so the retract after it does not trigger another hole.
      c.lines.push("MCALL");
      c.lines.push("G0 Z" + n(o.safe_z));
      return;
    }
    // Pecking is written out move by move. With depth 10 and peck 4, z steps 0 → -4 → -8 → -10,
    // where the last step is clamped by max. Each stroke is followed by a return to r_plane. The
    // 1e-9 margin ends the loop once z has reached -depth.
    for (const auto& [x, y] : o.positions) {
      c.lines.push("G0 " + xy(x, y));
      c.lines.push("G0 Z" + n(o.r_plane));
      for (double z = 0; z > -o.depth + 1e-9;) {
        z = std::max(z - *o.peck, -o.depth);
        // Each stroke starts from r_plane at feed, so the feed also covers the hole already
        // drilled.
        c.lines.push("G1 Z" + n(z) + " F" + n(o.f));
        c.lines.push("G0 Z" + n(o.r_plane));
      }
      c.lines.push("G0 Z" + n(o.safe_z));
    }
  }
};

class HeidenhainMillPost : public MillPost {
 public:
  std::string_view dialect() const override { return "heidenhain"; }

  // The template header and footer are replaced by the program frame. `number_from(0)` makes the
  // BEGIN line block 0. Before M2 the tool retracts to Z+100 and coolant goes off.
  std::string render(Ctx& c, const std::vector<Operation>& ops) const override {
    // Every line numbered from 0 for the BEGIN line.
    c.lines.number_from(0);
    c.lines.push("BEGIN PGM FRAESTEIL MM");
    for (const auto& op : ops) dispatch(c, op);
    c.lines.push("L Z+100 R0 FMAX M9");
    c.lines.push("M2");
    c.lines.push("END PGM FRAESTEIL MM");
    return c.lines.take();
  }

 protected:
  std::string comment(const std::string& text) const override { return "; " + line_text(text); }

  std::vector<std::string> tool_change(int t, const std::string& tool, double s) const override {
    // The tool name goes into the comment line above because the TOOL CALL block carries only
    // number, axis and speed. The spindle and coolant start together with the retract to Z+100.
    return {comment(tool), "TOOL CALL " + std::to_string(t) + " Z S" + i(s), "L Z+100 R0 FMAX M3 M8"};
  }

  void op_mill_path(Ctx& c, const MillPathOp& o) const override {
    const auto [px, py] = o.plunge_xy;
    begin(c, o.label, o.tool, o.s, o.note);
    c.lines.push("L " + hxy(px, py) + " R0 FMAX");
    c.lines.push("L Z" + _hnum(o.safe_z) + " FMAX");
    // Heidenhain feeds are written as their integer part, so f = 250.7 gives " F250".
    const std::string fp = " F" + i(o.f_plunge);
    const std::string ff = " F" + i(o.f);
    for (std::size_t k = 0; k < o.layers.size(); ++k) {
      const auto& layer = o.layers[k];
      // The current point is tracked because the CC block needs an absolute centre. It starts at
      // plunge_xy, where every layer but an opening-rapid one begins.
      double cur_x = px, cur_y = py;
      const auto& first = layer.moves.front();
      if (first.kind == MillMove::Kind::rapid) {
        c.lines.push("L " + hxy(first.x, first.y) + " FMAX");
        cur_x = first.x;
        cur_y = first.y;
      }
      c.lines.push("L Z" + _hnum(layer.z) + fp);
      for (std::size_t m = 0; m < layer.moves.size(); ++m) {
        const auto& mv = layer.moves[m];
        switch (mv.kind) {
          case MillMove::Kind::rapid:
            if (m == 0) break;
            c.lines.push("L Z" + _hnum(o.safe_z) + " FMAX");
            c.lines.push("L " + hxy(mv.x, mv.y) + " FMAX");
            c.lines.push("L Z" + _hnum(layer.z) + fp);
            break;
          case MillMove::Kind::feed:
            c.lines.push("L " + hxy(mv.x, mv.y) + ff);
            break;
          case MillMove::Kind::arc:
            // The absolute centre is the current point plus (i, j). At (10, 0) with i = -10 and j
            // = 0, the centre is (0, 0). DR- is clockwise and DR+ counter-clockwise.
            c.lines.push("CC " + hxy(cur_x + mv.i, cur_y + mv.j));
            c.lines.push("C " + hxy(mv.x, mv.y) + (mv.cw ? " DR-" : " DR+") + ff);
            break;
        }
        cur_x = mv.x;
        cur_y = mv.y;
      }
      c.lines.push("L Z" + _hnum(o.safe_z) + " FMAX");
      if (k + 1 < o.layers.size()) c.lines.push("L " + hxy(px, py) + " FMAX");
    }
  }

  void op_mill_path3d(Ctx& c, const MillPath3dOp& o) const override {
    const auto& p0 = o.points.front();
    begin(c, o.label, o.tool, o.s);
    c.lines.push("L " + hxy(p0.x, p0.y) + " R0 FMAX");
    c.lines.push("L Z" + _hnum(o.safe_z) + " FMAX");
    c.lines.push("L Z" + _hnum(p0.z) + " F" + i(o.f_plunge));
    for (std::size_t k = 1; k < o.points.size(); ++k) {
      const auto& p = o.points[k];
      // Only the first point after the plunge carries F, because the feed stays in effect for the
      // following L blocks.
      c.lines.push("L " + hxy(p.x, p.y) + " Z" + _hnum(p.z) + (k == 1 ? " F" + i(o.f) : ""));
    }
    c.lines.push("L Z" + _hnum(o.safe_z) + " FMAX");
  }

  void op_mill_drill(Ctx& c, const MillDrillOp& o) const override {
    // Without pecking, the infeed per stroke equals the full depth, so the cycle drills in one
    // stroke.
    const double step = pecks(o) ? *o.peck : o.depth;
    begin(c, o.label, o.tool, o.s);
    // Cycle 200 is defined once. Each position line below calls it there with M99. Q203=+0 puts
    // the surface at Z0, matching the job's origin on top.
    c.lines.push("CYCL DEF 200 BOHREN ~");
    c.lines.push("  Q200=" + _hnum(o.r_plane) + " ~");
    c.lines.push("  Q201=" + _hnum(-o.depth) + " ~");
    c.lines.push("  Q206=" + i(o.f) + " ~");
    c.lines.push("  Q202=" + _hnum(step) + " ~");
    c.lines.push("  Q210=0 ~");
    c.lines.push("  Q203=+0 ~");
    c.lines.push("  Q204=" + _hnum(o.safe_z) + " ~");
    c.lines.push("  Q211=0");
    for (const auto& [x, y] : o.positions) c.lines.push("L " + hxy(x, y) + " R0 FMAX M99");
  }
};

// Preconditions the mill posts rely on: no empty path to index, no peck that climbs for ever.
void check_mill_job(const MillJob& job) {
  // Runs before any line is written, so a broken job throws without producing partial output.
  for (const auto& op : job.ops) {
    if (const auto* p = std::get_if<MillPathOp>(&op)) {
      for (const auto& layer : p->layers)
        if (layer.moves.empty()) throw ValueError("Fräsbahn '" + p->label + "': Ebene ohne Bewegung.");
    } else if (const auto* p3 = std::get_if<MillPath3dOp>(&op)) {
      if (p3->points.empty()) throw ValueError("Fräsbahn '" + p3->label + "' ohne Punkte.");
    } else if (const auto* d = std::get_if<MillDrillOp>(&op)) {
      if (d->positions.empty()) throw ValueError("Bohrbearbeitung '" + d->label + "' ohne Bohrposition.");
      // The form `!(x >= 0)` rejects NaN as well as negative values.
      if (d->peck && !(*d->peck >= 0)) throw ValueError("Zustellung je Hub (Peck) darf nicht negativ sein.");
      if (d->peck && *d->peck > 0) {
        // One line pair per peck and position; huge values would make every word hundreds of digits long.
        ncprogram::require_values({d->s, d->f, d->depth, *d->peck, d->r_plane, d->safe_z});
      }
    }
  }
}

}  // namespace

namespace detail {

const Registry& mill_posts() {
  // The registry is built once on first use. `std::map` keeps the keys sorted, so `MILL_POSTS`
  // lists fanuc, heidenhain, siemens in that order.
  static const Registry reg = [] {
    Registry r;
    r.emplace("fanuc", std::make_unique<FanucMillPost>());
    r.emplace("heidenhain", std::make_unique<HeidenhainMillPost>());
    r.emplace("siemens", std::make_unique<SiemensMillPost>());
    return r;
  }();
  return reg;
}

}  // namespace detail

std::string render_mill(std::string_view dialect, const MillJob& job) {
  const auto& reg = detail::mill_posts();
  // The transparent `std::less<>` lets the lookup take the `string_view` without building a
  // `std::string`.
  const auto it = reg.find(dialect);
  if (it == reg.end())
    throw ValueError("Kein Fräs-Post-Prozessor für '" + std::string(dialect) +
                     "' (verfügbar: fanuc, heidenhain, siemens)");
  // The dialect is checked first, so an unknown dialect is reported even when the job itself is
  // invalid.
  check_mill_job(job);
  // A fresh context per call: tool numbering and the line cap start over, and `lathe` stays null
  // for a mill job.
  detail::Ctx ctx;
  return it->second->render(ctx, job.ops);
}

std::vector<std::string> MILL_POSTS() {
  std::vector<std::string> out;
  for (const auto& [key, post] : detail::mill_posts()) out.push_back(key);
  return out;
}

}  // namespace werkkalk::postproc
