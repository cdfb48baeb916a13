#include "calc/nc/gcode_words.hpp"

namespace werkkalk::gcode_words {

std::vector<Word> words_of(std::string_view line, Grammar grammar) {
  std::vector<Word> out;
  WordReader reader(line, grammar);
  Word w{};
  while (reader.next(w)) out.push_back(w);
  return out;
}

}  // namespace werkkalk::gcode_words
