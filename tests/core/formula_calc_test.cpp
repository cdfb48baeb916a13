// Formula calculators against an independent Python computation (tests/data/formula_calc_cases.tsv,
// made by scripts/formula-calc-cases), plus the values and failures the library pins.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/core/formula_calc.hpp"
#include "calc/core/formulas.hpp"
#include "support/tsv.hpp"

using namespace werkkalk;
using formula_calc::get_computer;
using formula_calc::Values;

namespace {

// Parses a flat JSON object into Values. get<double> throws on any non-numeric value, so the case
// file may hold numbers only.
Values values_of(const std::string& json) {
  Values v;
  const auto parsed = nlohmann::json::parse(json);
  for (const auto& [k, x] : parsed.items()) v[k] = x.get<double>();
  return v;
}

// Success is prefixed "value " so an expected error row that computes instead shows the number it
// got. Only ValueError is caught.
std::string error_of(const formula_calc::FormulaCalculator& c, const Values& v) {
  try {
    return "value " + num::fmt_repr(c.compute(v));
  } catch (const ValueError& e) {
    return e.what();
  }
}

}  // namespace

TEST(FormulaCalc, AgreesWithIndependentComputation) {
  std::set<std::string> covered;
  int line = 0;
  // Each row is slug, JSON inputs, then either the expected number or "error" followed by the
  // message.
  for (const auto& row : tdata::read_tsv("formula_calc_cases.tsv")) {
    ++line;
    const auto* calc = get_computer(row.at(0));
    ASSERT_NE(calc, nullptr) << row.at(0);
    const Values in = values_of(row.at(1));
    if (row.at(2) == "error") {
      EXPECT_EQ(error_of(*calc, in), row.at(3)) << row.at(0) << " " << row.at(1);
      continue;
    }
    // Only rows that compute count as coverage, so every calculator needs at least one non-error
    // row for the final check.
    covered.insert(row.at(0));
    const double expected = std::stod(row.at(2));
    double got = NAN;
    try {
      got = calc->compute(in);
    } catch (const ValueError& e) {
      ADD_FAILURE() << row.at(0) << " " << row.at(1) << ": " << e.what();
      continue;
    }
    // Same operations in the same order: the last bit agrees.
    EXPECT_EQ(num::fmt_repr(got), num::fmt_repr(expected)) << row.at(0) << " " << row.at(1);
  }
  // Each registered calculator must have been exercised by the file.
  EXPECT_EQ(covered.size(), formula_calc::computers().size());
}

TEST(FormulaCalc, PinnedDefaults) {
  // An empty Values map leaves every input at its default text.
  auto at_defaults = [](const char* slug) { return get_computer(slug)->compute({}); };
  EXPECT_EQ(at_defaults("kreisflache"), 1963.4954084936207);
  EXPECT_EQ(at_defaults("kegelrad-teilungswinkel"), 63.43494882292201);
  // Tolerances are half a unit in the last digit given, e.g. 5e-5 for 14.4775.
  EXPECT_NEAR(at_defaults("sinus-lineal-winkel"), 14.4775, 5e-5);
  EXPECT_NEAR(at_defaults("wahre-position-gdt"), 0.116619, 5e-7);
  EXPECT_NEAR(at_defaults("pfeilhohe-sagitta"), 4.174243, 5e-7);
  EXPECT_NEAR(at_defaults("edm-abtragsrate-empirisch"), 288.403, 5e-4);
  EXPECT_NEAR(at_defaults("spannungsquerschnitt-un-m"), 68.6685, 5e-5);
  EXPECT_NEAR(at_defaults("messung-uber-drahte"), 10.32496, 5e-6);
  EXPECT_NEAR(at_defaults("peck-bohrzeit"), 0.3786, 1e-12);
  EXPECT_EQ(at_defaults("anzugsmoment-klemmkraft"), 15000);
  EXPECT_EQ(at_defaults("druckfederrate-runddraht"), 4);
}

TEST(FormulaCalc, ZeroDivisorFailsBeforeAtan) {
  // atan(x/0) must not come out as 90°.
  EXPECT_EQ(error_of(*get_computer("verjungungswinkel"), {{"L", 0.0}}), "Division durch null");
  // Negative zero must be refused as a divisor too.
  EXPECT_EQ(error_of(*get_computer("verjungungswinkel"), {{"L", -0.0}}), "Division durch null");
  // A NaN input surfaces as a range error, not as a NaN result.
  EXPECT_EQ(error_of(*get_computer("kreisflache"), {{"r", NAN}}), "Ergebnis außerhalb des Zahlenbereichs");
}

TEST(FormulaCalc, TableShape) {
  const auto& all = formula_calc::computers();
  ASSERT_EQ(all.size(), 90u);
  std::set<std::string> slugs;
  for (const auto& [slug, calc] : all) {
    EXPECT_TRUE(slugs.insert(slug).second) << slug;
    EXPECT_TRUE(formulas::get_formula(slug).has_value()) << slug;
    // Every default text must parse as a number, since computing at defaults depends on it.
    for (const auto& in : calc.inputs) EXPECT_NO_THROW(std::stod(in.default_text)) << slug;
  }
  auto keys = [](const char* slug) {
    std::string s;
    for (const auto& in : get_computer(slug)->inputs) s += in.key + " ";
    return s;
  };
  // Input order is pinned per calculator: the same three symbols come in different orders for the
  // two ratios.
  EXPECT_EQ(keys("drehmomentverhaltnis"), "T1 Z2 Z1 ");
  EXPECT_EQ(keys("drehzahlverhaltnis"), "N1 Z1 Z2 ");
  EXPECT_EQ(get_computer("modul-diametral-pitch")->result.key, "m");
  EXPECT_EQ(get_computer("wahre-position-gdt")->result.label, "Wahre Position (Ø)");
  EXPECT_EQ(get_computer("scherkraft-gerader-schnitt")->result.unit, "N");
  // An unknown slug returns nullptr rather than throwing.
  EXPECT_EQ(get_computer("kreisflache-x"), nullptr);
}
