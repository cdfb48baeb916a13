// Owner keys partition everything: no operation under one key reads, changes, counts or deletes
// the rows of another.
#include <gtest/gtest.h>

#include "calc/stores/jobs_db.hpp"
#include "calc/stores/journal.hpp"
#include "calc/stores/machines_db.hpp"
#include "calc/stores/programs_db.hpp"
#include "calc/stores/tools_db.hpp"
#include "calc/common/errors.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;

namespace {

// Each test gives OWNER a record and snapshots it, then adds one record under OTHER and tries
// every call on OWNER's id under OTHER.
constexpr const char* OWNER = "Werk 1";
constexpr const char* OTHER = "Werk 2";

// Shared fixture of a temporary folder and a test clock; each test builds one store on them.
class OwnerMatrix : public ::testing::Test {
 protected:
  tstore::TempDir tmp;
  tstore::TestClock clock;
};

}  // namespace

TEST_F(OwnerMatrix, Jobs) {
  jobs_db::JobsDb db(tmp.path(), clock.clock());
  const auto id = db.create_job(OWNER, "a", {{"part_name", "Welle"}, {"charge", "CH-1"}});
  // The snapshot is taken before OTHER acts and compared at the end to show nothing changed.
  const auto before = db.get_job(OWNER, id).value();
  db.create_job(OTHER, "b", {{"part_name", "Eigenes"}});

  EXPECT_FALSE(db.get_job(OTHER, id).has_value());
  EXPECT_FALSE(db.update_job(OTHER, id, {{"part_name", "gekapert"}}));
  EXPECT_FALSE(db.delete_job(OTHER, id));
  for (const auto& r : db.list_jobs(OTHER)) EXPECT_EQ(r["license_id"], OTHER);
  // A search under OTHER for OWNER's charge value finds nothing.
  EXPECT_TRUE(db.list_jobs(OTHER, "CH-1").empty());
  // A percent-sign search under OTHER returns its own single job and no more.
  EXPECT_TRUE(db.list_jobs(OTHER, "%").size() == 1);
  EXPECT_EQ(db.count(OTHER), 1);
  EXPECT_EQ(db.count("werk 1"), 0);  // the key is opaque: no case folding
  EXPECT_EQ(db.get_job(OWNER, id).value(), before);
  EXPECT_EQ(db.count(OWNER), 1);
}

TEST_F(OwnerMatrix, Programs) {
  programs_db::ProgramsDb db(tmp.path(), clock.clock());
  const auto id = db.create_program(OWNER, "a", {{"name", "P"}, {"code", "G0"}});
  // The update with changed code makes a second version, so there is a version history to protect.
  db.update_program(OWNER, id, {{"name", "P"}, {"code", "G1"}});
  const auto before = db.get_program(OWNER, id).value();
  const auto versions_before = db.list_versions(OWNER, id);
  db.create_program(OTHER, "b", {{"name", "Eigenes"}});

  EXPECT_FALSE(db.get_program(OTHER, id).has_value());
  EXPECT_FALSE(db.update_program(OTHER, id, {{"name", "gekapert"}, {"code", "M30"}}));
  // Saving a setup sheet under the wrong owner returns false.
  EXPECT_FALSE(db.save_setup(OTHER, id, "{}"));
  // OTHER sees no versions of OWNER's program, either listed or by number.
  EXPECT_TRUE(db.list_versions(OTHER, id).empty());
  EXPECT_FALSE(db.get_version(OTHER, id, 1).has_value());
  EXPECT_FALSE(db.delete_program(OTHER, id));
  ASSERT_EQ(db.list_programs(OTHER).size(), 1u);
  EXPECT_EQ(db.list_programs(OTHER)[0]["name"], "Eigenes");
  EXPECT_EQ(db.count(OTHER), 1);

  EXPECT_EQ(db.get_program(OWNER, id).value(), before);
  // OWNER's version list is unchanged after all the refused calls.
  EXPECT_EQ(db.list_versions(OWNER, id), versions_before);
}

