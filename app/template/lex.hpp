#pragma once
// The template lexer: cuts a source into text, {{ output }} and {% statement %} segments, and
// the inside of a tag into expression tokens.
#include <string>
#include <string_view>
#include <vector>

namespace werkkalk::tmpl {

struct Segment {
  enum class Kind { Text, Output, Statement };
  Kind kind;
  std::string text;
  int line;
};

/// Splits the source; handles "-" whitespace control, {% raw %} blocks, and drops comments.
/// Throws TemplateError for an unclosed tag.
std::vector<Segment> segment(const std::string& name, std::string_view src);

struct Token {
  enum class Kind { Name, String, Int, Float, Op, End };
  Kind kind;
  std::string text;
};

/// The tokens of one tag's inside, ending with an End token.
std::vector<Token> tokenize(const std::string& tname, int line, std::string_view s);

bool is_ws(char c);
std::string_view trim(std::string_view s);

}  // namespace werkkalk::tmpl
