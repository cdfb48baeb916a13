// Tool wear mechanisms: records, process filter and insert drawings.
#include <gtest/gtest.h>

#include "calc/core/tool_wear.hpp"
#include "support/svg_probe.hpp"

using namespace werkkalk;

namespace {

// Joins each record's key followed by a space, so the expected strings end in a space.
std::string keys(const Result& records) {
  std::string out;
  for (const auto& r : records) out += r["key"].get<std::string>() + " ";
  return out;
}

// Splits on '\n' and always appends the text after the last newline. Text with n newlines gives
// n+1 lines, and a trailing newline gives an empty last line.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto nl = s.find('\n'); nl != std::string::npos; nl = s.find('\n', start)) {
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  out.push_back(s.substr(start));
  return out;
}

}  // namespace

TEST(ToolWear, FilterByProcess) {
  const std::string all =
      "built_up_edge crater_wear flank_wear notch_wear thermal_cracks chipping plastic_deformation diffusion_wear ";
  // A missing process, an empty string, an unknown key ("schleifen") and a differently cased one
  // ("Drehen") all leave the list unfiltered. "fraesen" also yields all eight. Filtering keeps the
  // table order.
  const std::pair<std::optional<std::string_view>, std::string> cases[] = {
      {std::nullopt, all},
      {"", all},
      {"schleifen", all},
      {"Drehen", all},
      {"fraesen", all},
      {"drehen", "built_up_edge crater_wear flank_wear notch_wear chipping plastic_deformation diffusion_wear "},
      {"bohren", "built_up_edge crater_wear flank_wear chipping "},
      {"reibahle", "flank_wear "},
  };
  // The expected key list is streamed on failure, since the optional process cannot be printed
  // directly.
  for (const auto& [process, want] : cases) EXPECT_EQ(keys(tool_wear::filter_by_process(process)), want) << want;
}

TEST(ToolWear, RecordsAreCopiesWithTheirDrawing) {
  // With no argument, every one of the eight records is returned.
  auto records = tool_wear::filter_by_process();
  ASSERT_EQ(records.size(), 8u);
  std::string fields;
  // The field order checked is the order items() yields, so the record's key order is fixed.
  for (const auto& [k, v] : records[0].items()) fields += k + " ";
  EXPECT_EQ(fields, "key label processes description causes remedies indicator svg ");
  for (const auto& r : records) {
    EXPECT_EQ(r["causes"].size(), 4u);
    EXPECT_EQ(r["remedies"].size(), 4u);
    // Each record's drawing names its gradient with the record's key, so drawings of different
    // mechanisms on one page carry different ids.
    EXPECT_NE(r["svg"].get<std::string>().find("id=\"wspGradient_" + r["key"].get<std::string>() + "\""),
              std::string::npos);
  }
  // The soft hyphen sits between "un" and "legierter".
  EXPECT_EQ(records[0]["causes"][3], "Werkstoff klebt zur Adhäsion (un\u00ADlegierter Stahl, Alu)");
  // Each text field must survive byte for byte, including the dash, the German quotes and the
  // subscript digits in Al₂O₃.
  EXPECT_EQ(records[0]["label"], "Aufbauschneide (Built-Up Edge, BUE)");
  EXPECT_EQ(records[7]["indicator"], "Glatte, leicht versetzte Schneide ohne klare Verschleißfläche — eher „gelöste“ Optik.");
  EXPECT_EQ(records[1]["causes"][1], "Falsche Beschichtung (TiN bei Stahl statt Al₂O₃)");
  EXPECT_EQ(records[2]["processes"].dump(), R"(["drehen","fraesen","bohren","reibahle"])");
  // Changing a returned record must not reach the next call.
  records[0]["label"] = "changed";
  EXPECT_EQ(tool_wear::filter_by_process()[0]["label"], "Aufbauschneide (Built-Up Edge, BUE)");
}

TEST(ToolWear, ListProcesses) {
  // Four processes in fixed order, each carrying its key and its German label.
  EXPECT_EQ(tool_wear::list_processes().dump(),
            R"([{"key":"drehen","label":"Drehen"},{"key":"fraesen","label":"Fräsen"},)"
            R"({"key":"bohren","label":"Bohren"},{"key":"reibahle","label":"Reibahlen"}])");
}

TEST(ToolWear, InsertDrawing) {
  // An unknown key still draws the bare insert, just without a wear mark or caption.
  const auto bare_svg = tool_wear::wear_svg("unbekannt");
  const auto bare = lines(bare_svg);
  // Eight lines are expected: the opening svg tag, the shadow comment and path, the body comment,
  // three more lines and the closing tag.
  ASSERT_EQ(bare.size(), 8u);
  EXPECT_EQ(bare[0],
            R"(<svg viewBox="0 0 220 160" xmlns="http://www.w3.org/2000/svg" style="background:#0d1117;border-radius:6px;display:block">)");
  EXPECT_EQ(bare[1], "<!-- WSP Schatten -->");
  EXPECT_EQ(bare[3], "<!-- WSP-Körper -->");
  EXPECT_EQ(bare[7], "</svg>");
  const auto paths = tsvg::of_tag(bare_svg, "path");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(bare[2].rfind("<path ", 0), 0u);
  // A diamond around (110,80) in the 220×160 view, 53.2 px wide and 56 px high to each side, with
  // coordinates written to one decimal.
  EXPECT_EQ(paths[0].attr("d"), "M 110.0 24.0 L 163.2 80.0 L 110.0 136.0 L 56.8 80.0 Z");
  // The first path follows the shadow comment and is shifted by (2,3) to form the shadow.
  EXPECT_EQ(paths[0].attr("transform"), "translate(2,3)");
  EXPECT_EQ(paths[1].attr("fill"), "url(#wspGradient_unbekannt)");
  // The circle radius prints as "9", without the one-decimal form used for path coordinates.
  EXPECT_EQ(tsvg::of_tag(bare_svg, "circle").at(0).attr("r"), "9");

  const std::pair<std::string, std::string> captions[] = {
      {"built_up_edge", "BUE"},       {"crater_wear", "KOLK (KT)"}, {"flank_wear", "VB"},
      {"notch_wear", "KERBE"},        {"thermal_cracks", "RISSE"},  {"chipping", "AUSBRUCH"},
      {"plastic_deformation", "VERFORMUNG"}, {"diffusion_wear", "DIFFUSION"}};
  for (const auto& [key, caption] : captions) {
    const auto svg = tool_wear::wear_svg(key);
    // Each known key adds exactly one text element, its caption.
    EXPECT_EQ(tsvg::texts(svg), std::vector<std::string>{caption}) << key;
  }
  const auto cracks = tool_wear::wear_svg("thermal_cracks");
  const auto strokes = tsvg::of_tag(cracks, "line");
  ASSERT_EQ(strokes.size(), 8u);
  EXPECT_EQ(strokes[0].attr("x1"), "138.2");  // p2 + (-25, 2)
  EXPECT_EQ(strokes[7].attr("x2"), "176.2");  // p2 + (-22 + 35, 10)
  // Width and height change the geometry; with a 300×200 canvas the crater ellipse is centred at x
  // 168.0.
  EXPECT_EQ(tsvg::of_tag(tool_wear::wear_svg("crater_wear", 300, 200), "ellipse").at(0).attr("cx"), "168.0");
  // The key lands in an attribute: markup in it is escaped.
  EXPECT_EQ(tool_wear::wear_svg("a\"><script>").find("<script>"), std::string::npos);
}
