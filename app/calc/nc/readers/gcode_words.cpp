#include "calc/nc/readers/gcode_words.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace werkkalk::gcode_words {

std::string_view prepare(std::string_view line, std::string& buf) {
  // One pass over a short line beats two library searches.
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    if (line[i] == ';') return line.substr(0, i);
    if (line[i] == '(') break;
  }
  if (i == line.size()) return line;
  buf.assign(line);
  for (std::size_t o = i; o < buf.size(); ++o) {
    if (buf[o] == ';') {
      buf.resize(o);
      break;
    }
    if (buf[o] != '(') continue;
    const auto c = buf.find(')', o + 1);
    if (c == std::string::npos) {
      // An unclosed "(" stays; a ";" after it still ends the block.
      const auto semi = buf.find(';', o + 1);
      if (semi != std::string::npos) buf.resize(semi);
      break;
    }
    std::fill(buf.begin() + static_cast<long>(o), buf.begin() + static_cast<long>(c) + 1, ' ');
    o = c;
  }
  return buf;
}

namespace {

bool axis_letter(char c) {
  switch (c & 0xDF) {
    case 'X': case 'Y': case 'Z': case 'A': case 'B': case 'C': case 'U': case 'V': case 'W': return true;
    default: return false;
  }
}

// A Heidenhain block after its block number and one blank; none when the number is not followed by one.
std::optional<std::string_view> plain_text_body(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && nc_text::is_digit(s[i])) ++i;
  if (i > 0) {
    if (i == s.size() || s[i] != ' ') return std::nullopt;
    ++i;
  }
  return s.substr(i);
}

bool program_frame(std::string_view s) {
  if (s[0] == '%') return true;
  if (s[0] == 'O') return s.size() > 1 && nc_text::is_digit(s[1]);
  if (s[0] != 'B' && s[0] != 'E' && !nc_text::is_digit(s[0])) return false;
  const auto body = plain_text_body(s);
  return body && (body->starts_with("BEGIN PGM") || body->starts_with("END PGM"));
}

// The lead bytes a line boundary can end on (see nc_text::LineReader): LF, VT, FF, CR, FS, GS,
// RS, and the last byte of NEL (C2 85), LS and PS (E2 80 A8/A9).
bool ends_line(std::string_view code, std::size_t i) {
  const auto c = static_cast<unsigned char>(code[i]);
  if ((c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E)) return true;
  if (c == 0x85) return i >= 1 && static_cast<unsigned char>(code[i - 1]) == 0xC2;
  if (c == 0xA8 || c == 0xA9) {
    return i >= 2 && static_cast<unsigned char>(code[i - 1]) == 0x80 && static_cast<unsigned char>(code[i - 2]) == 0xE2;
  }
  return false;
}

// Heidenhain's cycle blocks: "CYCL DEF 200 BOHREN" (an old cycle's "CYCL DEF 1.0", "1.1" … are
// cycle 1) and "CYCL CALL".
void plain_text_cycle(std::string_view text, Block& b) {
  const auto body = plain_text_body(text);
  if (!body || !body->starts_with("CYCL ")) return;
  std::string_view rest = nc_text::strip(body->substr(5));
  if (rest.starts_with("CALL")) {
    b.cycle_call = true;
    return;
  }
  if (!rest.starts_with("DEF")) return;
  rest = nc_text::strip(rest.substr(3));
  std::size_t n = 0;
  while (n < rest.size() && nc_text::is_digit(rest[n])) ++n;
  if (n == 0) return;
  b.cycle_def = true;
  b.cycle = "CYCL DEF ";
  b.cycle += rest.substr(0, n);
}

// The one-shot codes of group 00 on a Fanuc: dwell, exact stop, data setting, reference returns,
// skip, measuring, local and machine coordinates, single-direction positioning, macro call and
// coordinate setting (G50 a lathe's, G92 a mill's).
bool one_shot_code(long long g) {
  switch (g) {
    case 4: case 9: case 10: case 11: case 27: case 28: case 29: case 30: case 31: case 37: case 39: case 50:
    case 52: case 53: case 60: case 65: case 92: return true;
    default: return false;
  }
}

}  // namespace

