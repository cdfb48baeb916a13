#pragma once
// Room readers/, NC programs read: block grammar, parser, check, plot, time, tools, explainer, compare.
// Uses the room shared/; beside it calc/common/.

// The one reader of NC blocks for the backplot, the program check, the cycle-time estimate and
// the block explainer: each line is prepared once (comments out, as a control does), read by one
// grammar of words ("X10", "X 10", "X=10", "X.5" alike) and names ("SPOS=0", "FP=1", "CYCLE81",
// "IX+5"), and held as a Block that says what its names mean and whether it is a program's frame,
// so that the four tools agree on every block and keep only their own work. What a program is
// (plain text or ISO, lathe or mill) is decided once too (ProgramKind).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/nc/shared/nc_text.hpp"

namespace werkkalk::gcode_words {

struct Word {
  char letter;                  // A-Z of an address word; 0 for a name
  std::string_view number;      // as written after the letter or name (and any "="), sign included
  std::optional<double> value;  // none when past the double range (or a name without a number)
  std::size_t start, end;       // byte offsets of the token in the line, first letter to last digit
  std::string_view name = {};   // a name as written ("SPOS", "FP", "X1" of "X1=0", "IX"); empty for a word

  bool is_name() const { return letter == 0; }
  /// Whether the name is `upper` (given in upper case), in any case as written.
  bool named(std::string_view upper) const {
    if (name.size() != upper.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if ((name[i] & ~0x20) != upper[i] && name[i] != upper[i]) return false;
    }
    return true;
  }
  /// Whether the name starts with `upper` ("CYCLE" of "CYCLE81").
  bool name_starts(std::string_view upper) const {
    return name.size() >= upper.size() && Word{0, {}, {}, 0, 0, name.substr(0, upper.size())}.named(upper);
  }
};

/// The code of a G or M word: the whole part of its value ("G43.4" is G43's family), none when
/// it is not finite or past any 64-bit code.
inline std::optional<long long> code_of(double v) {
  if (!(v > -9.0e18 && v < 9.0e18)) return std::nullopt;  // also refuses nan
  return static_cast<long long>(v);                       // truncates toward zero
}

/// A mill's drilling cycles: G73 and G81–G89 (on a lathe G74 and G76 are turning cycles).
inline bool drilling_cycle(long long g) { return g == 73 || (g >= 81 && g <= 89); }
/// The fixed cycles that work a hole at each position on a mill: the drilling cycles, left-hand
/// tapping G74 and fine boring G76.
inline bool fixed_cycle(long long g) { return g == 74 || g == 76 || drilling_cycle(g); }

namespace detail {
// Byte classes of the word scan: most bytes between the words are passed over by one look-up.
enum : std::uint8_t { LETTER = 1, NAME_PART = 2, NUMBER_START = 4 };
struct Classes {
  std::uint8_t v[256] = {};
  constexpr Classes() {
    for (int c = 0; c < 256; ++c) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) v[c] = LETTER | NAME_PART;
      if ((c >= '0' && c <= '9') || c == '_') v[c] = NAME_PART;
      if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') v[c] |= NUMBER_START;
    }
  }
};
inline constexpr Classes CLASS{};
inline constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
}  // namespace detail

/// Walks the tokens of a prepared line (see prepare) by the one grammar of NC words:
/// - a word is a letter, optional blanks, an optional "=", then a number: an optional sign and
///   digits[.[digits]] or .digits ("X10", "X 10", "X=10", "X.5", "Z-.25"); either case;
/// - a letter followed by a letter starts a name, never an address: the run of letters, digits and
///   "_" ("SPOS", "FP", "SUPA", "CR", "DIAMON", "CYCLE81", "FMAX", Heidenhain's "IX"), with a
///   number after an "=" or right after it ("SPOS=0", "FP=1", "IX+5");
/// - a letter and digits right before an "=" are a name too ("X1=0" of a fixed point, "R1=5"),
///   and so is a letter given by an expression ("Z=" of "Z=IC(0)");
/// - a letter without a number is nothing, and so is anything else between the tokens (the check
///   reports it from the gaps between start and end).
class WordReader {
 public:
  explicit WordReader(std::string_view line) : s_(line) {}

