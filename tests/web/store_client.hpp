#pragma once
// What the store and journal interface tests share: a scratch data directory for the whole test
// program, requests through the application, and a fixture that acts under an owner key of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "application.hpp"
#include "http/app.hpp"
#include "routes/store_pages.hpp"

namespace store_client {

using namespace werkkalk;
using ojson = nlohmann::ordered_json;

class StoreDataDir : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "werkkalk-store-api-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    setenv("BRISVEL_DATA_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

 private:
  std::string dir_;
};
inline const auto* const data_env = ::testing::AddGlobalTestEnvironment(new StoreDataDir);

inline const http::App& app() {
  static const http::App a = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  return a;
}

struct Answer {
  int status = 0;
  http::Headers headers;
  std::string body;
  ojson json() const { return ojson::parse(body); }
};

inline Answer send(const std::string& method, const std::string& target, const std::string& body = {},
            std::vector<std::pair<std::string, std::string>> headers = {{"Host", "127.0.0.1:9200"}}) {
  http::Headers h;
  for (auto& [k, v] : headers) h.add(k, v);
  if (method == "POST") h.add("Content-Type", "application/json");
  http::Request r = http::Request::make(method, target, h, body);
  http::Response res = app().answer_copied(r);
  return {res.status, res.headers, res.body};
}
inline Answer post(const std::string& target, const ojson& body) { return send("POST", target, body.dump()); }
inline Answer get(const std::string& target) { return send("GET", target); }

// Each test acts under an owner key of its own, so the shared store files never mix their rows.
class StoreApi : public ::testing::Test {
 protected:
  void SetUp() override { act_as(owner()); }
  void TearDown() override { routes::set_access_rules(std::nullopt); }
  static std::string owner() { return std::string("t-") + ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  static void act_as(const std::string& owner, const std::string& author = "Meier") {
    routes::AccessRules r;
    r.desktop = true;
    r.owner = owner;
    r.author = author;
    routes::set_access_rules(r);
  }
  static std::int64_t create(const std::string& family, const ojson& fields) {
    const Answer a = post("/api/" + family + "/save", fields);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json().value("id", std::int64_t{0});
  }
};

// The answers to `targets` in one text: what a refused request must leave as it was.
inline std::string answers_to(std::initializer_list<std::string> targets) {
  std::string all;
  for (const std::string& t : targets) all += t + "\n" + get(t).body + "\n";
  return all;
}

// The refusals of a whole-number member: a number with a fraction (its text as the request
// wrote it), and one beyond 64 bits.
inline std::string not_whole(const std::string& member, const std::string& text) {
  return "Ungültiger Wert für " + member + ": '" + text + "' ist keine ganze Zahl.";
}
inline std::string beyond_64_bits(const std::string& member) {
  return "Ungültiger Wert für " + member + ": die Zahl liegt außerhalb von 64 Bit.";
}

inline bool has_header_set(const Answer& a) {
  return a.headers.value("cache-control") == "no-store" &&
         a.headers.value("access-control-allow-methods") == "GET, POST, OPTIONS" &&
         a.headers.value("access-control-allow-headers") == "Authorization, Content-Type";
}

// A POST each case's member makes refused: 400 with the message and the header set, and the
// stores, as `state` reads them, as they were.
struct Refusal {
  const char* target;
  ojson body;
  std::string error;
};
inline void expect_refused_unchanged(std::span<const Refusal> cases, const std::function<std::string()>& state) {
  const std::string before = state();
  for (const Refusal& c : cases) {
    const std::string what = std::string(c.target) + " " + c.body.dump().substr(0, 80);
    const Answer a = post(c.target, c.body);
    EXPECT_EQ(a.status, 400) << what;
    EXPECT_EQ(a.json(), ojson({{"error", c.error}})) << what;
    EXPECT_TRUE(has_header_set(a)) << what;
    EXPECT_EQ(state(), before) << "changed by " << what;
  }
}

}  // namespace store_client
