/*
 * Exercises weight::compute_ext, which turns a ComputeInput into ordered JSON fields. The input
 * holds a shape, a length, a density or material id, a count and Dims, and the output carries
 * area, volume and masses. bar_stock plans how parts are cut from bars, adding mass and cost
 * fields only when a shape, a positive density and a price are given. mass_per_meter, the shape
 * drawings and the shape tables are checked against the same shape keys. Dims is filled with
 * designated initializers, so each case sets only the measures its shape reads.
 */
#include "calc/core/weight.hpp"

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "support/error_of.hpp"

namespace w = werkkalk::weight;

using werkkalk::tdata::error_of;

TEST(Weight, RoundFromMaterialPinnedWithKeyOrder) {
  w::ComputeInput in;
  in.shape = "round";
  in.length_mm = 1000;
  // The material id resolves both the density (7.85) and the material name shown in the result.
  in.material_id = "1.0503";
  in.dims.d = 50;
  // The key order is pinned too. Area is π·25² = 1963.495, giving 1963.5 mm². Volume is area·1000
  // mm/1000 = 1963.5 cm³, and mass is 1963.5·7.85/1000 = 15.413 kg.
  EXPECT_EQ(w::compute_ext(in).dump(),
            R"j({"shape":"round","shape_label":"Rundmaterial","length_mm":1000.0,"count":1,"density":7.85,)j"
            R"j("material":"C45 (vergütet)","area_mm2":1963.5,"volume_cm3":1963.5,"mass_per_m_kg":15.413,)j"
            R"j("mass_kg":15.413,"mass_total_kg":15.413})j");
}

TEST(Weight, ShapeExamples) {
  struct Case {
    const char* shape;
    double length, density;
    long long count;
    w::Dims dims;
    double area, volume, mass, total;
  };
  // Worked areas and volumes: hex 30 is (√3/2)·30² = 779.42 mm², and over 500 mm that is 389.71
  // cm³, or 1.052 kg each and 4.209 kg for four. The ring is π/4·(100²−60²) = 5026.55, and over 20
  // mm that is 100.53 cm³. The square tube is 40²−34² = 444, and the rect tube is 60·40−54·34 =
  // 564. The plate is 100·50 = 5000, and 10 mm thick that is 50 cm³.
  const Case cases[] = {
      {"hex", 500, 2.7, 4, {.sw = 30}, 779.42, 389.71, 1.052, 4.209},
      {"ring", 20, 7.85, 1, {.d = 100, .di = 60}, 5026.55, 100.53, 0.789, 0.789},
      {"square_tube", 1000, 1, 1, {.a = 40, .wall = 3}, 444, 444, 0.444, 0.444},
      {"rect_tube", 1000, 1, 1, {.a = 60, .b = 40, .wall = 3}, 564, 564, 0.564, 0.564},
      {"square", 1000, 1, 1, {.sw = 20}, 400, 400, 0.4, 0.4},  // sw stands in for a missing a
      {"plate", 10, 1, 1, {.a = 100, .b = 50}, 5000, 50, 0.05, 0.05},
  };
  for (const auto& c : cases) {
    // Aggregate order: shape, length, density, material, count, dims; the material is left empty.
    w::ComputeInput in{c.shape, c.length, c.density, {}, c.count, c.dims};
    const auto r = w::compute_ext(in);
    // Each field is compared exactly, so the results must already be rounded to these decimals.
    EXPECT_EQ(r["area_mm2"], c.area) << c.shape;
    EXPECT_EQ(r["volume_cm3"], c.volume) << c.shape;
    EXPECT_EQ(r["mass_kg"], c.mass) << c.shape;
    EXPECT_EQ(r["mass_total_kg"], c.total) << c.shape;
    // Without a material, the material field is JSON null.
    EXPECT_TRUE(r["material"].is_null()) << c.shape;
  }
  w::ComputeInput hex{"hex", 500, 2.7, {}, 4, {.sw = 30}};
  // Mass per metre ignores the part length: 779.42·2.7/1000 = 2.104 kg.
  EXPECT_EQ(w::compute_ext(hex)["mass_per_m_kg"], 2.104);
}

