#pragma once
// The one failure of a calculator: a German sentence that the page shows in place of the result.
#include <stdexcept>
#include <string>

namespace werkkalk {

class ValueError : public std::runtime_error {
 public:
  explicit ValueError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace werkkalk
