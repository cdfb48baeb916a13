/*
 * These tests cover JobsDb. Each test gets a fresh temporary directory and a TestClock that starts
 * at a fixed time and gains one second per reading, so the timestamps are predictable. The tests
 * check the column order of a new record, the default job number taken from the id, how field
 * values become trimmed and capped text, the refusal of a blank part name, whole-row updates, the
 * list filters, and reopening the file. Two tests steer ids by writing to sqlite_sequence
 * directly.
 */
#include "calc/stores/jobs_db.hpp"

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;
using jobs_db::JobsDb;
using store::Fields;

namespace {

// db must stay declared after tmp and clock: members are built in declaration order, and db reads
// both.
class Jobs : public ::testing::Test {
 protected:
  tstore::TempDir tmp;
  tstore::TestClock clock;
  JobsDb db{tmp.path(), clock.clock()};

  // This reads one stored field of an existing job as text. value() throws if the job is absent,
  // so a missing job fails the test instead of comparing as empty.
  std::string job_text(std::int64_t id, const char* field) {
    return db.get_job("L1", id).value().at(field).get<std::string>();
  }
};

}  // namespace

TEST_F(Jobs, NewFileHasTheColumnsInOrder) {
  const auto id = db.create_job("L1", "Anna", {{"part_name", "Welle"}});
  const auto rec = db.get_job("L1", id).value();
  EXPECT_EQ(tstore::keys(rec),
            (std::vector<std::string>{"id", "license_id", "author", "created_at", "updated_at", "job_no",
                                      "part_name", "part_no", "material", "charge", "qty", "machine",
                                      "control", "program", "operator", "status", "notes"}));
  EXPECT_EQ(rec["id"], id);
  EXPECT_EQ(rec["license_id"], "L1");
  // created_at equals updated_at even though every clock reading advances one second, so creation
  // takes a single reading for both.
  EXPECT_EQ(rec["created_at"], "2026-03-09T14:05:07");
  EXPECT_EQ(rec["created_at"], rec["updated_at"]);
  // Creation always writes the status, so the column default "Offen" never applies.
  EXPECT_EQ(rec["status"], "");
  EXPECT_EQ(jobs_db::statuses(), (std::vector<std::string>{"Offen", "Läuft", "Fertig", "Gesperrt"}));
}

TEST_F(Jobs, DefaultJobNumberFollowsTheId) {
  // The first job gets id 1, giving "L-0001". A job_no passed in is trimmed and kept instead of
  // being replaced.
  EXPECT_EQ(job_text(db.create_job("L1", "a", {{"part_name", "P"}}), "job_no"), "L-0001");
  EXPECT_EQ(job_text(db.create_job("L1", "a", {{"part_name", "P"}, {"job_no", "  A-17 "}}), "job_no"), "A-17");
  const auto third = db.create_job("L1", "a", {{"part_name", "P"}});
  EXPECT_TRUE(db.delete_job("L1", third));
  // AUTOINCREMENT never reuses the deleted newest id.
  const auto fourth = db.create_job("L1", "a", {{"part_name", "P"}});
  // Ids 1 to 3 were used and 3 was deleted, yet the next id is still 4.
  EXPECT_EQ(fourth, 4);
  EXPECT_EQ(job_text(fourth, "job_no"), "L-0004");
}

TEST_F(Jobs, JobNumberPadding) {
  // Ids are global, so drive the counter to 12345 through sqlite_sequence.
  db.count("L1");
  {
    SQLite::Database raw((tmp.path() / "jobs.db").string(), SQLite::OPEN_READWRITE);
    // Seq 122 makes the next id 123, padded to four digits as "L-0123". Later, seq 12344 gives id
    // 12345, which has five digits and is kept whole as "L-12345".
    raw.exec("INSERT INTO sqlite_sequence (name, seq) VALUES ('jobs', 122)");
  }
  EXPECT_EQ(job_text(db.create_job("L1", "a", {{"part_name", "P"}}), "job_no"), "L-0123");
  {
    SQLite::Database raw((tmp.path() / "jobs.db").string(), SQLite::OPEN_READWRITE);
    raw.exec("UPDATE sqlite_sequence SET seq = 12344 WHERE name = 'jobs'");
  }
  EXPECT_EQ(job_text(db.create_job("L1", "a", {{"part_name", "P"}}), "job_no"), "L-12345");
}

TEST_F(Jobs, FieldValuesBecomeText) {
  struct Case {
    Result qty;
    std::string stored;
  } cases[] = {{0, ""}, {5, "5"}, {2.5, "2.5"}, {" 12 ", "12"}, {nullptr, ""}, {true, "True"}};
  for (const auto& c : cases) {
    const auto id = db.create_job("L1", "a", {{"part_name", 4711}, {"qty", c.qty}});
    EXPECT_EQ(job_text(id, "qty"), c.stored) << c.qty.dump();
    EXPECT_EQ(job_text(id, "part_name"), "4711");
  }
  const auto id = db.create_job("L1", std::string(150, 'b'),
                                {{"part_name", "P"}, {"notes", "  " + std::string(500, 'n') + " "}});
  // Notes are trimmed and then cut to 400 characters; the author is cut to 120.
  EXPECT_EQ(job_text(id, "notes"), std::string(400, 'n'));
  EXPECT_EQ(job_text(id, "author"), std::string(120, 'b'));
}

