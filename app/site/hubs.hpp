#pragma once
// The nine navigation hubs: one overview page per field of work, each a list of tiles that lead
// to its calculator, formula and program pages. Pure data, built once at start, read without locks.
//
// Example:
//   hubs::get("drehen")->tiles.size();        // 11
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::hubs {

struct Tile {
  std::string url;   // page path, optionally with a query (?mode=…, ?category=…)
  std::string icon;  // key of the navigation icon table ("cube" has no entry there)
  std::string label;
  std::string desc;
};

struct Hub {
  std::string key;  // path segment of /hub/{key}
  std::string label;
  std::string subtitle;
  std::string icon;
  std::optional<std::string> hero_image;  // static address with cache tag; four hubs have one
  std::vector<Tile> tiles;
};

/// HUBS: the nine hubs in table order.
const std::vector<Hub>& HUBS();

/// The hub stored under exactly `name` (case counts), or nullptr. Never fails.
const Hub* get(std::string_view name);

/// The hub as a mapping for templates: label, subtitle, icon, hero_image (only when present),
/// tiles (each url, icon, label, desc).
Result to_result(const Hub& hub);

}  // namespace werkkalk::hubs
