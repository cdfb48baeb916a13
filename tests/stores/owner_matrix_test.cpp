// Owner keys partition everything: no operation under one key reads, changes, counts or deletes
// the rows of another.
#include <gtest/gtest.h>

#include "calc/stores/jobs_db.hpp"
#include "calc/stores/programs_db.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;

namespace {

constexpr const char* OWNER = "Werk 1";
constexpr const char* OTHER = "Werk 2";

class OwnerMatrix : public ::testing::Test {
 protected:
  tstore::TempDir tmp;
  tstore::TestClock clock;
};

}  // namespace

TEST_F(OwnerMatrix, Jobs) {
  jobs_db::JobsDb db(tmp.path(), clock.clock());
  const auto id = db.create_job(OWNER, "a", {{"part_name", "Welle"}, {"charge", "CH-1"}});
  const auto before = db.get_job(OWNER, id).value();
  db.create_job(OTHER, "b", {{"part_name", "Eigenes"}});

  EXPECT_FALSE(db.get_job(OTHER, id).has_value());
  EXPECT_FALSE(db.update_job(OTHER, id, {{"part_name", "gekapert"}}));
  EXPECT_FALSE(db.delete_job(OTHER, id));
  for (const auto& r : db.list_jobs(OTHER)) EXPECT_EQ(r["license_id"], OTHER);
  EXPECT_TRUE(db.list_jobs(OTHER, "CH-1").empty());
  EXPECT_TRUE(db.list_jobs(OTHER, "%").size() == 1);
  EXPECT_EQ(db.count(OTHER), 1);
  EXPECT_EQ(db.count("werk 1"), 0);  // the key is opaque: no case folding
  EXPECT_EQ(db.get_job(OWNER, id).value(), before);
  EXPECT_EQ(db.count(OWNER), 1);
}

TEST_F(OwnerMatrix, Programs) {
  programs_db::ProgramsDb db(tmp.path(), clock.clock());
  const auto id = db.create_program(OWNER, "a", {{"name", "P"}, {"code", "G0"}});
  db.update_program(OWNER, id, {{"name", "P"}, {"code", "G1"}});
  const auto before = db.get_program(OWNER, id).value();
  const auto versions_before = db.list_versions(OWNER, id);
  db.create_program(OTHER, "b", {{"name", "Eigenes"}});

  EXPECT_FALSE(db.get_program(OTHER, id).has_value());
  EXPECT_FALSE(db.update_program(OTHER, id, {{"name", "gekapert"}, {"code", "M30"}}));
  EXPECT_FALSE(db.save_setup(OTHER, id, "{}"));
  EXPECT_TRUE(db.list_versions(OTHER, id).empty());
  EXPECT_FALSE(db.get_version(OTHER, id, 1).has_value());
  EXPECT_FALSE(db.delete_program(OTHER, id));
  ASSERT_EQ(db.list_programs(OTHER).size(), 1u);
  EXPECT_EQ(db.list_programs(OTHER)[0]["name"], "Eigenes");
  EXPECT_EQ(db.count(OTHER), 1);

  EXPECT_EQ(db.get_program(OWNER, id).value(), before);
  EXPECT_EQ(db.list_versions(OWNER, id), versions_before);
}
