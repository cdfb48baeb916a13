#include "calc/nc/readers/gcode_lint.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <type_traits>

#include <fmt/format.h>

#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/readers/gcode_words.hpp"
#include "calc/nc/shared/nc_text.hpp"

namespace werkkalk::gcode_lint {

namespace {

using gcode_words::Word;

// With the codes the product's own writers use beyond them: macro calls G65/G66/G67 and
// SINUMERIK's G710 (metric, feeds too).
// G30 goes to a further reference point as G28 goes to the first: the backplot draws both alike.
constexpr int G_KNOWN[] = {0,  1,  2,  3,  4,  17, 18, 19, 20, 21, 28, 30, 40, 41, 42, 43, 49, 50, 53, 54, 55, 56, 57,
                           58, 59, 65, 66, 67, 70, 71, 72, 74, 75, 76, 80, 81, 82, 83, 84, 90, 91, 92, 94, 95, 96, 97,
                           98, 99, 710};
constexpr int M_KNOWN[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 19, 30, 98, 99};
constexpr double FEED_LIMIT_PER_MIN = 20000.0;  // mm/min
constexpr double FEED_LIMIT_PER_REV = 5.0;      // mm/rev
constexpr double SPINDLE_LIMIT = 30000.0;       // 1/min

using gcode_words::Block;
using gcode_words::Name;

// The lines of another dialect's frames and calls, which the check skips: cycle calls,
// subprogram frames, the speed limit LIMS, diameter programming, assignments of texts.
bool other_dialect(const Block& b) {
  return b.cycle_named || b.modal_call || b.subprogram || b.speed_limit || b.diameter_mode || b.text_value();
}

// SINUMERIK names the check knows: SUPA (machine coordinates), SPOS (the spindle stopped at an
// angle), FP= (a fixed point of the machine), CR= (the arc radius), frames, IC/AC, an axis or a
// parameter by its number ("X1=0", "R1=5"), and an axis given by one of them ("Z=IC(0)").
bool known_name(const Word& w, const Word* next) {
  switch (Block::meaning(w)) {
    case Name::machine:
    case Name::spindle_position:
    case Name::fixed_point:
    case Name::parameter:
    case Name::arc_radius:
    case Name::frame:
    case Name::relative: return true;
    case Name::expression:
      return next != nullptr && next->is_name() && next->start == w.end && known_name(*next, nullptr);
    default: return false;
  }
}

// At most this many findings are listed: a program that repeats one fault on every line is told
// so without an answer of megabytes.
constexpr std::size_t MAX_FINDINGS = 300;

// The findings of a check: the first MAX_FINDINGS are made, the rest only counted (with the line
// of the first one left out), so that a program with a fault on every line costs no more than
// the 300 it shows. A message that must be built is given as a function that builds it.
class Findings {
 public:
  void add(std::size_t line, const char* level, const char* msg) {
    if (again_) {
      add_again(line, level, msg);
    } else if (keep(line)) {
      diags_.push_back({line, level, msg});
    }
  }
  template <class Make>
    requires std::is_invocable_r_v<std::string, Make>
  void add(std::size_t line, const char* level, Make&& make) {
    if (again_) {
      add_again(line, level, make());
    } else if (keep(line)) {
      diags_.push_back({line, level, make()});
    }
  }
  bool full() const { return diags_.size() >= MAX_FINDINGS; }
  /// Whether the lines checked next run again (a called program's on a repeat or a later call):
  /// a finding already made on the line is not made twice, and one left out is not counted twice.
  void again(bool on) { again_ = on; }

  std::vector<LintDiag> take() {
    if (left_out_ > 0) {
      diags_.push_back({first_left_out_, "info", fmt::format("{} weitere Befunde nicht aufgeführt.", left_out_)});
    }
    return std::move(diags_);
  }

 private:
  void add_again(std::size_t line, const char* level, std::string msg) {
    if (full()) return;
    for (const LintDiag& d : diags_) {
      if (d.line == line && d.msg == msg) return;
    }
    diags_.push_back({line, level, std::move(msg)});
  }

  bool keep(std::size_t line) {
    if (!full()) return true;
    if (left_out_++ == 0) first_left_out_ = line;
    return false;
  }

