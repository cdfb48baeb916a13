#pragma once
// The tools an NC program calls, in order of first call: ISO T words with M6 (or a T word at
// the start of a block, as lathes call them) and Heidenhain TOOL CALL blocks.
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::nc_tools {

struct ToolListEntry {
  std::string tnr;   // tool number without leading zeros, "0" for zero
  std::string name;  // the comment that names the tool, possibly empty
};

/// One entry per distinct tool number, in order of first call; a later call fills an empty
/// name. Never fails on any text.
std::vector<ToolListEntry> extract(std::string_view code);

/// [{"tnr", "name"}, …]
Result to_json(const std::vector<ToolListEntry>& tools);

}  // namespace werkkalk::nc_tools
