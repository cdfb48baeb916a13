#include "calc/nc/readers/nc_time.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "calc/common/numbers.hpp"
#include "calc/nc/readers/gcode_words.hpp"
#include "calc/nc/shared/nc_text.hpp"
#include "calc/nc/readers/nc_cycles.hpp"

namespace werkkalk::nc_time {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double INCH_MM = 25.4;

using gcode_words::Block;

// Arc length from p1 to p2 around c, clockwise for G2; a helix when z changes.
double arc_length(double x1, double y1, double x2, double y2, double cx, double cy, double dz, bool cw) {
  const double r = std::hypot(x1 - cx, y1 - cy);
  if (r < 1e-9) {
    const double dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  const double a1 = std::atan2(y1 - cy, x1 - cx);
  const double a2 = std::atan2(y2 - cy, x2 - cx);
  double sweep = a2 - a1;
  if (cw) {
    while (sweep >= 0) sweep -= TWO_PI;
    sweep = -sweep;
  } else {
    while (sweep <= 0) sweep += TWO_PI;
  }
  if (sweep < 1e-9) sweep = TWO_PI;
  const double l = r * sweep;
  return std::sqrt(l * l + dz * dz);
}

// What turns a feed per revolution into mm/min: the S word under G97, or under G96 the cutting
// speed at the current diameter up to the G50/G92 limit.
struct Spindle {
  bool per_rev = false;
  bool css = false;
  double s = 0;      // 1/min under G97, cutting speed under G96
  double limit = 0;  // 0: none set

  // Minutes for `length` mm at `feed` while X runs from x1 to x2 (diameters, mm); none when no
  // speed is known.
  std::optional<double> minutes(double length, double feed, double x1, double x2, double unit) const {
    if (!(feed > 0)) return std::nullopt;
    if (!per_rev) return length / feed;
    if (!(s > 0)) return std::nullopt;
    if (!css) return length / (feed * s);
    // Under G20 the cutting speed is in feet per minute.
    const double vc_mm = s * (unit == INCH_MM ? 304.8 : 1000.0);
    // Revolutions per mm of travel, averaged over the move: the speed changes with the diameter.
    constexpr int SAMPLES = 16;
    double per_rev_min = 0;
    for (int i = 0; i < SAMPLES; ++i) {
      const double t = (i + 0.5) / SAMPLES;
      const double d = std::abs(x1 + (x2 - x1) * t);
      double inv_n = std::numbers::pi * d / vc_mm;
      if (limit > 0) inv_n = std::max(inv_n, 1.0 / limit);
      per_rev_min += inv_n;
    }
    return length / feed * (per_rev_min / SAMPLES);
  }
};

// Where the tool stands, in mm.
struct Point {
  double x = 0, y = 0, z = 0;
};

// The modes a block runs under, as the blocks before it left them.
struct Modes {
  int motion = 0;  // G0 to G3
  double feed = 0;  // mm/min, or mm/rev under feed per revolution; in mm under G20 too
  bool incremental = false;
  double unit = 1.0;  // mm per program unit
  Spindle spindle;
};

// What a block's own G words say about it alone.
struct BlockCodes {
  bool dwell = false;        // G4: its X (or P) is a time, not a target
  bool speed_limit = false;  // G50/G92: its S is the limit of the speed under G96
};

// The estimate as the blocks run: the modes they set, where the tool stands, and the times
// summed unrounded.
class Timing {
 public:
  Timing(bool lathe, double rapid_rate)
      : lathe_(lathe),
        centre_a_(lathe_ ? 'K' : 'I'),
        centre_b_(lathe_ ? 'I' : 'J'),
        rapid_rate_(rapid_rate) {
    // A lathe feeds per revolution until the program says otherwise, as it is switched on.
    m_.spindle.per_rev = lathe_;
  }

  // The distance mode in force (G91), as the blocks read so far left it.
  bool& incremental() { return m_.incremental; }

  // One block that holds words: its modes first, then its tool change, then its path.
  void block(const Block& b, std::size_t ln) {
    const BlockCodes codes = follow_modes(b, ln);
    take_feed_and_speed(b, codes);
    count_tool_changes(b);
    const Point target = target_of(b, codes, ln);
    // Any axis or arc word moves the tool, but the X of a G4 is its dwell, and a lathe cycle's
    // words are its own: the R of its first block an allowance or a retract, the X and Z of its
    // second the cycle's end point, which it leaves for where it started.
    const bool moves = !b.moves_nothing() && b.lathe_cycle(lathe_) == 0 &&
                       ((b.has('X') && !codes.dwell) || b.has('Y') || b.has('Z') || b.has('I') || b.has('J') ||
                        b.arc_radius());
    if (!moves) return;
    add_path(b, target, ln);
    at_ = target;
  }

  // The sums, rounded as the estimate shows them; tool changes and dwells as aux time.
  TimeEstimate sum_up(double toolchange_s) {
    const double aux_min = (static_cast<double>(t_.tool_changes) * toolchange_s + t_.dwell_s) / 60.0;
    t_.cut_min = num::round_to(cut_min_, 3);
    t_.rapid_min = num::round_to(rapid_min_, 3);
    t_.aux_min = num::round_to(aux_min, 3);
    t_.total_min = num::round_to(cut_min_ + rapid_min_ + aux_min, 3);
    t_.dwell_s = num::round_to(t_.dwell_s, 1);
    t_.cut_mm = num::round_to(t_.cut_mm, 1);
    t_.rapid_mm = num::round_to(t_.rapid_mm, 1);
    return std::move(t_);
  }

  std::vector<std::string>& warnings() { return t_.warnings; }

 private:
  bool lathe_;
  char centre_a_, centre_b_;  // the letters of the arc centre in the plane of the arcs
  double rapid_rate_;
  Modes m_;
  Point at_;
  bool t_called_ = false;  // a T word alone called a tool that no M6 has loaded since
  double cut_min_ = 0, rapid_min_ = 0;
  TimeEstimate t_;

  // The modal G codes of the block, in order; a G4 adds its dwell where it stands.
  BlockCodes follow_modes(const Block& b, std::size_t ln) {
    BlockCodes codes;
    b.each_g([&](long long code_no) {
      switch (code_no) {
        case 0: case 1: case 2: case 3: m_.motion = static_cast<int>(code_no); break;
        case 90: m_.incremental = false; break;
        case 91: m_.incremental = true; break;
        case 20: m_.unit = INCH_MM; break;
        case 21: m_.unit = 1.0; break;
        case 94: m_.spindle.per_rev = false; break;
        case 95: m_.spindle.per_rev = true; break;
        case 98: case 99: if (lathe_) m_.spindle.per_rev = code_no == 99; break;
        case 96: m_.spindle.css = true; break;
        case 97: m_.spindle.css = false; break;
        case 50: case 92: codes.speed_limit = true; break;
        case 4:
          codes.dwell = true;
          add_dwell(b, ln);
          break;
        default: break;
      }
    });
    return codes;
  }

  // P in milliseconds when over 100, else seconds; X in seconds.
  void add_dwell(const Block& b, std::size_t ln) {
    double p = b.has('P') ? b.first('P') : b.has('X') ? b.first('X') : 0.0;
    if (!b.has('X') && p > 100) p /= 1000.0;
    if (std::isfinite(t_.dwell_s + p)) {
      t_.dwell_s += p;
    } else {
      t_.warnings.push_back(fmt::format("Zeile {}: Verweilzeit außerhalb des Zahlenbereichs — nicht gezählt", ln));
    }
  }

  void take_feed_and_speed(const Block& b, BlockCodes codes) {
    if (b.has('F')) m_.feed = b.last('F') * m_.unit;
    if (b.has('S')) {
      if (codes.speed_limit) m_.spindle.limit = b.last('S');
      else m_.spindle.s = b.last('S');
    }
  }

  void count_tool_changes(const Block& b) {
    bool m6 = false;
    for (const auto& w : b.words) {
      if (w.letter != 'M' || !w.value || !b.address(w) || gcode_words::code_of(*w.value) != 6) continue;
      m6 = true;
      // The M6 that loads a tool a T word alone already called is the same change.
      if (!t_called_) ++t_.tool_changes;
      t_called_ = false;
    }
    // A lathe indexes its turret with the T word alone.
    if (!m6 && b.opens_with_t()) ++t_.tool_changes, t_called_ = true;
  }

  // Where the block sends the tool; an axis whose target leaves the double range stays.
  Point target_of(const Block& b, BlockCodes codes, std::size_t ln) {
    double target[3] = {at_.x, at_.y, at_.z};
    const double from[3] = {at_.x, at_.y, at_.z};
    for (int a = 0; a < 3; ++a) {
      const char letter = static_cast<char>('X' + a);
      if (!b.has(letter) || (letter == 'X' && codes.dwell)) continue;
      const double v = b.last(letter) * m_.unit;
      const double to = m_.incremental ? from[a] + v : v;
      if (!std::isfinite(to)) {
        t_.warnings.push_back(
            fmt::format("Zeile {}: {}-Ziel außerhalb des Zahlenbereichs — Achse nicht bewegt", ln, letter));
        continue;
      }
      target[a] = to;
    }
    return {target[0], target[1], target[2]};
  }

  // Length of the path to `to`: a straight line, or an arc by its radius or its centre. A lathe
  // turns its arcs in the ZX plane with X as a diameter; a mill in the XY plane.
  double path_length(const Block& b, const Point& to, bool arc) const {
    const double unit = m_.unit;
    const double ax = lathe_ ? at_.z : at_.x, ay = lathe_ ? at_.x / 2 : at_.y;
    const double tx = lathe_ ? to.z : to.x, ty = lathe_ ? to.x / 2 : to.y;
    const double da = tx - ax, db = ty - ay, dh = lathe_ ? to.y - at_.y : to.z - at_.z;
    if (const auto given = b.arc_radius(); arc && given) {
      const double chord = std::hypot(da, db);
      const double r = std::abs(*given * unit);
      double ratio = r == 0 ? 0.0 : std::clamp(chord / (2 * r), -1.0, 1.0);
      if (std::isnan(ratio)) ratio = 0.0;
      double sweep = 2 * std::asin(ratio);
      if (*given < 0) sweep = TWO_PI - sweep;
      const double l = r * sweep;
      return std::sqrt(l * l + dh * dh);
    }
    if (arc) {
      const double ca = ax + (b.has(centre_a_) ? b.last(centre_a_) * unit : 0.0);
      const double cb = ay + (b.has(centre_b_) ? b.last(centre_b_) * unit : 0.0);
      return arc_length(ax, ay, tx, ty, ca, cb, dh, m_.motion == 2);
    }
    return std::sqrt(da * da + db * db + dh * dh);
  }

  // The path to `to` as a rapid or a feed path; a feed path without a known feed is counted
  // as missing, one past the double range not at all.
  void add_path(const Block& b, const Point& to, std::size_t ln) {
    const bool arc =
        (m_.motion == 2 || m_.motion == 3) && (b.has(centre_a_) || b.has(centre_b_) || b.arc_radius());
    const double length = path_length(b, to, arc);
    const bool rapid = m_.motion == 0 && !arc;
    const std::optional<double> cut = rapid ? std::nullopt : m_.spindle.minutes(length, m_.feed, at_.x, to.x, m_.unit);
    const double minutes = rapid ? (rapid_rate_ > 0 ? length / rapid_rate_ : 0.0) : cut.value_or(0.0);
    if (!std::isfinite(length) || !std::isfinite(minutes) || !std::isfinite(cut_min_ + rapid_min_ + minutes) ||
        !std::isfinite(t_.cut_mm + t_.rapid_mm + length)) {
      t_.warnings.push_back(fmt::format("Zeile {}: Weg außerhalb des Zahlenbereichs — Satz nicht gezählt", ln));
    } else if (rapid) {
      t_.rapid_mm += length;
      rapid_min_ += minutes;
    } else if (cut) {
      t_.cut_mm += length;
      cut_min_ += minutes;
    } else {
      ++t_.feed_missing;
    }
  }
};

}  // namespace

TimeEstimate estimate(std::string_view code, double rapid_rate, double toolchange_s) {
  const bool lathe = gcode_words::lathe_program(code);
  nc_cycles::CycleRuns cycles(lathe);
  Timing timing(lathe, rapid_rate);
  // Called programs run where they are called, in the modes of the call, as often as called.
  gcode_words::ProgramRun run{nc_text::LineReader(code)};
  Block b;
  gcode_words::CalledWarnings said;
  std::size_t li = 0, noted = 0;
  while (run.next(b, li)) {
    said.line(timing.warnings(), run.called());
    for (; noted < run.notes().size(); ++noted) timing.warnings().push_back(gcode_words::run_warning(run.notes()[noted]));
    // A program of its own starts in G90.
    if (run.fresh()) timing.incremental() = false;
    if (b.skipped()) continue;
    const bool any = b.warn_out_of_range(li + 1, timing.warnings());
    cycles.block(b);
    if (any || b.cr) timing.block(b, li + 1);
  }
  said.done(timing.warnings());
  for (; noted < run.notes().size(); ++noted) timing.warnings().push_back(gcode_words::run_warning(run.notes()[noted]));
  TimeEstimate t = timing.sum_up(toolchange_s);
  t.unexpanded = cycles.take();
  return t;
}

std::string unexpanded_note(const TimeEstimate& t) {
  if (t.unexpanded.empty()) return {};
  return fmt::format("Nicht aufgelöst: {} — die Zeit enthält nur ihre Startpunkte", nc_cycles::runs_text(t.unexpanded));
}

Result to_json(const TimeEstimate& t) {
  Result out;
  out["cut_min"] = t.cut_min;
  out["rapid_min"] = t.rapid_min;
  out["aux_min"] = t.aux_min;
  out["total_min"] = t.total_min;
  out["tool_changes"] = t.tool_changes;
  out["dwell_s"] = t.dwell_s;
  out["cut_mm"] = t.cut_mm;
  out["rapid_mm"] = t.rapid_mm;
  out["feed_missing"] = t.feed_missing;
  if (!t.warnings.empty()) out["warnings"] = t.warnings;
  if (!t.unexpanded.empty()) out["unexpanded"] = unexpanded_note(t);
  return out;
}

std::string fmt_hms(double total_min) {
  const double secs_d = total_min * 60.0;
  if (!num::fits_int64(secs_d)) return "—";
  const long long secs = num::round_int(secs_d);
  // Floor division as the clock arithmetic of the reference does it, also for negatives.
  long long h = secs / 3600, rest = secs % 3600;
  if (rest < 0) rest += 3600, --h;
  const long long m = rest / 60, s = rest % 60;
  if (h > 0) return fmt::format("{}:{:02d}:{:02d}", h, m, s);
  return fmt::format("{}:{:02d}", m, s);
}

}  // namespace werkkalk::nc_time
