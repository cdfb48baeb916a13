#pragma once
// Explains one block of an NC program in the light of the modal state before it, and changes
// values in a block. G and M descriptions come from the code reference of the chosen control.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::nc_assist {

struct AddressWord {
  std::string addr;    // upper-case letter
  std::string value;   // the number as written, with its sign
  std::size_t start;   // character offset of the letter in the line
  std::size_t end;     // character offset after the last digit
  std::string raw;     // the word as written, blanks between letter and number included
};

struct ModalState {
  std::optional<std::string> motion;  // G00 G01 G02 G03 G33
  std::optional<std::string> cycle;   // G73 … G89 but G80
  std::string distance = "G90";
  std::string units = "G21";
  std::string plane = "G17";
  std::optional<std::string> f, s, t;  // last value texts
  // The cycle a modal call (MCALL CYCLE81) runs at each position, "" for none; not in to_json.
  std::string modal_call;
  // Feed per revolution (G95; a lathe's G99), per minute (G94; a lathe's G98); not in to_json.
  bool per_rev = false;
};

/// Words of one line (comments masked), in order.
std::vector<AddressWord> words_of(std::string_view line);

/// The line's comment: its first "(…)" comment, else the text after ";", trimmed; or "".
std::string comment_of(std::string_view line);

/// The state before line `line_no` (1-based). A lathe program's G70–G76 (gcode_words::lathe_program)
/// run once on their own block and leave no cycle in force.
ModalState modal_state_at(std::string_view code, std::size_t line_no);

/// The explanation of one block as a mapping (line, line_no, comment, active, active_desc,
/// active_from_line, gcodes, mcodes, words, modal, notes, editable). Throws ValueError for a
/// line number outside the program.
Result explain(std::string_view code, long long line_no, std::string_view control = "Fanuc");

/// The line with every word of an edited address replaced by the upper-case letter and the
/// new value; words in comments are not touched. Throws ValueError for a value that is not a
/// number, and then changes nothing.
std::string apply_edits(std::string_view line, const std::vector<std::pair<std::string, std::string>>& edits);

Result to_json(const ModalState& m);

/// Every fixed text that `explain` can answer under `desc`, `active_desc`, `label` and `unit`
/// (code descriptions of every control, word labels, units), each once, sorted; the notes with
/// values in them are not among them.
std::vector<std::string> shown_texts();

}  // namespace werkkalk::nc_assist
