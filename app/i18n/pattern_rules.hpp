#pragma once
// Whole-text rules for the contour solver's messages: the German message with numbered
// placeholders ("Punkt {0}: X unbekannt") matches a finished message ("Punkt 3: X unbekannt"),
// and the rule's text in another language is filled with the captured values.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace werkkalk::i18n {

class PatternRule {
 public:
  /// `german`: the message, "{0}", "{1}", … where values stand; `targets`: its text per language
  /// index (empty: no text for that language). Throws std::invalid_argument for a message with a
  /// line feed (a placeholder never spans one, so such a message could never match).
  PatternRule(std::string_view german, std::vector<std::string> targets);

  /// The captured values, in the order the placeholders stand in the German message, when the
  /// message matches all of `text`. Every character of the message stands for itself; each
  /// placeholder takes one or more characters but no line feed, as few as the rest allows.
  std::optional<std::vector<std::string_view>> match(std::string_view text) const;

  /// The rule's text for language index `lang` with "{0}", "{1}", … replaced by `values`
  /// (values are inserted as they stand and not scanned again); nothing when the rule has no
  /// text for that language.
  std::optional<std::string> render(std::size_t lang, const std::vector<std::string_view>& values) const;

  /// True when the rule has a text for language index `lang`.
  bool has_text(std::size_t lang) const { return lang < targets_.size() && !targets_[lang].empty(); }
  const std::string& german() const { return german_; }
  /// The literal text before the first value (all of it for a rule without values).
  std::string_view head() const { return pieces_.front(); }

 private:
  std::string german_;
  std::vector<std::string> pieces_;  // literal text around the placeholders: n placeholders, n+1 pieces
  std::vector<std::string> targets_;
};

/// True when `text` holds a character with the Unicode digit property ("3", "٣", "²") or an
/// apostrophe: the only texts that can be contour-solver messages.
bool may_hold_values(std::string_view text);

}  // namespace werkkalk::i18n
