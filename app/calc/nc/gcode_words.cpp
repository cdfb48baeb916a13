#include "calc/nc/gcode_words.hpp"

namespace werkkalk::gcode_words {

std::vector<Word> words_of(std::string_view line, Spacing spacing) {
  std::vector<Word> out;
  WordReader reader(line, spacing);
  Word w{};
  while (reader.next(w)) out.push_back(w);
  return out;
}

}  // namespace werkkalk::gcode_words
