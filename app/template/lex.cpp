/*
 * Turns template source into what the parser reads. segment() walks the source once and cuts it at
 * {{ }}, {% %} and {# #} tags into text, output and statement segments, each with the line it
 * starts on; it applies "-" whitespace control and passes {% raw %} bodies through as plain text.
 * tokenize() then splits the inside of one tag into names, numbers, strings and operators, closed
 * by an End token. The line counter advances by the newlines of every span consumed, so errors
 * name the right line.
 */
#include "template/lex.hpp"

#include <cctype>

#include "template/ast.hpp"

namespace werkkalk::tmpl {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

namespace {
int count_lines(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

}  // namespace

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<Segment> segment(const std::string& name, std::string_view src) {
  std::vector<Segment> out;
  std::size_t pos = 0;
  int line = 1;
  bool strip_next = false;
  // A "-" before the previous tag's close sets strip_next. It trims only the next text piece's
  // leading whitespace and is cleared even when that piece ends up empty and is dropped.
  auto push_text = [&](std::string_view t) {
    if (strip_next) {
      while (!t.empty() && is_ws(t.front())) t.remove_prefix(1);
      strip_next = false;
    }
    if (!t.empty()) out.push_back({Segment::Kind::Text, std::string(t), line});
  };
  while (pos < src.size()) {
    // A '{' not followed by '{', '%' or '#' is plain text, so the search moves on: in "a{b}{{x}}"
    // the tag opens at index 4, and "a{b}" stays text.
    std::size_t open = src.find('{', pos);
    while (open != std::string_view::npos && open + 1 < src.size() && src[open + 1] != '{' && src[open + 1] != '%' &&
           src[open + 1] != '#')
      open = src.find('{', open + 1);
    if (open == std::string_view::npos || open + 1 >= src.size()) {
      push_text(src.substr(pos));
      break;
    }
    const char kind = src[open + 1];
    const std::string_view close_tag = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
    std::string_view text = src.substr(pos, open - pos);
    std::size_t inner_start = open + 2;
    // An opening "{{-", "{%-" or "{#-" trims trailing whitespace from the text before it; the dash
    // is skipped so it is not part of the tag's inside.
    if (inner_start < src.size() && src[inner_start] == '-') {
      while (!text.empty() && is_ws(text.back())) text.remove_suffix(1);
      ++inner_start;
    }
    const int text_line = line;
    push_text(text);
    line = text_line + count_lines(src.substr(pos, open - pos));
    const std::size_t close = src.find(close_tag, inner_start);
    if (close == std::string_view::npos) throw TemplateError(name, line, "unclosed tag");
    std::size_t inner_end = close;
    // A dash before the closing marker sets strip_next, so the text after the tag loses its
    // leading whitespace.
    if (inner_end > inner_start && src[inner_end - 1] == '-') {
      --inner_end;
      strip_next = true;
    }
    const std::string_view inner = src.substr(inner_start, inner_end - inner_start);
    const int tag_line = line;
    line += count_lines(src.substr(open, close + 2 - open));
    pos = close + 2;
    if (kind == '#') continue;
    if (kind == '{') {
      out.push_back({Segment::Kind::Output, std::string(inner), tag_line});
      continue;
    }
    // After {% raw %}, each later {% %} tag is read only to see whether its trimmed inside, dashes
    // removed, is "endraw". The source in between is pushed unparsed as one text piece.
    if (trim(inner) == "raw") {
      // Everything up to {% endraw %} is text.
      std::size_t search = pos;
      for (;;) {
        const std::size_t o = src.find("{%", search);
        if (o == std::string_view::npos) throw TemplateError(name, tag_line, "unclosed raw block");
        const std::size_t c = src.find("%}", o);
        if (c == std::string_view::npos) throw TemplateError(name, tag_line, "unclosed raw block");
        std::string_view body = src.substr(o + 2, c - o - 2);
        bool lstrip = !body.empty() && body.front() == '-';
        if (lstrip) body.remove_prefix(1);
        bool rstrip = !body.empty() && body.back() == '-';
        if (rstrip) body.remove_suffix(1);
        if (trim(body) == "endraw") {
          std::string_view raw = src.substr(pos, o - pos);
          // A dash in "{%- endraw" trims the end of the raw text; one before its "%}" trims the
          // text that follows, through strip_next.
          if (lstrip)
            while (!raw.empty() && is_ws(raw.back())) raw.remove_suffix(1);
          push_text(raw);
          line += count_lines(src.substr(pos, c + 2 - pos));
          pos = c + 2;
          strip_next = rstrip;
          break;
        }
        // Any other tag inside the raw block is stepped over and stays part of the raw text.
        search = c + 2;
      }
      continue;
    }
    out.push_back({Segment::Kind::Statement, std::string(inner), tag_line});
  }
  return out;
}

std::vector<Token> tokenize(const std::string& tname, int line, std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (is_ws(c)) {
      ++i;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      out.push_back({Token::Kind::Name, std::string(s.substr(i, j - i))});
      i = j;
      continue;
    }
    // Digits may carry '_' separators. A '.' makes a float only when a digit follows, so "1.x"
    // lexes as Int 1, then '.', then Name x.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      bool is_float = false;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
        is_float = true;
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      // The exponent is taken only with at least one digit after the optional sign: "2e" is Int 2
      // then Name e, while "1_0.5e-3" gives Float "10.5e-3".
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          is_float = true;
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      std::string num;
      for (char d : s.substr(i, j - i))
        if (d != '_') num += d;
      out.push_back({is_float ? Token::Kind::Float : Token::Kind::Int, num});
      i = j;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::string val;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) throw TemplateError(tname, line, "unclosed string literal");
        if (s[j] == c) break;
        if (s[j] == '\\' && j + 1 < s.size()) {
          ++j;
          switch (s[j]) {
            case 'n': val += '\n'; break;
            case 't': val += '\t'; break;
            case 'r': val += '\r'; break;
            default: val += s[j];
          }
          continue;
        }
        val += s[j];
      }
      out.push_back({Token::Kind::String, val});
      i = j + 1;
      continue;
    }
    // Two-character operators are listed first, since the first prefix in list order wins: "<="
    // must not lex as "<" then "=".
    static const char* const OPS[] = {"//", "**", "==", "!=", "<=", ">=", "(", ")", "[", "]", "{", "}", ".", ",",
                                      ":",  "|",  "~",  "+",  "-",  "*",  "/", "%", "<", ">", "="};
    bool found = false;
    for (const char* op : OPS) {
      const std::string_view o(op);
      if (s.substr(i, o.size()) == o) {
        out.push_back({Token::Kind::Op, std::string(o)});
        i += o.size();
        found = true;
        break;
      }
    }
    if (!found) throw TemplateError(tname, line, std::string("unexpected character '") + c + "'");
  }
  out.push_back({Token::Kind::End, ""});
  return out;
}

}  // namespace werkkalk::tmpl
