// The CAD writer's compensation replay.
#include "calc/nc/cadnc_replay.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

#include "calc/common/errors.hpp"

namespace werkkalk::cadnc {

namespace {

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double len(Vec a) { return std::sqrt(dot(a, a)); }
Vec unit_of(Vec a) {
  const double l = len(a);
  return l > 0 ? (1 / l) * a : Vec{0, 0};
}

// Signed sweep of an arc; a full turn when its ends meet.
double sweep(const Piece& p) {
  const double a0 = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x), a1 = std::atan2(p.b.y - p.c.y, p.b.x - p.c.x);
  double s = std::remainder(a1 - a0, TWO_PI);
  if (p.ccw && s <= 1e-12) s += TWO_PI;
  if (!p.ccw && s >= -1e-12) s -= TWO_PI;
  return s;
}

// The piece moved by r to the side (+1 left, -1 right); empty when an arc shrinks to nothing.
std::optional<Piece> offset(Piece p, int side, double r) {
  if (!p.arc) {
    const Vec t = unit_of(p.b - p.a), n{-side * t.y, side * t.x};
    p.a = p.a + r * n;
    p.b = p.b + r * n;
    return p;
  }
  const double radius = len(p.a - p.c), moved = radius - side * (p.ccw ? 1 : -1) * r;
  if (moved < 1e-9) return std::nullopt;
  p.a = p.c + moved * unit_of(p.a - p.c);
  p.b = p.c + moved * unit_of(p.b - p.c);
  return p;
}

// The square of the distance from q to the straight piece.
double distance2_to_line(Vec q, const Piece& p) {
  const Vec d = p.b - p.a;
  const double l2 = dot(d, d);
  const double t = l2 > 0 ? std::clamp(dot(q - p.a, d) / l2, 0.0, 1.0) : 0.0;
  const Vec off = q - (p.a + t * d);
  return dot(off, off);
}

Entity entity_of(const Piece& p) { return {!p.arc, !p.ccw, true, p.a.x, p.a.y, p.b.x, p.b.y, p.c.x, p.c.y}; }

// One compensated stretch, from the move that switches compensation on to the one before G40.
void compensate(const Piece& entry, const std::vector<Piece>& moves, int side, double r, Vec from, Vec leave,
                Replay& out, std::size_t stretch = 0) {
  std::vector<Piece> prog = {entry}, offs;
  for (const Piece& m : moves)
    if (length(m) > 1e-9) prog.push_back(m);
  for (const Piece& m : prog) {
    const auto o = offset(m, side, r);
    if (!o) return out.refusals.push_back({Refusal::SMALL_ARC, point_at(m, 0.5)});
    offs.push_back(*o);
  }
  // Where an inner corner cuts two moves: where their offsets cross, also after a straight join
  // that started the first from the end of the one before.
  const std::vector<Piece> offset_of = offs;
  std::vector<std::optional<Piece>> corners(prog.size());
  for (std::size_t i = 0; i + 1 < prog.size(); ++i) {
    Piece &u = offs[i], &v = offs[i + 1];
    if (len(u.b - v.a) < 1e-3) {  // tangent within the program's rounding
      v.a = u.b;
      continue;
    }
    const Vec t_in = tangent(prog[i], 1), t_out = tangent(prog[i + 1], 0);
    const double turn = signed_turn(t_in, t_out);
    if (std::fabs(turn) < NEARLY_TANGENT) {
      // As LinuxCNC runs it: the next move runs from the end of this one's offset and cuts
      // r·(1 − cos turn) into the next side (inside) or the corner (outside).
      v.a = u.b;
      out.straight.push_back({prog[i].b, stretch});
      continue;
    }
    if (side * turn < 0) {
      corners[i] = Piece{true, u.b, v.a, prog[i].b, side < 0, u.z};
      continue;
    }
    const auto x = crossing(entity_of(offset_of[i]), entity_of(offset_of[i + 1]), u.b);
    if (!x) return out.refusals.push_back({Refusal::NEVER_MEET, prog[i].b});
    const double before_u = length(u), before_v = length(v);
    u.b = *x;
    v.a = *x;
    const bool u_kept = i == 0 || (u.arc ? length(u) <= before_u + 1e-9 : dot(u.b - u.a, prog[i].b - prog[i].a) > 0);
    const bool v_kept = v.arc ? length(v) <= before_v + 1e-9 : dot(v.b - v.a, prog[i + 1].b - prog[i + 1].a) > 0;
    if (!u_kept) return out.refusals.push_back({Refusal::SWALLOWED, point_at(prog[i], 0.5)});
    if (!v_kept) return out.refusals.push_back({Refusal::SWALLOWED, point_at(prog[i + 1], 0.5)});
  }
  offs.front().a = from;
  for (std::size_t i = 0; i < offs.size(); ++i) {
    out.path.push_back(i == 0 ? Piece{false, from, offs[0].b, {}, false, entry.z} : offs[i]);
    if (corners[i]) out.path.push_back(*corners[i]);
  }
  out.path.push_back({false, offs.back().b, leave, {}, false, entry.z});
}

// The value of the word `letter` in the block, or `current` when it has none.
double word(std::string_view line, char letter, double current) {
  const char key[] = {' ', letter, '\0'};
  const auto at = line.find(key);
  if (at == std::string_view::npos) return current;
  const std::string digits(line.substr(at + 2, line.find(' ', at + 2) - (at + 2)));
  char* end = nullptr;
  const double v = std::strtod(digits.c_str(), &end);
  return end != digits.c_str() && std::isfinite(v) ? v : current;
}

bool has(std::string_view line, std::string_view code) {
  for (std::size_t at = line.find(code); at != std::string_view::npos; at = line.find(code, at + 1)) {
    const std::size_t after = at + code.size();
    if (at > 0 && line[at - 1] == ' ' && (after >= line.size() || !std::isdigit(static_cast<unsigned char>(line[after]))))
      return true;
  }
  return false;
}

}  // namespace

