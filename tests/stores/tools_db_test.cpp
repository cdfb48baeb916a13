/*
 * Tests the tool store through a fixture that gives each test a fresh temporary directory, a test
 * clock and a ToolsDb on both. Records are read back through get_tool and list_tools, where field
 * values come back as text. The tests cover the column order and the required name, the upgrade of
 * an older file, and the usage counter with its clamping, lenient parsing and saturation. They
 * also cover the list order and filters, and the streamed list answer, which must match the JSON
 * dump of list_tools byte for byte.
 */
#include "calc/stores/tools_db.hpp"

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;
using store::Fields;
using tools_db::ToolsDb;

namespace {

class Tools : public ::testing::Test {
 protected:
  tstore::TempDir tmp;
  tstore::TestClock clock;
  ToolsDb db{tmp.path(), clock.clock()};

  // Reads the counter as its stored text; value() throws if the id has no record, so call this
  // only for existing tools.
  std::string used(std::int64_t id) { return db.get_tool("L1", id).value()["used"]; }
};

}  // namespace

TEST_F(Tools, NewFileHasTheColumnsWithCounterLast) {
  const auto id = db.create_tool("L1", "Anna", {{"name", "VHM-Fräser D10"}, {"dia", 10}, {"used", 99}});
  const auto rec = db.get_tool("L1", id).value();
  // 23 keys: the bookkeeping columns first, then the editable fields, with life_parts and the
  // counter used last.
  EXPECT_EQ(tstore::keys(rec),
            (std::vector<std::string>{"id", "license_id", "author", "created_at", "updated_at", "tnr", "name",
                                      "type", "dia", "teeth", "flute_len", "total_len", "corner_r", "material",
                                      "coating", "holder", "projection", "cutdata", "tool_life", "cost", "notes",
                                      "life_parts", "used"}));
  // A number given for a field comes back as its text.
  EXPECT_EQ(rec["dia"], "10");
  EXPECT_EQ(rec["used"], "0");  // the counter is no editable field
  EXPECT_EQ(tools_db::types().size(), 14u);
  EXPECT_EQ(tools_db::types().front(), "Schaftfräser");
  EXPECT_EQ(tools_db::types()[12], "Gewindedrehmeißel");
  try {
    db.create_tool("L1", "a", {{"name", " "}});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Bezeichnung ist Pflicht.");
  }
  // An update that carries no name fails the same required-name check as a create.
  EXPECT_THROW(db.update_tool("L1", id, {{"tnr", "5"}}), ValueError);
}

