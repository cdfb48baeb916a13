/*
 * Tests the line explainer: explain() takes a program, a 1-based line number and optionally a
 * dialect name, and returns a Result with the line's words, G and M codes, modal state, notes and
 * whether it may be edited. words_of and modal_state_at give the word list and the modes in force
 * at a line, and apply_edits rewrites a line's address values. The two helpers pick one word out
 * of an explanation and turn a thrown ValueError into its message.
 */
#include "calc/nc/readers/nc_assist.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"

using namespace werkkalk;
using nc_assist::apply_edits;
using nc_assist::explain;

namespace {

// Returns the first entry of e["words"] whose addr matches; throwing rather than returning an
// empty Result makes a missing word fail the test instead of comparing against nothing.
const Result& word(const Result& e, const std::string& addr) {
  for (const auto& w : e["words"]) {
    if (w["addr"] == addr) return w;
  }
  throw std::runtime_error("no word " + addr);
}

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ValueError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(NcAssist, ModalCycleFromAnEarlierLine) {
  const std::string prog = "G81 Z-10 R2 F100\nX10 Y10";
  const auto e = explain(prog, 2);
  EXPECT_EQ(e["active"], "G81");
  EXPECT_EQ(e["active_from_line"], false);
  EXPECT_EQ(e["active_desc"], "Bohrzyklus (einfach)");
  EXPECT_EQ(word(e, "X")["label"], "Bohrposition X");
  EXPECT_EQ(word(e, "Y")["label"], "Bohrposition Y");
  EXPECT_EQ(e["notes"], Result::array({"Zyklus G81 ist modal aus einer früheren Zeile aktiv — dieser Satz wird "
                                       "damit ausgeführt."}));
  EXPECT_EQ(e["modal"]["cycle"], "G81");
  EXPECT_EQ(e["modal"]["f"], "100");

  const auto first = explain(prog, 1);
  EXPECT_EQ(word(first, "R")["label"], "Rückzugsebene");
  EXPECT_EQ(word(first, "R")["from_context"], true);
  EXPECT_EQ(word(first, "Z")["label"], "Bohrtiefe (Endtiefe)");
  EXPECT_EQ(word(first, "Z")["from_context"], false);
  EXPECT_EQ(word(first, "F")["unit"], "mm/min");
  EXPECT_EQ(word(first, "F")["from_context"], true);
  EXPECT_EQ(first["gcodes"].dump(), R"j([{"code":"G81","desc":"Bohrzyklus (einfach)"}])j");
  // The keys are compared in the order the Result holds them, so the explanation's field order is
  // part of what is checked.
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"line", "line_no", "comment", "active", "active_desc", "active_from_line",
                                            "gcodes", "mcodes", "words", "modal", "notes", "editable"}));
}

TEST(NcAssist, ArcsUnitsAndNotes) {
  const auto arc = explain("G2 X10 Y0 R5 F100", 1);
  EXPECT_EQ(word(arc, "R")["label"], "Bogenradius (Alternative zu I/J/K)");
  // A G20 on an earlier line turns the units of X and F into inches for the later line.
  const auto inch = explain("G20\nG2 X10 Y0 R5 F100", 2);
  EXPECT_EQ(word(inch, "X")["unit"], "Zoll");
  EXPECT_EQ(word(inch, "F")["unit"], "Zoll/min");

  const auto bare = explain("X10", 1);
  EXPECT_TRUE(bare["active"].is_null());
  EXPECT_EQ(bare["notes"][0].get<std::string>().rfind("Kein Bewegungsbefehl aktiv — ", 0), 0u);
  EXPECT_EQ(word(bare, "X")["label"], "Position X");

  const auto siemens = explain("G1 X5", 1, "Siemens");
  EXPECT_EQ(siemens["gcodes"].dump(), R"j([{"code":"G01","desc":"Lineare Interpolation (Arbeitsvorschub)"}])j");

  const auto hh = explain("G1 X5 M3", 1, "Heidenhain");
  EXPECT_EQ(hh["notes"][0].get<std::string>().rfind("Heidenhain wird im Klartext programmiert", 0), 0u);
  EXPECT_EQ(hh["mcodes"][0]["desc"], "Spindel EIN im Uhrzeigersinn");  // Fanuc tables

  // G7.5 is not in the reference and still gets an entry; the comment text comes back without its
  // brackets, and in the next check without the ";" and the trailing blank.
  const auto incr = explain("G91\nG1 X5 F100 G7.5 M77 (SCHLICHTEN)", 2);
  EXPECT_EQ(incr["notes"].back(), "G91 aktiv: die Werte sind inkrementell (Weg ab aktueller Position), nicht absolut.");
  EXPECT_EQ(incr["gcodes"][1].dump(), R"j({"code":"G7.5","desc":"— in der Referenz nicht gefunden"})j");
  EXPECT_EQ(incr["mcodes"][0]["code"], "M77");
  EXPECT_EQ(incr["comment"], "SCHLICHTEN");
  EXPECT_EQ(explain("G1 X1 ; Kontur ", 1)["comment"], "Kontur");
  EXPECT_EQ(explain("M30", 1)["editable"], false);
}

