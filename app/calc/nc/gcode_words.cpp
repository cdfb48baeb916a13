/*
 * Cuts comments off an NC line, lists a line's words, and reads a program's words line by line
 * until its kind is known, to tell whether it is a lathe program.
 */
#include "calc/nc/gcode_words.hpp"

namespace werkkalk::gcode_words {

// Returns the line itself when it has no "(" or ";", or its prefix when a ";" comes first.
// Otherwise it copies the line into buf, blanks each closed "(...)" with spaces so word offsets
// stay unchanged, and cuts it at the first ";" outside them. Example: "G1 (A;B) X5" gives "G1",
// spaces where the comment was, then " X5". The result may point into buf, which must outlive it.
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

std::vector<Word> words_of(std::string_view line) {
  std::vector<Word> out;
  WordReader reader(line);
  Word w{};
  while (reader.next(w)) out.push_back(w);
  return out;
}

bool lathe_program(std::string_view code) {
  if (nc_text::plain_text_program(code)) return false;
  ProgramKind kind;
  std::string buf;
  nc_text::LineReader lines(code);
  std::string_view raw;
  Word w{};
  // Reading stops as soon as the kind is decided, so a long program is rarely read to its end.
  while (!kind.decided() && lines.next(raw)) {
    WordReader reader(prepare(raw, buf));
    while (reader.next(w)) kind.take(w);
  }
  return kind.lathe();
}

}  // namespace werkkalk::gcode_words
