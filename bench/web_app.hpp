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

/// The same application without the kept answers: every request renders its page, as one with
/// inputs not asked before does.
inline const werkkalk::http::App& fresh_app() {
  static const werkkalk::http::App a = [] {
    app();
    return werkkalk::application::build(werkkalk::config::app_root() / "app", false);
  }();
  return a;
}

}  // namespace bench