double length(const Piece& p) { return p.arc ? len(p.a - p.c) * std::fabs(sweep(p)) : len(p.b - p.a); }

Vec point_at(const Piece& p, double t) {
  if (!p.arc) return p.a + t * (p.b - p.a);
  const double a = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x) + t * sweep(p), r = len(p.a - p.c);
  return p.c + Vec{r * std::cos(a), r * std::sin(a)};
}

Vec tangent(const Piece& p, double t) {
  if (!p.arc) return unit_of(p.b - p.a);
  const Vec radial = unit_of(point_at(p, t) - p.c);
  return p.ccw ? Vec{-radial.y, radial.x} : Vec{radial.y, -radial.x};
}

double distance(Vec q, const Piece& p) {
  if (!p.arc) return std::sqrt(distance2_to_line(q, p));
  const double s = sweep(p), a0 = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x);
  double rel = std::atan2(q.y - p.c.y, q.x - p.c.x) - a0;
  rel = s > 0 ? rel - TWO_PI * std::floor(rel / TWO_PI) : rel - TWO_PI * std::ceil(rel / TWO_PI);
  if (std::fabs(rel) <= std::fabs(s)) return std::fabs(len(q - p.c) - len(p.a - p.c));
  return std::min(len(q - p.a), len(q - p.b));
}

Piece piece_of(const Entity& e) {
  return {!e.line, {e.x1, e.y1}, {e.x2, e.y2}, {e.cx, e.cy}, !e.line && !e.cw, 0};
}

Replay replay(const std::string& program, double r) {
  Replay out;
  std::vector<Piece> moves;
  Piece entry{};
  Vec pos{0, 0}, centre{0, 0}, from{0, 0};
  double z = 50;
  int side = 0, motion = 0;
  std::size_t begin = 0, stretches = 0;
  while (begin <= program.size()) {
    const std::size_t end = std::min(program.find('\n', begin), program.size());
    std::string line(1, ' ');
    line.append(program, begin, end - begin);
    begin = end + 1;
    if (const auto open = line.find('('); open != std::string::npos) line.erase(open);
    const bool movement = line.find(" X") != std::string::npos || line.find(" Y") != std::string::npos ||
                          line.find(" Z") != std::string::npos;
    if (!movement || has(line, "G91") || has(line, "G80")) continue;
    for (const auto& [g, code] : {std::pair{0, "G0"}, {1, "G1"}, {2, "G2"}, {3, "G3"}})
      if (has(line, code)) motion = g;
    const Vec to{word(line, 'X', pos.x), word(line, 'Y', pos.y)};
    const double to_z = word(line, 'Z', z);
    const Piece move{motion >= 2, pos, to, pos + Vec{word(line, 'I', 0), word(line, 'J', 0)}, motion == 3,
                     std::min(z, to_z)};
    if (has(line, "G41") || has(line, "G42")) {
      side = has(line, "G41") ? 1 : -1;
      from = centre;
      entry = move;
      moves.clear();
    } else if (has(line, "G40")) {
      compensate(entry, moves, side, r, from, to, out, stretches++);
      side = 0;
      centre = to;
    } else if (side != 0) {
      moves.push_back(move);
    } else {
      out.path.push_back({move.arc, centre, to, move.c, move.ccw, move.z});
      centre = to;
    }
    pos = to;
    z = to_z;
  }
  return out;
}

