/*
 * Checks the built-in G and M code tables per control: how many rows each control has and in what
 * order, the exact description and note texts, and how a search query picks rows and becomes JSON.
 * A name outside the table, "unbekannt" here, gets tables of the same sizes and first M code as
 * Fanuc but an empty note.
 */
#include "calc/nc/readers/reference.hpp"

#include <gtest/gtest.h>

using namespace werkkalk;

namespace {

// Reduces entries to their code strings, so that lists compare by code and order alone, whatever
// their descriptions say.
std::vector<std::string> codes(const std::vector<reference::CodeEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.code);
  return out;
}

}  // namespace

TEST(Reference, TableSizesAndOrder) {
  // Each row gives the control, its G code count, its M code count and its first M code;
  // Heidenhain has no G codes at all, and its M codes are written without a leading zero.
  const std::tuple<const char*, std::size_t, std::size_t, const char*> cases[] = {
      // control, G codes, M codes, first M code
      {"Fanuc", 48, 18, "M00"},  {"Siemens", 36, 20, "M00"}, {"Heidenhain", 0, 43, "M0"},
      {"Haas", 49, 69, "M00"},   {"Okuma", 48, 90, "M00"},   {"Mazak", 48, 28, "M00"},
      {"Doosan", 48, 30, "M00"}, {"DMG MORI", 48, 23, "M00"}, {"unbekannt", 48, 18, "M00"},
  };
  for (const auto& [control, g, m, first_m] : cases) {
    EXPECT_EQ(reference::g_codes(control).size(), g) << control;
    const auto ms = reference::m_codes(control);
    // ASSERT rather than EXPECT, because ms[0] on the next line must not be read from a list
    // shorter than expected.
    ASSERT_EQ(ms.size(), m) << control;
    EXPECT_EQ(ms[0].code, first_m) << control;
  }
  EXPECT_EQ(reference::g_codes("Haas").back().code, "G187");
  // Doosan's G table carries the same codes as Fanuc's in the same order; the descriptions are not
  // compared here.
  EXPECT_EQ(codes(reference::g_codes("Doosan")), codes(reference::g_codes("Fanuc")));
  EXPECT_EQ(reference::g_codes("Siemens").back().code, "G500");
  EXPECT_EQ(reference::m_codes("Okuma")[29].code, "M30");
  EXPECT_EQ(reference::controls().size(), 8u);
  EXPECT_EQ(reference::controls()[7], "DMG MORI");
}

TEST(Reference, QuotedRowsAndNotes) {
  // Yields "?" when the code is missing, so a row that is absent fails the comparison instead of
  // matching an empty description.
  auto desc = [](const std::vector<reference::CodeEntry>& list, const std::string& code) {
    for (const auto& e : list)
      if (e.code == code) return e.desc;
    return std::string("?");
  };
  EXPECT_EQ(desc(reference::g_codes("Fanuc"), "G04"), "Verweilzeit (Dwell)");
  EXPECT_EQ(desc(reference::m_codes("Haas"), "M17"), "Revolver vorwärts schalten");
  EXPECT_EQ(desc(reference::m_codes("Haas"), "M164"), "APL-Greifer in Position drehen");
  EXPECT_EQ(desc(reference::m_codes("Okuma"), "M98"), "Reitstockpinole-Druck niedrig");
  EXPECT_EQ(desc(reference::m_codes("Okuma"), "M161"), "Vorschub-Override fest (100 %)");
  EXPECT_EQ(desc(reference::m_codes("Mazak"), "M98"), "EIA → Teilprogrammaufruf");
  EXPECT_EQ(reference::note("Fanuc"), "Fanuc 0i/30i — ISO-6983-Standard.");
  EXPECT_EQ(reference::note("unbekannt"), "");
  // Control names are looked up case-sensitively: "fanuc" finds no note, just as an unknown name
  // does.
  EXPECT_EQ(reference::note("fanuc"), "");  // names match exactly
}

TEST(Reference, Search) {
  // The query matches case-insensitively, so "g0" finds Fanuc's G00 to G09 rows, and "g1" finds
  // Siemens' G1, G17, G18 and G19.
  EXPECT_EQ(codes(reference::search("g0", "Fanuc")),
            (std::vector<std::string>{"G00", "G01", "G02", "G03", "G04", "G09"}));
  // Blanks around the query are trimmed, and it matches description text, umlauts included.
  EXPECT_EQ(codes(reference::search(" KÜHLMITTEL ", "Siemens")), (std::vector<std::string>{"M07", "M08", "M09"}));
  EXPECT_EQ(codes(reference::search("g1", "Siemens")), (std::vector<std::string>{"G1", "G17", "G18", "G19"}));
  // A query of blanks or no query at all returns no rows rather than the whole table.
  EXPECT_TRUE(reference::search("  ", "Fanuc").empty());
  EXPECT_TRUE(reference::search(std::nullopt, "Fanuc").empty());
  const auto j = reference::to_json(reference::search("g187", "Haas"));
  EXPECT_EQ(j.dump(), R"j([{"code":"G187","desc":"Glättungs-/Genauigkeitssteuerung (Haas, P1–P3 + E-Wert)"}])j");
}
