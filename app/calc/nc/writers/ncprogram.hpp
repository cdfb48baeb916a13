#pragma once
// Room writers/, NC programs written: frame, posts, cycle, lathe, mill, probe and broach writers, 3D CAM.
// Uses the rooms shared/ and shapes/; beside them calc/common/ and calc/core/.

// Program framing shared by every NC writer: the bounded line list, Fanuc O-numbers, the
// SINUMERIK title comment, Heidenhain line numbering with cycle Q lines, safe free texts and
// bounded pass counts.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace werkkalk::ncprogram {

/// Largest program any writer produces, in lines.
inline constexpr std::size_t MAX_LINES = 1'000'000;
/// Most passes, layers or strokes a writer cuts.
inline constexpr std::int64_t MAX_PASSES = 100'000;

/// Program lines with the size cap, so no input can make a writer run without end. The lines
/// are kept as one text, so a long program is held once, not once more per line.
class Lines {
 public:
  /// Throws ValueError once the program would pass MAX_LINES.
  void push(std::string_view line);
  void append(const std::vector<std::string>& more);
  /// Lines joined by line feeds, none after the last.
  std::string join() const;
  /// The same text, moved out; the list is empty afterwards.
  std::string take();
  std::size_t size() const { return count_; }
  /// Every line pushed from now on starts with its number and a blank, counting from `first`.
  void number_from(std::int64_t first) { next_no_ = first; }

 private:
  std::string text_;  // every line followed by a line feed
  std::size_t count_ = 0;
  std::optional<std::int64_t> next_no_;
};

/// "O" and the number zero-padded to four digits; absent or 0 gives `default_no`.
/// Throws ValueError for a negative number.
std::string o_number(std::optional<std::int64_t> program_no, std::int64_t default_no);

/// A free text (program name, comment) fit for one program line: control characters (C0, DEL,
/// C1), Unicode line breaks and every ASCII character of `delimiters` are removed, so it can
/// neither start a line of its own nor close a comment early. Invalid UTF-8 becomes U+FFFD.
std::string safe_text(std::string_view text, std::string_view delimiters);

/// The spelling of a German umlaut or ß in ASCII ("ae", "Ue", "ss"); empty for any other character.
std::string_view umlaut_spelling(char32_t c);

/// A text as an ISO control reads it: ASCII only. Umlauts and ß are spelled out, dashes become
/// "-", "Ø" "D", "×" "x", "°" " GRAD", "µ" "u"; any other character outside ASCII becomes "?".
std::string iso_text(std::string_view text);

/// Fanuc start: "%" and "{O-number} ({title})", the title in ASCII (iso_text).
void fanuc_begin(Lines& out, const std::string& o_word, std::string_view title);
/// Fanuc end: "M30", "%".
void fanuc_end(Lines& out);
/// SINUMERIK start: "; {name} — {title}".
void siemens_begin(Lines& out, std::string_view name, std::string_view title);

/// Milling start blocks: plane, metric units, absolute and feed per minute stated, so a program
/// never runs on the modes a control was left in (F500 read per revolution, say).
inline constexpr char FANUC_MILL_MODES[] = "G21 G90 G54 G17 G94";
inline constexpr char SIEMENS_MILL_MODES[] = "G54 G90 G17 G71 G94";

/// The spindle to the machine's tool-change height, then `tool_line` (the M6 block). A Z in
/// work coordinates with no length offset in force is no safe height: a long tool would reach
/// below work zero.
void fanuc_tool_change(Lines& out, std::string_view tool_line);
void siemens_tool_change(Lines& out, std::string_view tool_line);

/// One Q parameter of a Heidenhain cycle definition.
struct QParam {
  std::string q;      // "Q200"
  std::string value;  // "+2"
  std::string label;  // "SICHERHEITS-ABST."
};

/// Heidenhain plain text: numbered lines from 0; Q lines and ";" comments carry no number.
class Heidenhain {
 public:
  explicit Heidenhain(Lines& out) : out_(out) {}
  /// "0 BEGIN PGM {name} MM"; the name loses blanks, ";" and line breaks. A name with nothing
  /// left gives `fallback`, since "BEGIN PGM  MM" names no program the control can store.
  void begin(std::string_view name, std::string_view fallback);
  void line(std::string_view text);
  /// An unnumbered line (a ";" comment).
  void raw(std::string text);
  /// Numbered "{header} ~" and its Q lines, the last without " ~".
  void cycle(std::string_view header, const std::vector<QParam>& params);
  void end();

 private:
  Lines& out_;
  std::string name_;
  std::int64_t no_ = 0;
};

/// Passes of `step` to reach `depth`: the ceiling of depth / step, at least 1, without a
/// duplicate last pass from rounding (2.1 / 0.3 gives 7). Throws ValueError(`message`) when depth
/// or step is not > 0, and a German message when more than MAX_PASSES would be needed.
std::int64_t pass_count(double depth, double step, const std::string& message);

/// Depth reached by pass `i` of `n` (from 1): i × step, and the last pass exactly at `depth`.
double pass_depth(std::int64_t i, std::int64_t n, double step, double depth);

/// Throws ValueError when any value is nan or infinite.
void require_finite(std::initializer_list<double> values);

/// Largest magnitude a writer takes: far beyond any machine's travel, feed or speed, and small
/// enough that every number word stays short (a word of 1e300 costs tens of microseconds and
/// hundreds of bytes, a hundred thousand of them seconds per program).
inline constexpr double MAX_VALUE = 1e9;

/// Throws ValueError when any value is nan, infinite or larger in magnitude than MAX_VALUE.
void require_values(std::initializer_list<double> values);

}  // namespace werkkalk::ncprogram
