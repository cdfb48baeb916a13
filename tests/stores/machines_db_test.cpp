/*
 * Tests the machines store and the program checks that sit beside it. It covers machine records
 * kept per owner key, and reading the axis spans, highest spindle speed and tool count out of NC
 * text. It also covers comparing those numbers with a machine's limits, and the strict decimal
 * reader in the store namespace. Each case table pairs an input with its expected result. The
 * check tests rest on program_extent's numbers, so a change in how words are read shows up in
 * both.
 */
#include "calc/stores/machines_db.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;
using machines_db::MachinesDb;
using store::Fields;

TEST(Machines, StoreBasicsAndNameOrder) {
  tstore::TempDir tmp;
  tstore::TestClock clock;
  MachinesDb db(tmp.path(), clock.clock());
  // A lower-case name is created first, then an upper-case one with a number for travel_x.
  const auto hermle = db.create_machine("L1", "a", {{"name", "hermle"}, {"control", "heidenhain"}});
  const auto haas = db.create_machine("L1", "a", {{"name", "Haas VF2"}, {"control", "haas"}, {"travel_x", 762}});
  const auto rec = db.get_machine("L1", haas).value();
  // The record keeps this fixed key order, and the limits are stored as text.
  EXPECT_EQ(tstore::keys(rec), (std::vector<std::string>{"id", "license_id", "author", "created_at", "updated_at",
                                                           "name", "control", "travel_x", "travel_y", "travel_z",
                                                           "max_rpm", "max_power", "tool_slots", "notes"}));
  EXPECT_EQ(rec["travel_x"], "762");
  std::vector<std::int64_t> order;
  // Ids are collected in list order, which follows the name rather than creation order.
  for (const auto& m : db.list_machines("L1")) order.push_back(m["id"]);
  EXPECT_EQ(order, (std::vector<std::int64_t>{haas, hermle}));  // upper case sorts first
  // The search text is trimmed and matched case-insensitively, here against the control field.
  EXPECT_EQ(db.list_machines("L1", " HEIDEN ").size(), 1u);
  EXPECT_EQ(db.count("L1"), 2);
  try {
    // A machine without a name is refused with the required-name message.
    db.create_machine("L1", "a", {{"control", "fanuc"}});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Maschinen-Name ist Pflicht.");
  }
  // An update to an empty name is refused too.
  EXPECT_THROW(db.update_machine("L1", haas, {{"name", ""}}), ValueError);
  EXPECT_TRUE(db.update_machine("L1", haas, {{"name", "Haas VF3"}}));
  // Fields left out of an update are cleared, so travel_x becomes empty.
  EXPECT_EQ(db.get_machine("L1", haas).value()["travel_x"], "");
  EXPECT_TRUE(db.delete_machine("L1", haas));
  EXPECT_FALSE(db.get_machine("L1", haas).has_value());
  // controls() returns a fixed list in this order.
  EXPECT_EQ(machines_db::controls(),
            (std::vector<std::string>{"fanuc", "siemens", "heidenhain", "haas", "okuma", "mazak", "sonstige"}));
}

TEST(ProgramExtent, SpansSpeedAndTools) {
  // Each case gives NC text with its expected X, Y and Z spans and highest S value. A span runs
  // from the lowest to the highest position reached, with the start at 0 included, so Z50 alone
  // spans 50. In the first case X goes 0, 10, 20 under G91, then -5 under G90, and 20 minus -5
  // gives 25.
  struct Case {
    const char* code;
    double x, y, z, s;
  } cases[] = {
      {"G90 G0 X0 Y0 Z50\nG91 G1 X10\nX10\nG90 X-5", 25, 0, 50, 0},
      {"G91X10\nX10", 10, 0, 0, 0},               // glued G91 does not switch
      {"N10 G91 X10\nX10", 20, 0, 0, 0},          // separated it does
      {"G90 G91 X10\nX10", 10, 0, 0, 0},          // G90 wins in one line
      {"G91.1\nX10\nX10", 10, 0, 0, 0},           // arc-centre mode is no incremental positioning
      {"G91\nG90.1 X5\nX5", 10, 0, 0, 0},         // nor G90.1 absolute positioning
      {"S2500 M3 (S9000)\nS1200 ; S8000", 0, 0, 0, 2500},
      {"X10. Y.5 Z+3\r\nX-2.5\rY1", 12.5, 1, 3, 0},
      {"X=10 X 10 Y", 0, 0, 0, 0},                // no words
      {"X5 X7", 7, 0, 0, 0},
      {"X10.", 10, 0, 0, 0},                      // the last word of a letter counts
      {"(unclosed X50\nx20", 50, 0, 0, 0},        // an unclosed comment stays; lower case reads
      {"X1e5", 1, 0, 0, 0},                       // no exponent: X1, then an E word
      {"X0.00049", 0, 0, 0, 0},                   // rounded to 3 decimals
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto e = machines_db::program_extent(c.code);
    EXPECT_EQ(e["span_x"].get<double>(), c.x) << c.code;
    EXPECT_EQ(e["span_y"].get<double>(), c.y) << c.code;
    EXPECT_EQ(e["span_z"].get<double>(), c.z) << c.code;
    EXPECT_EQ(e["max_s"].get<double>(), c.s) << c.code;
    // max_s is always a floating-point number, even when it is whole or 0.
    EXPECT_TRUE(e["max_s"].is_number_float());
  }
  // The tool count is the number of distinct T numbers, so T1 called twice counts once.
  const auto e = machines_db::program_extent("T1 M6\nG0 X1\nT2 M6\nT1 M6\n");
  EXPECT_EQ(e, (Result{{"span_x", 1.0}, {"span_y", 0.0}, {"span_z", 0.0}, {"max_s", 0.0}, {"tools", 2}}));
  // Numbers too large for a double are skipped, never carried into the spans.
  const auto huge = machines_db::program_extent(fmt::format("X1{}\nX3", std::string(400, '0')));
  // A 1 followed by 400 zeros overflows a double and that word is dropped, so only X3 sets the
  // span.
  EXPECT_EQ(huge["span_x"].get<double>(), 3.0);
}

