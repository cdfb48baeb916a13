/*
 * Turns workshop dimensions into neutral postproc mill records: each path operation checks its
 * inputs, gets its Z levels from layer_levels, builds the moves of one layer and copies that list
 * to every level with layers_of. Size checks run before the moves are built, so a tiny step or
 * stepover is refused instead of filling memory. path_record fills the fields every path shares,
 * and each operation then sets the plunge point, note and layers. bolt_circle builds a drill
 * record from holes::bolt_circle positions instead. Coordinates pass through r4 so that repeated
 * points print alike.
 */
#include "calc/nc/writers/millpath.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/core/holes.hpp"

namespace werkkalk::millpath {

namespace {

using postproc::MillLayer;
using postproc::MillMove;
using postproc::MillPathOp;
using num::fmt_g;

// Four decimals, applied to every computed coordinate and level.
double r4(double x) { return num::round_to(x, 4); }

// A nan or inf dimension would travel into the program as "nan"; refuse it at the door.
void require_finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) throw ValueError("Maße müssen endliche Zahlen sein.");
}

// Written as a negated comparison so that nan is refused as well.
void require_tool(double d) {
  if (!(d > 0)) throw ValueError("Werkzeug-Ø muss > 0 sein");
}

void require_cutter(double d, double stepover) {
  require_tool(d);
  if (!(stepover > 0)) throw ValueError("Seitliche Zustellung muss > 0 sein.");
}

// ⌈ratio⌉, checked so that a tiny step cannot ask for billions of moves.
std::int64_t bounded_ceil(double ratio) {
  const double n = std::ceil(ratio);
  // Compared as a double before the integer conversion, so an infinite or nan ratio also fails
  // this test and throws.
  if (!(n <= static_cast<double>(postproc::MAX_PROGRAM_LINES))) throw ValueError(std::string(postproc::PROGRAM_TOO_LONG));
  return num::ceil_int(ratio);
}

// Count of equal steps: max(1, ⌈ratio − 1e-9⌉).
std::int64_t steps(double ratio) { return std::max<std::int64_t>(1, bounded_ceil(ratio - 1e-9)); }

// Layer levels −depth·k/n, the last exactly −depth.
std::vector<double> layer_levels(double depth, double ap) {
  // Example: depth 5, ap 2 gives ratio 2.5, so 3 layers at −1.6667, −3.3333 and −5. The 1e-9 in
  // steps keeps depth 4, ap 2 at 2 layers when the quotient comes out a hair above 2.
  if (depth <= 0 || ap <= 0) throw ValueError("Tiefe und Zustellung müssen > 0 sein");
  const std::int64_t n = steps(depth / ap);
  std::vector<double> out;
  for (std::int64_t k = 1; k <= n; ++k) out.push_back(r4(-depth * static_cast<double>(k) / static_cast<double>(n)));
  return out;
}

// Every layer repeats the same moves: refuse before building them when the program would be too long.
void check_size(std::size_t layers, double moves_per_layer) {
  // The product is formed in double, so a huge layer count times moves cannot wrap around.
  if (static_cast<double>(layers) * moves_per_layer > static_cast<double>(postproc::MAX_PROGRAM_LINES))
    throw ValueError(std::string(postproc::PROGRAM_TOO_LONG));
}

std::vector<MillLayer> layers_of(const std::vector<double>& levels, const std::vector<MillMove>& moves) {
  // Each level gets its own copy of the whole move list, hence the size check on the product.
  check_size(levels.size(), static_cast<double>(moves.size()));
  std::vector<MillLayer> out;
  out.reserve(levels.size());
  for (double z : levels) out.push_back({z, moves});
  return out;
}

// Five feeds around the rectangle with half sizes hx, hy, starting and ending at the lower left
// corner; no rapid, so the tool stays down while stepping from one ring to the next.
void push_ring(std::vector<MillMove>& moves, double cx, double cy, double hx, double hy) {
  moves.push_back(MillMove::feed(r4(cx - hx), r4(cy - hy)));
  moves.push_back(MillMove::feed(r4(cx + hx), r4(cy - hy)));
  moves.push_back(MillMove::feed(r4(cx + hx), r4(cy + hy)));
  moves.push_back(MillMove::feed(r4(cx - hx), r4(cy + hy)));
  moves.push_back(MillMove::feed(r4(cx - hx), r4(cy - hy)));
}

