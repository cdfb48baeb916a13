/*
 * Tests for the shell's compiled-in application context. They check product and window settings,
 * the updater endpoint and its minisign public key, the embedded splash page, and the access rules
 * that decide which operations a web page may call.
 */
#include "context.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "version.hpp"

using namespace werkkalk::desktop;

TEST(AppContext, CompiledInValues) {
  const AppContext ctx = generated_context();
  const AppConfig& c = ctx.config;
  EXPECT_EQ(c.product_name, "Brisvel Werkkalk");
  EXPECT_EQ(c.version.text(), werkkalk::APP_VERSION);
  EXPECT_EQ(c.version.major, 0);
  EXPECT_EQ(c.version.minor, 3);
  EXPECT_EQ(c.version.patch, 6);
  EXPECT_EQ(c.identifier, "com.brisvel.werkkalk");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "splash");
  EXPECT_EQ(w.content, "index.html");
  EXPECT_EQ(w.title, "Brisvel Werkkalk");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 980);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_TRUE(w.center && w.create && w.resizable);
  EXPECT_FALSE(c.csp);
  EXPECT_EQ(c.external_bin, (std::vector<std::string_view>{"bin/kernwerk"}));
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  const std::string_view endpoint = c.updater.endpoints[0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/downloads/latest.json"));
  // The manual address is the same host without a scheme.
  EXPECT_EQ(std::string("https://") + std::string(c.download_page) + "latest.json", endpoint);
  EXPECT_EQ(ctx.default_icon.size(), 4096u);
  EXPECT_EQ(ctx.package.name, "Brisvel Werkkalk");
}

TEST(AppContext, PublicKeyIsAMinisignKeyFile) {
  const std::string_view key = generated_context().config.updater.pubkey;
  // The key is the base64 text of a whole minisign key file: a comment line, then a base64 key
  // line.
  ASSERT_EQ(key.size(), 152u);
  std::string text(key.size(), '\0');
  size_t len = 0;
  // The outer decode writes into a buffer as large as the encoded text, which is always enough;
  // `len` receives the decoded size.
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), key.data(), key.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  text.resize(len);
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key "));
  const auto nl = text.find('\n');
  // The key line runs from just after the first newline up to, but not including, the last
  // character, which is the trailing newline.
  const std::string key_line = text.substr(nl + 1, text.size() - nl - 2);
  unsigned char blob[64];
  size_t blob_len = 0;
  ASSERT_EQ(sodium_base642bin(blob, sizeof blob, key_line.data(), key_line.size(), nullptr, &blob_len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  EXPECT_EQ(blob_len, 42u);  // "Ed", key id, Ed25519 key
  EXPECT_EQ(blob[0], 'E');
  EXPECT_EQ(blob[1], 'd');
}

TEST(SplashPage, EmbeddedPageIsTheSourcePageAndSelfContained) {
  const auto page = embedded_file("/index.html");
  ASSERT_TRUE(page);
  // The embedded page must match the source file under `WERKKALK_SOURCE_ROOT` byte for byte;
  // binary mode keeps line ends unchanged.
  std::ifstream in(std::string(WERKKALK_SOURCE_ROOT) + "/desktop/splash/index.html", std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  EXPECT_EQ(*page, source.str());
  // The texts the page must contain: language, title, status messages, two colours and a number.
  for (const char* text : {"<html lang=\"de\">", "<title>Brisvel Werkkalk</title>", "App wird gestartet\u2026",
                           "Backend-Server startet\u2026", "B\u00fcndel wird entpackt (", ")\u2026",
                           "Dauert l\u00e4nger als \u00fcblich\u2026", "#0d1117", "#f2581b", "1000"}) {
    EXPECT_NE(page->find(text), std::string::npos) << text;
  }
  // Nothing is loaded from elsewhere and nothing is asked of the shell or the server.
  for (const char* text : {"http", "src=", "href", "url(", "@import", "fetch", "XMLHttpRequest", "webkit",
                           "location", "..."}) {
    EXPECT_EQ(page->find(text), std::string::npos) << text;
  }
  // A lookup succeeds only for the exact embedded path with its leading slash.
  EXPECT_FALSE(embedded_file("/other.html"));
  EXPECT_FALSE(embedded_file("index.html"));
}

TEST(AccessRules, OnlyEmbeddedContentGetsTheGrantedOperations) {
  const AccessRules rules = generated_context().access;
  struct Case {
    const char* window;
    bool embedded;
    const char* op;
    const char* program;
    std::vector<std::string> args;
    bool allowed;
  };
  // As the cases show, only embedded content in the "splash" or "main" window gets operations.
  // `shell:spawn` and `shell:execute` are allowed only for "kernwerk" without arguments, and the
  // other listed operations are denied even to the splash page.
  const Case cases[] = {
      {"splash", true, "app:version", "", {}, true},
      {"main", true, "window:title", "", {}, true},
      {"splash", true, "window:internal-toggle-maximize", "", {}, true},
      {"main", false, "app:version", "", {}, false},  // a page of the server
      {"main", false, "shell:spawn", "kernwerk", {}, false},
      {"other", true, "app:version", "", {}, false},
      {"splash", true, "shell:spawn", "kernwerk", {}, true},
      {"splash", true, "shell:execute", "kernwerk", {}, true},
      {"splash", true, "shell:spawn", "kernwerk", {"--port", "1"}, false},
      {"splash", true, "shell:spawn", "sh", {}, false},
      {"splash", true, "shell:kill", "", {}, true},
      {"splash", true, "shell:stdin-write", "", {}, false},
      {"splash", true, "dialog:message", "", {}, false},
      {"splash", true, "updater:check", "", {}, false},
      {"splash", true, "opener:open-url", "", {}, false},
      {"splash", true, "window:set-size", "", {}, false},
      {"splash", true, "window:close", "", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_may_call(rules, c.window, c.embedded, c.op, c.program, c.args), c.allowed)
        << c.window << " " << c.embedded << " " << c.op;
  }
}