Name Block::meaning(const Word& w, Dialect dialect) {
  const std::string_view n = w.name;
  switch (n.size()) {
    case 0: return Name::other;
    case 1: return Name::expression;
    case 2:
      if (w.named("FP")) return Name::fixed_point;
      if (w.named("CR")) return Name::arc_radius;
      if (w.named("IC") || w.named("AC")) return Name::relative;
      if (dialect == Dialect::plain_text && (n[0] | 0x20) == 'i' && w.value) {
        const char a = static_cast<char>(n[1] & 0xDF);
        if (a == 'X' || a == 'Y' || a == 'Z') return Name::incremental_axis;
      }
      break;
    case 3:
      if (w.named("ROT")) return Name::frame;
      if (w.named("RET")) return Name::subprogram;
      break;
    case 4:
      if (w.named("SUPA")) return Name::machine;
      if (w.named("SPOS")) return Name::spindle_position;
      if (w.named("AROT")) return Name::frame;
      if (w.named("FMAX")) return Name::rapid;
      if (w.named("PROC")) return Name::subprogram;
      if (w.named("LIMS")) return Name::speed_limit;
      break;
    case 5:
      if (w.named("TRANS")) return Name::frame;
      if (w.named("SPOSA")) return Name::spindle_position;
      if (w.named("MCALL")) return Name::modal_call;
      break;
    case 6:
      if (w.named("ATRANS")) return Name::frame;
      if (w.named("DIAMON") || w.named("DIAMOF")) return Name::diameter_mode;
      break;
    default: break;
  }
  if (w.name_starts("CYCLE")) return Name::cycle;
  if (w.value && nc_text::is_digit(n[1])) {
    return n.size() == 2 && n[1] == '1' && axis_letter(n[0]) ? Name::fixed_point : Name::parameter;
  }
  return Name::other;
}

void Block::read(std::string_view raw, Dialect dialect) {
  this->raw = raw;
  const std::string_view prepared = prepare(raw, buf_);
  length = prepared.size();
  text = nc_text::strip(prepared);
  lead = text.empty() ? 0 : static_cast<std::size_t>(text.data() - prepared.data());
  words.clear();
  letters_ = 0;
  calls_ = ends_ = returns_ = false;
  distance_ = reference_ = machine_code_ = 0;
  this->dialect = dialect;
  dwell = offset = one_shot = machine = frame = fixed_point = fmax = modal_call = macro = subprogram = speed_limit =
      diameter_mode = cycle_named = cycle_def = cycle_call = false;
  cr.reset();
  cycle.clear();
  if (text.empty()) {
    program_frame = false;
    return;
  }
  program_frame = gcode_words::program_frame(text);
  if (dialect == Dialect::plain_text && !program_frame) plain_text_cycle(text, *this);
  WordReader reader(text);
  for (;;) {
    // Read in place: a word copied in from the stack right after it was written stalls the reads.
    Word& w = words.emplace_back();
    if (!reader.next(w)) {
      words.pop_back();
      break;
    }
    if (!w.is_name()) {
      if (w.value) take(w.letter, *w.value);
      continue;
    }
    const Name n = meaning(w, dialect);
    if (n == Name::incremental_axis) w.letter = static_cast<char>(w.name[1] & 0xDF);
    switch (n) {
      case Name::machine: machine = true; break;
      case Name::fixed_point: fixed_point = true; break;
      case Name::arc_radius:
        if (w.value) cr = w.value;
        break;
      case Name::frame: frame = true; break;
      case Name::rapid: fmax = true; break;
      case Name::incremental_axis: take(w.letter, *w.value); break;
      case Name::modal_call: modal_call = true; break;
      case Name::cycle:
        cycle_named = true;
        if (w.name.size() > 5 && nc_text::is_digit(w.name[5])) {
          std::size_t end = 5;
          while (end < w.name.size() && nc_text::is_digit(w.name[end])) ++end;
          cycle = "CYCLE";
          cycle += w.name.substr(5, end - 5);
        }
        break;
      case Name::subprogram: subprogram = true; break;
      case Name::speed_limit: speed_limit = true; break;
      case Name::diameter_mode: diameter_mode = true; break;
      default: break;
    }
  }
  if (macro) {
    // Its arguments are no letters of the block.
    letters_ = 0;
    calls_ = ends_ = returns_ = false;
    for (const Word& a : words) {
      if (a.value && address(a)) take(a.letter, *a.value);
    }
  }
}