// A dwell's X is a time, not a target, even while a motion is modal.
// Under a fixed cycle, in its own block or modal, K and L count the cycle's runs; elsewhere K
// stays the arc centre's Z distance.
TEST(NcAssist, RepeatCountUnderAFixedCycle) {
  // from_context tells whether the label depends on the cycle in force; after G80 the cycle is
  // gone, so K falls back to the plain arc-centre label with from_context false.
  const struct {
    const char* program;
    long long line;
    const char* addr;
    const char* label;
    bool from_context;
  } cases[] = {
      {"G83 X10 Y10 Z-20 R2 Q3 F100 K3", 1, "K", "Wiederholungen des Zyklus: 3-mal", true},
      {"G81 X0 Y0 Z-5 R2 F100 K2", 1, "K", "Wiederholungen des Zyklus: 2-mal", true},
      {"G73 Z-5 R2 Q1 F100\nG91 X10 K5", 2, "K", "Wiederholungen des Zyklus: 5-mal", true},
      {"G84 Z-10 R2 F150\nX20 L4", 2, "L", "Wiederholungen des Zyklus: 4-mal", true},
      {"G89 Z-5 R2 P200 F50 K0", 1, "K", "Wiederholungen des Zyklus: 0-mal", true},
      {"G2 X10 Z0 I5 K-3 F100", 1, "K", "Bogenmittelpunkt: Abstand in Z vom Startpunkt", true},
      {"G81 Z-5 R2 F100\nG80\nX5 K3", 3, "K", "Bogenmittelpunkt ΔZ", false},
      {"G81 Z-5 R2 F100\nG1 X5\nG3 X0 Y5 I-5 K1", 3, "K", "Bogenmittelpunkt: Abstand in Z vom Startpunkt", true},
      {"K2", 1, "K", "Bogenmittelpunkt ΔZ", false},
      {"L3", 1, "L", "Wiederholungen / Unterprogramm", false},
  };
  for (const auto& c : cases) {
    const auto w = word(explain(c.program, c.line), c.addr);
    EXPECT_EQ(w["label"], c.label) << c.program;
    // A count has no unit; the arc centre is a length.
    EXPECT_EQ(w["unit"], std::string(c.label).rfind("Wiederholungen", 0) == 0 ? "" : "mm") << c.program;
    EXPECT_EQ(w["from_context"], c.from_context) << c.program;
  }
  // The page carries the sentence with its place for the value, so that it shows it translated.
  const auto shown = nc_assist::shown_texts();
  // The template with its {0} placeholder is looked for, not the filled sentence such as "3-mal".
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Wiederholungen des Zyklus: {0}-mal"), shown.end());
}

TEST(NcAssist, DwellIsExplainedAsDwell) {
  const auto e = explain("G1 X0 F100\nG04 X2\nG4 P500", 2);
  EXPECT_EQ(word(e, "X")["label"], "Verweilzeit");
  EXPECT_EQ(word(e, "X")["unit"], "s");
  EXPECT_EQ(e["gcodes"][0]["desc"], "Verweilzeit (Dwell)");
  EXPECT_EQ(e["notes"],
            Result::array({"G04 Verweilzeit: die Werte dieses Satzes sind Zeiten, keine Positionen — es wird nicht "
                           "verfahren."}));
  EXPECT_EQ(word(explain("G1 X0 F100\nG04 X2\nG4 P500", 3), "P")["unit"], "ms");
  EXPECT_EQ(word(explain("G20\nG4 X2", 2), "X")["unit"], "s");
}