TEST_F(OwnerMatrix, Tools) {
  tools_db::ToolsDb db(tmp.path(), clock.clock());
  const auto id = db.create_tool(OWNER, "a", {{"name", "Fräser"}, {"tnr", "1"}});
  // Records a use before the snapshot, so a foreign use_tool or reset_use would show up as a
  // difference.
  db.use_tool(OWNER, id, 4);
  const auto before = db.get_tool(OWNER, id).value();
  db.create_tool(OTHER, "b", {{"name", "Eigenes"}});

  EXPECT_FALSE(db.get_tool(OTHER, id).has_value());
  EXPECT_FALSE(db.update_tool(OTHER, id, {{"name", "gekapert"}}));
  // use_tool returns no value for a foreign id, and reset_use returns false.
  EXPECT_FALSE(db.use_tool(OTHER, id).has_value());
  EXPECT_FALSE(db.reset_use(OTHER, id));
  EXPECT_FALSE(db.delete_tool(OTHER, id));
  // OTHER's list holds only its own tool.
  ASSERT_EQ(db.list_tools(OTHER, "%").size(), 1u);
  EXPECT_EQ(db.list_tools(OTHER)[0]["name"], "Eigenes");
  EXPECT_EQ(db.count(OTHER), 1);
  EXPECT_EQ(db.get_tool(OWNER, id).value(), before);
}

TEST_F(OwnerMatrix, Machines) {
  machines_db::MachinesDb db(tmp.path(), clock.clock());
  const auto id = db.create_machine(OWNER, "a", {{"name", "DMG"}});
  const auto before = db.get_machine(OWNER, id).value();
  db.create_machine(OTHER, "b", {{"name", "Eigene"}});

  EXPECT_FALSE(db.get_machine(OTHER, id).has_value());
  EXPECT_FALSE(db.update_machine(OTHER, id, {{"name", "gekapert"}}));
  EXPECT_FALSE(db.delete_machine(OTHER, id));
  ASSERT_EQ(db.list_machines(OTHER, "%").size(), 1u);
  EXPECT_EQ(db.list_machines(OTHER)[0]["name"], "Eigene");
  EXPECT_EQ(db.count(OTHER), 1);
  EXPECT_EQ(db.get_machine(OWNER, id).value(), before);
}

TEST_F(OwnerMatrix, JournalRowsPhotosAndPrograms) {
  journal::Journal db(tmp.path(), clock.clock());
  const auto id = db.create_entry(OWNER, "a", {{"title", "Welle"}, {"machine", "DMG"}});
  // Starts with the three JPEG marker bytes so that the photo check passes.
  const std::string photo = "\xFF\xD8\xFF photo";
  db.save_photo(OWNER, id, photo);
  db.save_program(OWNER, id, "G0 X0", "O1.nc");
  const auto before = db.get_entry(OWNER, id).value();
  // "Werk 1" and "Werk1" share a folder name; the entry check keeps them apart.
  const char* twin = "Werk1";
  // Both the other owner and the twin key must fail every call on OWNER's id.
  for (const char* other : {OTHER, twin}) {
    db.create_entry(other, "b", {{"title", "Eigenes"}});
    EXPECT_FALSE(db.get_entry(other, id).has_value());
    EXPECT_FALSE(db.update_entry(other, id, {{"title", "gekapert"}}));
    EXPECT_FALSE(db.duplicate_entry(other, id, "b").has_value());
    // Saving a photo or a program for a foreign id throws rather than returning false, because the
    // entry is reported as not found.
    EXPECT_THROW(db.save_photo(other, id, photo), ValueError);
    EXPECT_FALSE(db.get_photo(other, id, 0).has_value());
    EXPECT_FALSE(db.delete_photo(other, id, 0));
    EXPECT_THROW(db.save_program(other, id, "M30", "x.nc"), ValueError);
    EXPECT_FALSE(db.get_program(other, id).has_value());
    // program_name gives empty text, even for the twin key that maps to the same folder.
    EXPECT_EQ(db.program_name(other, id), "");
    EXPECT_FALSE(db.delete_program(other, id));
    EXPECT_FALSE(db.delete_entry(other, id));
    // Each key lists only its own entry.
    ASSERT_EQ(db.list_entries(other, "%").size(), 1u);
    EXPECT_EQ(db.list_entries(other)[0]["title"], "Eigenes");
    // Facets come only from the key's own rows, and its entry has no machine.
    EXPECT_EQ(db.facets(other)["machines"], Result::array());
    EXPECT_EQ(db.count(other), 1);
  }
  // OWNER's row, photo and program are all intact afterwards.
  EXPECT_EQ(db.get_entry(OWNER, id).value(), before);
  EXPECT_EQ(db.get_photo(OWNER, id, 0).value(), photo);
  EXPECT_EQ(db.get_program(OWNER, id).value(), "G0 X0");
}