  /// The next word or name, or false at the end of the line.
  bool next(Word& w) {
    const char* const b = s_.data();
    const char* const e = b + s_.size();
    const char* p = b + i_;
    while (p < e) {
      const auto c = static_cast<unsigned char>(*p);
      if (!(detail::CLASS.v[c] & detail::LETTER)) {
        ++p;
        continue;
      }
      const char* q = p + 1;
      if (q < e && (detail::CLASS.v[static_cast<unsigned char>(*q)] & detail::LETTER)) {
        while (q < e && (detail::CLASS.v[static_cast<unsigned char>(*q)] & detail::NAME_PART)) ++q;
        return name(w, p, q, e);
      }
      const char* const after_letter = q;
      while (q < e) {
        const auto d = static_cast<unsigned char>(*q);
        if (d < 0x80) {
          if (d != ' ' && !(d >= 0x09 && d <= 0x0D) && !(d >= 0x1C && d <= 0x1F)) break;
          ++q;
          continue;
        }
        const auto len = nc_text::space_len(s_, static_cast<std::size_t>(q - b));
        if (len == 0) break;
        q += len;
      }
      const bool spaced = q != after_letter;
      const bool assigned = q < e && *q == '=';
      if (assigned) ++q;
      Number n;
      if (!number(q, e, n)) {
        if (assigned && q < e && (detail::CLASS.v[static_cast<unsigned char>(*q)] & detail::LETTER)) {
          // "Z=IC(0)": an axis given by an expression, a name without a number of its own.
          w = {0, {}, std::nullopt, static_cast<std::size_t>(p - b), static_cast<std::size_t>(q - b),
               std::string_view(p, 1)};
          i_ = static_cast<std::size_t>(q - b);
          return true;
        }
        ++p;
        continue;
      }
      // "X1=0", "R1=5": an axis or a parameter by its number, no address.
      if (!spaced && !assigned && n.unsigned_whole && n.end < e && *n.end == '=') return name(w, p, n.end, e);
      // Field by field: the word is written where it is kept, with no copy from a temporary.
      w.letter = static_cast<char>(c & 0xDF);
      w.number = n.text;
      n.put(w.value);
      w.start = static_cast<std::size_t>(p - b);
      w.end = static_cast<std::size_t>(n.end - b);
      w.name = {};
      i_ = static_cast<std::size_t>(n.end - b);
      return true;
    }
    i_ = s_.size();
    return false;
  }

 private:
  struct Number {
    std::string_view text;
    // The value and whether there is one, kept apart: an optional written whole and read back at
    // once stalls the word's reader on every word.
    double value = 0;
    bool has_value = false;
    void put(std::optional<double>& to) const {
      if (has_value) {
        to = value;
      } else {
        to.reset();
      }
    }
    const char* end = nullptr;
    bool unsigned_whole = false;  // digits only
  };

  // A number at q: an optional sign, then digits[.[digits]] or .digits.
  static bool number(const char* q, const char* e, Number& n) {
    const char* const num = q;
    const bool negative = q < e && *q == '-';
    if (q < e && (*q == '+' || *q == '-')) ++q;
    // The digits make an integer mantissa while they are scanned, exact up to 15 digits;
    // longer numbers go through the general reader.
    const char* const d0 = q;
    std::uint64_t mantissa = 0;
    q = digits(q, e, mantissa);
    const auto whole = static_cast<std::size_t>(q - d0);
    std::size_t frac = 0;
    bool point = false;
    if (q < e && *q == '.' && (whole > 0 || (q + 1 < e && nc_text::is_digit(q[1])))) {
      point = true;
      const char* const f0 = ++q;
      q = digits(q, e, mantissa);
      frac = static_cast<std::size_t>(q - f0);
    }
    if (whole + frac == 0) return false;
    n.text = std::string_view(num, static_cast<std::size_t>(q - num));
    if (whole + frac <= 15) {
      const double m = static_cast<double>(mantissa) / detail::POW10[frac];
      n.value = negative ? -m : m;
      n.has_value = true;
    } else {
      const auto v = nc_text::decimal_value(n.text);
      n.has_value = v.has_value();
      n.value = v.value_or(0.0);
    }
    n.end = q;
    n.unsigned_whole = !point && d0 == num;
    return true;
  }

