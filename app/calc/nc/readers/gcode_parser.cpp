#include "calc/nc/readers/gcode_parser.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "calc/common/numbers.hpp"
#include "calc/common/workers.hpp"
#include "calc/nc/readers/gcode_words.hpp"
#include "calc/nc/shared/nc_text.hpp"

namespace werkkalk::gcode_parser {

namespace {

using nc_text::is_digit;

struct Point {
  double x = 0, y = 0, z = 0;
};

std::uint32_t line_number(std::size_t index) {
  const std::size_t n = index + 1;
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

using gcode_words::Block;

// "L …" or a block number 0-9999 without leading zeros followed by " L " (either case).
bool heidenhain_line_block(std::string_view s) {
  const auto l_then_blank = [](std::string_view t) { return t.size() >= 2 && (t[0] | 0x20) == 'l' && t[1] == ' '; };
  if (l_then_blank(s)) return true;
  std::size_t d = 0;
  while (d < s.size() && is_digit(s[d])) ++d;
  if (d == 0 || d > 4 || (d > 1 && s[0] == '0')) return false;
  return s.size() > d && s[d] == ' ' && l_then_blank(s.substr(d + 1));
}

bool is_arc(Kind k) { return k == Kind::arc_cw || k == Kind::arc_ccw; }

// What parse() answers about the segments, gathered while each one is made: a million-segment
// list is not read again. Both boxes take the points in the order of the segments, so equal
// values (0.0 and -0.0) keep the first one, as a single pass over the list would.
class Tally {
 public:
  // `lathe`: the program's kind, as gcode_words::lathe_program decides it for every tool.
  Tally(ParseResult& r, bool lathe) : r_(r), lathe_(lathe) {}

  // Counts a segment that has just been put at the end of the list; it is made in place, not
  // copied, and gets its R centre there.
  void add(Segment& seg) {
    auto& segs = r_.segments;
    switch (seg.kind) {
      case Kind::rapid: ++r_.rapid_count; break;
      case Kind::feed: ++r_.feed_count; break;
      case Kind::arc_cw:
      case Kind::arc_ccw: ++r_.arc_count; break;
      case Kind::drill: ++r_.drill_count; break;
    }
    // An R arc of a milling program gets its centre now; a lathe program's centres are left to
    // the lathe mapping, so what the block gave is kept.
    const bool arc = is_arc(seg.kind);
    if (arc && seg.rw > 0 && seg.cx == 0.0 && seg.cy == 0.0 && !lathe_) {
      if (const auto c = arc_center_from_r({seg.x1, seg.y1}, {seg.x2, seg.y2}, seg.rw, seg.kind == Kind::arc_ccw)) {
        seg.cx = c->first;
        seg.cy = c->second;
      }
    }
    if (seg.at_ref != 0) at_ref_.push_back(segs.size() - 1);
    take_top(seg);
    if (segs.size() == 1) {
      points_ = {seg.x1, seg.y1, seg.x1, seg.y1};
      all_ = points_;
    }
    take(points_, seg.x1, seg.y1);
    take(points_, seg.x2, seg.y2);
    take(all_, seg.x1, seg.y1);
    take(all_, seg.x2, seg.y2);
    if (arc) take(all_, seg.cx, seg.cy);
  }

  void finish() {
    auto& segs = r_.segments;
    r_.is_lathe = lathe_ && !segs.empty();
    place_references();
    if (!segs.empty()) r_.bbox = r_.is_lathe ? points_ : all_;
  }

 private:
  static void take(std::array<double, 4>& b, double x, double y) {
    b[0] = std::min(b[0], x), b[2] = std::max(b[2], x);
    b[1] = std::min(b[1], y), b[3] = std::max(b[3], y);
  }

  void take_top(const Segment& seg) {
    const double p[3][2] = {{seg.x1, seg.x2}, {seg.y1, seg.y2}, {seg.z1, seg.z2}};
    for (int a = 0; a < 3; ++a) {
      for (int e = 0; e < 2; ++e) {
        if (seg.at_ref & ref_bit(a, e == 1)) continue;
        top_[a] = std::max(top_[a], p[a][e]);
        any_top_[a] = true;
      }
    }
  }

  // A move to the machine's reference ends at the top of the program's own travel on that axis:
  // above everything in Z, at the far edge in X and Y. A point the reader did not know in work
  // coordinates takes it here, once the whole program is read. The box holds it already: it took
  // the point where the reader left it, a work point, and the top lies within the points.
  void place_references() {
    auto& segs = r_.segments;
    for (std::size_t i : at_ref_) {
      Segment& s = segs[i];
      double* ends[2][3] = {{&s.x1, &s.y1, &s.z1}, {&s.x2, &s.y2, &s.z2}};
      for (int e = 0; e < 2; ++e) {
        for (int a = 0; a < 3; ++a) {
          if (s.at_ref & ref_bit(a, e == 1)) *ends[e][a] = any_top_[a] ? top_[a] : 0.0;
        }
      }
    }
  }

  ParseResult& r_;
  bool lathe_;
  std::array<double, 4> points_{}, all_{};
  std::array<double, 3> top_{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
  bool any_top_[3] = {false, false, false};
  std::vector<std::size_t> at_ref_;  // segments with an end at the machine's reference
};

// Where the tool stands, per axis: a work coordinate, not yet known (the program has not said),
// or at the machine's reference (sent there by G28, G53, SUPA or M91).
enum class Where : std::uint8_t { known, unknown, reference };

struct Position {
  Point p;
  Where where[3] = {Where::unknown, Where::unknown, Where::unknown};

  bool operator==(const Position& o) const {
    return p.x == o.p.x && p.y == o.p.y && p.z == o.p.z && where[0] == o.where[0] && where[1] == o.where[1] &&
           where[2] == o.where[2];
  }
};

double& axis(Point& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }
double axis(const Point& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

// Makes the segment of a move from `from` to `to` unless an axis that the block names starts
// where the reader does not know: a move from an unknown place draws nothing (and endangers
// nothing); the position is known from its end on. An axis the program never names (Y of a
// lathe) is drawn at 0; X is named by every program that moves, and nothing is drawn before it.
void move(ParseResult& r, Tally& tally, Segment seg, const Position& from, const Position& to, const bool named[3]) {
  bool drawn = from.where[0] != Where::unknown && to.where[0] != Where::unknown;
  for (int a = 0; a < 3; ++a) {
    if (named[a] && (from.where[a] == Where::unknown || to.where[a] == Where::unknown)) drawn = false;
  }
  if (!drawn) {
    // Not drawn, yet judged: a rapid from where the program has not said that ends at a known
    // work height may come down on the part from anywhere.
    if (seg.kind == Kind::rapid && to.where[2] == Where::known) r.unseen_rapids.push_back({seg.line, to.p.z});
    return;
  }
  for (int a = 0; a < 3; ++a) {
    if (from.where[a] == Where::reference) seg.at_ref |= ref_bit(a, false);
    if (to.where[a] == Where::reference) seg.at_ref |= ref_bit(a, true);
  }
  tally.add(r.segments.emplace_back(seg));
}

void parse_heidenhain(std::string_view code, ParseResult& r, Tally& tally) {
  Block b;
  Position pos;
  nc_text::LineReader reader(code);
  std::string_view raw;
  for (std::size_t li = 0; reader.next(raw); ++li) {
    b.read(raw, gcode_words::Dialect::plain_text);
    if (b.skipped() || !heidenhain_line_block(b.text)) continue;
    b.warn_out_of_range(li + 1, r.warnings);
    // M91/M92: the coordinates are the machine's, not the work's; the axis goes home and keeps
    // its work value until the reference is placed.
    bool machine = false;
    for (const auto& w : b.words) {
      if (w.letter == 'M' && (w.value == 91.0 || w.value == 92.0)) machine = true;
    }
    Position target = pos;
    bool named[3] = {false, false, false};
    bool any = false;
    for (const auto& w : b.words) {
      if (w.letter < 'X' || !w.value) continue;
      const int a = w.letter - 'X';
      const bool inc = Block::incremental(w);
      const double v = inc ? axis(pos.p, a) + *w.value : *w.value;
      if (!std::isfinite(v)) {
        r.warnings.push_back(gcode_words::out_of_range(li + 1, w.letter));
        continue;
      }
      if (!machine) axis(target.p, a) = v;
      target.where[a] = machine ? Where::reference : inc ? pos.where[a] : Where::known;
      if (target.where[a] == Where::reference && !machine) target.where[a] = Where::unknown;
      named[a] = true;
      any = true;
    }
    if (!any) continue;
    const Kind kind = b.fmax ? Kind::rapid : Kind::feed;
    move(r, tally,
         Segment{kind, 0, line_number(li), pos.p.x, pos.p.y, pos.p.z, target.p.x, target.p.y, target.p.z, 0.0, 0.0,
                 0.0, 0.0, 0.0},
         pos, target, named);
    pos = target;
  }
}

// Modal state of the ISO reader; see parse() for the start values.
struct IsoState {
  Position pos;
  int motion = 0;         // 0..3 for G0..G3
  int cycle = 0;          // 0 none, else the fixed cycle (73, 74, 76, 81 to 89)
  bool incremental = false;
  double r_plane = 0.0;   // drilling cycle R plane, kept across G80
  double depth = 0.0;     // drilling cycle final depth, kept across G80
};

// How a block reaches the machine's reference: not at all, through an intermediate point in work
// coordinates (G28, G30), or directly in machine coordinates (G53, G153, SUPA).
enum class Reference : std::uint8_t { none, via_point, machine };

void add_reference_hole(ParseResult& r, int code) {
  for (auto& [c, n] : r.reference_holes) {
    if (c == code) {
      ++n;
      return;
    }
  }
  r.reference_holes.emplace_back(code, 1);
}

// `lathe`: the program's kind (gcode_words::lathe_program).
void parse_iso(std::string_view code, ParseResult& r, Tally& tally, bool lathe) {
  Block b;
  IsoState st;
  gcode_words::ReferenceAxes refs;
  // Called programs run where they are called, from the call's place and in its modes.
  gcode_words::ProgramRun run{nc_text::LineReader(code)};
  gcode_words::CalledWarnings said;
  std::size_t li = 0, noted = 0;
  while (run.next(b, li)) {
    said.line(r.warnings, run.called());
    for (; noted < run.notes().size(); ++noted) r.warnings.push_back(gcode_words::run_warning(run.notes()[noted]));
    if (run.fresh()) {
      // A program of its own starts where the program has not said, in G90.
      st.pos = Position{};
      st.incremental = false;
      refs.restart();
    }
    refs.block(b);
    if (b.skipped()) continue;
    if (!b.warn_out_of_range(li + 1, r.warnings)) continue;
    // A dwell block's X is a time, whatever the order of the words.
    const bool dwell = b.dwell;

    const Position start = st.pos;
    Position target = start;
    bool named[3] = {false, false, false};
    bool moves = false;
    bool has_i = false, has_j = false;
    double i_w = 0, j_w = 0, k_w = 0;
    Reference ref = Reference::none;
    // A frame's or an offset's axis words shift the zero, a fixed point's (G75 FP=1 X1=0 Z1=0, the
    // lathe's tool-change position) are the machine's: none is a move to draw, and the G74/G75 of
    // a fixed point is no cycle.
    const bool still = b.moves_nothing();
    // Nor does a cycle in force run on every block that names an axis (see Block::runs_cycle).
    const bool runs = b.runs_cycle(lathe);
    // A lathe's G70–G76 runs once, on its own block: G74 and G76 are drawn there as one cycle
    // move, the others not at all (the tool ends them where it started).
    const int turning = b.lathe_cycle(lathe);
    const auto cycle = [&] { return turning == 74 || turning == 76 ? turning : st.cycle; };
    // A macro call's arguments are no addresses; where it leaves the axes they name is its own affair.
    bool argument_axis[3] = {false, false, false};
    for (const auto& w : b.words) {
      if (!w.value || w.is_name()) continue;
      if (b.argument(w)) {
        if (w.letter >= 'X') argument_axis[w.letter - 'X'] = true;
        continue;
      }
      const double value = *w.value;
      switch (w.letter) {
        case 'G': {
          const auto g = gcode_words::code_of(value);
          if (!g) break;
          if (*g >= 0 && *g <= 3) {
            st.motion = static_cast<int>(*g);
            st.cycle = 0;
          } else if (lathe && *g >= 70 && *g <= 76) {
            // no mill cycle on a lathe: see `turning`
          } else if (gcode_words::fixed_cycle(*g) && !still) {
            st.cycle = static_cast<int>(*g);
          } else if (*g == 80) {
            st.cycle = 0;
          } else if (*g == 90) {
            st.incremental = false;
          } else if (*g == 91) {
            st.incremental = true;
          } else if (*g == 17 || *g == 18 || *g == 19) {
            if (*g != 17) r.warnings.push_back(fmt::format("G{}-Ebene wird vereinfacht dargestellt", *g));
          } else if (*g == 28 || *g == 30) {
            ref = Reference::via_point;
          } else if (*g == 53 || *g == 153) {
            ref = Reference::machine;
          }
          break;
        }
        case 'U':
        case 'W':
          // A lathe's incremental X and Z name the axes that G28 sends home ("G28 U0. W0.").
          if (ref != Reference::via_point) break;
          [[fallthrough]];
        case 'X':
        case 'Y':
        case 'Z': {
          if (dwell && w.letter == 'X') break;
          const bool inc_word = w.letter == 'U' || w.letter == 'W';
          const int a = w.letter == 'U' ? 0 : w.letter == 'W' ? 2 : w.letter - 'X';
          const bool incremental = st.incremental || inc_word;
          const double v = incremental ? axis(start.p, a) + value : value;
          if (!std::isfinite(v)) {
            r.warnings.push_back(gcode_words::out_of_range(li + 1, w.letter));
            break;
          }
          axis(target.p, a) = v;
          target.where[a] = incremental && start.where[a] != Where::known ? start.where[a] : Where::known;
          if (target.where[a] == Where::reference) target.where[a] = Where::unknown;
          named[a] = true;
          moves = true;
          if (a == 2 && cycle() != 0 && runs) st.depth = v;
          break;
        }
        case 'I':
          has_i = true;
          i_w = value;
          break;
        case 'J':
          has_j = true;
          j_w = value;
          break;
        case 'K':
          k_w = value;
          break;
        case 'R':
          // A lathe cycle's R is its retract or its taper, no R plane.
          if (cycle() != 0 && runs && turning == 0) st.r_plane = value;
          break;
        default:
          break;
      }
    }
    if (b.macro) {
      if (!still) {
        for (int a = 0; a < 3; ++a) {
          if (argument_axis[a]) st.pos.where[a] = Where::unknown;
        }
      }
      continue;
    }
    if (turning != 0 && turning != 74 && turning != 76) continue;
    // A block that gives only the R plane runs the cycle where the tool stands.
    const bool drills = cycle() != 0 && runs;
    if ((!moves && !drills) || still) continue;
    const std::uint32_t line = line_number(li);
    if (ref == Reference::none && b.machine) ref = Reference::machine;
    if (ref != Reference::none) {
      // G28 passes its point in work coordinates first; then every named axis goes home.
      if (ref == Reference::machine) {
        target = start;
      } else if (target.p.x != start.p.x || target.p.y != start.p.y || target.p.z != start.p.z) {
        move(r, tally,
             Segment{Kind::rapid, 0, line, start.p.x, start.p.y, start.p.z, target.p.x, target.p.y, target.p.z, 0.0,
                     0.0, 0.0, 0.0, 0.0},
             start, target, named);
      }
      const Position via = target;
      for (int a = 0; a < 3; ++a) {
        if (named[a]) target.where[a] = Where::reference;
      }
      // A move home from an unknown place draws nothing; the axes are at the reference after it.
      move(r, tally,
           Segment{Kind::rapid, 0, line, via.p.x, via.p.y, via.p.z, via.p.x, via.p.y, via.p.z, 0.0, 0.0, 0.0, 0.0, 0.0},
           via, target, named);
      st.pos = target;
      continue;
    }

    // Every field is given, so the segment is written once, straight into the list.
    if (drills) {
      // The hole lies where the block positions; the tool waits at the R plane after it.
      Position after = target;
      after.p.z = st.r_plane;
      after.where[2] = Where::known;
      // Drawn only at a work position: X known, Y known or never named (0). An axis at the
      // machine's reference (after G28, G30, G53) or at a distance from it stands where only the
      // machine knows, not at G28's intermediate point: such a hole is not drawn, and one that a
      // G28 or G30 left there is named.
      const bool placed = target.where[0] == Where::known &&
                          (target.where[1] == Where::known || (!named[1] && target.where[1] == Where::unknown));
      // A lathe's G74 or G76 starts where the tool stands.
      const double from = turning != 0 ? start.p.z : st.r_plane;
      if (placed) {
        tally.add(r.segments.emplace_back(Segment{Kind::drill, 0, line, target.p.x, target.p.y, from, target.p.x,
                                                  target.p.y, st.depth, 0.0, 0.0, 0.0, 0.0, 0.0}));
      } else if (const int home = refs.hole_code()) {
        add_reference_hole(r, home);
      }
      // A lathe's cycle ends where it started; a mill's fixed cycle waits at the R plane.
      st.pos = turning != 0 ? start : after;
      continue;
    }
    static constexpr Kind KINDS[] = {Kind::rapid, Kind::feed, Kind::arc_cw, Kind::arc_ccw};
    const bool arc = st.motion >= 2;
    const bool centre = arc && (has_i || has_j);
    const double r_w = b.arc_radius().value_or(0.0);
    move(r, tally,
         Segment{KINDS[st.motion], 0, line, start.p.x, start.p.y, start.p.z, target.p.x, target.p.y, target.p.z,
                 centre ? start.p.x + i_w : 0.0, centre ? start.p.y + j_w : 0.0, arc ? i_w : 0.0, arc ? k_w : 0.0,
                 arc ? r_w : 0.0},
         start, target, named);
    st.pos = target;
  }
  said.done(r.warnings);
  for (; noted < run.notes().size(); ++noted) r.warnings.push_back(gcode_words::run_warning(run.notes()[noted]));
}

}  // namespace

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::rapid: return "rapid";
    case Kind::feed: return "feed";
    case Kind::arc_cw: return "arc_cw";
    case Kind::arc_ccw: return "arc_ccw";
    case Kind::drill: return "drill";
  }
  return "feed";
}

std::optional<std::pair<double, double>> arc_center_from_r(std::pair<double, double> p1,
                                                           std::pair<double, double> p2, double r,
                                                           bool ccw) {
  const double dx = p2.first - p1.first;
  const double dy = p2.second - p1.second;
  const double chord = std::hypot(dx, dy);
  if (!std::isfinite(chord) || chord < 1e-9 || chord > 2 * r + 1e-6) return std::nullopt;
  const double h = std::sqrt(std::max(r * r - (chord / 2) * (chord / 2), 0.0));
  const double mx = (p1.first + p2.first) / 2;
  const double my = (p1.second + p2.second) / 2;
  const double nx = -dy / chord;
  const double ny = dx / chord;
  std::pair<double, double> c = ccw ? std::pair{mx + nx * h, my + ny * h} : std::pair{mx - nx * h, my - ny * h};
  if (!std::isfinite(c.first) || !std::isfinite(c.second)) return std::nullopt;
  return c;
}

std::set<std::uint32_t> danger_lines(const ParseResult& r, double z_safe) {
  std::set<std::uint32_t> lines;
  for (const Segment& s : r.segments) {
    if (dangerous_rapid(s, z_safe)) lines.insert(s.line);
  }
  for (const UnseenRapid& u : r.unseen_rapids) {
    if (u.z < z_safe - 1e-9) lines.insert(u.line);
  }
  return lines;
}

bool dangerous_rapid(const Segment& s, double z_safe) {
  if (s.kind != Kind::rapid) return false;
  constexpr double HIGH = std::numeric_limits<double>::infinity();
  const double z1 = (s.at_ref & ref_bit(2, false)) ? HIGH : s.z1;
  const double z2 = (s.at_ref & ref_bit(2, true)) ? HIGH : s.z2;
  const double below = z_safe - 1e-9;
  if (z2 < below && z2 < z1 - 1e-9) return true;  // down to below the safe height
  const bool across = std::abs(s.x2 - s.x1) > 1e-9 || std::abs(s.y2 - s.y1) > 1e-9;
  return across && std::min(z1, z2) < below;
}

ParseResult parse(std::string_view code) {
  ParseResult r;
  const bool heidenhain = gcode_words::plain_text_program(code);
  r.format = heidenhain ? "heidenhain" : "iso";
  // At most one segment per line; most lines end in LF. One counting pass over all bytes
  // (the compiler does it sixteen at a time) costs less than a search call per line.
  const std::size_t lf = 1 + static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n'));
  r.segments.reserve(lf);
  // What the program is, decided once for every tool.
  const bool lathe = !heidenhain && gcode_words::lathe_program(code);
  Tally tally(r, lathe);
  const auto read = [&] {
    if (heidenhain) {
      parse_heidenhain(code, r, tally);
    } else {
      parse_iso(code, r, tally, lathe);
    }
  };
  const std::size_t bytes = r.segments.capacity() * sizeof(Segment);
  if (bytes < nc_text::PREFAULT_WORTH_IT) {
    read();
  } else {
    // The first item runs on the calling thread; the second, on another core, maps the
    // segments' pages ahead of the reader and stops once the reader is done.
    std::atomic<bool> read_done{false};
    workers::parallel_for(2, [&](std::size_t item) {
      if (item == 0) {
        read();
        read_done = true;
      } else {
        nc_text::prefault(r.segments.data(), bytes, read_done);
      }
    });
  }
  tally.finish();
  auto& segs = r.segments;
  if (segs.capacity() > segs.size() + segs.size() / 4 + 16) segs.shrink_to_fit();
  return r;
}

nc_cycles::Runs undrawn_cycles(std::string_view code) {
  nc_cycles::Runs runs = nc_cycles::runs(code);
  if (gcode_words::plain_text_program(code)) return runs;
  // The fixed cycles by G code are drawn as holes where they run; of a lathe's turning cycles
  // G70–G76 only G74 and G76, as one cycle move each.
  const bool lathe = gcode_words::lathe_program(code);
  std::erase_if(runs, [lathe](const auto& run) {
    const std::string_view name = run.first;
    if (name.size() < 2 || name[0] != 'G') return false;
    const auto v = nc_text::decimal_value(name.substr(1));
    if (!v) return false;
    const auto g = static_cast<long long>(*v);
    if (lathe && g >= 70 && g <= 76) return g == 74 || g == 76;
    return gcode_words::fixed_cycle(g);
  });
  return runs;
}

Result to_dict(const Segment& s) {
  Result d;
  d["kind"] = kind_name(s.kind);
  d["x1"] = s.x1;
  d["y1"] = s.y1;
  d["z1"] = s.z1;
  d["x2"] = s.x2;
  d["y2"] = s.y2;
  d["z2"] = s.z2;
  d["cx"] = s.cx;
  d["cy"] = s.cy;
  d["line"] = s.line;
  d["iw"] = s.iw;
  d["kw"] = s.kw;
  d["rw"] = s.rw;
  return d;
}

Result to_json(const ParseResult& r, bool with_segments) {
  Result out;
  if (with_segments) {
    auto& segs = out["segments"] = Result::array();
    for (const auto& s : r.segments) segs.push_back(to_dict(s));
  }
  out["bbox"] = r.bbox;
  out["count"] = r.segments.size();
  out["rapid_count"] = r.rapid_count;
  out["feed_count"] = r.feed_count;
  out["arc_count"] = r.arc_count;
  out["drill_count"] = r.drill_count;
  out["warnings"] = r.warnings;
  out["format"] = r.format;
  out["is_lathe"] = r.is_lathe;
  return out;
}

}  // namespace werkkalk::gcode_parser