TEST(Weight, BadInputMessages) {
  struct Case {
    const char* shape;
    double length;
    std::optional<double> density;
    std::optional<std::string> material;
    long long count;
    w::Dims dims;
    const char* message;
  };
  // An empty material string is treated like no material, and an unknown id is quoted in the
  // message. Each shape checks its own measures and has its own wording.
  const Case cases[] = {
      {"round", 0, 7.85, {}, 1, {.d = 10}, "Länge / Dicke muss > 0 sein"},
      {"round", 10, 7.85, {}, 0, {.d = 10}, "Anzahl muss ≥ 1 sein"},
      {"round", 10, {}, {}, 1, {.d = 10}, "Dichte oder Werkstoff angeben"},
      {"round", 10, {}, "", 1, {.d = 10}, "Dichte oder Werkstoff angeben"},
      {"round", 10, {}, "C45", 1, {.d = 10}, "Unbekannter Werkstoff: 'C45'"},
      // A given density wins over the material, so zero or negative is refused, not used.
      {"round", 10, 0.0, "1.0503", 1, {.d = 10}, "Dichte muss > 0 sein"},
      {"round", 10, -7.85, {}, 1, {.d = 10}, "Dichte muss > 0 sein"},
      {"round", 10, 1, {}, 1, {}, "Durchmesser muss > 0 sein"},
      {"tube", 10, 1, {}, 1, {.d = 10}, "Außen- und Innen-Ø müssen > 0 sein"},
      {"ring", 10, 1, {}, 1, {.d = 10, .di = 10}, "Innen-Ø muss kleiner als Außen-Ø sein"},
      {"rect", 10, 1, {}, 1, {.a = 10, .b = -1}, "Kantenlängen müssen > 0 sein"},
      {"hex", 10, 1, {}, 1, {}, "Schlüsselweite muss > 0 sein"},
      {"square", 10, 1, {}, 1, {}, "Kantenlänge a muss > 0 sein"},
      {"sheet", 10, 1, {}, 1, {.a = 10}, "Breite und Länge müssen > 0 sein"},
      {"square_tube", 10, 1, {}, 1, {.a = 40}, "Außenkante a und Wandstärke wall > 0"},
      {"square_tube", 10, 1, {}, 1, {.a = 40, .wall = 20}, "Wandstärke zu groß für die Außenkante"},
      {"rect_tube", 10, 1, {}, 1, {.a = 60, .b = 40}, "a, b und wall > 0 erforderlich"},
      {"rect_tube", 10, 1, {}, 1, {.a = 60, .b = 40, .wall = 20}, "Wandstärke zu groß"},
      {"oval", 10, 1, {}, 1, {.d = 10}, "Unbekannte Form: 'oval'"},
  };
  for (const auto& c : cases) {
    w::ComputeInput in{c.shape, c.length, c.density, c.material, c.count, c.dims};
    // Each case must fail with exactly this message.
    EXPECT_EQ(error_of([&] { w::compute_ext(in); }), c.message) << c.shape;
  }
}

TEST(Weight, BarStockExample) {
  // Read against the notes text, the inputs are part length 48, 100 parts, saw cut 2.5, bar 3000,
  // clamping rest 80 and allowance 2. Need per part is 48+2+2.5 = 52.5, and the usable bar is
  // 3000−80 = 2920. Parts per bar is ⌊2920/52.5⌋ = 55, so 2 bars, with 45 parts on the last. That
  // leaves 2920−45·52.5 = 557.5. Utilization is 100·50/6000 = 83.3, and the saw loss is 100·2.5 =
  // 250.
  w::BarInput in{48, 100, 2.5, 3000, 80, 2, {}, {}, {}, {}};
  EXPECT_EQ(w::bar_stock(in).dump(),
            R"j({"need_per_part_mm":52.5,"usable_per_bar_mm":2920.0,"parts_per_bar":55,"bars":2,)j"
            R"j("parts_on_last_bar":45,"rest_last_bar_mm":557.5,"total_stock_m":6.0,"utilization_pct":83.3,)j"
            R"j("saw_loss_mm":250.0,"notes":"Bedarf/Teil = Teillänge + Aufmaß + Sägeschnitt; nutzbar = Stange − Spannrest."})j");
  in.shape = "round";
  in.density = 7.85;
  in.dims.d = 30;
  in.price_per_kg = 2.5;
  const auto r = w::bar_stock(in);
  // The round 30 bar is π·15² = 706.86 mm², times 7.85 giving 5.549 kg/m. The per-part mass uses
  // the 52.5 mm need, so 5.549·0.0525 = 0.291.
  EXPECT_EQ(r["kg_per_m"], 5.549);
  EXPECT_EQ(r["total_kg"], 33.3);
  EXPECT_EQ(r["kg_per_part"], 0.291);
  // From the unrounded 33.2934 kg; the rounded 33.3 kg would give 83.25.
  EXPECT_EQ(r["total_cost"], 83.23);
  // Cost per part is 83.23 spread over the 100 parts.
  EXPECT_EQ(r["cost_per_part"], 0.83);
  in.price_per_kg = 0;
  // A zero price drops the cost fields but keeps the mass fields.
  EXPECT_FALSE(w::bar_stock(in).contains("total_cost"));
  in.density = 0;  // zero counts as not given
  EXPECT_FALSE(w::bar_stock(in).contains("kg_per_m"));
}