// A rectangle loop entered by a rapid at its lower left corner.
void push_loop(std::vector<MillMove>& moves, double x0, double y0, double x1, double y1) {
  moves.push_back(MillMove::rapid(r4(x0), r4(y0)));
  moves.push_back(MillMove::feed(r4(x1), r4(y0)));
  moves.push_back(MillMove::feed(r4(x1), r4(y1)));
  moves.push_back(MillMove::feed(r4(x0), r4(y1)));
  moves.push_back(MillMove::feed(r4(x0), r4(y0)));
}

const char* const kPlungeNote = "Senkrechtes Eintauchen im Zentrum — Fräser muss über Mitte schneiden, sonst vorbohren.";

// The allowance sentence is only appended when there is a positive finishing allowance.
std::string pocket_note(double fin) {
  std::string note = kPlungeNote;
  if (fin > 0) note += " Schlichtaufmaß " + fmt_g(fin) + " mm bleibt beim Schruppen stehen, letzte Wandbahn = Nennmaß.";
  return note;
}

void narrowness(double length, double width, double d) {
  // Equal to the tool is refused too: the ring half size length/2 − r would then be zero or less.
  if (length <= d || width <= d)
    throw ValueError("Tasche " + fmt_g(length) + "×" + fmt_g(width) + " ist schmaler als der Fräser (Ø" + fmt_g(d) +
                     ") — kleineres Werkzeug wählen.");
}

// Fills the fields common to all path operations; SAFE_Z is fixed and the plunge feed is chosen by
// each caller.
MillPathOp path_record(std::string label, std::string tool, double s, double f, double f_plunge) {
  MillPathOp op;
  op.label = std::move(label);
  op.tool = std::move(tool);
  op.s = s;
  op.f = f;
  op.f_plunge = f_plunge;
  op.safe_z = SAFE_Z;
  return op;
}

}  // namespace

std::pair<std::int64_t, double> feeds(double d, double vc, double fz, double teeth, double n_max) {
  require_tool(d);
  require_finite({d, vc, fz, teeth, n_max});
  // n = vc·1000/(π·d), capped at n_max. Example: d 10, vc 200 gives 6366.2; with fz 0.05 and 4
  // teeth the feed is 0.2·6366.2 = 1273.2. The feed uses n before truncation.
  const double n = std::min(vc * 1000 / (std::numbers::pi * d), n_max);
  return {num::trunc_int(n), num::round_to(fz * teeth * n, 1)};
}

MillPathOp face(double length, double width, double allowance, double d, double ap, double s, double f,
                double stepover) {
  require_finite({length, width, allowance, d, ap, s, f, stepover});
  require_cutter(d, stepover);
  const auto levels = layer_levels(allowance, ap);
  const double ae = stepover * d;
  // The tool centre runs 0.6·d past each end, so its edge clears the stock by 0.1·d.
  const double x_out = length / 2 + 0.6 * d;
  // Centre of the outermost row, placed so the tool edge overhangs the stock side by 0.1·d.
  const double y_top = width / 2 + 0.1 * d - d / 2;
  // Example: width 50, d 20, stepover 0.7: ae 14, (50 + 4 − 20)/14 = 2.43 → 3, plus 1 gives 4 rows
  // at 17, 5.6667, −5.6667, −17, spacing 11.33 ≤ ae. A width up to 0.8·d gives one row on Y 0.
  const std::int64_t rows = std::max<std::int64_t>(1, bounded_ceil((width + 0.2 * d - d) / ae) + 1);
  check_size(levels.size(), 2.0 * static_cast<double>(rows));
  std::vector<double> ys;
  if (rows == 1) {
    ys.push_back(0.0);
  } else {
    for (std::int64_t k = 0; k < rows; ++k)
      ys.push_back(r4(y_top - static_cast<double>(k) * 2 * y_top / static_cast<double>(rows - 1)));
  }
  std::vector<MillMove> moves;
  for (std::size_t k = 0; k < ys.size(); ++k) {
    // Rows alternate direction; only the first is entered by a rapid, and later rows are reached
    // by a feed beyond the stock end.
    const double xs = k % 2 == 0 ? -x_out : x_out;
    moves.push_back(k == 0 ? MillMove::rapid(xs, ys[k]) : MillMove::feed(xs, ys[k]));
    moves.push_back(MillMove::feed(-xs, ys[k]));
  }
  auto op = path_record("PLANFRAESEN D" + fmt_g(d), "PLANFRAESER D" + fmt_g(d), s, f, num::round_to(f / 2, 1));
  // The plunge lies outside the stock at the start of the first row, which is why off_part is set
  // and the plunge feed can be half the table feed.
  op.plunge_xy = {-x_out, ys.front()};
  op.off_part = true;
  op.layers = layers_of(levels, moves);
  return op;
}