TEST_F(Tools, OlderFileGainsLifePartsAndCounter) {
  {
    // Builds the older table without life_parts and used through a separate connection, closed at
    // the end of the block before db reads the file.
    SQLite::Database raw((tmp.path() / "tools.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    raw.exec(R"(CREATE TABLE tools (id INTEGER PRIMARY KEY AUTOINCREMENT, license_id TEXT NOT NULL,
      author TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, tnr TEXT, name TEXT NOT NULL,
      type TEXT, dia TEXT, teeth TEXT, flute_len TEXT, total_len TEXT, corner_r TEXT, material TEXT,
      coating TEXT, holder TEXT, projection TEXT, cutdata TEXT, tool_life TEXT, cost TEXT, notes TEXT))");
    raw.exec(R"(INSERT INTO tools (license_id, author, created_at, updated_at, name)
      VALUES ('L1', 'alt', 't', 't', 'Alt'))");
  }
  // The only row has id 1; reading it expects both missing columns to be present, as "" and "0".
  const auto rec = db.get_tool("L1", 1).value();
  EXPECT_EQ(tstore::keys(rec).size(), 23u);
  EXPECT_EQ(rec["life_parts"], "");
  EXPECT_EQ(rec["used"], "0");
  EXPECT_EQ(db.use_tool("L1", 1), 1);
}

TEST_F(Tools, UsageCounter) {
  const auto id = db.create_tool("L1", "a", {{"name", "Bohrer"}});
  EXPECT_EQ(db.use_tool("L1", id), 1);
  EXPECT_EQ(used(id), "1");
  // Returns the new counter: 1 plus 2 gives 3, and then 3 minus 5 would be -2.
  EXPECT_EQ(db.use_tool("L1", id, 2), 3);
  EXPECT_EQ(db.use_tool("L1", id, -5), 0);  // never below 0
  EXPECT_EQ(used(id), "0");
  EXPECT_EQ(db.use_tool("L1", id, 7), 7);
  // An update carrying `used` leaves the counter alone.
  EXPECT_TRUE(db.update_tool("L1", id, {{"name", "Bohrer"}, {"used", "500"}}));
  EXPECT_EQ(used(id), "7");
  EXPECT_TRUE(db.reset_use("L1", id));
  EXPECT_EQ(used(id), "0");
  // An unknown id gives no value from use_tool and false from reset_use.
  EXPECT_FALSE(db.use_tool("L1", id + 1).has_value());
  EXPECT_FALSE(db.reset_use("L1", id + 1));
  EXPECT_EQ(db.use_tool("L1", id, INT64_MAX), INT64_MAX);
  EXPECT_EQ(db.use_tool("L1", id, 1), INT64_MAX);  // saturates instead of wrapping
}

TEST_F(Tools, CounterTextIsReadLeniently) {
  const auto id = db.create_tool("L1", "a", {{"name", "Bohrer"}});
  // Each case writes raw text into used, and one use_tool call must give after_one. Spaces around
  // the number and exponents are read, so 1e3 gives 1001. Hex, inf, nan, 1e400 and non-numbers
  // count as 0. 9e18 gives exactly 9000000000000000001, which double addition could not give, so
  // the sum is taken in 64-bit integers.
  struct Case {
    const char* stored;
    std::int64_t after_one;
  } cases[] = {{"3.9", 4}, {"-2.5", 0}, {"", 1}, {"abc", 1}, {" 12 ", 13}, {"1e3", 1001}, {"0x10", 1},
               {"inf", 1}, {"nan", 1},  {"1e400", 1}, {"9e18", 9000000000000000001}};
  for (const auto& c : cases) {
    {
      // One connection per case, closed before use_tool, so db sees the text as committed.
      SQLite::Database raw((tmp.path() / "tools.db").string(), SQLite::OPEN_READWRITE);
      SQLite::Statement set(raw, "UPDATE tools SET used = ? WHERE id = ?");
      set.bind(1, c.stored);
      set.bind(2, id);
      set.exec();
    }
    EXPECT_EQ(db.use_tool("L1", id), c.after_one) << c.stored;
  }
}

TEST_F(Tools, ListOrderAndFilters) {
  // Five tools with only tnr set, among them an empty one and a duplicate "2".
  for (const char* tnr : {"10", "2", "T5", "", "2"}) db.create_tool("L1", "a", {{"name", "W"}, {"tnr", tnr}});
  db.create_tool("L1", "a", {{"name", "Spiralbohrer"}, {"tnr", "10a"}, {"type", "Bohrer"}});
  db.create_tool("L1", "a", {{"name", "Fräser"}, {"tnr", "11"}, {"type", "Schaftfräser"}, {"material", "HSS-E"}});
  std::vector<std::string> order;
  std::vector<std::int64_t> ids;
  for (const auto& r : db.list_tools("L1")) {
    order.push_back(r["tnr"]);
    ids.push_back(r["id"]);
  }
  // This order fits sorting by the tnr's leading number (none counting as 0), then by its text,
  // then by id for equal tnr.
  EXPECT_EQ(order, (std::vector<std::string>{"", "T5", "2", "2", "10", "10a", "11"}));
  EXPECT_LT(ids[2], ids[3]);
  // The type filter matches exactly and case-sensitively; the text query is trimmed and
  // case-insensitive, matching material HSS-E or name Spiralbohrer.
  ASSERT_EQ(db.list_tools("L1", "", "Bohrer").size(), 1u);
  EXPECT_EQ(db.list_tools("L1", "", "Bohrer")[0]["tnr"], "10a");
  EXPECT_TRUE(db.list_tools("L1", "", "bohrer").empty());
  EXPECT_EQ(db.list_tools("L1", " hss ").size(), 1u);
  EXPECT_EQ(db.list_tools("L1", "bohrer").size(), 1u);
  EXPECT_EQ(db.count("L1"), 7);
}

// The list answer is written row by row through a buffer of its own: rows across its edges, a
// note longer than the buffer, escapes and other scripts give the bytes the records' dump gives,
// for a whole list after a filtered one and a whole list again.
TEST_F(Tools, WrittenListIsTheRecordsDump) {
  std::string long_note;
  while (long_note.size() < 40000) long_note += "Schneide \"neu\" geläppt;\tВ порядке\n";
  for (int i = 0; i < 400; ++i) {
    // A remainder of 0 for i%3 gives Bohrer, tnr repeats every 37 tools, and only tool 200 carries
    // the long note.
    db.create_tool("L1", "a", {{"name", "Fräser D" + std::to_string(i % 25)}, {"tnr", std::to_string(i % 37)},
                               {"type", i % 3 ? "Schaftfräser" : "Bohrer"}, {"notes", i == 200 ? long_note : "x"}});
  }
  // A tool of another license, which no L1 list may contain.
  db.create_tool("L2", "b", {{"name", "fremd"}});
  const auto written = [&](std::string_view q, std::string_view type) {
    std::string out = "<";
    db.write_tools(out, "L1", q, type);
    return out;
  };
  const auto dumped = [&](std::string_view q, std::string_view type) {
    return "<" + store::Record(db.list_tools("L1", q, type)).dump(-1, ' ', false, store::Record::error_handler_t::replace);
  };
  EXPECT_EQ(written("", ""), dumped("", ""));
  EXPECT_EQ(written("d1", "Bohrer"), dumped("d1", "Bohrer"));
  // The whole list again after a filtered one, so one call must leave nothing that changes the
  // next.
  EXPECT_EQ(written("", ""), dumped("", ""));
  // No match writes an empty array.
  EXPECT_EQ(written("nichts", ""), "<[]");
  std::string none = "<";
  db.write_tools(none, "L1", std::string_view(), std::string_view());  // no filter, not a NULL one
  EXPECT_EQ(none, dumped("", ""));
}
