#pragma once
// Teaching content: eight wear mechanisms of cutting tools with causes, remedies and a small
// drawing of an insert with the worn area marked. Nothing is computed.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::tool_wear {

struct Mechanism {
  std::string key;
  std::string label;
  std::vector<std::string> processes;  // keys of PROCESS_LABELS
  std::string description;
  std::vector<std::string> causes;
  std::vector<std::string> remedies;
  std::string indicator;
};

/// The processes in tab order: key and label.
const std::vector<std::pair<std::string, std::string>>& PROCESS_LABELS();

/// The eight mechanisms in their fixed order.
const std::vector<Mechanism>& WEAR_MECHANISMS();

/// Copies of the mechanisms of one process, each with its drawing under `svg`; all eight when
/// the process is missing, empty or unknown. Never fails.
Result filter_by_process(std::optional<std::string_view> process = std::nullopt);

/// The four processes as {key, label}. Never fails.
Result list_processes();

/// The insert drawing of one mechanism; a key without overlay draws the bare insert. Never fails.
std::string wear_svg(std::string_view key, double width = 220, double height = 160);

}  // namespace werkkalk::tool_wear
