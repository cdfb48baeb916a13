/*
 * Tests the NC program store. It covers program rows kept per owner key, and a version snapshot
 * written on creation and whenever the stored code changes. It also covers a setup sheet that
 * stays outside versioning, list filters and order, and the migration of an older database file.
 * The Programs fixture gives each test a temporary folder, a test clock and a store on both, plus
 * helpers that read one program and its version numbers. Two tests open the SQLite file directly,
 * one to plant an old table and one to plant a trigger that makes snapshot writes fail.
 */
#include "calc/stores/programs_db.hpp"

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;
using programs_db::ProgramsDb;
using store::Fields;

namespace {

class Programs : public ::testing::Test {
 protected:
  tstore::TempDir tmp;
  tstore::TestClock clock;
  // Declared after tmp and clock, which it takes at construction, because members are built in
  // declaration order.
  ProgramsDb db{tmp.path(), clock.clock()};

  // Reads an L1 program; value() throws when it is absent, which fails the test.
  Result program(std::int64_t id) { return db.get_program("L1", id).value(); }
  // Version numbers of an L1 program in list_versions order, newest first.
  std::vector<std::int64_t> versions(std::int64_t id) {
    std::vector<std::int64_t> out;
    for (const auto& v : db.list_versions("L1", id)) out.push_back(v["version"]);
    return out;
  }
};

}  // namespace

TEST_F(Programs, NewProgramHasVersionOneAndItsSnapshot) {
  // The name is trimmed, while the code keeps its leading space and line end.
  const auto id = db.create_program("L1", "Anna", {{"name", " O1234 "}, {"code", " G0 X0\n"}, {"id", 99}});
  const auto rec = program(id);
  EXPECT_EQ(tstore::keys(rec),
            (std::vector<std::string>{"id", "license_id", "author", "created_at", "updated_at", "version", "name",
                                      "control", "machine", "material", "part_no", "notes", "status", "code",
                                      "setup"}));
  EXPECT_EQ(rec["id"], id);
  // A new program starts at version 1 with empty setup and status.
  EXPECT_EQ(rec["version"], 1);
  EXPECT_EQ(rec["name"], "O1234");
  EXPECT_EQ(rec["code"], " G0 X0\n");  // code is never trimmed
  EXPECT_EQ(rec["setup"], "");
  EXPECT_EQ(rec["status"], "");
  const auto list = db.list_versions("L1", id);
  ASSERT_EQ(list.size(), 1u);
  // The version summary holds only the number, the saver and the save time to the second from the
  // test clock.
  EXPECT_EQ(list[0], (Result{{"version", 1}, {"author", "Anna"}, {"saved_at", "2026-03-09T14:05:07"}}));
  // The full snapshot adds its own id, the program id, the owner and the code.
  const auto v1 = db.get_version("L1", id, 1).value();
  EXPECT_EQ(tstore::keys(v1), (std::vector<std::string>{"id", "program_id", "license_id", "version", "author",
                                                         "saved_at", "code"}));
  EXPECT_EQ(v1["code"], " G0 X0\n");
  EXPECT_EQ(v1["program_id"], id);
  // statuses() returns three labels in this order.
  EXPECT_EQ(programs_db::statuses(), (std::vector<std::string>{"Entwurf", "Freigegeben", "Gesperrt"}));
}