void Block::take(char letter, double value) {
  const int i = letter - 'A';
  const std::uint32_t bit = 1u << i;
  if (!(letters_ & bit)) first_[i] = value;
  last_[i] = value;
  letters_ |= bit;
  if (letter == 'G') {
    const auto g = code_of(value);
    if (!g) return;
    switch (*g) {
      case 4: dwell = true; break;
      case 65: case 66: macro = true; break;
      case 10: case 52: offset = true; break;
      case 90: case 91: distance_ = static_cast<std::uint8_t>(*g); break;
      case 28: case 30: reference_ = static_cast<std::uint8_t>(*g); break;
      case 53: case 153: machine_code_ = static_cast<std::uint8_t>(*g); break;
      default: break;
    }
    if (one_shot_code(*g)) one_shot = true;
  } else if (letter == 'M') {
    switch (code_of(value).value_or(-1)) {
      case 98: calls_ = true; break;
      case 99: returns_ = ends_ = true; break;
      case 2: case 30: ends_ = true; break;
      default: break;
    }
  }
}

namespace {

// Every Fanuc form of G70–G76 holds P, Q, U, W or R; a SINUMERIK G70/G71 (inch, metric) none.
bool lathe_cycle_words(const Block& b) {
  return b.has('P') || b.has('Q') || b.has('R') || b.has('U') || b.has('W');
}

}  // namespace

bool Block::lathe_cycle_parameters(bool lathe) const {
  if (!lathe || positions()) return false;
  bool first = false;
  each_g([&](long long g) {
    if (g < 71 || g > 76) return;
    // G71–G73 name the contour in their second block; G74–G76 position there.
    first = g <= 73 ? !has('P') && !has('Q') : !has('U') && !has('W');
  });
  return first && lathe_cycle_words(*this);
}

int Block::lathe_cycle(bool lathe) const {
  if (!lathe || moves_nothing() || !has('G')) return 0;
  int cycle = 0;
  each_g([&](long long g) {
    if (g >= 70 && g <= 76 && (lathe_cycle_words(*this) || (g >= 74 && positions()))) cycle = static_cast<int>(g);
  });
  return cycle;
}

