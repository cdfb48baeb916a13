#pragma once
// A number of a reference table as it is written there: "6" stays the whole number 6 in a
// result, "6.0" and "6.35" stay decimals, so a stored value shows exactly as in its source.
#include <cstdint>

#include "calc/common/result.hpp"

namespace werkkalk {

struct Stored {
  double value;
  bool whole;
};

inline Result to_result(Stored s) {
  return s.whole ? Result(static_cast<std::int64_t>(s.value)) : Result(s.value);
}

}  // namespace werkkalk