TEST_F(Programs, VersionGrowsOnlyWithChangedCode) {
  const auto id = db.create_program("L1", "Anna", {{"name", "P"}, {"code", "G0 X0"}});
  // A name change alone keeps the version at 1 and adds no snapshot.
  EXPECT_TRUE(db.update_program("L1", id, {{"name", "P neu"}, {"code", "G0 X0"}, {"author", "Bert"}}));
  EXPECT_EQ(program(id)["version"], 1);
  EXPECT_EQ(program(id)["name"], "P neu");
  EXPECT_EQ(versions(id), (std::vector<std::int64_t>{1}));

  // One added trailing space counts as a code change: version 2, credited to the saver given as
  // author.
  EXPECT_TRUE(db.update_program("L1", id, {{"name", "P"}, {"code", "G0 X0 "}, {"author", "Bert"}}));
  EXPECT_EQ(program(id)["version"], 2);
  EXPECT_EQ(db.list_versions("L1", id)[0]["author"], "Bert");
  EXPECT_EQ(db.get_version("L1", id, 2).value()["code"], "G0 X0 ");

  // Without code the text is emptied, which is a change; an empty saver label records the owner.
  EXPECT_TRUE(db.update_program("L1", id, {{"name", "P"}, {"author", ""}}));
  EXPECT_EQ(program(id)["version"], 3);
  EXPECT_EQ(program(id)["code"], "");
  EXPECT_EQ(db.get_version("L1", id, 3).value()["code"], "");
  // An empty author is recorded under the owner key, here L1.
  EXPECT_EQ(db.list_versions("L1", id)[0]["author"], "L1");
  EXPECT_EQ(versions(id), (std::vector<std::int64_t>{3, 2, 1}));
  // The program's own author stays the creator; an update's author field only names the saver in
  // the snapshot.
  EXPECT_EQ(program(id)["author"], "Anna");
  // The first snapshot still holds the first code.
  EXPECT_EQ(db.get_version("L1", id, 1).value()["code"], "G0 X0");
}

TEST_F(Programs, RequiredNameIsCheckedBeforeTheLookup) {
  const auto id = db.create_program("L1", "a", {{"name", "P"}, {"code", "X"}});
  // Both an existing and a missing id get the required-name error, so the name check runs before
  // the row lookup.
  for (std::int64_t target : {id, id + 50}) {
    try {
      db.update_program("L1", target, {{"name", " "}, {"code", "Y"}});
      ADD_FAILURE();
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "Name ist Pflicht.");
    }
  }
  // A create without a name is refused too.
  EXPECT_THROW(db.create_program("L1", "a", {{"code", "X"}}), ValueError);
  // The failed update left the code as it was, and the failed create added no row.
  EXPECT_EQ(program(id)["code"], "X");
  EXPECT_EQ(db.count("L1"), 1);
}

TEST_F(Programs, OverlongCodeIsRefusedNotCut) {
  // Cutting would silently lose the end of a program, so 200,000 characters is the most accepted.
  const std::string exact(programs_db::CODE_LIMIT, 'G');
  // One two-byte character replaces a G, so the text is longer than the limit in bytes but equal
  // in characters. It is accepted, so the limit counts characters.
  const std::string umlauts = std::string(programs_db::CODE_LIMIT - 1, 'G') + "ä";  // more bytes, same length
  const auto id = db.create_program("L1", "a", {{"name", "P"}, {"code", exact}});
  // Code of exactly the limit is stored whole.
  EXPECT_EQ(program(id)["code"].get<std::string>().size(), programs_db::CODE_LIMIT);
  EXPECT_TRUE(db.update_program("L1", id, {{"name", "P"}, {"code", umlauts}}));
  const std::string too_long(250000, 'G');
  try {
    db.create_program("L1", "a", {{"name", "Q"}, {"code", too_long}});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Programm zu lang (max. 200.000 Zeichen).");
  }
  // An overlong update is refused and leaves the stored code.
  EXPECT_THROW(db.update_program("L1", id, {{"name", "P"}, {"code", too_long}}), ValueError);
  // The setup sheet has the same limit.
  EXPECT_THROW(db.save_setup("L1", id, std::string(programs_db::CODE_LIMIT + 1, '{')), ValueError);
  EXPECT_EQ(db.count("L1"), 1);
  // Only the accepted update counted: version 2, holding the umlaut code.
  EXPECT_EQ(program(id)["version"], 2);
  EXPECT_EQ(program(id)["code"], umlauts);
}

