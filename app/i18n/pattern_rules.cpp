#include "i18n/pattern_rules.hpp"

#include <unicode/uchar.h>

#include <stdexcept>

#include "calc/common/text.hpp"

namespace werkkalk::i18n {

namespace {

// "{" ASCII digits "}" at `i`: the placeholder's length, else 0.
std::size_t placeholder_at(std::string_view s, std::size_t i, std::size_t* number = nullptr) {
  if (s[i] != '{') return 0;
  std::size_t j = i + 1;
  std::size_t value = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
    if (value < 1000) value = value * 10 + static_cast<std::size_t>(s[j] - '0');
    ++j;
  }
  if (j == i + 1 || j >= s.size() || s[j] != '}') return 0;
  if (number) *number = value;
  return j + 1 - i;
}

}  // namespace

PatternRule::PatternRule(std::string_view german, std::vector<std::string> targets)
    : german_(german), targets_(std::move(targets)) {
  if (german.find('\n') != std::string_view::npos) {
    throw std::invalid_argument("pattern rule with a line feed: " + std::string(german));
  }
  std::string piece;
  for (std::size_t i = 0; i < german.size();) {
    if (const auto n = placeholder_at(german, i)) {
      pieces_.push_back(std::move(piece));
      piece.clear();
      i += n;
    } else {
      piece += german[i++];
    }
  }
  pieces_.push_back(std::move(piece));
}

std::optional<std::vector<std::string_view>> PatternRule::match(std::string_view text) const {
  const std::string_view head = pieces_.front();
  const std::string_view tail = pieces_.back();
  if (pieces_.size() == 1) {
    if (text == head) return std::vector<std::string_view>{};
    return std::nullopt;
  }
  // Neither the literal pieces nor the values hold a line feed, so no text with one matches.
  // Without line feeds the lazy reading is greedy over the pieces: taking each middle piece at
  // its earliest place leaves the most room for the rest, so the first fit is the match.
  if (text.size() < head.size() + tail.size() + (pieces_.size() - 1)) return std::nullopt;
  if (text.substr(0, head.size()) != head || text.substr(text.size() - tail.size()) != tail) {
    return std::nullopt;
  }
  if (text.find('\n') != std::string_view::npos) return std::nullopt;
  const std::size_t end = text.size() - tail.size();  // where the last value must end
  std::vector<std::string_view> values;
  std::size_t pos = head.size();
  for (std::size_t k = 1; k + 1 < pieces_.size(); ++k) {
    const std::string_view piece = pieces_[k];
    // The piece must leave at least one character for every value after it.
    const std::size_t values_after = pieces_.size() - 1 - k;
    if (end < pos + 1 + piece.size() + values_after) return std::nullopt;
    const std::string_view window = text.substr(0, end - values_after);
    const std::size_t at = window.find(piece, pos + 1);
    if (at == std::string_view::npos) return std::nullopt;
    values.push_back(text.substr(pos, at - pos));
    pos = at + piece.size();
  }
  if (end <= pos) return std::nullopt;
  values.push_back(text.substr(pos, end - pos));
  return values;
}

std::optional<std::string> PatternRule::render(std::size_t lang,
                                               const std::vector<std::string_view>& values) const {
  if (lang >= targets_.size() || targets_[lang].empty()) return std::nullopt;
  const std::string_view t = targets_[lang];
  std::string out;
  out.reserve(t.size() + 16);
  for (std::size_t i = 0; i < t.size();) {
    std::size_t number = 0;
    const auto n = placeholder_at(t, i, &number);
    if (n && number < values.size()) {
      out += values[number];
      i += n;
    } else {
      out += t[i++];
    }
  }
  return out;
}

bool may_hold_values(std::string_view text) {
  bool other = false;
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || c == '\'') return true;
    other = other || static_cast<unsigned char>(c) >= 0x80;
  }
  // Only text beyond ASCII can hold digits of other scripts.
  if (!other) return false;
  for (const char32_t cp : text::decode(text)) {
    if (cp < 0x80) continue;
    // Python's str.isdigit: decimal digits of every script and the other digits ("²", "①").
    const auto type = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE);
    if (type == U_NT_DECIMAL || type == U_NT_DIGIT) return true;
  }
  return false;
}

}  // namespace werkkalk::i18n
