#include "unit_system.hpp"

namespace werkkalk::unit_system {

std::string get_unit(const http::Request& req) {
  std::string value;
  if (const std::string* q = req.query.get("unit"); q && !q->empty()) {
    value = *q;
  } else if (auto c = req.cookie("brisvel_unit"); c && !c->empty()) {
    value = *c;
  } else {
    value = DEFAULT_UNIT;
  }
  return value == "imperial" ? "imperial" : "metric";
}

}  // namespace werkkalk::unit_system