  std::vector<LintDiag> diags_;
  std::size_t left_out_ = 0;
  std::size_t first_left_out_ = 0;
  bool again_ = false;
};

bool known(std::span<const int> table, double v) {
  if (!num::fits_int64(v)) return false;
  const auto n = static_cast<long long>(std::trunc(v));
  return std::find(table.begin(), table.end(), n) != table.end();
}

enum class FeedMode { none, per_minute, per_revolution };

constexpr char NO_PECK[] = "Tieflochbohren (G73/G83) mit Q0 oder negativ — Zustellung je Hub ungültig, Maschine alarmiert";
constexpr char NOT_ASCII[] =
    "Zeichen über ASCII (Byte über 127) im Satz — eine ISO-Steuerung weist es ab oder liest etwas anderes";
constexpr char NO_OFFSET[] =
    "G41/G42 ohne D-Wort — kein Korrekturspeicher gewählt, die Radiuskorrektur wirkt nicht";

}  // namespace

std::vector<LintDiag> lint(std::string_view code) {
  Findings diags;
  if (gcode_words::plain_text_program(code)) {
    diags.add(1, "info",
              "Heidenhain-Klartext: Syntaxprüfung deckt nur ISO-G-Code ab — Backplot funktioniert "
              "(L-Sätze).");
    return diags.take();
  }
  // What the program is, decided once for every tool: a lathe's G70–G76 are turning cycles.
  const bool lathe = gcode_words::lathe_program(code);
  bool feed_seen = false;
  FeedMode feed_mode = FeedMode::none;
  bool css_on = false;
  bool speed_limit = false;
  bool motion_seen = false;
  long long cycle = 0;         // the fixed cycle in force, 0 for none
  bool offset_chosen = false;  // a D word above 0 chose the radius offset

  std::string upper_buf;
  std::vector<long long> motions;  // the motion codes of a block, kept across blocks for its buffer
  Block b;
  gcode_words::ReferenceAxes refs;
  // Called programs run where they are called, in the modes of the call, as often as called.
  gcode_words::ProgramRun run{nc_text::LineReader(code)};
  std::size_t index = 0, noted = 0;
  const auto note_calls = [&] {
    for (; noted < run.notes().size(); ++noted) {
      const auto& n = run.notes()[noted];
      diags.again(false);
      diags.add(n.line, "warning", [&] { return n.text; });
    }
  };
  while (run.next(b, index)) {
    note_calls();
    const std::size_t ln = index + 1;
    diags.again(run.again());
    if (run.fresh()) refs.restart();
    // An ISO control reads ASCII only: a byte above 127 in the block or in a "(…)" comment is
    // refused or read as something else. SINUMERIK's ";" comment is its own text.
    if (gcode_words::has_non_ascii(b.raw.substr(0, b.length))) diags.add(ln, "warning", NOT_ASCII);
    refs.block(b);
    if (b.skipped()) continue;
    if (b.speed_limit) speed_limit = true;
    if (other_dialect(b)) continue;

    // What is left between the words the check reads, blanks and "/" aside, is unreadable.
    const std::string_view s = b.text;
    const auto& tokens = b.words;
    const auto each_gap = [&](auto&& f) {
      std::size_t pos = 0;
      for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Word& w = tokens[k];
        if (w.is_name() && !known_name(w, k + 1 < tokens.size() ? &tokens[k + 1] : nullptr)) continue;
        f(s.substr(pos, w.start - pos));
        pos = w.end;
      }
      f(s.substr(pos));
    };
    const auto unreadable = [](char c) { return c != ' ' && c != '/'; };
    bool rest = false;
    each_gap([&](std::string_view gap) { rest = rest || std::any_of(gap.begin(), gap.end(), unreadable); });
    if (rest) {
      diags.add(ln, "error", [&] {
        std::string kept;
        each_gap(
            [&](std::string_view gap) { std::copy_if(gap.begin(), gap.end(), std::back_inserter(kept), unreadable); });
        return fmt::format("Unlesbare Zeichen im Satz: „{}“", text::repair_utf8(nc_text::upper(kept, upper_buf)));
      });
    }
    // G99 beside a drilling cycle (in a mill program any fixed cycle, G74 and G76 too) is the
    // mill's return to the R plane, not feed per revolution.
    const bool drilling_cycle = std::any_of(b.words.begin(), b.words.end(), [&b, lathe](const Word& w) {
      const auto g = w.letter == 'G' && w.value && b.address(w) ? gcode_words::code_of(*w.value) : std::nullopt;
      return g && (lathe ? gcode_words::drilling_cycle(*g) : gcode_words::fixed_cycle(*g));
    });
    bool axes[3] = {false, false, false};
    bool has_axis = false, has_centre = false, has_radius = b.arc_radius().has_value(), has_arc_g = false;
    bool compensation_on = false;
    std::optional<double> q;
    motions.clear();
    for (const auto& w : b.words) {
      if (!b.address(w)) continue;  // names, and a macro call's arguments
      if (!w.value) {
        diags.add(ln, "error", [&] {
          return fmt::format("{}-Wort: Zahl außerhalb des Zahlenbereichs — Wort übersprungen", w.letter);
        });
        continue;
      }
      const double v = *w.value;
      switch (w.letter) {
        case 'G': {
          // A lathe's G73 repeats a contour, a turning cycle as known as G71 and G72.
          if (!known(G_KNOWN, v) && !(lathe && gcode_words::code_of(v) == 73)) {
            diags.add(ln, "info", [&] {
              return fmt::format("G{} wird nicht geprüft/simuliert (steuerungsspezifisch?)", nc_text::int_text(v));
            });
          }
          const auto g = gcode_words::code_of(v);
          if (!g) break;
          if (*g == 94) feed_mode = FeedMode::per_minute;
          if (*g == 95 || (*g == 99 && !drilling_cycle)) feed_mode = FeedMode::per_revolution;
          if (*g == 96) css_on = true;
          if (*g == 50 || *g == 92) speed_limit = true;
          if (*g >= 0 && *g <= 3) motions.push_back(*g);
          if (*g == 2 || *g == 3) has_arc_g = true;
          if ((*g >= 0 && *g <= 3) || *g == 80) cycle = 0;
          // A lathe's G73, G74 and G76 run once, on their own block (Block::lathe_cycle).
          if (gcode_words::fixed_cycle(*g) && !(lathe && *g >= 70 && *g <= 76)) cycle = *g;
          if (*g == 41 || *g == 42) compensation_on = true;
          break;
        }
        case 'M':
          if (!known(M_KNOWN, v)) {
            diags.add(ln, "info", [&] {
              return fmt::format("M{} wird nicht geprüft (steuerungsspezifisch?)", nc_text::int_text(v));
            });
          }
          break;
        case 'X':
        case 'Y':
        case 'Z': {
          bool& seen = axes[w.letter - 'X'];
          if (seen) {
            diags.add(ln, "error", [&] {
              return fmt::format("Achse {} doppelt im Satz — mehrdeutig, Maschine alarmiert", w.letter);
            });
          }
          seen = true;
          has_axis = true;
          break;
        }
        case 'I':
        case 'J':
        case 'K':
          has_centre = true;
          break;
        case 'F': {
          feed_seen = true;
          const auto val = w.number;
          if (feed_mode == FeedMode::per_minute) {
            if (v > FEED_LIMIT_PER_MIN) {
              diags.add(ln, "warning", [&] { return fmt::format("F{}: über 20000 mm/min — Tippfehler?", val); });
            }
          } else if (v > FEED_LIMIT_PER_REV) {
            diags.add(ln, "warning", [&] {
              return fmt::format("F{}: als mm/U ungewöhnlich hoch (>5) — Gewindesteigung oder Tippfehler?", val);
            });
          }
          if (v <= 0) diags.add(ln, "error", "F0 oder negativ — Vorschub ungültig");
          break;
        }
        case 'D':
          offset_chosen = v > 0;
          break;
        case 'Q':
          q = v;
          break;
        case 'S':
          if (v > SPINDLE_LIMIT)
            diags.add(ln, "warning", [&] { return fmt::format("S{}: über 30000 — Tippfehler?", w.number); });
          break;
        default:
          break;
      }
    }

    if (motions.size() > 1) {
      diags.add(ln, "error", [&] {
        std::string list;
        for (std::size_t k = 0; k < motions.size(); ++k) list += (k ? ", G" : "G") + std::to_string(motions[k]);
        return fmt::format("Mehrere Bewegungs-G im Satz ({}) — nur das letzte wirkt, Rest fällt weg", list);
      });
    }
    if (has_arc_g && !has_centre && !has_radius) {
      diags.add(ln, "error", "G2/G3 ohne R und ohne I/J/K — Bogen unbestimmt");
    }
    if (!motions.empty() && motions.back() >= 1 && has_axis && !feed_seen) {
      diags.add(ln, "error", "Vorschubbewegung vor dem ersten F-Wort — Maschine alarmiert oder fährt Alt-Vorschub");
    }
    if (!motions.empty() && has_axis) motion_seen = true;
    // A Q of a block the peck cycle does not run on (a dwell's, an offset's) is no infeed.
    const int turning = b.lathe_cycle(lathe);
    const long long runs = turning == 74 || turning == 76 ? turning : cycle;
    if ((cycle == 73 || cycle == 83) && q && *q <= 0 && b.runs_cycle(lathe)) diags.add(ln, "error", NO_PECK);
    if (runs != 0 && b.runs_cycle(lathe) && refs.hole_code() != 0) {
      diags.add(ln, "warning", [&] { return refs.hole_note(); });
    }
    // SINUMERIK chooses the offset with the tool ("T1 D1"); Fanuc in the block or before it.
    if (compensation_on && !offset_chosen) diags.add(ln, "warning", NO_OFFSET);
  }

  note_calls();
  diags.again(false);
  if (css_on && !speed_limit) {
    diags.add(1, "warning",
              "G96 (konstante Schnittgeschwindigkeit) ohne Drehzahlbegrenzung (G50/G92/LIMS) — Spindel kann "
              "beim Planen ans Maximum drehen. Futterzulassung!");
  }
  if (!motion_seen && !nc_text::strip(code).empty()) {
    diags.add(1, "info", "Keine Verfahrbewegung gefunden.");
  }
  return diags.take();
}

Result to_json(const std::vector<LintDiag>& diags) {
  Result out = Result::array();
  for (const auto& d : diags) {
    Result row;
    row["line"] = d.line;
    row["level"] = d.level;
    row["msg"] = d.msg;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace werkkalk::gcode_lint
