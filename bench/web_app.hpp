#pragma once
// The whole web application as the benchmarks call it in process, built once from the source tree.
#include "application.hpp"
#include "config.hpp"
#include "http/app.hpp"

namespace bench {

inline const werkkalk::http::App& app() {
  static const werkkalk::http::App a = [] {
    werkkalk::config::settle_app_root("/nonexistent/kernwerk");
    werkkalk::config::load_settings();
    return werkkalk::application::build(werkkalk::config::app_root() / "app");
  }();
  return a;
}

}  // namespace bench
