/*
 * Starts the configured server on a free loopback port in a background thread, sends one GET
 * /health, then checks the status, the content type and the exact JSON with its key order.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "config.hpp"
#include "server.hpp"

using namespace werkkalk;

TEST(Server, HealthAnswersStatusAppAndVersionInOrder) {
  config::load_settings();
  httplib::Server srv;
  server::configure(srv);
  const int port = srv.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread t([&] { srv.listen_after_bind(); });
  httplib::Client cli("127.0.0.1", port);
  auto res = cli.Get("/health");
  // The server is stopped and its thread joined before any assertion on the answer, so a failed
  // check never returns while the listener still runs.
  srv.stop();
  t.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  // ordered_json keeps the keys in the order they arrived, so the dump comparison also checks that
  // order.
  const auto body = nlohmann::ordered_json::parse(res->body);
  EXPECT_EQ(body.dump(), R"({"status":"ok","app":"Brisvel Werkkalk","version":"0.3.6"})");
}
