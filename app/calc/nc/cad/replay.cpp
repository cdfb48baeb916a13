// The CAD writer's compensation replay.
#include "calc/nc/cad/replay.hpp"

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
  // remainder brings the difference into [−π, π]; the turn's direction then forces it positive or
  // negative, so ends that meet give a full ±2π.
  double s = std::remainder(a1 - a0, TWO_PI);
  if (p.ccw && s <= 1e-12) s += TWO_PI;
  if (!p.ccw && s >= -1e-12) s -= TWO_PI;
  return s;
}

// The piece moved by r to the side (+1 left, -1 right); empty when an arc shrinks to nothing.
std::optional<Piece> offset(Piece p, int side, double r) {
  if (!p.arc) {
    // The left normal of the direction, turned to the right when side is −1.
    const Vec t = unit_of(p.b - p.a), n{-side * t.y, side * t.x};
    p.a = p.a + r * n;
    p.b = p.b + r * n;
    return p;
  }
  // Left of a counter-clockwise arc lies towards its centre: radius 5 with r 3 on the left of a G3
  // arc gives 2, radius 2 gives −1 and no piece.
  const double radius = len(p.a - p.c), moved = radius - side * (p.ccw ? 1 : -1) * r;
  if (moved < 1e-9) return std::nullopt;
  p.a = p.c + moved * unit_of(p.a - p.c);
  p.b = p.c + moved * unit_of(p.b - p.c);
  return p;
}

Entity entity_of(const Piece& p) { return {!p.arc, !p.ccw, true, p.a.x, p.a.y, p.b.x, p.b.y, p.c.x, p.c.y}; }

// One compensated stretch, from the move that switches compensation on to the one before G40.
void compensate(const Piece& entry, const std::vector<Piece>& moves, int side, double r, Vec from, Vec leave,
                Replay& out, std::size_t stretch = 0) {
  // The entry move heads the program so the first real move has a corner before it; zero-length
  // moves are dropped since they have no direction.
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
    // The offsets already meet, so the next one simply starts where this one ends.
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
    // A turn against the side of the tool is an outside corner: an arc about the programmed corner
    // joins the two offsets, clockwise for left compensation.
    if (side * turn < 0) {
      corners[i] = Piece{true, u.b, v.a, prog[i].b, side < 0, u.z};
      continue;
    }
    // The crossing is taken from the untrimmed offsets, since earlier joins may have moved u's
    // start; the end of u picks which crossing.
    const auto x = crossing(entity_of(offset_of[i]), entity_of(offset_of[i + 1]), u.b);
    if (!x) return out.refusals.push_back({Refusal::NEVER_MEET, prog[i].b});
    const double before_u = length(u), before_v = length(v);
    u.b = *x;
    v.a = *x;
    // A trimmed line must still run the way it was programmed and a trimmed arc must not grow;
    // otherwise the tool has passed the whole move. The entry move is exempt as it is replaced by
    // a straight line from `from`.
    const bool u_kept = i == 0 || (u.arc ? length(u) <= before_u + 1e-9 : dot(u.b - u.a, prog[i].b - prog[i].a) > 0);
    const bool v_kept = v.arc ? length(v) <= before_v + 1e-9 : dot(v.b - v.a, prog[i + 1].b - prog[i + 1].a) > 0;
    if (!u_kept) return out.refusals.push_back({Refusal::SWALLOWED, point_at(prog[i], 0.5)});
    if (!v_kept) return out.refusals.push_back({Refusal::SWALLOWED, point_at(prog[i + 1], 0.5)});
  }
  // The first piece starts where the tool centre stood when compensation was switched on.
  offs.front().a = from;
  for (std::size_t i = 0; i < offs.size(); ++i) {
    out.path.push_back(i == 0 ? Piece{false, from, offs[0].b, {}, false, entry.z} : offs[i]);
    if (corners[i]) out.path.push_back(*corners[i]);
  }
  // The move that switches compensation off runs straight from the last offset end to the G40
  // target.
  out.path.push_back({false, offs.back().b, leave, {}, false, entry.z});
}

// The value of the word `letter` in the block, or `current` when it has none.
double word(std::string_view line, char letter, double current) {
  // Blocks get a leading space in replay, so " X" also finds a word at the start of the block.
  const char key[] = {' ', letter, '\0'};
  const auto at = line.find(key);
  if (at == std::string_view::npos) return current;
  const std::string digits(line.substr(at + 2, line.find(' ', at + 2) - (at + 2)));
  char* end = nullptr;
  const double v = std::strtod(digits.c_str(), &end);
  // A word with no digits, or one that reads as infinite or NaN, leaves the value unchanged.
  return end != digits.c_str() && std::isfinite(v) ? v : current;
}

bool has(std::string_view line, std::string_view code) {
  for (std::size_t at = line.find(code); at != std::string_view::npos; at = line.find(code, at + 1)) {
    const std::size_t after = at + code.size();
    // The code must start a word and not be followed by a digit, so "G1" matches neither "G17" nor
    // "G01".
    if (at > 0 && line[at - 1] == ' ' && (after >= line.size() || !std::isdigit(static_cast<unsigned char>(line[after]))))
      return true;
  }
  return false;
}

}  // namespace