TEST(NcAssist, LineNumbersOutsideTheProgram) {
  // Line numbers run from 1 to the line count; both 0 and count+1 are rejected, with the count in
  // the message.
  EXPECT_EQ(error_of([] { explain("A\nB\nC", 0); }), "Zeile 0 gibt es nicht (Programm hat 3 Zeilen).");
  EXPECT_EQ(error_of([] { explain("A\nB\nC", 4); }), "Zeile 4 gibt es nicht (Programm hat 3 Zeilen).");
  EXPECT_EQ(error_of([] { explain("", 1); }), "no error");
}

TEST(NcAssist, WordsAndModalState) {
  // Lower-case addresses are upper-cased, a blank between letter and number is allowed, and "(X5)"
  // and everything from ";" are dropped, leaving N, X, Y and G; start 4 and end 8 cover "x 10" in
  // the line as given.
  const auto w = nc_assist::words_of("n10 x 10 (X5) Y-.5 G0001 ; Z1");
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[1].addr, "X");
  EXPECT_EQ(w[1].value, "10");
  EXPECT_EQ(w[1].raw, "x 10");
  EXPECT_EQ(w[1].start, 4u);
  EXPECT_EQ(w[1].end, 8u);
  EXPECT_EQ(w[2].value, "-.5");
  const auto m = nc_assist::modal_state_at("G1 F200\nG83 Q2\nG80\nG91 G20 G18 S1000 T5\nX1", 5);
  EXPECT_FALSE(m.motion);  // cleared by the cycle, not restored by G80
  EXPECT_FALSE(m.cycle);
  EXPECT_EQ(m.distance, "G91");
  EXPECT_EQ(m.units, "G20");
  EXPECT_EQ(m.plane, "G18");
  EXPECT_EQ(m.t, "5");
  EXPECT_EQ(nc_assist::to_json(m).dump(),
            R"j({"motion":null,"cycle":null,"distance":"G91","units":"G20","plane":"G18","f":"200","s":"1000","t":"5"})j");
  // A macro call's arguments and a program's frame set no mode, as for every other NC tool.
  const auto called = nc_assist::modal_state_at("G1 F200\nG65 P9010 F500 S2000 T7\nO100 G20 G91\nX1", 4);
  EXPECT_EQ(nc_assist::to_json(called).dump(),
            R"j({"motion":"G01","cycle":null,"distance":"G90","units":"G21","plane":"G17","f":"200","s":null,"t":null})j");
}

TEST(NcAssist, ApplyEdits) {
  using E = std::vector<std::pair<std::string, std::string>>;
  // A comma decimal becomes a point and the rewritten address is upper-cased; addresses match
  // without regard to case or surrounding blanks, every matching word is replaced but none inside
  // a comment, an absent address or an empty address or value leaves the line as it is, and a
  // later edit of the same address wins.
  const std::tuple<const char*, E, const char*> cases[] = {
      {"N10 G1 X10 F800 (F100)", {{"F", "600"}}, "N10 G1 X10 F600 (F100)"},
      {"g1 x 10 y2", {{"x", "12,5"}}, "g1 X12.5 y2"},
      {"G1 X10", {{"Z", "5"}}, "G1 X10"},
      {"G1 X1 X2 ; X3", {{"X", "7"}, {" x ", "8"}}, "G1 X8 X8 ; X3"},
      {"G1 X1", {}, "G1 X1"},
      {"G1 X1", {{"", "5"}, {"X", " "}}, "G1 X1"},
      {"Größe X1", {{"X", "-.5"}}, "Größe X-.5"},
  };
  for (const auto& [line, edits, want] : cases) EXPECT_EQ(apply_edits(line, edits), want) << line;
  EXPECT_EQ(error_of([] { apply_edits("G1 F1", {{"F", "abc"}}); }), "Wert für F ist keine gültige Zahl: 'abc'");
  // A value holding a single quote is shown in double quotes in the message.
  EXPECT_EQ(error_of([] { apply_edits("G1 F1", {{"F", "it's"}}); }), "Wert für F ist keine gültige Zahl: \"it's\"");
  EXPECT_EQ(error_of([] { apply_edits("G1 F1", {{"F", "-"}}); }), "Wert für F ist keine gültige Zahl: '-'");
}
