/*
 * Tests how settings are read: read_settings takes an environment map and .env text and fills app
 * name, version, port, host and remote API base, falling back to built-in defaults. parse_dotenv
 * turns .env text into a name-value map. A port that is not a whole number in range throws
 * std::runtime_error from either source.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace werkkalk;

TEST(Settings, DefaultsEnvironmentAndDotenv) {
  // An empty environment and empty .env text give the defaults checked below.
  const auto d = config::read_settings({}, "");
  EXPECT_EQ(d.app_name, "Brisvel Werkkalk");
  EXPECT_EQ(d.version, "0.3.6");
  EXPECT_EQ(d.port, 8200);
  EXPECT_EQ(d.host, "127.0.0.1");

  // Names match without regard to case; the environment wins over .env.
  const auto s = config::read_settings({{"cnc_app_name", "Werkstatt 3"}, {"CNC_VERSION", "9.9"}},
                                       "# comment\nexport CNC_APP_NAME=\"Aus Datei\"\nCNC_PORT = 8300 \n"
                                       "CNC_REMOTE_API_BASE='http://192.0.2.1:9200'\nUNRELATED=1\n");
  EXPECT_EQ(s.app_name, "Werkstatt 3");
  EXPECT_EQ(s.version, "9.9");
  EXPECT_EQ(s.port, 8300);
  EXPECT_EQ(s.remote_api_base, "http://192.0.2.1:9200");
}

TEST(Settings, PortThatIsNoWholeNumberFails) {
  // Each bad value goes through the environment and through .env text alike, and the last one
  // overflows any int; the streamed value names the failing case.
  for (const char* bad : {"abc", "", "80.5", "99999999999999999999"}) {
    EXPECT_THROW(config::read_settings({{"CNC_PORT", bad}}, ""), std::runtime_error) << bad;
    EXPECT_THROW(config::read_settings({}, std::string("CNC_PORT=") + bad), std::runtime_error) << bad;
  }
}

TEST(Settings, DotenvSyntax) {
  // Lines without '=' or starting with '#' add nothing, spaces around name and value are trimmed,
  // and an unquoted value loses a trailing '# note' while quotes keep a '#' inside.
  const auto m = config::parse_dotenv("A=1\n  B = two words # note\nC=\"x # y\"\nnot a line\n\n#D=4\n");
  EXPECT_EQ(m.at("A"), "1");
  EXPECT_EQ(m.at("B"), "two words");
  EXPECT_EQ(m.at("C"), "x # y");
  EXPECT_EQ(m.count("D"), 0u);
}