TEST_F(Programs, SetupSheetLeavesCodeAndVersionAndMovesToTop) {
  const auto first = db.create_program("L1", "a", {{"name", "A"}, {"code", "G0"}});
  const auto second = db.create_program("L1", "a", {{"name", "B"}, {"code", "G1"}});
  // The newer program heads the list.
  EXPECT_EQ(db.list_programs("L1")[0]["id"], second);
  const auto before = program(first);
  // The setup text is stored exactly as given.
  EXPECT_TRUE(db.save_setup("L1", first, R"({"spannung":"Schraubstock"})"));
  const auto after = program(first);
  EXPECT_EQ(after["setup"], R"({"spannung":"Schraubstock"})");
  EXPECT_EQ(after["code"], before["code"]);
  // A setup save leaves the code alone, makes no snapshot and keeps version 1, but moves
  // updated_at. That relies on the test clock moving between calls.
  EXPECT_EQ(after["version"], 1);
  EXPECT_NE(after["updated_at"], before["updated_at"]);
  EXPECT_EQ(versions(first), (std::vector<std::int64_t>{1}));
  // The list is ordered by updated_at, so the setup save moves the first program to the top.
  EXPECT_EQ(db.list_programs("L1")[0]["id"], first);
  // An unknown id returns false.
  EXPECT_FALSE(db.save_setup("L1", 999, "{}"));
}

TEST_F(Programs, ListOrderFiltersAndSummaryShape) {
  *clock.frozen = true;  // everything within one second: the higher id comes first
  db.create_program("L1", "a", {{"name", "Welle"}, {"control", "fanuc"}, {"machine", "DMG"}});
  db.create_program("L1", "a", {{"name", "Flansch"}, {"control", "siemens"}, {"material", "1.4301"}});
  db.create_program("L1", "a", {{"name", "Deckel"}, {"control", "fanuc"}, {"part_no", "T-77"}});
  const auto all = db.list_programs("L1");
  ASSERT_EQ(all.size(), 3u);
  // List rows are summaries with these nine keys, without code or setup.
  EXPECT_EQ(tstore::keys(all[0]), (std::vector<std::string>{"id", "name", "control", "machine", "material",
                                                             "part_no", "status", "version", "updated_at"}));
  // Names listed for the text filter q and the control filter.
  auto names = [&](std::string_view q, std::string_view control) {
    std::vector<std::string> out;
    for (const auto& r : db.list_programs("L1", q, control)) out.push_back(r["name"]);
    return out;
  };
  using V = std::vector<std::string>;
  // All three share one updated_at, so the higher id, the last created, comes first.
  EXPECT_EQ(names("", ""), (V{"Deckel", "Flansch", "Welle"}));
  EXPECT_EQ(names("", "fanuc"), (V{"Deckel", "Welle"}));
  // The text filter is trimmed and case-insensitive and searches machine, part number and
  // material, unlike the journal's untrimmed filter.
  EXPECT_EQ(names(" dmg ", ""), (V{"Welle"}));
  // Both filters must match, so a matching part number is not enough when the control differs.
  EXPECT_EQ(names("t-77", "fanuc"), (V{"Deckel"}));
  EXPECT_EQ(names("t-77", "siemens"), V{});
  EXPECT_EQ(names("1.4301", ""), (V{"Flansch"}));
  EXPECT_EQ(db.count("L1"), 3);
}

TEST_F(Programs, DeleteTakesEveryVersionAlong) {
  const auto id = db.create_program("L1", "a", {{"name", "P"}, {"code", "1"}});
  db.update_program("L1", id, {{"name", "P"}, {"code", "2"}});
  db.update_program("L1", id, {{"name", "P"}, {"code", "3"}});
  EXPECT_EQ(versions(id), (std::vector<std::int64_t>{3, 2, 1}));
  // Deleting the program removes every snapshot with it.
  EXPECT_TRUE(db.delete_program("L1", id));
  EXPECT_TRUE(db.list_versions("L1", id).empty());
  EXPECT_FALSE(db.get_version("L1", id, 1).has_value());
  // A second delete and a later update both return false.
  EXPECT_FALSE(db.delete_program("L1", id));
  EXPECT_FALSE(db.update_program("L1", id, {{"name", "P"}}));
}

