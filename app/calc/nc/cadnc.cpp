#include "calc/nc/cadnc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cadnc_drawing.hpp"
#include "calc/nc/cadnc_fit.hpp"
#include "calc/nc/cadnc_geometry.hpp"
#include "calc/nc/cadnc_leads.hpp"
#include "calc/nc/cadnc_replay.hpp"
#include "calc/nc/ncprogram.hpp"
#include "calc/nc/ncwords.hpp"

namespace werkkalk::cadnc {

namespace {


// Coordinates, Z, I/J, feeds and the peck keep a point on whole numbers and the sign of a
// negative zero ("-0.").
std::string fnum(double v) { return ncwords::word(v, {4, true, true}); }
// "X.. Y.." of a point.
std::string xy(double x, double y) {
  std::string w = "X";
  w += fnum(x);
  w += " Y";
  w += fnum(y);
  return w;
}
// The diameters in comments.
std::string n(double v) { return ncwords::word(v, {4, true, false}); }

// Layers go down in full steps; the last one is shorter.
std::vector<double> layers(double depth, double ap) {
  const double step = ap != 0 ? ap : depth;
  const double count = std::ceil(depth / step - 1e-9);
  if (!(count <= MAX_LAYERS)) {
    throw ValueError("Zu viele Zustelllagen (mehr als " + num::fmt_int(MAX_LAYERS) + ") — Zustellung ap vergrößern.");
  }
  std::vector<double> out;
  double z = 0;
  while (z < depth - 1e-9 && out.size() <= static_cast<std::size_t>(MAX_LAYERS)) {
    z = std::min(depth, z + step);
    out.push_back(num::round_to(-z, 4));
  }
  if (out.empty()) out.push_back(-0.0);
  return out;
}

std::string arc_block(const char* g, const Entity& e, const std::string& f) {
  return std::string(g) + " " + xy(e.x2, e.y2) + " I" + fnum(e.cx - e.x1) + " J" + fnum(e.cy - e.y1) + f;
}

// Deepest cut past the drawing, or stock left on an entity taken out of the path, that a
// program may keep: the program's own rounding and the replay's sampling stay below it.
constexpr double MOST_FAULT = 0.005;
// Points the check of one compensated layer may test: a second or two of work. A larger drawing
// is refused rather than checked for minutes.
constexpr double MOST_SAMPLES = 2e7;
// Most entities taken out of one drawing's paths before it is refused.
constexpr std::size_t MOST_DROPS = 100;

// A drawn entity or run of joined entities as the page counts them, from 1: "3", "3–5".
std::string element_name(std::pair<std::size_t, std::size_t> drawn) {
  std::string name = std::to_string(drawn.first + 1);
  if (drawn.second != drawn.first) name += "–" + std::to_string(drawn.second + 1);
  return name;
}

std::string swallowed_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + at_text(e) + " ist kürzer, als die Innenecke beim Fräserradius " + ncwords::word(r) +
         " mm wegnimmt — der Fräser erreicht es nicht; kleineren Fräser wählen.";
}

std::string small_arc_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + at_text(e) + ": Innenbogen R" + ncwords::word(std::hypot(e.x1 - e.cx, e.y1 - e.cy)) +
         " ist nicht größer als der Fräserradius " + ncwords::word(r) + " mm — kleineren Fräser wählen.";
}

std::string too_tight_message(const std::string& element, const Entity& e) {
  return "Kontur ab Element " + element + at_text(e) +
         " zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg schneidet in die Kontur — kleineren Fräser "
         "wählen.";
}

std::string gave_up_message(const std::string& element, const Entity& e) {
  return "Kontur ab Element " + element + at_text(e) +
         ": Suche nach An- und Abfahrweg mit Radiuskorrektur abgebrochen — Kontur teilen oder ohne Radiuskorrektur "
         "ausgeben.";
}

std::string smaller_than_tool_message(const std::string& element, const Entity& e, double dia) {
  return "Kontur ab Element " + element + at_text(e) + " kleiner als der Fräser (Ø" + ncwords::word(dia) +
         " mm) — kleineren Fräser wählen.";
}

