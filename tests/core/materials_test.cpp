/*
 * Tests the built-in material table: its size and order, the density rule applied while building
 * it, exact lookup by id, grouping in first-seen order, and serialisation. build_table is also
 * called with tiny raw tables to check the failure when a density is missing.
 */
#include "calc/core/materials.hpp"

#include <gtest/gtest.h>

#include <array>

#include "calc/common/errors.hpp"

namespace m = werkkalk::materials;

// There are 140 rows, each with a positive density, and check_table accepts the built-in data.
TEST(Materials, TableHasEveryRowWithADensity) {
  const auto& all = m::MATERIALS();
  ASSERT_EQ(all.size(), 140u);
  for (const auto& r : all) EXPECT_GT(r.density, 0) << r.id;
  EXPECT_EQ(all.front().id, "1.0715");
  EXPECT_EQ(all.back().id, "2.4602");
  EXPECT_NO_THROW(m::check_table());
}

TEST(Materials, DensityRule) {
  struct Case {
    const char* id;
    double density;
  };
  // Group densities, own densities in groups that have a group value, and groups without one.
  const Case cases[] = {{"1.0503", 7.85}, {"1.4301", 7.9},  {"1.4462", 7.8},  {"EN-GJS-500", 7.2},
                        {"EN-GJL-150", 7.1}, {"3.3211", 2.7}, {"PE-HD", 0.95}, {"2.4602", 8.69}};
  for (const auto& c : cases) {
    // get_material gives a pointer, or nullptr when the id does not match.
    const auto* r = m::get_material(c.id);
    ASSERT_NE(r, nullptr) << c.id;
    EXPECT_DOUBLE_EQ(r->density, c.density) << c.id;
  }
}

// The misses are a trailing space, different case, the display name and an empty id, so lookup is
// by exact id only.
TEST(Materials, LookupIsExact) {
  ASSERT_NE(m::get_material("EN-GJL-250"), nullptr);
  EXPECT_EQ(m::get_material("EN-GJL-250")->name, "GJL-250 (Grauguss)");
  for (const char* miss : {"1.0503 ", "en-gjl-250", "C45 (vergütet)", ""}) EXPECT_EQ(m::get_material(miss), nullptr);
}

// Groups keep the order in which they first appear, and materials keep table order within a group.
// The counts sum to all 140 rows.
TEST(Materials, GroupsInFirstOccurrenceOrder) {
  const std::vector<std::string> expected = {"Kohlenstoff-/Baustahl", "Legierter Stahl", "Werkzeugstahl",
                                             "Edelstahl (rostfrei)",  "Guss / Sphäroguss", "NE-Metall (Alu/Cu)",
                                             "Kunststoff",            "Superlegierung/Titan"};
  EXPECT_EQ(m::groups(), expected);
  const auto by_group = m::materials_by_group();
  ASSERT_EQ(by_group.size(), 8u);
  const std::array<std::size_t, 8> counts = {19, 18, 14, 21, 13, 27, 15, 13};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(by_group[i].first, expected[i]);
    EXPECT_EQ(by_group[i].second.size(), counts[i]) << expected[i];
  }
  std::vector<std::string> first_six;
  for (std::size_t i = 0; i < 6; ++i) first_six.push_back(by_group[0].second[i].id);
  EXPECT_EQ(first_six, (std::vector<std::string>{"1.0715", "1.0038", "1.0570", "1.0503", "1.0601", "1.0050"}));
}

TEST(Materials, MissingDensityStopsTheBuildWithItsMessage) {
  // RawRow holds group, id, name, then carbide and HSS cutting speeds, kc and machinability, in
  // the order to_result writes them.
  const std::array<m::data::RawRow, 2> rows = {{{"Kohlenstoff-/Baustahl", "1.0503", "C45", 220, 30, 2200, 60},
                                                {"Kunststoff", "XYZ", "Neu", 100, 50, 200, 300}}};
  const std::array<m::data::NamedValue, 1> by_group = {{{"Kohlenstoff-/Baustahl", 7.85}}};
  try {
    // Kunststoff has no group density and XYZ no own density, so the build fails, naming both the
    // id and the group.
    m::build_table(rows, {}, by_group);
    FAIL() << "no error";
  } catch (const werkkalk::ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "Keine Dichte für Werkstoff 'XYZ' (Gruppe 'Kunststoff') — bitte in _DENSITY oder _DENSITY_BY_GROUP "
                 "eintragen. Ein Default würde falsche Gewichte und Preise erzeugen.");
  }
  const std::array<m::data::NamedValue, 1> own = {{{"XYZ", 1.5}}};
  // An own density fills the gap for a group without one.
  const auto ok = m::build_table(rows, own, by_group);
  EXPECT_DOUBLE_EQ(ok[1].density, 1.5);
}

TEST(Materials, RecordAsMappingKeepsFieldOrder) {
  const auto r = m::to_result(*m::get_material("1.0503"));
  // Keys follow the record's field order, with density last.
  EXPECT_EQ(r.dump(),
            R"j({"id":"1.0503","name":"C45 (vergütet)","group":"Kohlenstoff-/Baustahl","vc_carbide":220,"vc_hss":30,)j"
            R"j("kc":2200,"machinability":60,"density":7.85})j");
}
