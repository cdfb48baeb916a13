/*
 * Builds the screw table by turning each stored DIN912 row into an object with its thread and
 * seven values; kKeys names those values in the order of each row's values array, so the two must
 * stay aligned.
 */
#include "calc/core/shcs.hpp"

#include "calc/core/shcs_data.hpp"

namespace werkkalk::shcs {

Result table() {
  static constexpr const char* kKeys[7] = {"pitch",        "head_d", "head_h",     "key",
                                           "through_hole", "cbore_d", "cbore_depth"};
  Result out = Result::array();
  for (const auto& s : data::DIN912) {
    Result r;
    r["thread"] = s.thread;
    for (int i = 0; i < 7; ++i) r[kKeys[i]] = to_result(s.values[i]);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace werkkalk::shcs