TEST_F(Jobs, BlankPartNameIsRefusedAndNothingChanges) {
  const auto id = db.create_job("L1", "a", {{"part_name", "Welle"}, {"notes", "n"}});
  const auto before = db.get_job("L1", id).value();
  // These are three blank forms: spaces only, no part_name key, and null. Create and update both
  // refuse each one, and afterwards the count is still 1 and the record is unchanged.
  for (const Fields& f : {Fields{{"part_name", "   "}}, Fields::object(), Fields{{"part_name", nullptr}}}) {
    try {
      db.create_job("L1", "a", f);
      ADD_FAILURE() << "create accepted " << f.dump();
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "Teil-Bezeichnung ist Pflicht.");
    }
    EXPECT_THROW(db.update_job("L1", id, f), ValueError);
  }
  EXPECT_EQ(db.count("L1"), 1);
  EXPECT_EQ(db.get_job("L1", id).value(), before);
}

TEST_F(Jobs, UpdateRewritesEveryFieldAndKeepsAuthorAndCreation) {
  const auto id = db.create_job("L1", "Anna", {{"part_name", "Welle"}, {"notes", "alt"}, {"charge", "CH-1"}});
  // An update rewrites every field from what is passed, so notes and charge, which were left out,
  // become empty. The passed author is ignored, created_at is kept, and updated_at takes a later
  // clock reading.
  EXPECT_TRUE(db.update_job("L1", id, {{"part_name", "Welle 2"}, {"author", "Bert"}}));
  const auto rec = db.get_job("L1", id).value();
  EXPECT_EQ(rec["part_name"], "Welle 2");
  EXPECT_EQ(rec["notes"], "");
  EXPECT_EQ(rec["job_no"], "");  // only filled in at creation
  EXPECT_EQ(rec["author"], "Anna");
  EXPECT_EQ(rec["created_at"], "2026-03-09T14:05:07");
  EXPECT_NE(rec["updated_at"], rec["created_at"]);
  // Same values again still counts as found.
  EXPECT_TRUE(db.update_job("L1", id, {{"part_name", "Welle 2"}}));
  // An update of an unknown id returns false instead of throwing.
  EXPECT_FALSE(db.update_job("L1", id + 100, {{"part_name", "X"}}));
}

TEST_F(Jobs, ListFilters) {
  // There are three spellings of the status. "Offen " is trimmed on save, and the status filter is
  // exact, so "offen" is left out.
  db.create_job("L1", "a", {{"part_name", "Welle"}, {"status", "Offen"}, {"charge", "CH-12/3"}});
  db.create_job("L1", "a", {{"part_name", "Flansch"}, {"status", "Offen "}, {"material", "1.4301"}});
  db.create_job("L1", "a", {{"part_name", "Bolzen"}, {"status", "offen"}, {"part_no", "Ä-100"}});
  auto names = [&](std::string_view q, std::string_view status) {
    std::vector<std::string> out;
    for (const auto& r : db.list_jobs("L1", q, status)) out.push_back(r["part_name"]);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("", ""), (V{"Bolzen", "Flansch", "Welle"}));
  EXPECT_EQ(names("", "Offen"), (V{"Flansch", "Welle"}));  // trimmed on save, then exact
  // The text query ignores ASCII case and searches other fields too: "ch-12" finds the charge
  // "CH-12/3". The query is trimmed, and "%" or spaces alone match every row.
  EXPECT_EQ(names("ch-12", ""), (V{"Welle"}));
  EXPECT_EQ(names(" welle ", ""), (V{"Welle"}));
  EXPECT_EQ(names("%", ""), (V{"Bolzen", "Flansch", "Welle"}));
  EXPECT_EQ(names("   ", ""), (V{"Bolzen", "Flansch", "Welle"}));
  EXPECT_EQ(names("1_4301", ""), (V{"Flansch"}));  // _ is a wildcard
  EXPECT_EQ(names("ä-100", ""), V{});              // non-ASCII letters only exactly
  EXPECT_EQ(names("Ä-100", ""), (V{"Bolzen"}));
  // Query text that looks like SQL is only matched as text: it finds nothing and all three rows
  // remain.
  EXPECT_EQ(names("'; DROP TABLE jobs; --", ""), V{});
  EXPECT_EQ(db.count("L1"), 3);
}

TEST_F(Jobs, ReopeningKeepsRowsAndCreatesNothingTwice) {
  const auto id = db.create_job("L1", "a", {{"part_name", "Welle"}});
  const auto rec = db.get_job("L1", id).value();
  // A second JobsDb on the same directory, opened while the first is still open, sees the same row
  // and a count of 1, so opening an existing file adds nothing.
  JobsDb again(tmp.path(), clock.clock());
  EXPECT_EQ(again.get_job("L1", id).value(), rec);
  EXPECT_EQ(again.count("L1"), 1);
}