std::string runs_back_message(const std::string& element, const Entity& e) {
  return "Element " + element + at_text(e) + " läuft auf sich zurück — doppelte Linie löschen.";
}

// An inner fillet or chamfer the tool cannot form: the corner drawn sharp is written too, and
// keeps the tool's own radius.
std::string corner_message(std::string refusal, double r) {
  refusal.pop_back();  // the full stop
  return refusal + " oder die Ecke scharf zeichnen (der Fräser lässt dort R" + ncwords::word(r) + " stehen).";
}

// A run of entities the tool cannot run along whose neighbours meet on one line without it: a
// notch or step narrower than the tool, left out only by deleting it.
std::string narrow_run_message(const std::string& element, const Entity& e, double r, double under) {
  return "Element " + element + at_text(e) + " ist kürzer, als die Innenecken beim Fräserradius " + ncwords::word(r) +
         " mm wegnehmen — der Fräser erreicht es nicht; löschen oder Fräser unter Ø" + ncwords::word(under) + " mm wählen.";
}

// An inner round drawn as chords (a DXF arc as the reader gives it) that the tool cannot form.
std::string chord_corner_message(const std::string& element, const Entity& e, double radius, double r, double under) {
  const std::string head = "Element " + element + at_text(e) + ": Innenecke R" + ncwords::word(radius) + " aus Sehnen";
  const std::string sharp = " (der Fräser lässt dort R" + ncwords::word(r) + " stehen).";
  if (radius <= r + 1e-3) {
    return head + " ist nicht größer als der Fräserradius " + ncwords::word(r) + " mm — Fräser unter Ø" +
           ncwords::word(under) + " mm wählen oder die Ecke scharf zeichnen" + sharp;
  }
  return head + " — jede Sehne ist kürzer, als die Innenecken beim Fräserradius " + ncwords::word(r) +
         " mm wegnehmen; Fräser unter Ø" + ncwords::word(under) + " mm wählen oder die Ecke als Bogen oder scharf zeichnen" +
         sharp;
}

std::string fault_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + at_text(e) + ": die Radiuskorrektur mit Fräserradius " + ncwords::word(r) +
         " mm verletzt dort die Kontur — kleineren Fräser wählen.";
}

// Nearly tangent corners that a control joins straight and that cut past the drawing: no arc
// keeps within the tolerances there.
std::string nearly_tangent_message(const std::string& element, const Entity& e, std::size_t corners, double r) {
  return "Kontur ab Element " + element + at_text(e) + ": die Steuerung fährt ihre fast tangentialen Ecken (" +
         std::to_string(corners) + ") gerade und schneidet dort mit Fräserradius " + ncwords::word(r) +
         " mm in die Kontur; als Bogen innerhalb 0.005 mm lassen sie sich nicht schreiben — weniger oder mehr Seiten "
         "zeichnen, den Bogen als Bogen zeichnen oder kleineren Fräser wählen.";
}

// The entities a compensated path leaves out because the tool cannot run along them, and the
// refusal the first of them gives where the program without them does not hold.
struct Unreached {
  std::vector<Entity> drawn;
  std::optional<std::string> refusal;
  bool unformed = false;  // a run left out that the program without it does not cut
};

// Most neighbouring entities left out together.
constexpr std::size_t MOST_RUN = 8;

// The most stock the tool, compensated along `kept`, leaves on the entities `gone`, or the deepest
// it cuts past them where its neighbours, run on, cross beyond them.
double fault_left(const std::vector<Entity>& kept, const std::vector<Entity>& gone, double side, double r) {
  std::vector<Piece> moves, left_out;
  for (const Entity& e : kept) {
    moves.push_back(piece_of(e));
    moves.back().z = -1;
  }
  for (const Entity& e : gone) left_out.push_back(piece_of(e));
  const auto path = centre_path(moves, side > 0 ? 1 : -1, r);
  if (!path) return std::numeric_limits<double>::infinity();
  return std::max(stock_on(left_out, *path, r), gouge(left_out, *path, r).depth);
}