std::optional<long long> Block::program_number() const {
  if (!program_frame || text.size() < 2 || text[0] != 'O') return std::nullopt;
  long long n = 0;
  for (std::size_t i = 1; i < text.size() && nc_text::is_digit(text[i]); ++i) {
    if (n > 99'999'999) return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

std::optional<Call> Block::call() const {
  if (!calls_ || !has('P')) return std::nullopt;
  const auto p = code_of(last('P'));
  if (!p || *p < 0) return std::nullopt;
  if (has('L')) {
    const auto l = code_of(last('L'));
    return Call{*p, l ? std::max(*l, 0LL) : 0};
  }
  // "P30100": three runs of O0100, the count before the program's four digits.
  return Call{*p % 10000, std::max(*p / 10000, 1LL)};
}

void ReferenceAxes::block(const Block& b) {
  if (b.skipped() || b.moves_nothing() || b.dialect != Dialect::iso) return;
  if (b.distance() != 0) incremental_ = b.distance() == 91;
  // Most blocks of most programs: no axis at the reference and no code to send one there.
  // G53 and G153 go to a machine position the block gives, no reference point, yet no work
  // position either; SUPA's is SINUMERIK's own affair.
  const int home = b.reference(), machine = b.machine_code();
  if (code_[0] == 0 && code_[1] == 0 && code_[2] == 0 && home == 0 && machine == 0) return;
  for (const Word& w : b.words) {
    if (w.is_name() || !w.value) continue;
    int a = w.letter >= 'X' && w.letter <= 'Z' ? w.letter - 'X' : -1;
    // A lathe's incremental X and Z name the axes that G28 sends home ("G28 U0. W0.").
    if (home != 0 && (w.letter == 'U' || w.letter == 'W')) a = w.letter == 'U' ? 0 : 2;
    if (a < 0 || (a == 0 && b.dwell)) continue;
    if (b.argument(w) || b.machine) {
      code_[a] = 0;  // where a macro or SUPA leaves the axis is no reference point
    } else if (machine != 0) {
      code_[a] = machine;
    } else if (home != 0) {
      code_[a] = home;
    } else if (!incremental_) {
      code_[a] = 0;
    }
  }
}

std::string ReferenceAxes::hole_note() const {
  const char* axes = code_[0] != 0 && code_[1] != 0 ? "X, Y" : code_[0] != 0 ? "X" : "Y";
  if (hole_code() == 53 || hole_code() == 153) {
    return fmt::format(
        "Bohrung nach G{}: die Steuerung bohrt in {} an der Maschinenposition — das Programm nennt diese Lage in "
        "Werkstückkoordinaten nicht (im Backplot nicht dargestellt).",
        hole_code(), axes);
  }
  return fmt::format(
      "Bohrung nach G{}: die Steuerung bohrt in {} am Referenzpunkt der Maschine — das Programm nennt diese Lage "
      "nicht (im Backplot nicht dargestellt).",
      hole_code(), axes);
}

bool Block::opens_with_t() const {
  for (const Word& w : words) {
    if (w.is_name() || w.letter != 'N') return !w.is_name() && w.letter == 'T' && w.value.has_value();
  }
  return false;
}

bool plain_text_program(std::string_view code) {
  Block b;
  // Each line once, however often it names BEGIN PGM.
  for (std::size_t at = code.find("BEGIN PGM"); at != std::string_view::npos;) {
    std::size_t start = at;
    while (start > 0 && !ends_line(code, start - 1)) --start;
    std::size_t end = at;
    while (end < code.size() && !ends_line(code, end)) ++end;
    // A boundary of two or three bytes ends on its last: its first bytes are no part of the line.
    std::string_view line = code.substr(start, end - start);
    if (!line.empty() && static_cast<unsigned char>(line.back()) == 0xC2) line.remove_suffix(1);
    if (line.size() >= 2 && line.ends_with("\xE2\x80")) line.remove_suffix(2);
    b.read(line, Dialect::plain_text);
    if (b.program_frame) {
      const auto body = plain_text_body(b.text);
      if (body && body->starts_with("BEGIN PGM")) return true;
    }
    at = code.find("BEGIN PGM", end);
  }
  return false;
}

std::string missing_program(long long program) {
  return fmt::format("M98: Unterprogramm O{:04d} steht nicht in dieser Datei — seine Sätze werden nicht ausgeführt.",
                     program);
}

std::string too_deep(long long program, int depth) {
  return fmt::format(
      "M98: Unterprogramm O{:04d} läge tiefer als {} Ebenen verschachtelt — die Steuerung alarmiert, der Aufruf wird "
      "nicht ausgeführt.",
      program, depth);
}

std::string no_return(long long program) {
  return fmt::format("M98: Unterprogramm O{:04d} kehrt nicht zurück (kein M99) — die Sätze nach dem Aufruf laufen nicht.",
                     program);
}

std::string too_many_called(std::size_t blocks) {
  return fmt::format("M98: mehr als {} Sätze aus Unterprogrammaufrufen — weitere Aufrufe werden nicht ausgeführt.",
                     blocks);
}

std::string run_warning(const RunNote& n) { return fmt::format("Zeile {}: {}", n.line, n.text); }

std::string out_of_range(std::size_t line, char letter) {
  return fmt::format("Zeile {}: Zahl im {}-Wort außerhalb des Zahlenbereichs — Wort übersprungen", line, letter);
}

bool Block::warn_out_of_range(std::size_t line, std::vector<std::string>& warnings) const {
  bool any = false;
  for (const auto& w : words) {
    if (w.is_name()) continue;
    if (w.value) {
      any = true;
    } else {
      warnings.push_back(out_of_range(line, w.letter));
    }
  }
  return any;
}

void ProgramKind::take(const Block& b) {
  if (plane_ != 0) return;
  bool plane_first = false;  // a plane word left of a word decides before it
  bool cycle = false, contour = false, limit = false, offset = false, compensation = false;
  for (const Word& w : b.words) {
    if (!w.value || !b.address(w) || plane_first) continue;
    switch (w.letter) {
      case 'Y': names_y_ = true; break;
      case 'Z': names_z_ = true; break;
      case 'G': {
        const auto g = code_of(*w.value);
        if (!g) break;
        if (*g == 17 || *g == 18 || *g == 19) {
          plane_ = static_cast<int>(*g);
          plane_first = true;
        }
        if (drilling_cycle(*g)) drills_ = true;
        if (fixed_cycle(*g)) cycle = true;
        if (*g >= 70 && *g <= 73) contour = true;
        if (*g == 96) css_ = true;
        if (*g == 50) limit = true;
        if (*g == 43) offset = true;
        if (*g == 41 || *g == 42) compensation = true;
        break;
      }
      case 'T': {
        const auto n = w.number;
        turret_ |= n.size() == 4 && std::all_of(n.begin(), n.end(), [](char c) { return nc_text::is_digit(c); });
        break;
      }
      case 'M':
        if (code_of(*w.value) == 6) tool_change_ = true;
        break;
      default: break;
    }
  }
  if (plane_ != 0) return;
  const bool dwell = b.dwell;
  if ((b.has('U') || b.has('W')) && !dwell) incremental_axes_ = true;
  if (contour && b.has('P') && b.has('Q') && !b.positions()) contour_cycle_ = true;
  if (limit && b.has('S')) speed_limit_ = true;
  if (offset && b.has('H')) length_offset_ = true;
  if (compensation && b.has('D')) radius_offset_ = true;
  if (!moved_ && !cycle) {
    b.each_g([&](long long g) {
      if (g == 99) per_rev_ = true;
      if (g == 95) per_rev_95_ = true;
    });
  }
  if (b.positions()) moved_ = true;
}

bool ProgramKind::lathe() const {
  if (plane_ != 0) return plane_ == 18;
  // A mill may tap at G95: it is a lathe's sign where the program turns along Z.
  const bool per_rev = per_rev_ || (per_rev_95_ && names_z_);
  const int lathe = int{incremental_axes_} + int{contour_cycle_} + int{css_ && speed_limit_} + int{turret_} + int{per_rev};
  const int mill = int{names_y_} + int{tool_change_} + int{length_offset_} + int{radius_offset_};
  if (lathe != mill) return lathe > mill;
  return (names_z_ || css_) && !names_y_ && !drills_;
}

bool lathe_program(std::string_view code) {
  if (plain_text_program(code)) return false;
  ProgramKind kind;
  Block b;
  nc_text::LineReader lines(code);
  std::string_view raw;
  while (!kind.decided() && lines.next(raw)) {
    b.read(raw);
    if (!b.skipped()) kind.take(b);
  }
  return kind.lathe();
}

}  // namespace werkkalk::gcode_words
