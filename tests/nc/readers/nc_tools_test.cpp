#include "calc/nc/readers/nc_tools.hpp"

#include <gtest/gtest.h>

using namespace werkkalk;
using nc_tools::extract;

namespace {

using Tools = std::vector<std::pair<std::string, std::string>>;

Tools plain(const std::vector<nc_tools::ToolListEntry>& list) {
  Tools out;
  for (const auto& e : list) out.emplace_back(e.tnr, e.name);
  return out;
}

}  // namespace

TEST(NcTools, ToolCalls) {
  const struct {
    const char* code;
    Tools want;
  } cases[] = {
      {"T0101", {{"1", ""}}},
      {"T1212 (SCHLICHTEN)", {{"12", "SCHLICHTEN"}}},
      {"N20 T5 M6 (FRAESER D10)", {{"5", "FRAESER D10"}}},
      {"TOOL CALL 12 Z S3000 ; SCHRUPPEN", {{"12", "SCHRUPPEN"}}},
      {"  tool   call 7 z", {{"7", ""}}},
      {"G0 X10 T3 Y5", {}},          // a T word in the middle without M6 is no call
      {"G0 X10 T3 M 6", {{"3", ""}}},  // blanks do not hide the M6
      {"T3 M60", {{"3", ""}}},       // "M6" as text anywhere counts
      {"N10T1 M6", {}},              // T inside a word
      {"T12345 M6", {}},             // more than four digits
      {"T007 M6 ( BOHRER 8,5 )", {{"7", "BOHRER 8,5"}}},
      {"T00 M6", {{"0", ""}}},
      {"%\n\n  T2 M6\nT2 M6 (ZWEI)\nT1 M6 (EINS)\nT2 M6 (ANDERS)",
       {{"2", "ZWEI"}, {"1", "EINS"}}},  // first call makes the entry, a later one fills its name
      {"(T9 M6)", {{"9", "T9 M6"}}},  // comments are searched too
      {"T4 (offen\nT5 ; Messer", {{"4", ""}, {"5", "Messer"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(extract(c.code)), c.want) << c.code;
}

TEST(NcTools, JsonKeys) {
  const auto j = nc_tools::to_json(extract("T1 M6 (A)\nT2 M6"));
  EXPECT_EQ(j.dump(), R"([{"tnr":"1","name":"A"},{"tnr":"2","name":""}])");
  EXPECT_EQ(nc_tools::to_json(extract("")).dump(), "[]");
}
