// Every web test runs against the source tree's app folder (templates, static files, tables).
#include <gtest/gtest.h>

#include "config.hpp"

namespace {

class WebEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Not beside a packaged program, so the root falls back to the source tree.
    werkkalk::config::settle_app_root("/nonexistent/kernwerk");
    werkkalk::config::load_settings();
  }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new WebEnvironment);

}  // namespace
