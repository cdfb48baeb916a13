#pragma once
// The one reader of a number written as text in a job or a drawing file (the grammar of
// Python's float()):
//   blanks? [+-]? ( digits [. digits?] | . digits ) ( [eE] [+-]? digits )? blanks?
//   blanks? [+-]? ( inf | infinity | nan )  blanks?      (any case)
// Blanks are Unicode white space. A value past the double range reads as ±inf.
#include <optional>
#include <string_view>

namespace werkkalk::float_text {

/// The value, or no value when the text is not a number. Callers decide about inf and nan.
std::optional<double> parse(std::string_view text);

}  // namespace werkkalk::float_text
