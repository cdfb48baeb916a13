#include "calc/stores/store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "calc/common/errors.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;
using store::Fields;

namespace {

/// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(StoreFoundation, DataDirectoryRule) {
  const std::filesystem::path root = "/opt/werkkalk";
  {
    EnvVar dir("BRISVEL_DATA_DIR", "rel/dir"), desk("BRISVEL_DESKTOP", "1");
    EXPECT_EQ(store::data_dir(root), "rel/dir");  // relative, no home expansion
  }
  {
    EnvVar dir("BRISVEL_DATA_DIR", ""), desk("BRISVEL_DESKTOP", "1"), home("HOME", "/home/anna");
    EXPECT_EQ(store::data_dir(root), "/home/anna/.brisvel-cnc");
  }
  {
    EnvVar dir("BRISVEL_DATA_DIR", nullptr), desk("BRISVEL_DESKTOP", "true");
    EXPECT_EQ(store::data_dir(root), "/opt/werkkalk/data");
  }
  {
    EnvVar dir("BRISVEL_DATA_DIR", nullptr), desk("BRISVEL_DESKTOP", nullptr);
    EXPECT_EQ(store::data_dir(root), "/opt/werkkalk/data");
  }
}

TEST(StoreFoundation, TextFormOfFieldValues) {
  struct Case {
    Result value;
    std::string text;
  } cases[] = {
      {nullptr, ""},          {false, ""},       {0, ""},          {0.0, ""},        {-0.0, ""},
      {"", ""},               {"  A-17 ", "  A-17 "},              {5, "5"},         {-12, "-12"},
      {2.5, "2.5"},           {1000.0, "1000.0"}, {1e-05, "1e-05"}, {1e16, "1e+16"}, {0.0001, "0.0001"},
      {true, "True"},         {Result::array({1, "a"}), "[1,\"a\"]"},
      {std::uint64_t{18446744073709551615ULL}, "18446744073709551615"},
      {Result::array({"\xFF"}), "[\"\uFFFD\"]"},  // a bad byte in a list never throws
  };
  for (const auto& c : cases) EXPECT_EQ(store::text_form(c.value), c.text) << c.value.dump();
}

TEST(StoreFoundation, NormaliseTrimsUnicodeSpaceAndCutsCodePoints) {
  Fields f = {{"a", "\u00a0 x \u2003"}, {"b", std::string(10, ' ') + std::string(500, 'z') + "  "},
              {"c", "äöü"}, {"id", 7}};
  EXPECT_EQ(store::normalised(f, "a", 400), "x");
  EXPECT_EQ(store::normalised(f, "b", 400), std::string(400, 'z'));
  EXPECT_EQ(store::normalised(f, "c", 2), "äö");
  EXPECT_EQ(store::normalised(f, "missing", 400), "");
  EXPECT_EQ(store::normalised(Result("not a mapping"), "a", 400), "");
  EXPECT_EQ(store::author_label(std::string(150, 'a') + " "), std::string(120, 'a'));
  EXPECT_EQ(store::author_label(" Anna "), " Anna ");  // cut, never trimmed
}

TEST(StoreFoundation, RequireTestsTheTrimmedText) {
  EXPECT_THROW(store::require(Fields{{"n", " \t"}}, "n", "Pflicht."), ValueError);
  EXPECT_THROW(store::require(Fields{{"n", nullptr}}, "n", "Pflicht."), ValueError);
  EXPECT_THROW(store::require(Fields::object(), "n", "Pflicht."), ValueError);
  EXPECT_NO_THROW(store::require(Fields{{"n", 42}}, "n", "Pflicht."));
}

TEST(StoreFoundation, OpeningCreatesTheDirectoryWithParentsAndUsesWal) {
  tstore::TempDir tmp;
  const auto dir = tmp.path() / "a" / "b";
  store::Database db(dir, store::Schema{"t.db", {"CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY)"}, nullptr, {}});
  auto s = db.session();
  EXPECT_TRUE(std::filesystem::exists(dir / "t.db"));
  SQLite::Statement mode(s.db(), "PRAGMA journal_mode");
  ASSERT_TRUE(mode.executeStep());
  EXPECT_EQ(mode.getColumn(0).getString(), "wal");
}

// The list answers write texts themselves; each byte sequence must come out as the JSON writer
// of single records writes it, bad UTF-8 included.
TEST(StoreFoundation, JsonTextIsWrittenAsTheRecordWriterWritesIt) {
  const std::string cases[] = {
      "",
      "plain",
      "Fräser ⌀10 🛠",
      std::string("nul\0in", 6),
      "\"\\/\b\f\n\r\t\x01\x1f\x7f",
      "\xc0\x80",          // overlong NUL
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "\xe2\x82",          // cut short at the end
      "\xe2\x82x",         // cut short before more text
      "\x80" "abc",          // a lone continuation byte
      "\xff\xfe",
      "\xef\xbb\xbf",      // a byte-order mark is a character like any other
      "\xf0\x9f\x9b",      // four-byte sequence missing its last byte
  };
  for (const std::string& text : cases) {
    // Appended behind other text, as in an answer.
    std::string written = "<";
    store::write_json_text(written, text);
    std::string expected = "<";
    expected += store::Record(text).dump(-1, ' ', false, store::Record::error_handler_t::replace);
    EXPECT_EQ(written, expected) << ::testing::PrintToString(text);
  }
}
