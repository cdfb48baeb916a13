#pragma once
// Test helper: the German message a call raises, or "<no error>".
#include <string>

#include "calc/common/errors.hpp"

namespace werkkalk::tdata {

template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const ValueError& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace werkkalk::tdata