std::optional<std::vector<Piece>> centre_path(const std::vector<Piece>& moves, int side, double r) {
  if (moves.empty()) return std::vector<Piece>{};
  // A short entry move in line with the first one, so that every move is offset as in a program.
  const Piece& head = moves.front();
  const Vec t = tangent(head, 0);
  Piece entry{false, head.a - 1e-3 * t, head.a, {}, false, head.z};
  const auto from = offset(entry, side, r), to = offset(moves.back(), side, r);
  if (!from || !to) return std::nullopt;
  Replay out;
  compensate(entry, moves, side, r, from->a, to->b, out);
  if (!out.refusals.empty()) return std::nullopt;
  return std::move(out.path);
}

namespace {

// Most cells of the grid, and most points a piece is walked in when it is entered into it.
constexpr double MOST_CELLS = 1 << 16;
constexpr double MOST_MARKS = 1 << 18;

// Steps a piece is walked in: at most `step` long, at most a million; a piece of no finite length
// counts as the most, so that its work is not taken for none.
int steps(const Piece& p, double step) {
  const double n = std::ceil(length(p) / step);
  return n <= 1 ? 1 : n < 1e6 ? static_cast<int>(n) : 1000000;
}

bool finite(const Piece& p) {
  return std::isfinite(p.a.x) && std::isfinite(p.a.y) && std::isfinite(p.b.x) && std::isfinite(p.b.y) &&
         (!p.arc || (std::isfinite(p.c.x) && std::isfinite(p.c.y))) && std::isfinite(length(p));
}

// Points along the piece at most `step` apart, ends included; at least two.
template <class Visit>
void walk(const Piece& p, double step, Visit visit) {
  const int n = steps(p, step);
  for (int i = 0; i <= n; ++i) visit(point_at(p, static_cast<double>(i) / n));
}

// How closely gouge and stock_on test a path.
constexpr double SAMPLE_STEP = 0.05;

}  // namespace

double samples(const Piece& p) { return steps(p, SAMPLE_STEP) + 1.0; }

NearPieces::NearPieces(const std::vector<Piece>& pieces, double reach) : pieces_(pieces), reach_(reach) {
  if (pieces.empty()) return;
  double x1 = -std::numeric_limits<double>::infinity(), y1 = x1, total = 0;
  x0_ = y0_ = std::numeric_limits<double>::infinity();
  for (const Piece& p : pieces) {
    if (!finite(p)) throw ValueError(TOO_LARGE_TO_CHECK);
    total += length(p);
    for (const Vec q : {p.a, p.b}) x0_ = std::min(x0_, q.x), y0_ = std::min(y0_, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    if (p.arc) {
      const double rr = len(p.a - p.c);
      x0_ = std::min(x0_, p.c.x - rr), y0_ = std::min(y0_, p.c.y - rr);
      x1 = std::max(x1, p.c.x + rr), y1 = std::max(y1, p.c.y + rr);
    }
  }
  x0_ -= reach + 1, y0_ -= reach + 1, x1 += reach + 1, y1 += reach + 1;
  if (!std::isfinite(x1 - x0_) || !std::isfinite(y1 - y0_)) throw ValueError(TOO_LARGE_TO_CHECK);
  // The square root bounds the cells of a square drawing; the sum those of a long, thin one.
  cell_ = std::max({reach / 2, 1e-3, std::sqrt((x1 - x0_) * (y1 - y0_) / MOST_CELLS), (x1 - x0_ + y1 - y0_) / MOST_CELLS,
                    2 * total / MOST_MARKS});
  nx_ = static_cast<std::size_t>(std::ceil((x1 - x0_) / cell_)) + 1;
  ny_ = static_cast<std::size_t>(std::ceil((y1 - y0_) / cell_)) + 1;
  if (pieces.size() >= std::numeric_limits<std::uint32_t>::max() || nx_ * ny_ >= std::numeric_limits<std::uint32_t>::max())
    throw ValueError(TOO_LARGE_TO_CHECK);
  // A point within reach of the piece lies within reach + cell/4 of a walked point, so at most
  // `span` cells away from its cell.
  span_ = static_cast<std::ptrdiff_t>(std::floor((reach + cell_ / 4) / cell_)) + 1;
  // Each piece in the cells it is walked through, once per run of points in one cell; sorted into
  // cells by counting.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> marks;  // cell, piece
  marks.reserve(pieces.size() + 16);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto piece = static_cast<std::uint32_t>(i);
    walk(pieces[i], cell_ / 2, [&](Vec q) {
      const auto ix = std::min(nx_ - 1, static_cast<std::size_t>(std::max(0.0, (q.x - x0_) / cell_)));
      const auto iy = std::min(ny_ - 1, static_cast<std::size_t>(std::max(0.0, (q.y - y0_) / cell_)));
      const auto cell = static_cast<std::uint32_t>(ix * ny_ + iy);
      if (marks.empty() || marks.back() != std::pair{cell, piece}) marks.emplace_back(cell, piece);
    });
  }
  home_at_.assign(nx_ * ny_ + 1, 0);
  for (const auto& m : marks) ++home_at_[m.first + 1];
  for (std::size_t k = 1; k < home_at_.size(); ++k) home_at_[k] += home_at_[k - 1];
  home_.resize(marks.size());
  std::vector<std::uint32_t> next(home_at_.begin(), home_at_.end() - 1);
  for (const auto& m : marks) home_[next[m.first]++] = m.second;  // each cell's pieces in drawing order
  slots_.resize(BLOCK * BLOCK);
  seen_.assign(pieces.size(), 0);
}

