#pragma once
// Test helpers for the stores: a fresh temporary data directory and a clock under test control.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "calc/stores/store.hpp"

namespace werkkalk::tstore {

/// A clock that starts at 2026-03-09 14:05:07 and moves on one second per reading,
/// unless frozen.
struct TestClock {
  std::shared_ptr<std::atomic<int>> seconds = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> frozen = std::make_shared<std::atomic<bool>>(false);

  store::Clock clock() const {
    return [s = seconds, f = frozen] {
      const int now = f->load() ? s->load() : s->fetch_add(1);
      std::tm t{};
      t.tm_year = 2026 - 1900;
      t.tm_mon = 2;
      t.tm_mday = 9;
      const int total = 14 * 3600 + 5 * 60 + 7 + now;
      t.tm_hour = total / 3600 % 24;
      t.tm_min = total / 60 % 60;
      t.tm_sec = total % 60;
      return t;
    };
  }
};

/// A data directory under the system's temporary folder, removed after the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "werkkalk-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Keys of a record in order.
inline std::vector<std::string> keys(const store::Record& r) {
  std::vector<std::string> out;
  for (auto it = r.begin(); it != r.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace werkkalk::tstore