MillPathOp rect_pocket(double cx, double cy, double length, double width, double depth, double d, double ap, double s,
                       double f, double stepover, double finish) {
  require_finite({cx, cy, length, width, depth, d, ap, s, f, stepover, finish});
  require_cutter(d, stepover);
  const double r = d / 2;
  narrowness(length, width, d);
  const double hx_max = length / 2 - r, hy_max = width / 2 - r;
  const double fin = std::max(0.0, finish);
  const double limit = std::min(hx_max, hy_max);
  // The allowance must stay below the smaller ring half size, or the roughing rings would have no
  // size.
  if (fin >= limit)
    throw ValueError("Schlichtaufmaß " + fmt_g(fin) + " mm ist zu groß für diese Tasche — kleiner als " + fmt_g(limit) +
                     " mm wählen.");
  const auto levels = layer_levels(depth, ap);
  const double hx_r = hx_max - fin, hy_r = hy_max - fin;
  // Example: 60×40, d 10, stepover 0.6, finish 0.5: half sizes 25, 15 minus 0.5 give 24.5, 14.5;
  // 24.5/6 → 5 rings, both halves scaled by k/5 so no step exceeds ae.
  const std::int64_t n = steps(std::max(hx_r, hy_r) / (stepover * d));
  // Five moves per ring, with one ring spare for the finishing pass.
  check_size(levels.size(), 5.0 * static_cast<double>(n + 1));
  std::vector<MillMove> moves;
  for (std::int64_t k = 1; k <= n; ++k) {
    const double kk = static_cast<double>(k), nn = static_cast<double>(n);
    push_ring(moves, cx, cy, r4(hx_r * kk / nn), r4(hy_r * kk / nn));
  }
  // The finishing ring runs at the nominal half sizes, where the tool touches the wall.
  if (fin > 0) push_ring(moves, cx, cy, hx_max, hy_max);
  auto op = path_record("RECHTECKTASCHE " + fmt_g(length) + "X" + fmt_g(width) + " T" + fmt_g(depth),
                        "SCHAFTFRAESER D" + fmt_g(d), s, f, num::round_to(f / 3, 1));
  op.plunge_xy = {cx, cy};
  op.note = pocket_note(fin);
  op.layers = layers_of(levels, moves);
  return op;
}