TEST(ProgramsMigration, OlderFileGainsSetupAndRecordsFollowTheFile) {
  tstore::TempDir tmp;
  {
    SQLite::Database raw((tmp.path() / "programs.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // An old table without setup and with an extra column the store does not know.
    raw.exec(R"(CREATE TABLE programs (id INTEGER PRIMARY KEY AUTOINCREMENT, license_id TEXT NOT NULL,
      author TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
      version INTEGER NOT NULL DEFAULT 1, name TEXT NOT NULL, control TEXT, machine TEXT, material TEXT,
      part_no TEXT, notes TEXT, status TEXT DEFAULT 'Entwurf', code TEXT, legacy TEXT))");
    raw.exec(R"(INSERT INTO programs (license_id, author, created_at, updated_at, name, code, legacy)
      VALUES ('L1', 'alt', '2025-01-01T00:00:00', '2025-01-01T00:00:00', 'Alt', NULL, 'x'))");
  }
  tstore::TestClock clock;
  ProgramsDb db(tmp.path(), clock.clock());
  // Opening the store on this file appends setup at the end and keeps the extra column in its
  // place.
  const auto rec = db.get_program("L1", 1).value();
  EXPECT_EQ(tstore::keys(rec).back(), "setup");
  EXPECT_EQ(tstore::keys(rec)[14], "legacy");
  EXPECT_EQ(rec["setup"], "");
  // The stored NULL code reads back as null, not as empty text.
  EXPECT_EQ(rec["code"], nullptr);
  // A stored null code counts as empty: saving empty code makes no version.
  EXPECT_TRUE(db.update_program("L1", 1, {{"name", "Alt"}, {"author", "x"}}));
  EXPECT_EQ(db.get_program("L1", 1).value()["version"], 1);
  // Real code is a change from the null, so the version moves to 2.
  EXPECT_TRUE(db.update_program("L1", 1, {{"name", "Alt"}, {"code", "G0"}, {"author", "x"}}));
  EXPECT_EQ(db.get_program("L1", 1).value()["version"], 2);
}

TEST(ProgramsTransaction, FailedSnapshotRollsBackTheProgram) {
  tstore::TempDir tmp;
  tstore::TestClock clock;
  ProgramsDb db(tmp.path(), clock.clock());
  const auto id = db.create_program("L1", "a", {{"name", "P"}, {"code", "1"}});
  {
    SQLite::Database raw((tmp.path() / "programs.db").string(), SQLite::OPEN_READWRITE);
    // A trigger that aborts every insert into program_versions, so each snapshot write fails; the
    // raw connection closes at the end of the block.
    raw.exec(R"(CREATE TRIGGER fail_snapshot BEFORE INSERT ON program_versions
      BEGIN SELECT RAISE(ABORT, 'disk full'); END)");
  }
  // Create throws the SQLite error and keeps no program row, so the row and its first snapshot are
  // written in one transaction.
  EXPECT_THROW(db.create_program("L1", "a", {{"name", "Q"}, {"code", "2"}}), SQLite::Exception);
  // An update with new code fails the same way and leaves name, code and version as they were.
  EXPECT_THROW(db.update_program("L1", id, {{"name", "P2"}, {"code", "3"}}), SQLite::Exception);
  EXPECT_EQ(db.count("L1"), 1);
  const auto rec = db.get_program("L1", id).value();
  EXPECT_EQ(rec["name"], "P");
  EXPECT_EQ(rec["code"], "1");
  EXPECT_EQ(rec["version"], 1);
  // The store stays usable after the failure.
  {
    SQLite::Database raw((tmp.path() / "programs.db").string(), SQLite::OPEN_READWRITE);
    raw.exec("DROP TRIGGER fail_snapshot");
  }
  // The next update succeeds and numbers its version 2, since the failed attempts left no version
  // behind.
  EXPECT_TRUE(db.update_program("L1", id, {{"name", "P2"}, {"code", "3"}}));
  EXPECT_EQ(db.get_program("L1", id).value()["version"], 2);
}