std::span<const NearPieces::Listed> NearPieces::listed(std::size_t ix, std::size_t iy) const {
  const std::size_t cell = ix * ny_ + iy;
  Slot& slot = slots_[(ix % BLOCK) * BLOCK + iy % BLOCK];
  if (slot.cell != cell) {
    // Every piece walked within span_ cells of this one, sorted by its distance from the centre;
    // none as far as reach and half the diagonal, where every query stops.
    const Vec centre{x0_ + (static_cast<double>(ix) + 0.5) * cell_, y0_ + (static_cast<double>(iy) + 0.5) * cell_};
    const double read = reach_ + cell_ * std::numbers::sqrt2 / 2;
    if (++lists_made_ == 0) std::fill(seen_.begin(), seen_.end(), 0), lists_made_ = 1;
    slot.cell = cell;
    slot.list.clear();
    const auto ix0 = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(ix) - span_));
    const auto iy0 = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(iy) - span_));
    const std::size_t ix1 = std::min(nx_ - 1, ix + static_cast<std::size_t>(span_));
    const std::size_t iy1 = std::min(ny_ - 1, iy + static_cast<std::size_t>(span_));
    for (std::size_t x = ix0; x <= ix1; ++x)
      for (std::size_t k = home_at_[x * ny_ + iy0]; k < home_at_[x * ny_ + iy1 + 1]; ++k) {
        const std::uint32_t i = home_[k];
        if (seen_[i] == lists_made_) continue;
        seen_[i] = lists_made_;
        const double d = distance(centre, pieces_[i]);
        if (d < read) slot.list.push_back({d, i});
      }
    std::sort(slot.list.begin(), slot.list.end(), [](const Listed& a, const Listed& b) {
      return a.from_centre < b.from_centre || (a.from_centre == b.from_centre && a.piece < b.piece);
    });
  }
  return slot.list;
}

std::pair<double, std::optional<std::size_t>> NearPieces::nearest(Vec p) const {
  std::pair<double, std::optional<std::size_t>> best{reach_, std::nullopt};
  if (slots_.empty() || !(p.x >= x0_) || !(p.y >= y0_)) return best;
  const auto ix = static_cast<std::size_t>((p.x - x0_) / cell_), iy = static_cast<std::size_t>((p.y - y0_) / cell_);
  if (ix >= nx_ || iy >= ny_) return best;
  // No piece is nearer to p than its distance from the cell's centre less half the cell's diagonal.
  const double half_diagonal = cell_ * std::numbers::sqrt2 / 2;
  // Squares are compared, one root taken at the end: most of the drawing near a point is lines.
  double best2 = reach_ * reach_, bound = reach_ + half_diagonal;
  for (const Listed& l : listed(ix, iy)) {
    if (l.from_centre >= bound) break;
    const Piece& piece = pieces_[l.piece];
    double d2;
    if (piece.arc) {
      const double d = distance(p, piece);
      d2 = d * d;
    } else {
      d2 = distance2_to_line(p, piece);
    }
    if (d2 < best2) best2 = d2, best.second = l.piece, bound = std::sqrt(d2) + half_diagonal;
  }
  if (best.second) best.first = std::sqrt(best2);
  return best;
}

Gouge gouge(const std::vector<Piece>& drawing, const std::vector<Piece>& path, double r) {
  const NearPieces near(drawing, r);
  Gouge g;
  for (const Piece& p : path) {
    if (!(p.z < 0)) continue;
    walk(p, SAMPLE_STEP, [&](Vec q) {
      const auto [d, i] = near.nearest(q);
      if (r - d > g.depth) g = {r - d, q, i};
    });
  }
  return g;
}

double stock_on(const std::vector<Piece>& drawn, const std::vector<Piece>& path, double r,
                const std::function<bool(std::size_t, Vec)>& counts) {
  if (drawn.empty()) return 0;
  std::vector<Piece> cutting;
  for (const Piece& p : path)
    if (p.z < 0) cutting.push_back(p);
  const NearPieces near(cutting, r + 1);
  double left = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    walk(drawn[i], SAMPLE_STEP, [&](Vec q) {
      if (!counts || counts(i, q)) left = std::max(left, near.nearest(q).first - r);
    });
  }
  return left;
}

}  // namespace werkkalk::cadnc