MillPathOp circ_pocket(double cx, double cy, double dia, double depth, double d, double ap, double s, double f,
                       double stepover, double finish) {
  require_finite({cx, cy, dia, depth, d, ap, s, f, stepover, finish});
  require_cutter(d, stepover);
  const double r_max = dia / 2 - d / 2;
  if (dia <= d)
    throw ValueError("Kreistasche Ø" + fmt_g(dia) + " ist kleiner als der Fräser (Ø" + fmt_g(d) +
                     ") — kleineres Werkzeug wählen.");
  const double fin = std::max(0.0, finish);
  // Like rect_pocket, the allowance must leave a roughing radius above zero.
  if (fin >= r_max)
    throw ValueError("Schlichtaufmaß " + fmt_g(fin) + " mm ist zu groß für diese Kreistasche — kleiner als " +
                     fmt_g(r_max) + " mm wählen.");
  const auto levels = layer_levels(depth, ap);
  const double r_r = r_max - fin;
  const std::int64_t n = steps(r_r / (stepover * d));
  check_size(levels.size(), 3.0 * static_cast<double>(n + 1));
  std::vector<double> radii;
  for (std::int64_t k = 1; k <= n; ++k) radii.push_back(r4(r_r * static_cast<double>(k) / static_cast<double>(n)));
  if (fin > 0) radii.push_back(r_max);
  std::vector<MillMove> moves;
  // For each radius: feed out from the previous circle, then two half circles through the opposite
  // point back to the start of the next radial feed.
  for (double rho : radii) {
    moves.push_back(MillMove::feed(r4(cx + rho), r4(cy)));
    moves.push_back(MillMove::arc(r4(cx - rho), r4(cy), -rho, 0, false));
    moves.push_back(MillMove::arc(r4(cx + rho), r4(cy), rho, 0, false));
  }
  auto op = path_record("KREISTASCHE D" + fmt_g(dia) + " T" + fmt_g(depth), "SCHAFTFRAESER D" + fmt_g(d), s, f,
                        num::round_to(f / 3, 1));
  op.plunge_xy = {cx, cy};
  op.note = pocket_note(fin);
  op.layers = layers_of(levels, moves);
  return op;
}

MillPathOp rect_pocket_island(double cx, double cy, double length, double width, double depth, double icx,
                              double icy, double ilen, double iwid, double d, double ap, double s, double f,
                              double stepover, double finish) {
  require_finite({cx, cy, length, width, depth, icx, icy, ilen, iwid, d, ap, s, f, stepover, finish});
  require_cutter(d, stepover);
  const double r = d / 2;
  narrowness(length, width, d);
  const double px = length / 2 - r, py = width / 2 - r;
  const double fin = std::max(0.0, finish);
  if (fin >= std::min(px, py)) throw ValueError("Schlichtaufmaß " + fmt_g(fin) + " mm ist zu groß für diese Tasche.");
  if (ilen <= 0 || iwid <= 0) throw ValueError("Insel-Maße müssen größer 0 sein.");
  // The island's extent must stay strictly inside the pocket, with a 1e-6 margin.
  if (std::abs(icx - cx) + ilen / 2 >= length / 2 - 1e-6 || std::abs(icy - cy) + iwid / 2 >= width / 2 - 1e-6)
    throw ValueError("Insel liegt außerhalb der Tasche oder berührt die Wand.");
  // The island loop runs at island + r: with a gap under the tool Ø it would cut into the wall.
  const double gap = std::min({(icx - ilen / 2) - (cx - length / 2), (cx + length / 2) - (icx + ilen / 2),
                               (icy - iwid / 2) - (cy - width / 2), (cy + width / 2) - (icy + iwid / 2)});
  if (gap < d - 1e-9)
    throw ValueError("Spalt zwischen Insel und Taschenwand (" + fmt_g(gap) + " mm) ist schmaler als der Fräser (Ø" +
                     fmt_g(d) + ") — kleineres Werkzeug wählen.");
  const auto levels = layer_levels(depth, ap);

  // Keep-out box: the island grown by the tool radius and the finishing allowance; rows crossing
  // it are split.
  const double kx0 = icx - ilen / 2 - r - fin, kx1 = icx + ilen / 2 + r + fin;
  const double ky0 = icy - iwid / 2 - r - fin, ky1 = icy + iwid / 2 + r + fin;
  const double rx = px - fin, ry = py - fin;
  // Rows span the full roughing height 2·ry, spaced at most stepover·d apart.
  const std::int64_t n = steps(2 * ry / (stepover * d));
  check_size(levels.size(), 2.0 * static_cast<double>(n + 1));
  const double xlo = r4(cx - rx), xhi = r4(cx + rx);
  const double left_edge = r4(kx0), right_edge = r4(kx1);

  std::vector<MillMove> moves;
  bool prev_full = false;
  for (std::int64_t k = 0; k <= n; ++k) {
    const double y = r4(cy - ry + 2 * ry * static_cast<double>(k) / static_cast<double>(n));
    // A row inside the keep-out band cuts only the pieces left and right of the island, each
    // entered by a rapid; a piece shorter than 0.05·d is skipped.
    if (y >= ky0 - 1e-9 && y <= ky1 + 1e-9) {
      if (left_edge - xlo > 0.05 * d) {
        moves.push_back(MillMove::rapid(xlo, y));
        moves.push_back(MillMove::feed(left_edge, y));
      }
      if (xhi - right_edge > 0.05 * d) {
        moves.push_back(MillMove::rapid(right_edge, y));
        moves.push_back(MillMove::feed(xhi, y));
      }
      prev_full = false;
      continue;
    }
    // Consecutive full rows zig-zag: the next row starts at the end nearer to where the last one
    // stopped, joined by a feed. prev_full is only true after moves were pushed, so back() has an
    // element.
    if (prev_full) {
      const double last_x = moves.back().x;
      if (std::abs(last_x - xhi) < std::abs(last_x - xlo)) {
        moves.push_back(MillMove::feed(xhi, y));
        moves.push_back(MillMove::feed(xlo, y));
      } else {
        moves.push_back(MillMove::feed(xlo, y));
        moves.push_back(MillMove::feed(xhi, y));
      }
    } else {
      // After an island row or at the start the tool comes in by a rapid at the left end.
      moves.push_back(MillMove::rapid(xlo, y));
      moves.push_back(MillMove::feed(xhi, y));
    }
    prev_full = true;
  }
  // Wall loop at the nominal size and island loop at island + r, both without the allowance, so
  // they are the finishing passes.
  push_loop(moves, cx - px, cy - py, cx + px, cy + py);
  push_loop(moves, icx - ilen / 2 - r, icy - iwid / 2 - r, icx + ilen / 2 + r, icy + iwid / 2 + r);

  auto op = path_record("RECHTECKTASCHE " + fmt_g(length) + "X" + fmt_g(width) + " MIT INSEL " + fmt_g(ilen) + "X" +
                            fmt_g(iwid) + " T" + fmt_g(depth),
                        "SCHAFTFRAESER D" + fmt_g(d), s, f, num::round_to(f / 3, 1));
  // The plunge is at the wall loop's lower left corner, where the first full row begins.
  op.plunge_xy = {cx - px, cy - py};
  std::string note =
      "Insel bleibt stehen; über die Insel wird hochgezogen (kein Schnitt). Mehrere Eintauchpunkte — zentrisch "
      "schneidenden Fräser nutzen oder vorbohren. VOR dem Lauf im Simulator und Einzelsatz prüfen.";
  if (fin > 0) note += " Schlichtaufmaß " + fmt_g(fin) + " mm, letzte Bahn = Nennmaß.";
  op.note = note;
  op.layers = layers_of(levels, moves);
  return op;
}