// The largest tool radius that runs along each of the `count` entities from `at` (round the end of
// a loop), its inner corners with the entities about it included.
double largest_radius(const std::vector<Entity>& path, std::size_t at, std::size_t count, bool loop, double side) {
  const std::size_t n = path.size();
  double most = std::numeric_limits<double>::infinity();
  // tan of half the turn from a to b where it turns towards the tool, else 0.
  const auto taken = [&](std::size_t a, std::size_t b) {
    const auto in = direction(path[a], true), out = direction(path[b], false);
    if (!in || !out) return 0.0;
    const double turn = in->x * out->y - in->y * out->x;
    return side * turn > 1e-9 ? std::tan(std::atan2(std::fabs(turn), in->x * out->x + in->y * out->y) / 2) : 0.0;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = (at + k) % n;
    double tans = 0;
    if (loop || i > 0) tans += taken((i + n - 1) % n, i);
    if (loop || i + 1 < n) tans += taken(i, (i + 1) % n);
    const Entity& e = path[i];
    const double len = length(e) - 1e-3;  // the slack the reach test allows
    if (e.line) {
      if (tans > 0) most = std::min(most, len / tans);
      continue;
    }
    // Beside the tool an arc is (R ∓ r)/R as long as drawn, towards the tool or away from it.
    const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
    if ((e.cw ? -1.0 : 1.0) == side) {
      most = std::min({most, radius - 1e-3, len / (tans + length(e) / radius)});
    } else if (tans > length(e) / radius) {
      most = std::min(most, len / (tans - length(e) / radius));
    }
  }
  return std::max(0.0, most);
}

// An inner round exported as chords (a DXF arc comes in steps of 15°): lines, each turning
// towards the tool from the one before by less than 45°, their corners on one circle.
struct ChordRound {
  std::size_t at, count;
  double radius;
};

