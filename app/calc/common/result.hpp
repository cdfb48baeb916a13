#pragma once
// A calculator result: named values in the order the calculator writes them.
// ordered_json keeps insertion order and tells 1401 from 1401.0, which the pages display differently.
#include <nlohmann/json.hpp>

namespace werkkalk {

using Result = nlohmann::ordered_json;

}  // namespace werkkalk