TEST(CheckProgram, WarningsInOrderWithTheirLimits) {
  // Three tools, S9000, and a move from 0 to X500.01, Y300 and Z-620.5.
  const std::string program = "T1 M6\nT2 M6\nT3 M6\nS9000 M3\nG0 X0 Y0 Z0\nX500.01 Y300 Z-620.5";
  // Limits may carry a comma decimal and surrounding spaces, so " 300,0 " reads as 300; max_power
  // yields no warning.
  const Fields machine = {{"travel_x", "500"}, {"travel_y", " 300,0 "}, {"travel_z", 600},
                          {"max_rpm", "8000,5"}, {"tool_slots", "2,7"}, {"max_power", "1"}};
  const auto r = machines_db::check_program(machine, program);
  EXPECT_EQ(tstore::keys(r), (std::vector<std::string>{"extent", "warnings", "ok"}));
  // Warnings come in the order X, Y, Z, speed, tools. Y gives none because the comparison is
  // strictly greater and 300 equals 300. The 2,7 slots count as 2.
  EXPECT_EQ(r["warnings"], (Result{"Verfahrweg X: Programm-Spannweite 500.01 mm > Maschine 500 mm.",
                                   "Verfahrweg Z: Programm-Spannweite 620.5 mm > Maschine 600 mm.",
                                   "Drehzahl: Programm fordert S9000 > max. 8000.5 1/min.",
                                   "Werkzeuge: 3 Werkzeuge im Programm > 2 Magazinplätze."}));
  EXPECT_EQ(r["ok"], false);
}

TEST(CheckProgram, LimitsThatAreNoLimit) {
  // Two tools, S9000 and an X span of 500.0004.
  const std::string program = "T1 M6\nT2 M6\nS9000\nX500.0004";
  // Each machine limit set is paired with the number of warnings it yields. A limit of 0, an empty
  // or non-numeric text, a non-string value, an overflowing number and a missing field all skip
  // their check, while a negative limit is compared.
  struct Case {
    Fields machine;
    std::size_t warnings;
  } cases[] = {
      {{{"travel_x", "500"}}, 0},              // the span rounds to 500
      {{{"travel_x", "499,9"}}, 1},
      {{{"travel_x", "0"}, {"max_rpm", ""}, {"tool_slots", 0}}, 0},
      {Fields::object(), 0},
      {{{"travel_x", nullptr}, {"max_rpm", "8.000,5"}}, 0},  // no number: check skipped
      {{{"max_rpm", "0x10"}, {"tool_slots", "inf"}, {"travel_x", "nan"}}, 0},
      {{{"max_rpm", "1e3"}}, 1},
      {{{"max_rpm", true}}, 0},
      {{{"travel_x", "-1"}}, 1},               // a negative limit is compared like any other
      {{{"tool_slots", "1e400"}}, 0},
      {{{"tool_slots", "-0,5"}}, 1},
  };
  for (const auto& c : cases) {
    const auto r = machines_db::check_program(c.machine, program);
    EXPECT_EQ(r["warnings"].size(), c.warnings) << c.machine.dump() << " " << r["warnings"].dump();
    // ok is true exactly when there are no warnings.
    EXPECT_EQ(r["ok"], c.warnings == 0);
  }
  // -0,5 is not zero, so the check runs, and the slot count is cut toward zero, giving 0 in the
  // message.
  EXPECT_EQ(machines_db::check_program({{"tool_slots", "-0,5"}}, program)["warnings"][0],
            "Werkzeuge: 2 Werkzeuge im Programm > 0 Magazinplätze.");
}

TEST(CheckProgram, ThirteenToolsAgainstTwelveSevenSlots) {
  std::string program;
  for (int t = 1; t <= 13; ++t) program += fmt::format("T{} M6\n", t);
  // 12,7 slots count as 12, so 13 tools warn; the fraction is dropped, not rounded.
  const auto r = machines_db::check_program({{"tool_slots", "12,7"}}, program);
  EXPECT_EQ(r["warnings"], (Result{"Werkzeuge: 13 Werkzeuge im Programm > 12 Magazinplätze."}));
}

TEST(StoreFoundation, StrictDecimalReader) {
  // Each text is paired with the number read_decimal returns, or nullopt. It takes a dot decimal
  // with an optional sign and exponent, and trims Unicode spaces around it. It refuses commas,
  // hex, inf, nan, overflow, doubled signs, a bare exponent, non-ASCII digits and underscores.
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"5", 5},          {" -2.5 ", -2.5}, {"+3", 3},     {"5.", 5},         {".5", 0.5},
               {"1e3", 1000},     {"1E-2", 0.01},   {"\u00a07\u2003", 7}, {"", std::nullopt}, {".", std::nullopt},
               {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt},
               {"1,5", std::nullopt}, {"8.000.5", std::nullopt}, {"--1", std::nullopt}, {"+-1", std::nullopt},
               {"1e", std::nullopt},  {"١٢", std::nullopt}, {"1_000", std::nullopt}, {"e5", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(store::read_decimal(c.text), c.value) << c.text;
}