// The chord round the `count` entities from `at` belong to, grown over the lines about them that
// continue it. Nothing where they are no chords of one round.
std::optional<ChordRound> chord_round(const std::vector<Entity>& path, std::size_t at, std::size_t count, bool loop,
                                      double side) {
  const std::size_t n = path.size();
  const auto turns_in = [&](std::size_t a, std::size_t b) {  // b follows a as a chord of an inner round
    const Entity &u = path[a], &v = path[b];
    if (!u.line || !v.line) return false;
    const double ux = u.x2 - u.x1, uy = u.y2 - u.y1, vx = v.x2 - v.x1, vy = v.y2 - v.y1;
    const double turn = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return side * turn > 1e-9 && std::fabs(turn) < std::numbers::pi / 4;
  };
  // The circle through three corners, and whether every corner of the run lies on it.
  const auto on_circle = [&](std::size_t from, std::size_t k) -> std::optional<double> {
    std::vector<Vec> corners = {{path[from].x1, path[from].y1}};
    for (std::size_t i = 0; i < k; ++i) corners.push_back({path[(from + i) % n].x2, path[(from + i) % n].y2});
    const Vec a = corners.front(), b = corners[corners.size() / 2], c = corners.back();
    const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (!(std::fabs(d) > 1e-12)) return std::nullopt;
    const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    const Vec centre{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                     (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
    const double radius = std::hypot(a.x - centre.x, a.y - centre.y);
    double sum = 0;
    for (const Vec& p : corners) {
      const double to = std::hypot(p.x - centre.x, p.y - centre.y);
      if (std::fabs(to - radius) > 1e-3) return std::nullopt;
      sum += to;
    }
    return sum / static_cast<double>(corners.size());
  };
  if (count < 2) return std::nullopt;
  for (std::size_t k = 1; k < count; ++k)
    if (!turns_in((at + k - 1) % n, (at + k) % n)) return std::nullopt;
  if (!on_circle(at, count)) return std::nullopt;
  ChordRound round{at, count, 0};
  const auto more = [&](std::size_t from, std::size_t k) { return k < n - 2 && on_circle(from, k); };
  while ((loop || round.at > 0) && turns_in((round.at + n - 1) % n, round.at) &&
         more((round.at + n - 1) % n, round.count + 1))
    round.at = (round.at + n - 1) % n, ++round.count;
  for (std::size_t last = (round.at + round.count - 1) % n; (loop || last + 1 < n) && turns_in(last, (last + 1) % n) &&
                                                             more(round.at, round.count + 1);
       last = (last + 1) % n)
    ++round.count;
  round.radius = *on_circle(round.at, round.count);
  return round;
}

// A closed outline with the tool inside that holds no circle of the tool's size.
bool smaller_than_tool(const std::vector<Entity>& path, double side, double r) {
  if (!closed(path) || !(side * area2(path) > 0)) return false;
  const auto circle = largest_circle(path, path);
  return !circle || circle->radius < r + 1e-3;
}

// The outline (its first entity the drawing's `first`) with pieces on one line or circle joined
// and the entities the tool cannot run along taken out, its neighbours run on to where they meet:
// the shortest run of neighbouring entities whose leaving out still cuts them within MOST_FAULT,
// else the shortest that can be left out at all (the refusal then names both ways out).
// Throws the refusal where nothing can be taken out.
std::vector<Entity> reachable(const std::vector<Entity>& outline, std::size_t first, const std::vector<Entity>& drawing,
                              double side, double r, Unreached& unreached) {
  for (std::size_t i = 1; i <= outline.size(); ++i) {
    const std::size_t k = i % outline.size();
    if ((k != 0 || closed(outline)) && runs_back(outline[i - 1], outline[k])) {
      throw ValueError(runs_back_message(element_name({first + k, first + k}), outline[k]));
    }
  }
  Joined j = join(outline, first);
  const bool loop = closed(j.path);
  // An inner arc not larger than the tool is named itself, as in a slot narrower than the tool.
  const auto refuse = [&](const std::string& refusal, bool arc) {
    if (!arc && smaller_than_tool(j.path, side, r)) {
      throw ValueError(smaller_than_tool_message(element_name({first, first}), drawing[first], 2 * r));
    }
    throw ValueError(refusal);
  };
  for (std::size_t drops = 0;; ++drops) {
    const auto u = unreachable(j.path, loop, side, r);
    if (!u) break;
    const std::size_t n = j.path.size();
    const std::string name = element_name(j.drawn[u->index]);
    const Entity& e = drawing[j.drawn[u->index].first];
    const std::string refusal = u->arc ? small_arc_message(name, e, r) : swallowed_message(name, e, r);
    if (drops >= MOST_DROPS) refuse(refusal, u->arc);
    // Runs holding the unreachable entity, shorter ones first, each tried on a copy of the
    // entities about it.
    // Where none forms, the one that cuts nearest the drawing: the run the outline is broken by.
    std::optional<std::pair<std::size_t, std::size_t>> chosen;
    bool forms = false, one_line = false;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t count = 1; count <= MOST_RUN && !forms && count + (loop ? 3 : 2) <= n; ++count) {
      for (std::size_t back = 0; back < count && !forms; ++back) {
        if (!loop && u->index < back) break;
        const std::size_t at = (u->index + n - back) % n;
        if (!loop && (at == 0 || at + count >= n)) continue;
        const std::size_t room = n - count;
        const std::size_t before = loop ? std::min<std::size_t>(2, room / 2) : std::min<std::size_t>(2, at);
        const std::size_t after = loop ? std::min<std::size_t>(2, room - before) : std::min<std::size_t>(2, n - at - count);
        Joined window;
        std::vector<Entity> gone;
        for (std::size_t k = 0; k < before + count + after; ++k) {
          const Entity& w = j.path[(at + n - before + k) % n];
          window.path.push_back(w);
          window.drawn.emplace_back(k, k);
          if (k >= before && k < before + count) gone.push_back(w);
        }
        const std::size_t size = window.path.size();
        if (!drop(window, before, count, false)) continue;
        const double left = fault_left(window.path, gone, side, r);
        if (left <= MOST_FAULT) {
          chosen = {at, count}, forms = true;
        } else if (left < least) {
          chosen = {at, count}, least = left;
          one_line = window.path.size() + count + 1 == size;  // its neighbours were joined into one
        }
      }
    }
    if (!chosen) refuse(refusal, u->arc);
    const auto [at, count] = *chosen;
    const std::pair<std::size_t, std::size_t> run{j.drawn[at].first, j.drawn[(at + count - 1) % n].second};
    if (!unreached.refusal) {
      // A round in chords and a notch are named whole, with the cutter that runs along them.
      const auto under = [&](std::size_t from, std::size_t k) {
        return std::floor(2 * largest_radius(j.path, from, k, loop, side) * 100) / 100;
      };
      const auto round = forms ? std::nullopt : chord_round(j.path, at, count, loop, side);
      const std::string name_run = element_name(run);
      const Entity& first_drawn = drawing[run.first];
      unreached.unformed = !forms;
      if (forms) {
        unreached.refusal = refusal;
      } else if (round && under(round->at, round->count) >= 0.01) {
        const std::pair<std::size_t, std::size_t> whole{j.drawn[round->at].first,
                                                        j.drawn[(round->at + round->count - 1) % n].second};
        unreached.refusal = chord_corner_message(element_name(whole), drawing[whole.first], num::round_to(round->radius, 3),
                                                 r, under(round->at, round->count));
      } else if (one_line && under(at, count) >= 0.01) {
        unreached.refusal = narrow_run_message(name_run, first_drawn, r, under(at, count));
      } else {
        unreached.refusal =
            corner_message(u->arc && count == 1 ? refusal : swallowed_message(name_run, first_drawn, r), r);
      }
    }
    for (std::size_t i = run.first;; i = i + 1 < first + outline.size() ? i + 1 : first) {  // a run may close the loop
      unreached.drawn.push_back(drawing[i]);
      if (i == run.second) break;
    }
    if (!drop(j, at, count, loop)) refuse(refusal, u->arc);
  }
  return j.path;
}

// A compensated layer is handed out only when a control runs every block of it, cuts nowhere
// more than MOST_FAULT past the drawing, and cuts the entities the path leaves out anyway.
// `firsts` holds the first drawn entity of each outline, in the order the layer mills them.
void check_replay(const std::string& layer, const std::vector<Entity>& drawing, const std::vector<std::size_t>& firsts,
                  double r, const Unreached& unreached) {
  const Replay run = replay(layer, r);
  std::vector<Piece> pieces;
  pieces.reserve(drawing.size());
  for (const Entity& e : drawing) pieces.push_back(piece_of(e));
  const auto refuse = [&](Vec at, std::optional<std::size_t> hit, Refusal::Kind kind) {
    if (unreached.refusal) throw ValueError(*unreached.refusal);
    std::size_t i = 0;
    if (hit) {
      i = *hit;
    } else {
      for (std::size_t k = 1; k < drawing.size(); ++k)
        if (distance(drawing[k], at) < distance(drawing[i], at)) i = k;
    }
    const std::string name = element_name({i, i});
    if (kind == Refusal::SMALL_ARC) throw ValueError(small_arc_message(name, drawing[i], r));
    if (kind == Refusal::SWALLOWED) throw ValueError(swallowed_message(name, drawing[i], r));
    throw ValueError(fault_message(name, drawing[i], r));
  };
  if (!run.refusals.empty()) refuse(run.refusals.front().at, std::nullopt, run.refusals.front().kind);
  std::vector<Piece> left_out;
  for (const Entity& e : unreached.drawn) left_out.push_back(piece_of(e));
  double work = 0;
  for (const Piece& p : run.path)
    if (p.z < 0) work += samples(p);
  for (const Piece& p : left_out) work += samples(p);
  if (work > MOST_SAMPLES) throw ValueError(TOO_LARGE_TO_CHECK);
  const Gouge cut = gouge(pieces, run.path, r);
  if (cut.depth > MOST_FAULT && !unreached.refusal) {
    // A cut where the control joined a corner straight: the tool centre stands about r from it.
    const StraightJoin* join = nullptr;
    double nearest = r + 0.01;
    for (const StraightJoin& s : run.straight) {
      const double d = std::hypot(s.at.x - cut.at.x, s.at.y - cut.at.y);
      if (d <= nearest) nearest = d, join = &s;
    }
    if (join && join->stretch < firsts.size()) {
      const auto in_outline = [&](const StraightJoin& s) { return s.stretch == join->stretch; };
      const auto corners = static_cast<std::size_t>(std::count_if(run.straight.begin(), run.straight.end(), in_outline));
      const std::size_t first = firsts[join->stretch];
      throw ValueError(nearly_tangent_message(element_name({first, first}), drawing[first], corners, r));
    }
  }
  if (cut.depth > MOST_FAULT) refuse(cut.at, cut.piece, Refusal::NEVER_MEET);
  if (stock_on(left_out, run.path, r) > MOST_FAULT) throw ValueError(*unreached.refusal);
}

}  // namespace