postproc::MillDrillOp bolt_circle(double cx, double cy, double bc_dia, std::int64_t count, double start_deg,
                                  double drill_d, double depth, double s, double f) {
  require_finite({cx, cy, bc_dia, start_deg, drill_d, depth, s, f});
  if (count < 1 || bc_dia <= 0 || drill_d <= 0) throw ValueError("Lochkreis: Anzahl, Lochkreis-Ø und Bohrer-Ø prüfen.");
  // A depth of zero or less would drill nothing or send the cycle upwards.
  if (!(depth > 0)) throw ValueError("Bohrtiefe muss > 0 sein.");
  postproc::MillDrillOp op;
  op.label = "LOCHKREIS " + num::fmt_int(count) + "X D" + fmt_g(drill_d) + " T" + fmt_g(depth);
  op.tool = "BOHRER D" + fmt_g(drill_d);
  op.s = s;
  op.f = f;
  for (const auto& h : holes::bolt_circle(bc_dia, count, start_deg, cx, cy)) op.positions.emplace_back(h.x, h.y);
  op.depth = depth;
  // Example: drill 10, depth 50 exceeds 40, so the peck is min(30, 25) = 25.
  if (depth > 4 * drill_d) op.peck = num::round_to(std::min(3 * drill_d, 25.0), 3);
  op.r_plane = R_PLANE;
  op.safe_z = SAFE_Z;
  return op;
}

}  // namespace werkkalk::millpath