double length(const Piece& p) { return p.arc ? len(p.a - p.c) * std::fabs(sweep(p)) : len(p.b - p.a); }

PointsAt::PointsAt(const Piece& p) : p_(p) {
  if (p.arc) a0_ = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x), sweep_ = sweep(p), r_ = len(p.a - p.c);
}

Vec PointsAt::operator()(double t) const {
  if (!p_.arc) return p_.a + t * (p_.b - p_.a);
  const double a = a0_ + t * sweep_;
  return p_.c + Vec{r_ * std::cos(a), r_ * std::sin(a)};
}

Vec point_at(const Piece& p, double t) { return PointsAt(p)(t); }

Vec tangent(const Piece& p, double t) {
  if (!p.arc) return unit_of(p.b - p.a);
  const Vec radial = unit_of(point_at(p, t) - p.c);
  return p.ccw ? Vec{-radial.y, radial.x} : Vec{radial.y, -radial.x};
}

ArcShape shape_of(const Piece& p) {
  ArcShape shape;
  if (!p.arc) return shape;
  shape.sweep = sweep(p), shape.start = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x), shape.radius = len(p.a - p.c);
  // How far the end point lies off the radius taken at the start.
  shape.off_radius = std::fabs(len(p.b - p.c) - shape.radius);
  return shape;
}

double distance(Vec q, const Piece& p) { return distance(q, p, shape_of(p)); }

double distance(Vec q, const Piece& p, const ArcShape& shape) {
  if (!p.arc) return std::sqrt(distance2_to_line(q, p));
  const double s = shape.sweep;
  double rel = std::atan2(q.y - p.c.y, q.x - p.c.x) - shape.start;
  // The angle from the start is brought into [0, 2π) for a counter-clockwise arc and (−2π, 0] for
  // a clockwise one, so it compares directly with the sweep.
  rel = s > 0 ? rel - TWO_PI * std::floor(rel / TWO_PI) : rel - TWO_PI * std::ceil(rel / TWO_PI);
  if (std::fabs(rel) <= std::fabs(s)) return std::fabs(len(q - p.c) - shape.radius);
  // Outside the arc's span the nearer end point is the closest point.
  return std::min(len(q - p.a), len(q - p.b));
}

bool beyond(Vec q, const Piece& p, const ArcShape& shape, double d) { return p.arc && arc_beyond(p.c, q, shape, d); }

Piece piece_of(const Entity& e) {
  return {!e.line, {e.x1, e.y1}, {e.x2, e.y2}, {e.cx, e.cy}, !e.line && !e.cw, 0};
}

Replay replay(const std::string& program, double r) {
  Replay out;
  std::vector<Piece> moves;
  Piece entry{};
  Vec pos{0, 0}, centre{0, 0}, from{0, 0};
  // Z starts at 50 until a block sets it.
  double z = 50;
  int side = 0, motion = 0;
  std::size_t begin = 0, stretches = 0;
  std::string line;  // each block in turn, in one buffer
  // Runs while `begin <= size`, so a last block without a newline is still read.
  while (begin <= program.size()) {
    const std::size_t end = std::min(program.find('\n', begin), program.size());
    line.assign(1, ' ');
    line.append(program, begin, end - begin);
    begin = end + 1;
    if (const auto open = line.find('('); open != std::string::npos) line.erase(open);
    const bool movement = line.find(" X") != std::string::npos || line.find(" Y") != std::string::npos ||
                          line.find(" Z") != std::string::npos;
    // Blocks without an X, Y or Z word are skipped, as are those with G91 or G80.
    if (!movement || has(line, "G91") || has(line, "G80")) continue;
    for (const auto& [g, code] : {std::pair{0, "G0"}, {1, "G1"}, {2, "G2"}, {3, "G3"}})
      if (has(line, code)) motion = g;
    const Vec to{word(line, 'X', pos.x), word(line, 'Y', pos.y)};
    const double to_z = word(line, 'Z', z);
    const Piece move{motion >= 2, pos, to, pos + Vec{word(line, 'I', 0), word(line, 'J', 0)}, motion == 3,
                     std::min(z, to_z)};
    if (has(line, "G41") || has(line, "G42")) {
      side = has(line, "G41") ? 1 : -1;
      // The stretch starts from the tool centre reached by the uncompensated moves before it.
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
      // Without compensation the tool centre follows the programmed points, starting from where
      // the centre last stood.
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
  // An entry move 0.001 long, in line with the first move, so that the first move is offset with
  // no corner before it.
  Piece entry{false, head.a - 1e-3 * t, head.a, {}, false, head.z};
  const auto from = offset(entry, side, r), to = offset(moves.back(), side, r);
  if (!from || !to) return std::nullopt;
  Replay out;
  compensate(entry, moves, side, r, from->a, to->b, out);
  // Any refusal in the stretch means it has no centre path.
  if (!out.refusals.empty()) return std::nullopt;
  return std::move(out.path);
}

}  // namespace werkkalk::cadnc
