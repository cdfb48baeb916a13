#pragma once
// NC program text as a download file for a control: file name with the dialect's extension,
// CR LF line ends and, for ISO dialects, the "%" frame.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace werkkalk::nc_export {

/// ".nc", ".mpf", ".h" or ".min" for a dialect key (trimmed, any case); ".nc" for any other.
std::string extension(std::optional<std::string_view> dialect);

/// Safe file name: the given name, else the program number ("O0042") of the text, else
/// "programm"; umlauts spelled out, other characters folded to "_", at most 60 characters.
std::string filename(std::optional<std::string_view> name, std::optional<std::string_view> dialect,
                     std::string_view code = "");

/// The file body: LF lines without trailing white space or blank lines at the ends, the "%"
/// frame for ISO dialects, joined and ended with CR LF, UTF-8.
std::string format_code(std::string_view code, std::optional<std::string_view> dialect);

/// (file name, body). Never fails.
std::pair<std::string, std::string> export_file(std::string_view code, std::optional<std::string_view> dialect,
                                                std::optional<std::string_view> name);

}  // namespace werkkalk::nc_export
