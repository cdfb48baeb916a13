#pragma once
// The tool-wear page outside German and English: each mechanism's name in six languages and one
// generic text set per language that stands in for the mechanism-specific German texts.
#include <array>
#include <string_view>

namespace werkkalk::routes::wear_copy {

struct Label {
  std::string_view key;   // mechanism key
  std::string_view lang;  // it, fr, es, ru, nl, tr
  std::string_view text;
};

struct Copy {
  std::string_view lang;
  std::string_view description;
  std::array<std::string_view, 3> causes;
  std::array<std::string_view, 3> remedies;
  std::string_view indicator;
};

extern const std::array<Label, 48> LABELS;
extern const std::array<Copy, 6> COPIES;

}  // namespace werkkalk::routes::wear_copy