std::string generate(const Result& job) {
  if (!job.is_object()) throw ValueError("Ungültiger Auftrag: JSON-Objekt erwartet.");
  const Params p = read_params(job);
  const Result& contour = list_of(job, "contour");
  const Result& drills = list_of(job, "drills");

  std::vector<Entity> entities = read_contour(contour);
  std::vector<std::pair<double, double>> holes;
  for (const auto& d : drills) holes.emplace_back(coord(d, "x", "?"), coord(d, "y", "?"));

  std::vector<std::string> out = {"%", "O1000 (WERKKALK)"};
  // The clearance height, where the length offset goes on, every lift ends and drilling starts.
  const std::string safe_z = fnum(SAFE_Z), lift = "G0 Z" + safe_z;
  // A control may be left in inches, another plane, incremental, feed per revolution or another
  // work offset.
  if (!entities.empty() || !holes.empty()) out.push_back(ncprogram::FANUC_MILL_MODES);
  bool at_change_height = false;  // each tool part ends at the tool-change height
  const auto tool_change = [&](const std::string& block) {
    if (!at_change_height) out.insert(out.end(), {"G91 G28 Z0.", "G90"});
    out.push_back(block);
  };
  if (!entities.empty()) {
    const auto zs = layers(p.depth, p.ap);
    const char* g = p.comp == Comp::LEFT ? "G41" : p.comp == Comp::RIGHT ? "G42" : nullptr;
    const double side = p.comp == Comp::LEFT ? 1.0 : -1.0;  // the tool's side of the path, as a left normal's sign
    const char* lead_g = side > 0 ? "G3" : "G2";
    // Outlines in drawing order; with compensation each gets its leads.
    std::vector<Outline> outlines;
    std::vector<std::size_t> firsts;
    for (std::size_t i = 0; i < entities.size(); ++i) {
      if (i == 0 || separate(entities[i - 1], entities[i])) outlines.push_back({}), firsts.push_back(i);
      outlines.back().path.push_back(entities[i]);
    }
    double lines_per_layer = 0;
    const double r = std::fabs(p.tool_dia) / 2;
    double budget = CLEARANCE_BUDGET;
    Unreached unreached;
    for (std::size_t k = 0; k < outlines.size(); ++k) {
      Outline& o = outlines[k];
      if (g) {
        o.path = fit_arcs(reachable(o.path, firsts[k], entities, side, r, unreached), side, r);
        // A pocket too small for a lead beside the wall is entered from its middle.
        const bool pocket = closed(o.path) && side * area2(o.path) > 0;
        if (!plan(o, entities, side, r, budget)) {
          const Pocket found = pocket ? plan_pocket(o, entities, side, r, budget) : Pocket::TOO_TIGHT;
          const std::string name = element_name({firsts[k], firsts[k]});
          // An element left out that the tool does not form is what stops it, not the leads.
          if (found != Pocket::FOUND && unreached.unformed) throw ValueError(*unreached.refusal);
          if (found == Pocket::GAVE_UP) throw ValueError(gave_up_message(name, entities[firsts[k]]));
          if (found == Pocket::TOO_TIGHT) throw ValueError(too_tight_message(name, entities[firsts[k]]));
        }
      } else {
        o.leads.plunge = {o.path.front().x1, o.path.front().y1};
      }
      lines_per_layer += static_cast<double>(o.path.size()) + (g ? 7 : 3) + (o.leads.feed_to ? 1 : 0);
    }
    if (static_cast<double>(zs.size()) * lines_per_layer + static_cast<double>(holes.size()) + 40 > MAX_LINES) {
      throw ValueError("Programm würde mehr als 1000000 Zeilen lang — Zustellung vergrößern oder Kontur vereinfachen.");
    }
    out.push_back(g ? std::string("(KONTUR ") + g + ")" : "(KONTUR MITTIG)");
    tool_change("T1 M6 (VHM SCHAFTFRAESER D" + n(p.tool_dia) + ")");
    out.push_back("S" + std::to_string(p.s) + " M3");
    out.push_back("G90 G0 " + xy(outlines[0].leads.plunge.x, outlines[0].leads.plunge.y));
    out.push_back("G0 G43 H1 Z" + safe_z + " M8");
    const std::string plunge_f = " F" + fnum(num::round_to(p.f / 3, 1));
    const std::string f = " F" + fnum(p.f);
    for (std::size_t layer = 0; layer < zs.size(); ++layer) {
      const double z = zs[layer];
      const std::size_t layer_start = out.size();
      for (const Outline& o : outlines) {
        // Never feed through the part to the next outline: lift, move rapid, plunge again.
        const Leads& l = o.leads;
        out.push_back(lift);
        out.push_back("G0 " + xy(l.plunge.x, l.plunge.y));
        out.push_back("G1 Z" + fnum(z) + plunge_f);
        if (l.feed_to) out.push_back("G1 " + xy(l.feed_to->x, l.feed_to->y) + f);
        if (g) {
          out.push_back(std::string("G1 ") + g + " D1 " + xy(l.start.x, l.start.y) + f);
          const Entity& first = o.path.front();
          out.push_back(l.arcs ? arc_block(lead_g, {false, side < 0, true, l.start.x, l.start.y, first.x1, first.y1,
                                                    l.in_centre.x, l.in_centre.y}, f)
                               : "G1 " + xy(first.x1, first.y1) + f);
        }
        for (const Entity& e : o.path) {
          out.push_back(e.line ? "G1 " + xy(e.x2, e.y2) + f : arc_block(e.cw ? "G2" : "G3", e, f));
        }
        if (g) {
          const Entity& last = o.path.back();
          out.push_back(l.arcs ? arc_block(lead_g, {false, side < 0, true, last.x2, last.y2, l.end.x, l.end.y,
                                                    l.out_centre.x, l.out_centre.y}, f)
                               : "G1 " + xy(l.end.x, l.end.y) + f);
          out.push_back("G1 G40 " + xy(l.leave.x, l.leave.y));
        }
      }
      if (g && layer == 0) {
        // Every layer runs the same path: the first is replayed as a control runs it.
        std::string layer;
        for (std::size_t i = layer_start; i < out.size(); ++i) layer += out[i] + "\n";
        check_replay(layer, entities, firsts, r, unreached);
      }
    }
    out.insert(out.end(), {lift, "M5 M9", "G91 G28 Z0.", "G90"});
    at_change_height = true;
  }
  if (!holes.empty()) {
    out.push_back("(BOHREN D" + n(p.drill_d) + " - " + std::to_string(holes.size()) + " LOECHER)");
    tool_change("T2 M6 (BOHRER D" + n(p.drill_d) + ")");
    out.push_back("S" + std::to_string(p.drill_s) + " M3");
    out.push_back("G0 G43 H2 Z" + safe_z + " M8");
    out.push_back("G90");
    out.push_back("G0 " + xy(holes[0].first, holes[0].second));
    const std::string zd = fnum(-p.drill_depth);
    if (p.peck > 0) {
      out.push_back("G83 Z" + zd + " R" + safe_z + " Q" + fnum(p.peck) + " F" + fnum(p.drill_f));
    } else {
      out.push_back("G81 Z" + zd + " R" + safe_z + " F" + fnum(p.drill_f));
    }
    for (std::size_t i = 1; i < holes.size(); ++i) {
      out.push_back(xy(holes[i].first, holes[i].second));
    }
    out.insert(out.end(), {"G80", lift, "M5 M9", "G91 G28 Z0.", "G90"});
  }
  out.push_back("M30");
  out.push_back("%");
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) text += '\n';
    text += out[i];
  }
  return text;
}

}  // namespace werkkalk::cadnc