TEST(Weight, BarStockBadInput) {
  struct Case {
    w::BarInput in;
    const char* message;
  };
  // Each case fails on the first check it trips. Cutting positions follow the order of the inputs
  // above.
  const Case cases[] = {
      {{0, 10, 2, 3000, 80}, "Teillänge > 0 und Stückzahl ≥ 1 erforderlich"},
      {{50, 0, 2, 3000, 80}, "Teillänge > 0 und Stückzahl ≥ 1 erforderlich"},
      {{50, 10, -1, 3000, 80}, "Sägeschnitt, Aufmaß und Spannrest dürfen nicht negativ sein"},
      {{50, 10, 2, 3000, -80}, "Sägeschnitt, Aufmaß und Spannrest dürfen nicht negativ sein"},
      {{50, 10, 2, 3000, 80, -1}, "Sägeschnitt, Aufmaß und Spannrest dürfen nicht negativ sein"},
      {{50, 10, 2, 0, 80}, "Stangenlänge muss > 0 sein"},
      {{3000, 10, 2.5, 3000, 80},
       "Bedarf je Teil (3002.5 mm) passt nicht auf die nutzbare Stangenlänge (2920 mm = Stange − Spannrest)"},
      {{50, 10, 2, 3000, 80, 0, "square", 7.85, {}, {.a = 20}}, "Unbekannte Form: 'square'"},
      {{50, 10, 2, 3000, 80, 0, "round", -7.85, {}, {.d = 20}}, "Dichte muss > 0 sein"},
      {{1e-300, 10, 0, 3000, 0}, "Wert ist zu groß oder keine gültige Zahl."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { w::bar_stock(c.in); }), c.message) << c.message;
}

TEST(Weight, MassPerMeter) {
  // 20·10 = 200 mm² at 2.7 gives 0.54 kg/m. A missing density gets the same message as a
  // non-positive one, and "plate" is unknown here, unlike in compute_ext.
  EXPECT_NEAR(w::mass_per_meter("rect", 2.7, {.a = 20, .b = 10}), 0.54, 1e-12);
  EXPECT_EQ(error_of([] { w::mass_per_meter("round", std::nullopt, {.d = 10}); }), "Dichte muss > 0 sein");
  EXPECT_EQ(error_of([] { w::mass_per_meter("plate", 1.0, {.a = 10, .b = 10}); }), "Unbekannte Form: 'plate'");
}

TEST(Weight, ShapePictures) {
  for (const auto& s : w::SHAPES) {
    const auto svg = w::shape_svg_3d(s.key);
    // Every drawing starts with the same svg header and contains the gold gradient and the shadow
    // ellipse.
    EXPECT_EQ(svg.rfind("<svg viewBox=\"0 0 420 260\" width=\"100%\"", 0), 0u) << s.key;
    EXPECT_NE(svg.find("linearGradient id=\"topGold\""), std::string::npos);
    EXPECT_NE(svg.find(R"x(<ellipse cx="210" cy="240" rx="134.4" ry="6" fill="rgba(0,0,0,.45)"/>)x"),
              std::string::npos);
    EXPECT_GT(svg.size(), 1000u) << s.key;
  }
  // Unknown shapes show the frame and shadow only.
  const auto none = w::shape_svg_3d("oval");
  // An unknown shape draws no polygon and no rect.
  EXPECT_EQ(none.find("<polygon"), std::string::npos);
  EXPECT_EQ(none.find("<rect"), std::string::npos);
  EXPECT_NE(w::shape_svg_3d("round").find(R"j(<rect x="110" y="98" width="200" height="64")j"), std::string::npos);
  EXPECT_NE(w::shape_svg_3d("hex").find("points=\"154.6,150 120,170 85.4,150"), std::string::npos);
}

TEST(Weight, ShapeTable) {
  ASSERT_EQ(w::SHAPES.size(), 10u);
  // shapes_to_result is keyed by shape key, and each entry lists its label, its input fields in
  // order and its length label.
  EXPECT_EQ(w::shapes_to_result()["rect_tube"].dump(),
            R"j({"label":"Rechteckrohr","fields":["a","b","wall"],"length_label":"Länge"})j");
  EXPECT_EQ(w::FIELD_LABELS[0].placeholder, "Außendurchmesser eingeben …");
}
