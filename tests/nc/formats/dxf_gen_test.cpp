/*
 * Tests the DXF writer for hole patterns. holes_dxf turns hole points and a diameter into complete
 * ASCII DXF text: a header, a table of two layers, one CIRCLE per hole and, unless switched off,
 * two centre-cross LINEs per hole on the second layer. layer_name cleans a user's layer name
 * before it reaches the file. The tests compare exact text or search for group-code fragments, and
 * check the messages for empty, zero and NaN input.
 */
#include "calc/nc/formats/dxf_gen.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"

using namespace werkkalk;
using tdata::error_of;

namespace {
// Only the position matters to the writer tests; n is set to 1 so the point is complete.
holes::HolePoint at(double x, double y) {
  holes::HolePoint p;
  p.n = 1;
  p.x = x;
  p.y = y;
  return p;
}
}  // namespace

TEST(DxfGen, OneHoleWithCross) {
  const auto dxf = dxf_gen::holes_dxf({at(10, 20)}, 5);
  // Diameter 5 gives radius 2.500000 under group 40, and each cross arm reaches 3.25 past the
  // centre (10 ± 3.25 in X, 20 ± 3.25 in Y); every number is written with six decimals.
  EXPECT_EQ(dxf,
            "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n"
            "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n2\n"
            "0\nLAYER\n2\nBOHRUNGEN\n70\n0\n62\n1\n6\nCONTINUOUS\n"
            "0\nLAYER\n2\nMITTEN\n70\n0\n62\n4\n6\nCONTINUOUS\n"
            "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
            "0\nCIRCLE\n8\nBOHRUNGEN\n10\n10.000000\n20\n20.000000\n30\n0.000000\n40\n2.500000\n"
            "0\nLINE\n8\nMITTEN\n10\n6.750000\n20\n20.000000\n30\n0.000000\n11\n13.250000\n21\n20.000000\n31\n0.000000\n"
            "0\nLINE\n8\nMITTEN\n10\n10.000000\n20\n16.750000\n30\n0.000000\n11\n10.000000\n21\n23.250000\n31\n0.000000\n"
            "0\nENDSEC\n0\nEOF\n");
}

TEST(DxfGen, WithoutCrosses) {
  // The false switches the crosses off; the point at -0.0 checks that the sign of zero survives
  // into the text.
  const auto dxf = dxf_gen::holes_dxf({at(10, 20), at(-0.0, 1.5)}, 5, "BOHRUNGEN", false);
  EXPECT_EQ(dxf.find("MITTEN"), std::string::npos);
  EXPECT_EQ(dxf.find("LINE\n"), std::string::npos);
  EXPECT_NE(dxf.find("TABLE\n2\nLAYER\n70\n2\n"), std::string::npos);  // the table always announces 2
  EXPECT_NE(dxf.find("10\n-0.000000\n20\n1.500000\n"), std::string::npos);
}

// A layer name with a line break would have written group codes of its own into the file.
TEST(DxfGen, LayerNameHoldsOnlyNameCharacters) {
  // Line breaks, blanks and Ø each become one underscore, letters are upper-cased, an empty name
  // falls back to BOHRUNGEN, "-", "_" and "$" stay, and a 40-character name is cut to 31.
  const std::pair<const char*, const char*> cases[] = {
      {"bohrungen", "BOHRUNGEN"},      {"M6\n0\nEOF", "M6_0_EOF"},  {"Ø 8 H7", "__8_H7"},
      {"", "BOHRUNGEN"},               {"A-B_$1", "A-B_$1"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(dxf_gen::layer_name(in), want) << in;
  // The name given to holes_dxf goes through the same cleaning, so the group-8 value stays on one
  // line.
  const auto dxf = dxf_gen::holes_dxf({at(0, 0)}, 5, "X\n0\nLINE", false);
  EXPECT_NE(dxf.find("8\nX_0_LINE\n10\n"), std::string::npos);
}

TEST(DxfGen, Refusals) {
  // A zero and a NaN diameter get the same message, so the size check must also reject NaN; a NaN
  // coordinate has its own message.
  EXPECT_EQ(error_of([] { dxf_gen::holes_dxf({}, 5); }), "Mindestens ein Punkt erforderlich");
  EXPECT_EQ(error_of([] { dxf_gen::holes_dxf({at(0, 0)}, 0); }), "Bohrungsdurchmesser muss > 0 sein");
  EXPECT_EQ(error_of([] { dxf_gen::holes_dxf({at(0, 0)}, NAN); }), "Bohrungsdurchmesser muss > 0 sein");
  EXPECT_EQ(error_of([] { dxf_gen::holes_dxf({at(NAN, 0)}, 5); }), "Lochkoordinaten müssen endliche Zahlen sein");
}