  // A name from p to q, with its number after an "=" or right after it.
  bool name(Word& w, const char* p, const char* q, const char* e) {
    const char* const b = s_.data();
    w = {0, {}, std::nullopt, static_cast<std::size_t>(p - b), static_cast<std::size_t>(q - b),
         std::string_view(p, static_cast<std::size_t>(q - p))};
    const char* r = q;
    if (r < e && *r == '=') ++r;
    Number n;
    if (r < e && (detail::CLASS.v[static_cast<unsigned char>(*r)] & detail::NUMBER_START) && number(r, e, n)) {
      w.number = n.text;
      n.put(w.value);
      w.end = static_cast<std::size_t>(n.end - b);
    }
    i_ = w.end;
    return true;
  }

  static const char* digits(const char* q, const char* e, std::uint64_t& mantissa) {
    while (q < e && nc_text::is_digit(*q)) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    return q;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

/// A line made ready for the word reader, the way a control does before it reads words: every
/// "(…)" comment becomes blanks (to the next ")"; an unclosed "(" stays) and everything from the
/// first ";" on is cut, so that every byte keeps its place. Case is the reader's affair. A view
/// into `line`, or into `buf` when a comment had to be blanked.
std::string_view prepare(std::string_view line, std::string& buf);

/// Whether a line holds a byte outside ASCII.
inline bool has_non_ascii(std::string_view line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

/// The warning for a word or a target past the double range, on a 1-based line.
std::string out_of_range(std::size_t line, char letter);

/// What a name says about its block.
enum class Name : std::uint8_t {
  other,             // no meaning of its own ("MAX" of "F MAX", a word of a macro's text)
  machine,           // SUPA: this block's axis words are machine coordinates
  spindle_position,  // SPOS, SPOSA: the spindle stopped at an angle, no axis
  fixed_point,       // FP=n, or a machine axis by its number (X1=0): a fixed point of the machine
  parameter,         // a parameter or an axis by its number, not a fixed point (R1=5, X10=2)
  expression,        // an axis given by an expression, a name without a number ("Z" of "Z=IC(0)")
  arc_radius,        // CR=: the radius of the arc
  frame,             // TRANS, ATRANS, ROT, AROT: the axis words shift or turn the zero, they move nothing
  relative,          // IC, AC: one coordinate incremental or absolute
  rapid,             // Heidenhain's FMAX
  incremental_axis,  // Heidenhain's IX, IY, IZ (an address word, see Word::name)
  modal_call,        // MCALL: the cycle named with it runs at every position after, MCALL alone ends it
  cycle,             // CYCLE…: a cycle called by name
  subprogram,        // PROC, RET: a subprogram's frame
  speed_limit,       // LIMS: the spindle speed limit under constant cutting speed
  diameter_mode,     // DIAMON, DIAMOF
};

/// How a line is read: ISO words, or Heidenhain plain text, whose I before an axis makes it
/// incremental ("IX+5").
enum class Dialect : std::uint8_t { iso, plain_text };

/// A subprogram call (M98) as a Fanuc reads it: "M98 P100" runs O0100 once, "M98 P30100" three
/// times (a P of more than four digits holds the count before the program's four), "M98 P100 L3"
/// three times (L the count, P the program as written). A count of 0 runs nothing.
struct Call {
  long long program = 0;
  long long count = 1;
};

/// One block as every NC tool reads it: the prepared line, whether it is a program's frame, its
/// address words, and what its names say. Read line by line into the same object, it keeps its
/// buffers, so that reading allocates nothing once they have grown.
class Block {
 public:
  /// Reads one raw line (comments still in it). Never fails: a number past the double range
  /// leaves its word without a value.
  void read(std::string_view raw, Dialect dialect = Dialect::iso);

  /// The raw line as given to read().
  std::string_view raw;
  /// The line prepared (see prepare) and trimmed; token offsets count from its start, which lies
  /// `lead` bytes into the raw line.
  std::string_view text;
  std::size_t lead = 0;
  /// The bytes of the raw line that are the block's, comments in "(…)" included: all but a ";" comment.
  std::size_t length = 0;
  /// A program's frame, which no tool runs: a "%" line (the tape's start and end, SINUMERIK's
  /// "%_N_…_MPF"), a program number (an upper-case "O" and digits, with whatever follows on its
  /// line), and Heidenhain's BEGIN PGM and END PGM.
  bool program_frame = false;
  /// Every word and name in order, each with its place in `text`; a word whose number is past the
  /// range has no value. Heidenhain's IX, IY, IZ are words X, Y, Z that keep their name (see
  /// incremental()).
  std::vector<Word> words;

  // What the names and codes of the block say.
  Dialect dialect = Dialect::iso;  // as the line was read
  bool dwell = false;        // G4: its X and P are times, not a position
  bool offset = false;       // G10, G52: the axis words set an offset or a local zero, they move nothing
  bool one_shot = false;     // a one-shot code of group 00 (G4, G10, G28, G30, G52, G53, G92 …)
  bool machine = false;      // SUPA
  bool frame = false;        // TRANS, ATRANS, ROT, AROT: the axis words are the frame's
  bool fixed_point = false;  // FP=n or X1=0: SINUMERIK's G74/G75 go to the machine's points, no cycle
  bool fmax = false;         // Heidenhain's rapid
  bool modal_call = false;   // MCALL
  bool macro = false;        // G65, G66: the words but G and N are the macro's arguments
  bool subprogram = false;   // PROC, RET
  bool speed_limit = false;  // LIMS
  bool diameter_mode = false;  // DIAMON, DIAMOF
  bool cycle_named = false;  // a name starting with CYCLE
  std::optional<double> cr;  // CR=: the arc radius
  std::string cycle;         // the cycle called by name, "CYCLE81"; "" for none
  // Heidenhain: "CYCL DEF 200 …" defines the cycle (`cycle` is then "CYCL DEF 200"), "CYCL CALL"
  // runs it once at the tool's place.
  bool cycle_def = false, cycle_call = false;

  /// Whether the block's axis words go to no work position, so that it moves nothing: a frame's
  /// shift or turn the zero (TRANS, ATRANS, ROT, AROT), G10 and G52 set an offset or a local zero,
  /// and a fixed point's (G75 FP=1 X1=0) are the machine's.
  bool moves_nothing() const { return frame || offset || fixed_point; }
  /// Whether the block gives a position: an X, Y or Z word.
  bool positions() const { return has('X') || has('Y') || has('Z'); }
  /// Whether the block's words belong to a code or a name that keeps a fixed cycle in force from
  /// running on it: a block that moves nothing, a macro call (its words are arguments), a move in
  /// machine coordinates (SUPA) or a block holding a one-shot code of group 00 (G4, G28, G53,
  /// G92 …), whose axis words are that code's.
  bool withholds_cycle() const { return moves_nothing() || macro || machine || one_shot; }
  /// Whether the block is the first of a lathe's two-block cycle, which only gives the cycle's
  /// parameters and moves nothing: in a lathe program (`lathe`, as lathe_program decides it) a
  /// G71–G76 with P, Q, R, U or W words and no position ("G71 U1.5 R1.", "G74 R1.", "G76 P020060
  /// Q50 R0.05"). Its R is an allowance or a retract, no R plane. The second block positions
  /// (G74–G76: X, Z, U or W) or names the contour by P and Q (G71–G73); a SINUMERIK G70/G71 (inch,
  /// metric) holds none of these words. A mill's G74 or G76 with R and no position is no such
  /// block: it taps or bores where the tool stands.
  bool lathe_cycle_parameters(bool lathe) const;
  /// The code (70 to 76) of a Fanuc lathe cycle that the block calls in a lathe program, else 0: a
  /// G70–G76 with P, Q, R, U or W words (either block of a two-block form), or a G74–G76 that
  /// positions. Each runs once, on the block that calls it; none stays in force. A block that
  /// moves nothing (SINUMERIK's G74/G75 to a fixed point) calls none.
  int lathe_cycle(bool lathe) const;
  /// Whether a fixed cycle in force (G81) runs on this block, as a Fanuc decides it and every
  /// tool asks it: on a block that positions or gives the cycle's R plane, unless the block
  /// withholds it or only gives a lathe cycle's parameters (`lathe`: the program's kind); a block
  /// of F, S, T, M or N words alone runs none.
  bool runs_cycle(bool lathe) const {
    return (positions() || has('R')) && !withholds_cycle() && !lathe_cycle_parameters(lathe);
  }
  /// Whether a modal call in force (MCALL CYCLE81) runs on this block: at a position only.
  bool runs_modal_call() const { return positions() && !withholds_cycle(); }
  /// The radius of an arc: the R word, else SINUMERIK's CR=.
  std::optional<double> arc_radius() const { return has('R') ? std::optional(last('R')) : cr; }
  /// Calls f with the code of each G word in order, a macro call's arguments left out.
  template <class F>
  void each_g(F&& f) const {
    for (const Word& w : words) {
      if (w.letter != 'G' || !w.value || !address(w)) continue;
      if (const auto g = code_of(*w.value)) f(*g);
    }
  }
  /// Whether the block has an M word of the code `m`, a macro call's arguments left out.
  bool has_m(long long m) const {
    for (const Word& w : words) {
      if (w.letter == 'M' && w.value && address(w) && code_of(*w.value) == m) return true;
    }
    return false;
  }
  /// Whether the block calls a tool by a T word that opens it (after its N), as a lathe indexes
  /// its turret without M6.
  bool opens_with_t() const;
  /// The number of a program's frame "O100" (leading zeros and all), else none.
  std::optional<long long> program_number() const;
  /// Whether the block ends its program: M2, M30, or M99 (a subprogram's return).
  bool ends_program() const { return ends_; }
  /// Whether the block returns from a subprogram: M99.
  bool returns() const { return returns_; }
  /// The program an M98 calls and how often (see Call), else none.
  std::optional<Call> call() const;
  /// The last G90 or G91 of the block (90, 91), else 0.
  int distance() const { return distance_; }
  /// The last G28 or G30 of the block (28, 30), else 0: the axes it names go to a reference point.
  int reference() const { return reference_; }
  /// The last G53 or G153 of the block, else 0: the block positions in machine coordinates.
  int machine_code() const { return machine_code_; }

  /// Whether the line is one no tool runs: empty, or a program's frame.
  bool skipped() const { return text.empty() || program_frame; }
  /// Whether a word is one of a macro call's arguments rather than an address of the block.
  bool argument(const Word& w) const { return macro && !w.is_name() && w.letter != 'G' && w.letter != 'N'; }
  /// Whether a word is an address of the block: no name, no macro argument.
  bool address(const Word& w) const { return !w.is_name() && !argument(w); }
  /// Whether an address word is incremental by its own name (Heidenhain's IX).
  static bool incremental(const Word& w) { return !w.is_name() && !w.name.empty(); }
  /// Whether the block assigns a text (="…"), as another dialect does.
  bool text_value() const { return text.find("=\"") != std::string_view::npos; }
  /// What a name says; Name::other for an address word.
  static Name meaning(const Word& w, Dialect dialect = Dialect::iso);

  /// Warns of every address word whose number is past the double range ("Zeile 3: Zahl im X-Wort
  /// außerhalb des Zahlenbereichs — Wort übersprungen"); whether any word has a value.
  bool warn_out_of_range(std::size_t line, std::vector<std::string>& warnings) const;

  /// Whether the block has an address word of `letter` (A-Z) with a value, a macro's arguments
  /// not counted; Heidenhain's IX counts as X.
  bool has(char letter) const { return (letters_ >> (letter - 'A')) & 1u; }
  /// The first and the last value of `letter`; only where has(letter).
  double first(char letter) const { return first_[letter - 'A']; }
  double last(char letter) const { return last_[letter - 'A']; }

 private:
  void take(char letter, double value);

  std::string buf_;
  std::uint32_t letters_ = 0;
  // What the codes say, gathered as the words are read: most blocks are asked on every line.
  bool calls_ = false, ends_ = false, returns_ = false;
  std::uint8_t distance_ = 0, reference_ = 0, machine_code_ = 0;
  double first_[26] = {}, last_[26] = {};
};

/// What a run of calls says of a call it does not run as written (see ProgramRun): the call's
/// 1-based line and a German text, which a reader that lists warnings prefixes with
/// "Zeile {line}: " (run_warning).
struct RunNote {
  std::size_t line;
  std::string text;
};
std::string missing_program(long long program);
std::string too_deep(long long program, int depth);
std::string no_return(long long program);
std::string too_many_called(std::size_t blocks);
std::string run_warning(const RunNote& n);

/// The lines of a file in the order a control runs them, for every reader alike. The file is read
/// from its top; a block that calls a program the file holds (M98 P…, Block::call) is followed by
/// that program's lines, from the line after its "O…" up to its M99, as often as the call says,
/// and then by the line after the call; called programs call others down to MAX_DEPTH levels
/// below the first program, as a Fanuc nests them. A called program that ends the run (M30, M2)
/// or runs into the next program or the file's end without M99 never returns: the lines after its
/// call do not run. After the first program ends (M30, M2, M99), a program the file holds further
/// down starts afresh (fresh()) where the program has not said where the tool stands; one already
/// run by a call is passed over, since it ran where it was called. At most MAX_CALLED lines run
/// within calls: a short program of nested repeats expands no further.
///
/// `Lines` gives the file's raw lines: next(raw), and pos()/seek(pos) to go back to a line read
/// before (nc_text::LineReader).
template <class Lines>
class ProgramRun {
 public:
  static constexpr int MAX_DEPTH = 4;
  static constexpr std::size_t MAX_CALLED = 1'000'000;

  explicit ProgramRun(Lines lines, Dialect dialect = Dialect::iso) : lines_(std::move(lines)), dialect_(dialect) {}

  /// Reads the next line the control runs into `b`, with its 0-based index in the file; false at
  /// the end. Frames and empty lines of the programs read from the file come too (a called
  /// program's own "O…" does not).
  bool next(Block& b, std::size_t& line) {
    fresh_ = false;
    if (call_) enter();
    if (return_) leave();
    for (;;) {
      std::string_view raw;
      if (!lines_.next(raw)) {
        if (stack_.empty()) return false;
        abandon();  // the file ends within a called program
        continue;
      }
      line = line_++;
      if (!stack_.empty()) {
        b.read(raw, dialect_);
        if (b.program_frame) {
          abandon();  // the next program, and no M99
          continue;
        }
        if (++called_ > MAX_CALLED) {
          note(stack_.front().call_line, Failed::capped, [] { return too_many_called(MAX_CALLED); });
          capped_ = true;
          unwind();
          continue;
        }
      } else if (skip_) {
        // Passed over to the next program: only its end and the frame after it are looked at.
        if (!frame_or_end(raw)) continue;
        b.read(raw, dialect_);
        if (b.ends_program()) ended_ = true;
        if (!(b.program_frame && ended_)) continue;
        skip_ = false;
      } else {
        b.read(raw, dialect_);
      }
      if (b.program_frame) {
        if (stack_.empty() && ended_) {
          fresh_ = true;
          if (const auto n = b.program_number()) {
            ended_ = false;
            if (ran_.count(*n) != 0) {
              skip_ = true;  // it ran where it was called
              continue;
            }
          }
        }
        return true;
      }
      if (b.skipped() || b.dialect != Dialect::iso) return true;
      if (b.ends_program()) {
        if (stack_.empty()) {
          ended_ = true;
        } else if (b.returns()) {
          return_ = true;
        } else {
          stop_ = true;  // M30 or M2 within a call ends the run there
          return_ = true;
        }
      }
      if (const auto c = b.call(); c && !return_) call_ = Pending{*c, line};
      return true;
    }
  }

  /// Whether the line read last starts a program of its own after the one before it ended (an "O…"
  /// or a "%" after M30, M2 or M99): where the tool stands and the modes the program sets are not
  /// said there.
  bool fresh() const { return fresh_; }
  /// Whether the line read last runs within a call.
  bool called() const { return !stack_.empty(); }
  /// Whether the line read last has run before: a called program's line on a repeat or a later call.
  bool again() const { return !stack_.empty() && stack_.back().again; }
  /// Whether a call has run so far.
  bool any_call() const { return !ran_.empty(); }
  /// The calls not run as written, in the order met.
  const std::vector<RunNote>& notes() const { return notes_; }

 private:
  struct Mark {
    std::size_t pos, line;
  };
  struct Frame {
    Mark back;          // the line after the call
    Mark start;         // the line after the program's "O…"
    long long program;  // its number
    long long repeats;  // runs left after this one
    std::size_t call_line;
    bool again;  // this run repeats lines run before
  };
  struct Pending {
    Call call;
    std::size_t line;
  };

  enum class Failed : std::uint8_t { missing, deep, no_return, capped };
  // A call line met again on every run of a repeat names its failure once: a short program of
  // nested repeats would name it a million times.
  template <class Make>
  void note(std::size_t call_line, Failed why, Make&& make) {
    if (noted_.emplace(call_line, why).second) notes_.push_back({call_line + 1, make()});
  }

  Mark here() const { return {lines_.pos(), line_}; }
  void go(Mark m) {
    lines_.seek(m.pos);
    line_ = m.line;
  }

  // A frame's line or one that may end a program, by its bytes ("%", "O", "M…"): the rest of a
  // program passed over is not read.
  static bool frame_or_end(std::string_view raw) {
    for (char c : raw) {
      if (c == 'M' || c == 'm' || c == '%' || c == 'O') return true;
    }
    return false;
  }

  void enter() {
    const Pending p = *call_;
    call_.reset();
    if (p.call.count <= 0 || capped_) return;
    if (!indexed_) index();
    const auto it = programs_.find(p.call.program);
    if (it == programs_.end()) {
      note(p.line, Failed::missing, [&] { return missing_program(p.call.program); });
      return;
    }
    if (stack_.size() >= static_cast<std::size_t>(MAX_DEPTH)) {
      note(p.line, Failed::deep, [&] { return too_deep(p.call.program, MAX_DEPTH); });
      return;
    }
    const bool again = (!stack_.empty() && stack_.back().again) || !ran_.insert(p.call.program).second;
    stack_.push_back({here(), it->second, p.call.program, p.call.count - 1, p.line, again});
    go(it->second);
  }

  void leave() {
    return_ = false;
    if (stop_) {
      stop_ = false;
      abandon();
      return;
    }
    Frame& f = stack_.back();
    if (f.repeats > 0) {
      --f.repeats;
      f.again = true;
      go(f.start);
      return;
    }
    go(f.back);
    stack_.pop_back();
  }

  // Back to the first program after its outermost call, the calls left unfinished.
  void unwind() {
    go(stack_.front().back);
    stack_.clear();
  }

  // A called program that does not return: the run ends in it, and the lines after the call do
  // not run; the file is read on from the next program.
  void abandon() {
    note(stack_.back().call_line, Failed::no_return, [&] { return no_return(stack_.back().program); });
    unwind();
    skip_ = true;
    ended_ = false;
  }

  // Where each program number's lines start: its first "O…" in the file.
  void index() {
    indexed_ = true;
    Lines all = lines_;
    all.seek(0);
    Block b;
    std::string_view raw;
    for (std::size_t n = 0; all.next(raw); ++n) {
      if (!frame_or_end(raw)) continue;
      b.read(raw, dialect_);
      if (const auto p = b.program_number()) programs_.try_emplace(*p, Mark{all.pos(), n + 1});
    }
  }

  Lines lines_;
  Dialect dialect_;
  std::size_t line_ = 0;  // the index of the next line lines_ gives
  std::vector<Frame> stack_;
  std::optional<Pending> call_;  // the call of the line read last
  bool return_ = false;          // the line read last returns (M99) or ends the run within a call
  bool stop_ = false;            // … ends the run (M30, M2)
  bool fresh_ = false, ended_ = false, skip_ = false, capped_ = false, indexed_ = false;
  std::size_t called_ = 0;
  std::map<long long, Mark> programs_;
  std::set<long long> ran_;  // the programs run by a call
  std::vector<RunNote> notes_;
  std::set<std::pair<std::size_t, Failed>> noted_;
};

/// The warnings a reader makes on called lines (ProgramRun::called), each text once: a line runs
/// on every repeat of its call and says the same each time. line() before each line read, done()
/// after the last.
class CalledWarnings {
 public:
  void line(std::vector<std::string>& warnings, bool called) {
    done(warnings);
    called_ = called;
    from_ = warnings.size();
  }
  void done(std::vector<std::string>& warnings) {
    if (!called_) return;
    std::size_t kept = from_;
    for (std::size_t i = from_; i < warnings.size(); ++i) {
      if (!seen_.insert(warnings[i]).second) continue;
      if (kept != i) warnings[kept] = std::move(warnings[i]);
      ++kept;
    }
    warnings.resize(kept);
    called_ = false;
  }

 private:
  bool called_ = false;
  std::size_t from_ = 0;
  std::set<std::string> seen_;
};

/// The axes a G28 or G30 sent to the machine's reference point, or a G53 to a position in machine
/// coordinates, neither of which the program says in work coordinates: an axis stays there (or,
/// under G91, at a distance from it) until a block gives it an absolute position. Per program (see
/// restart). Read block by block, every line the control runs.
class ReferenceAxes {
 public:
  void block(const Block& b);
  /// At the start of a program of its own (ProgramRun::fresh): nothing at the reference, G90.
  void restart() { *this = ReferenceAxes(); }
  /// 28, 30 or 53 (G153: 153) for the axis (0 X, 1 Y, 2 Z) that code left where only the machine
  /// knows, else 0.
  int code(int axis) const { return code_[axis]; }
  /// Whether a hole drilled at the block's X and Y lies where only the machine knows: the code
  /// (28, 30, 53, 153) that left X or Y there, else 0.
  int hole_code() const { return code_[0] != 0 ? code_[0] : code_[1]; }
  /// What the check and the explainer say of such a hole: where the control drills it.
  std::string hole_note() const;

 private:
  bool incremental_ = false;
  std::array<int, 3> code_ = {0, 0, 0};
};

/// Whether the program is Heidenhain plain text: one of its lines is a BEGIN PGM block by the
/// block's frame rule (a "BEGIN PGM" in an ISO comment or word makes none). Such a program has no
/// ISO words: the backplot reads its L blocks, the check and the cycle time leave it alone.
bool plain_text_program(std::string_view code);

/// What a program is, decided once for all four tools. Plain text (Heidenhain) is a program with a
/// BEGIN PGM block (plain_text_program); it is never a lathe program. An ISO program is a lathe
/// program or a mill program by the first plane word it selects (G18 a lathe; G17, G19 a mill).
/// Without one, by the signs only one kind of control reads: a lathe's U and W as incremental
/// axes, its contour cycles G70–G73 by P and Q, constant cutting speed G96 with a G50 speed limit,
/// four-digit T words (T0101), feed per revolution set before the first move (G99 where no fixed
/// cycle is called, or G95 in a program that names Z: a mill may tap at G95); a mill's Y words, M6 tool changes, G43 with H, D with G41/G42. The kind
/// with more of these signs wins; where neither has more (none at all, or as many of each), the
/// program is a lathe program when it names no Y, runs no drilling cycle, and names Z or turns at
/// a constant cutting speed (G96); a program of X moves alone is a mill's. A drilling cycle is no
/// sign: both kinds drill. Blocks are given in program order; names do not count.
class ProgramKind {
 public:
  /// One block no tool skips.
  void take(const Block& b);
  /// Whether the plane is chosen: later blocks change nothing.
  bool decided() const { return plane_ != 0; }
  bool lathe() const;

 private:
  int plane_ = 0;  // the first of 17, 18, 19 met
  // The rule where the signs do not decide.
  bool names_y_ = false, names_z_ = false, css_ = false, drills_ = false;
  // A lathe's signs.
  bool incremental_axes_ = false, contour_cycle_ = false, speed_limit_ = false, turret_ = false, per_rev_ = false,
       per_rev_95_ = false;
  // A mill's signs (Y above too).
  bool tool_change_ = false, length_offset_ = false, radius_offset_ = false;
  bool moved_ = false;  // an axis word was met
};

/// The kind of a whole ISO program: true for a lathe program (see ProgramKind).
bool lathe_program(std::string_view code);


}  // namespace werkkalk::gcode_words
