#pragma once
// Test helper: the words of a program's blocks in Fanuc, SINUMERIK or Heidenhain plain text, with
// comments and Heidenhain line numbers left out, so one check reads all three dialects.
#include <cctype>
#include <string>
#include <vector>

#include "support/nc_golden.hpp"

namespace werkkalk::tdata {

/// The blank-separated words of one line: "(...)" and everything from ";" dropped, and a
/// leading line number when `numbered`.
inline std::vector<std::string> block_words(const std::string& line, bool numbered) {
  std::string code;
  int depth = 0;
  for (const char c : line) {
    if (c == ';' && depth == 0) break;
    if (c == '(') ++depth;
    if (depth == 0) code += c;
    if (c == ')' && depth > 0) --depth;
  }
  std::vector<std::string> words;
  std::string word;
  for (const char c : code + ' ') {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (numbered && !words.empty() && words.front().find_first_not_of("0123456789") == std::string::npos) {
    words.erase(words.begin());
  }
  return words;
}

/// The first line whose block starts the spindle (M3/M4, with or without leading zero), or "".
inline std::string spindle_start(const std::string& program) {
  const bool numbered = program.find("BEGIN PGM") != std::string::npos;
  for (const auto& line : nc_lines(program)) {
    for (const auto& w : block_words(line, numbered)) {
      if (w == "M3" || w == "M03" || w == "M4" || w == "M04") return line;
    }
  }
  return "";
}

/// Whether the block of `line` holds the word `word`.
inline bool has_word(const std::string& line, const std::string& word, bool numbered) {
  for (const auto& w : block_words(line, numbered)) {
    if (w == word) return true;
  }
  return false;
}

/// "" when a Heidenhain plain-text program is written as a control loads it: framed by
/// "0 BEGIN PGM {name} MM" and "END PGM {name} MM", every line numbered in order from 0 but for
/// the cycle parameter lines ("  Q…"), FMAX without a blank, every coordinate signed. Else the
/// first line that breaks a rule and why.
inline std::string plain_text_problem(const std::string& program, const std::string& name) {
  const auto lines = nc_lines(program);
  std::size_t no = 0;
  for (const auto& line : lines) {
    if (line.rfind("  Q", 0) == 0) continue;
    if (line.rfind(std::to_string(no++) + " ", 0) != 0) return "number: " + line;
    if (line.find("F MAX") != std::string::npos) return "F MAX: " + line;
    for (const auto& w : block_words(line, true)) {
      const bool axis = w.size() > 1 && (w[0] == 'X' || w[0] == 'Y' || w[0] == 'Z');
      if (axis && (std::isdigit(static_cast<unsigned char>(w[1])) || w[1] == '.')) return "unsigned: " + line;
    }
  }
  if (lines.front() != "0 BEGIN PGM " + name + " MM") return "begin: " + lines.front();
  if (lines.back() != std::to_string(no - 1) + " END PGM " + name + " MM") return "end: " + lines.back();
  return "";
}

}  // namespace werkkalk::tdata
