#include "calc/nc/readers/nc_assist.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/readers/gcode_parser.hpp"
#include "calc/nc/readers/gcode_words.hpp"
#include "calc/nc/readers/reference.hpp"
#include "calc/nc/shared/nc_text.hpp"

namespace werkkalk::nc_assist {

namespace {

const std::vector<std::string_view> MOTION = {"G00", "G01", "G02", "G03", "G33"};
const std::vector<std::string_view> CYCLES = {"G73", "G74", "G76", "G80", "G81", "G82", "G83",
                                              "G84", "G85", "G86", "G87", "G88", "G89"};
constexpr std::string_view CONTEXT_SENSITIVE = "FIJKPQR";
constexpr std::string_view NOT_FOUND = "— in der Referenz nicht gefunden";
// K and L under a fixed cycle (group 09) count its runs; "{0}" stands for the value as written.
constexpr std::string_view CYCLE_REPEATS = "Wiederholungen des Zyklus: {0}-mal";
// A cycle in force that does not run on the block (gcode_words::Block::runs_cycle); "{}" is the
// cycle. Either the block's words belong to another code of it, or it gives no position.
constexpr char CYCLE_IDLE[] =
    "Zyklus {} ist modal aktiv, wird in diesem Satz aber nicht ausgeführt: die Werte gehören zum Nullpunkt-, "
    "Korrektur-, Makro- oder Referenzbefehl des Satzes.";
constexpr char CYCLE_UNPOSITIONED[] =
    "Zyklus {} ist modal aktiv, wird in diesem Satz aber nicht ausgeführt: der Satz gibt keine Position (X, Y, Z) "
    "und keine Rückzugsebene (R) an — F, S, T, M oder N allein lösen den Zyklus nicht aus.";
// A modal call (SINUMERIK's MCALL CYCLE81) that runs at the block's position; "{}" is the cycle.
constexpr char MODAL_CALL_RUNS[] =
    "Modaler Aufruf MCALL {} aus einer früheren Zeile aktiv — der Zyklus wird an der Position dieses Satzes "
    "ausgeführt.";

// The first block of a lathe's two-block cycle (gcode_words::Block::lathe_cycle_parameters); "{}" is the cycle.
constexpr char LATHE_CYCLE_PARAMETERS[] =
    "Erster Satz des zweiteiligen Zyklus {}: seine Werte sind Parameter des Zyklus, keine Position und keine "
    "Rückzugsebene — es wird nicht verfahren, der Zyklus läuft mit dem zweiten Satz.";

struct Meaning {
  std::string_view label, unit;
};
using Rows = std::map<char, Meaning>;

// The words of a lathe cycle's first block, by the cycle (G71 U… R…, G76 P… Q… R…).
const std::map<long long, Rows> FIRST_BLOCK = {
    {71, {{'U', {"Schnitttiefe je Zustellung", "mm"}}, {'R', {"Rückzugsbetrag", "mm"}}}},
    {72, {{'W', {"Schnitttiefe je Zustellung", "mm"}}, {'R', {"Rückzugsbetrag", "mm"}}}},
    {73, {{'U', {"Rückzugsweg in X", "mm"}}, {'W', {"Rückzugsweg in Z", "mm"}}, {'R', {"Anzahl der Schnitte", ""}}}},
    {74, {{'R', {"Rückzugsbetrag", "mm"}}}},
    {75, {{'R', {"Rückzugsbetrag", "mm"}}}},
    {76,
     {{'P', {"Schlichtschnitte, Fase und Flankenwinkel (je zwei Ziffern)", ""}},
      {'Q', {"Kleinste Zustellung", "µm"}},
      {'R', {"Schlichtaufmaß", "mm"}}}},
};

// The words of a lathe cycle's second block, or of G70's only one, by the cycle (G71 P10 Q20 U0.5
// W0.1 F0.25, G75 X30 Z-25 P2000 Q3000 F0.08). A Fanuc lathe reads the P and Q of G74–G76 in its
// least increment, 0.001 mm, written without a decimal point.
const Meaning CONTOUR_FIRST = {"Erster Satz der Kontur (Satznummer)", ""};
const Meaning CONTOUR_LAST = {"Letzter Satz der Kontur (Satznummer)", ""};
const Meaning FEED = {"Vorschub", "mm/min"};
const Rows CONTOUR_ROWS = {{'P', CONTOUR_FIRST},
                           {'Q', CONTOUR_LAST},
                           {'U', {"Schlichtaufmaß in X (Durchmesser)", "mm"}},
                           {'W', {"Schlichtaufmaß in Z", "mm"}},
                           {'F', FEED}};
const std::map<long long, Rows> SECOND_BLOCK = {
    {70, {{'P', CONTOUR_FIRST}, {'Q', CONTOUR_LAST}, {'F', FEED}}},
    {71, CONTOUR_ROWS},
    {72, CONTOUR_ROWS},
    {73, CONTOUR_ROWS},
    {74,
     {{'X', {"Endpunkt X (Durchmesser)", "mm"}},
      {'Z', {"Bohrtiefe (Endpunkt Z)", "mm"}},
      {'P', {"Versatz in X je Schnitt", "µm"}},
      {'Q', {"Zustellung je Hub in Z", "µm"}},
      {'R', {"Rückzug am Grund", "mm"}},
      {'F', FEED}}},
    {75,
     {{'X', {"Einstichgrund X (Durchmesser)", "mm"}},
      {'Z', {"Endpunkt Z", "mm"}},
      {'P', {"Zustellung je Hub in X", "µm"}},
      {'Q', {"Versatz in Z je Schnitt", "µm"}},
      {'R', {"Rückzug am Grund", "mm"}},
      {'F', FEED}}},
    {76,
     {{'X', {"Kerndurchmesser am Gewindeende", "mm"}},
      {'Z', {"Gewindeende Z", "mm"}},
      {'R', {"Kegeldifferenz (Radius)", "mm"}},
      {'P', {"Gewindetiefe", "µm"}},
      {'Q', {"Erste Zustellung", "µm"}},
      {'F', {"Gewindesteigung", "mm"}}}},
};

const Rows POSITION_ROWS = {{'X', {"Zielposition X", "mm"}}, {'Y', {"Zielposition Y", "mm"}},
                            {'Z', {"Zielposition Z", "mm"}}};
const Rows ARC_ROWS = {{'X', {"Bogen-Endpunkt X", "mm"}},
                       {'Y', {"Bogen-Endpunkt Y", "mm"}},
                       {'Z', {"Bogen-Endpunkt Z", "mm"}},
                       {'I', {"Bogenmittelpunkt: Abstand in X vom Startpunkt", "mm"}},
                       {'J', {"Bogenmittelpunkt: Abstand in Y vom Startpunkt", "mm"}},
                       {'K', {"Bogenmittelpunkt: Abstand in Z vom Startpunkt", "mm"}},
                       {'R', {"Bogenradius (Alternative zu I/J/K)", "mm"}},
                       {'F', {"Vorschub", "mm/min"}}};
const Rows DWELL_ROWS = {{'P', {"Verweilzeit", "ms"}}, {'X', {"Verweilzeit", "s"}}, {'U', {"Verweilzeit", "s"}}};

Rows drill_rows(std::initializer_list<std::pair<const char, Meaning>> extra) {
  Rows r = {{'Z', {"Bohrtiefe (Endtiefe)", "mm"}}, {'R', {"Rückzugsebene", "mm"}}, {'F', {"Vorschub", "mm/min"}},
            {'X', {"Bohrposition X", "mm"}},       {'Y', {"Bohrposition Y", "mm"}}};
  for (const auto& e : extra) r[e.first] = e.second;
  return r;
}

const Rows BORE_ROWS = {{'Z', {"Endtiefe", "mm"}},
                        {'R', {"Rückzugsebene", "mm"}},
                        {'F', {"Vorschub", "mm/min"}},
                        {'X', {"Position X", "mm"}},
                        {'Y', {"Position Y", "mm"}}};

const std::map<std::string_view, Rows> WORD_CTX = [] {
  std::map<std::string_view, Rows> m;
  m["G00"] = POSITION_ROWS;
  m["G01"] = POSITION_ROWS;
  m["G01"]['F'] = {"Vorschub", "mm/min"};
  m["G02"] = ARC_ROWS;
  m["G03"] = ARC_ROWS;
  m["G04"] = DWELL_ROWS;
  m["G73"] = drill_rows({{'Q', {"Zustellung je Hub (Spanbruch)", "mm"}}});
  m["G81"] = drill_rows({{'K', {"Wiederholungen", ""}}});
  m["G82"] = drill_rows({{'P', {"Verweilzeit am Grund", "ms"}}});
  m["G83"] = drill_rows({{'Q', {"Zustellung je Hub (Peck)", "mm"}}});
  m["G84"] = {{'Z', {"Gewindetiefe", "mm"}},
              {'R', {"Rückzugsebene", "mm"}},
              {'F', {"Vorschub bzw. Steigung", "mm/min bzw. mm/U"}},
              {'X', {"Position X", "mm"}},
              {'Y', {"Position Y", "mm"}}};
  // A mill's fine boring: Q shifts the tool away from the wall at the bottom before it leaves.
  m["G76"] = BORE_ROWS;
  m["G76"]['Q'] = {"Versatz von der Wand am Grund (Freifahren vor dem Rückzug)", "mm"};
  m["G76"]['P'] = {"Verweilzeit am Grund", "ms"};
  m["G85"] = BORE_ROWS;
  m["G86"] = BORE_ROWS;
  m["G89"] = BORE_ROWS;
  return m;
}();

const Rows WORD_DEFAULT = {
    {'N', {"Satznummer", ""}},
    {'X', {"Position X", "mm"}},
    {'Y', {"Position Y", "mm"}},
    {'Z', {"Position Z", "mm"}},
    {'A', {"Drehachse A", "°"}},
    {'B', {"Drehachse B", "°"}},
    {'C', {"Drehachse C", "°"}},
    {'U', {"Zusatzachse U / inkrementell X", "mm"}},
    {'V', {"Zusatzachse V", "mm"}},
    {'W', {"Zusatzachse W / inkrementell Z", "mm"}},
    {'I', {"Bogenmittelpunkt ΔX", "mm"}},
    {'J', {"Bogenmittelpunkt ΔY", "mm"}},
    {'K', {"Bogenmittelpunkt ΔZ", "mm"}},
    {'R', {"Radius bzw. Rückzugsebene", "mm"}},
    {'Q', {"Zustellung", "mm"}},
    {'P', {"Parameter / Verweilzeit", ""}},
    {'F', {"Vorschub", "mm/min"}},
    {'S', {"Spindeldrehzahl", "1/min"}},
    {'T', {"Werkzeugnummer", ""}},
    {'H', {"Werkzeuglängen-Korrekturspeicher", ""}},
    {'D', {"Werkzeugradius-Korrekturspeicher", ""}},
    {'E', {"Steigung / Sondervorschub", ""}},
    {'L', {"Wiederholungen / Unterprogramm", ""}},
    {'O', {"Programmnummer", ""}},
};

// The words of a subprogram call (M98), by how the call gives its count (gcode_words::Call).
const Rows CALL_ROWS = {{'P', {"Aufgerufenes Unterprogramm (Programmnummer)", ""}},
                        {'L', {"Anzahl der Aufrufe", ""}}};
const Rows COUNTED_CALL_ROWS = {
    {'P', {"Anzahl der Aufrufe (vordere Ziffern) und Unterprogramm (letzte vier Ziffern)", ""}}};
// "{0}" the program, "{1}" how often it runs.
constexpr char CALL_NOTE[] =
    "M98 ruft Unterprogramm O{0:04d} auf ({1}-mal) — der Satz selbst verfährt nicht; nach dem M99 des "
    "Unterprogramms geht es mit dem nächsten Satz weiter.";
// A line that runs more than once; "{0}" how often.
constexpr char RUNS_AGAIN[] =
    "Dieser Satz läuft {0}-mal (Unterprogrammaufrufe), jedes Mal im Zustand seines Aufrufs — der modale Zustand "
    "oben gilt für den ersten Lauf.";
// The holes a line drills on its runs; "{0}" the places.
constexpr char HOLES_AT[] = "Die Steuerung bohrt mit diesem Satz an: {0}.";
constexpr std::size_t MAX_HOLES_NAMED = 50;

bool contains(const std::vector<std::string_view>& set, std::string_view code) {
  return std::find(set.begin(), set.end(), code) != set.end();
}

// The address words of a valid UTF-8 line as every NC tool reads its block (its names are no
// address words, a program's frame shows its words too); offsets in bytes into `line`.
std::vector<gcode_words::Word> byte_words(std::string_view line, gcode_words::Block& b) {
  b.read(line);
  std::vector<gcode_words::Word> out;
  for (auto w : b.words) {
    if (w.is_name()) continue;
    w.start += b.lead, w.end += b.lead;
    out.push_back(w);
  }
  return out;
}

std::vector<AddressWord> words_in(std::string_view line) {
  gcode_words::Block b;
  const auto words = byte_words(line, b);
  std::vector<AddressWord> out;
  out.reserve(words.size());
  // Offsets in characters: code points counted once along the line.
  std::size_t byte = 0, chars = 0;
  const auto chars_at = [&](std::size_t at) {
    for (; byte < at; ++byte) chars += (static_cast<unsigned char>(line[byte]) & 0xC0) != 0x80;
    return chars;
  };
  for (const auto& w : words) {
    const std::size_t start = chars_at(w.start);
    const std::size_t end = chars_at(w.end);
    out.push_back({std::string(1, w.letter), std::string(w.number), start, end,
                   std::string(line.substr(w.start, w.end - w.start))});
  }
  return out;
}

// "G1" -> "G01", "M6" -> "M06", "G0001" -> "G01", "G331" stays; other texts unchanged.
std::string normalized(std::string_view code) {
  std::string up = text::upper(code);
  if (up.size() < 2 || (up[0] != 'G' && up[0] != 'M')) return up;
  if (!std::all_of(up.begin() + 1, up.end(), [](char c) { return nc_text::is_digit(c); })) return up;
  std::string digits = up.substr(1);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (digits.size() < 2) digits.insert(digits.begin(), '0');
  return up.substr(0, 1) + digits;
}

std::map<std::string, std::string> lookup(const std::vector<reference::CodeEntry>& entries) {
  std::map<std::string, std::string> m;
  for (const auto& e : entries) m.emplace(normalized(e.code), e.desc);
  return m;
}

// What an address word of a block that runs changes in the modal state; `value` as written. A
// lathe's G70–G76 (`lathe`) change nothing that stays: each runs once, on its own block.
void update(ModalState& st, char letter, std::string_view value, bool lathe) {
  if (letter == 'G') {
    const auto code = normalized(std::string("G").append(value));
    if (lathe && code.size() == 3 && code[1] == '7' && code[2] <= '6') return;
    if (code == "G95" || (lathe && code == "G99")) st.per_rev = true;
    if (code == "G94" || (lathe && code == "G98")) st.per_rev = false;
    if (code == "G80") {
      st.cycle.reset();
    } else if (contains(CYCLES, code)) {
      st.cycle = code;
      st.motion.reset();
    } else if (contains(MOTION, code)) {
      st.motion = code;
      st.cycle.reset();
    } else if (code == "G90" || code == "G91") {
      st.distance = code;
    } else if (code == "G20" || code == "G21") {
      st.units = code;
    } else if (code == "G17" || code == "G18" || code == "G19") {
      st.plane = code;
    }
  } else if (letter == 'F') {
    st.f = std::string(value);
  } else if (letter == 'S') {
    st.s = std::string(value);
  } else if (letter == 'T') {
    st.t = std::string(value);
  }
}

Result opt(const std::optional<std::string>& v) { return v ? Result(*v) : Result(nullptr); }

bool valid_number(std::string_view v) {
  const std::size_t k = !v.empty() && (v[0] == '+' || v[0] == '-') ? 1 : 0;
  const std::size_t end = nc_text::number_end(v, k, true, true);
  return end > k && end == v.size();
}

}  // namespace

std::vector<AddressWord> words_of(std::string_view line) { return words_in(text::repair_utf8(line)); }

std::string comment_of(std::string_view line) {
  std::string_view c;
  const auto open = line.find('(');
  const auto close = open == std::string_view::npos ? open : line.find(')', open + 1);
  if (close != std::string_view::npos) {
    c = line.substr(open, close - open + 1);
  } else if (const auto semi = line.find(';'); semi != std::string_view::npos) {
    c = line.substr(semi);
  } else {
    return {};
  }
  while (!c.empty() && (c.front() == '(' || c.front() == ')' || c.front() == ';')) c.remove_prefix(1);
  while (!c.empty() && (c.back() == '(' || c.back() == ')' || c.back() == ';')) c.remove_suffix(1);
  return text::repair_utf8(nc_text::strip(c));
}

namespace {

// The explainer's lines (nc_text::split_lf), each made valid UTF-8, for a run of the program.
class ExplainedLines {
 public:
  explicit ExplainedLines(const std::vector<std::string_view>& lines) : lines_(&lines) {}
  bool next(std::string_view& raw) {
    if (i_ >= lines_->size()) return false;
    const std::string_view line = (*lines_)[i_++];
    if (text::valid_utf8(line)) {
      raw = line;
    } else {
      repaired_ = text::repair_utf8(line);
      raw = repaired_;
    }
    return true;
  }
  std::size_t pos() const { return i_; }
  void seek(std::size_t pos) { i_ = pos; }

 private:
  const std::vector<std::string_view>* lines_;
  std::size_t i_ = 0;
  std::string repaired_;
};

// A line as the control runs it: the modes before its first run, where the G28s and G30s left the
// axes after that run, how often it runs and whether within a call, and what the run says of the
// line's own call.
struct LineRun {
  ModalState before;
  gcode_words::ReferenceAxes refs;
  std::size_t runs = 0;
  bool called = false;
  std::vector<std::string> call_notes;
};

// Runs the program to the line `index` (0-based), as every NC tool runs it; on to its end when the
// line runs within a call, to count its runs.
LineRun run_to(const std::vector<std::string_view>& lines, std::size_t index, bool lathe) {
  LineRun out;
  ModalState st;
  // A lathe feeds per revolution until the program says otherwise, as the cycle time reads it.
  st.per_rev = lathe;
  gcode_words::ReferenceAxes refs;
  gcode_words::ProgramRun run{ExplainedLines(lines)};
  gcode_words::Block b;  // one for all lines: its buffers are kept
  std::size_t i = 0;
  bool calls = false;  // the line calls a program: what the run says of the call may come at its end
  while (run.next(b, i)) {
    if (run.fresh()) {
      // A program of its own starts in G90.
      st.distance = "G90";
      refs.restart();
    }
    refs.block(b);
    if (i == index) {
      if (out.runs++ == 0) {
        out.before = st;
        out.refs = refs;
        out.called = run.called();
        calls = b.call().has_value();
        if (!out.called && !calls) break;
      }
    } else if (out.runs > 0 && !out.called && !calls) {
      break;
    }
    if (out.runs > 0) continue;  // the modes before the first run are kept
    // Read as every NC tool reads it: a program's frame runs nothing, a macro call's arguments
    // are no addresses.
    if (b.skipped()) continue;
    for (const auto& w : b.words) {
      if (b.address(w)) update(st, w.letter, w.number, lathe);
    }
    // MCALL CYCLE… calls the cycle at every position after it, MCALL alone ends the call.
    if (b.modal_call) st.modal_call = b.cycle;
  }
  for (const auto& n : run.notes()) {
    // A call run again says it once.
    if (calls && n.line == index + 1 && std::find(out.call_notes.begin(), out.call_notes.end(), n.text) == out.call_notes.end())
      out.call_notes.push_back(n.text);
  }
  // A line no run reaches is read in the modes the run ended in.
  if (out.runs == 0) out.before = st;
  return out;
}

}  // namespace

ModalState modal_state_at(std::string_view code, std::size_t line_no) {
  const auto lines = nc_text::split_lf(code);
  return run_to(lines, line_no - 1, gcode_words::lathe_program(code)).before;
}

std::vector<std::string> shown_texts() {
  std::set<std::string> out{std::string(NOT_FOUND), std::string(CYCLE_REPEATS), "Zoll", "Zoll/min"};
  const auto add_rows = [&](const Rows& rows) {
    for (const auto& [addr, m] : rows) {
      out.emplace(m.label);
      if (!m.unit.empty()) out.emplace(m.unit);
    }
  };
  add_rows(WORD_DEFAULT);
  add_rows(CALL_ROWS);
  add_rows(COUNTED_CALL_ROWS);
  for (const auto& [code, rows] : WORD_CTX) add_rows(rows);
  for (const auto& [code, rows] : FIRST_BLOCK) add_rows(rows);
  for (const auto& [code, rows] : SECOND_BLOCK) add_rows(rows);
  out.emplace("mm/U");
  out.emplace("Zoll/U");
  out.emplace("0,0001 Zoll");
  for (const std::string& ctl : reference::controls()) {
    for (const auto& e : reference::g_codes(ctl)) out.insert(e.desc);
    for (const auto& e : reference::m_codes(ctl)) out.insert(e.desc);
  }
  return {out.begin(), out.end()};
}

Result explain(std::string_view code, long long line_no, std::string_view control) {
  const auto lines = nc_text::split_lf(code);
  if (line_no < 1 || static_cast<unsigned long long>(line_no) > lines.size()) {
    throw ValueError(fmt::format("Zeile {} gibt es nicht (Programm hat {} Zeilen).", line_no, lines.size()));
  }
  std::vector<std::string> notes;
  std::string ctl(control);
  if (reference::no_gcode(ctl)) {
    notes.push_back(fmt::format("{} wird im Klartext programmiert, nicht in G-Code — die Erklärung unten folgt dem "
                                "ISO-/Fanuc-Standard und passt hier möglicherweise nicht.",
                                ctl));
    ctl = "Fanuc";
  }
  const auto g_desc = lookup(reference::g_codes(ctl));
  const auto m_desc = lookup(reference::m_codes(ctl));
  const auto line = lines[static_cast<std::size_t>(line_no) - 1];
  // What the program is, decided once for every tool: a lathe's G70–G76 are turning cycles.
  const bool lathe = gcode_words::lathe_program(code);
  const LineRun ran = run_to(lines, static_cast<std::size_t>(line_no) - 1, lathe);
  const ModalState& modal = ran.before;
  const auto words = words_of(line);

  std::optional<std::string> active;
  bool from_line = false;
  bool dwell = false;  // G04 is not modal: its block's words are times, not positions
  Result gcodes = Result::array(), mcodes = Result::array(), explained = Result::array();
  for (const auto& w : words) {
    if (w.addr != "G" && w.addr != "M") continue;
    const auto c = normalized(w.addr + w.value);
    const auto& table = w.addr == "G" ? g_desc : m_desc;
    const auto it = table.find(c);
    Result e;
    e["code"] = c;
    e["desc"] = it == table.end() ? std::string(NOT_FOUND) : it->second;
    (w.addr == "G" ? gcodes : mcodes).push_back(std::move(e));
    if (w.addr == "G" && (contains(MOTION, c) || contains(CYCLES, c))) {
      active = c;
      from_line = true;
    }
    if (w.addr == "G" && c == "G04") dwell = true;
  }
  if (!active) active = modal.cycle ? modal.cycle : modal.motion;
  // A cycle from an earlier line runs on this block only as every NC tool decides it: not on a
  // frame, an offset, a macro call or a block with a one-shot code of group 00 (whose words are
  // that code's), nor on a block that gives no position (whose F, S or Q the cycle keeps).
  gcode_words::Block block;
  block.read(text::repair_utf8(line));
  // A lathe cycle's first block gives its parameters: its words have their own meanings.
  const Rows* first_block = nullptr;
  long long first_cycle = 0;
  if (block.lathe_cycle_parameters(lathe)) {
    block.each_g([&](long long g) {
      if (FIRST_BLOCK.count(g)) first_cycle = g;
    });
    first_block = &FIRST_BLOCK.at(first_cycle);
  }
  // The block that runs a lathe cycle (its second, or G70's only one) is the cycle's: its words
  // are read by it, and no motion in force runs on it.
  const Rows* second_block = nullptr;
  if (const int turning = block.lathe_cycle(lathe); turning != 0 && !first_block) {
    second_block = &SECOND_BLOCK.at(turning);
    active = fmt::format("G{}", turning);
    from_line = true;
  }
  // A subprogram call moves nothing: P names the program, L (or P's leading digits) the count.
  const auto call = block.call();
  const Rows* call_rows = nullptr;
  if (call && !first_block && !second_block) call_rows = block.has('L') || !(block.last('P') > 9999) ? &CALL_ROWS : &COUNTED_CALL_ROWS;
  // Feed per revolution and incremental distances as this block runs: its own G words count.
  bool per_rev = modal.per_rev;
  std::string distance = modal.distance;
  block.each_g([&](long long g) {
    if (g == 95 || (lathe && g == 99)) per_rev = true;
    if (g == 94 || (lathe && g == 98)) per_rev = false;
    if (g == 90 || g == 91) distance = fmt::format("G{}", g);
  });
  const bool cycle_off = !from_line && modal.cycle && !block.runs_cycle(lathe);
  const bool cycle_idle = cycle_off && block.withholds_cycle();
  // G80 cancels the cycle group; every other code of it repeats by K (or L).
  const bool in_cycle = active && *active != "G80" && contains(CYCLES, *active) && !cycle_idle;

  bool other_words = false, axis_word = false;
  for (const auto& w : words) {
    if (w.addr == "G" || w.addr == "M") continue;
    other_words = true;
    const char a = w.addr[0];
    if (a == 'X' || a == 'Y' || a == 'Z') axis_word = true;
    const Rows* ctx = nullptr;
    if (dwell && DWELL_ROWS.count(a)) {
      ctx = &DWELL_ROWS;
    } else if (call_rows && call_rows->count(a)) {
      ctx = call_rows;
    } else if (first_block) {
      if (first_block->count(a)) ctx = first_block;
    } else if (second_block) {
      if (second_block->count(a)) ctx = second_block;
    } else if (active && !cycle_idle) {
      const auto it = WORD_CTX.find(*active);
      if (it != WORD_CTX.end() && it->second.count(a)) ctx = &it->second;
    }
    const bool repeats = in_cycle && !dwell && !first_block && !second_block && !call_rows && (a == 'K' || a == 'L');
    Meaning m = ctx ? ctx->at(a) : WORD_DEFAULT.at(a);
    std::string repeat_label;
    if (repeats) {
      repeat_label = std::string(CYCLE_REPEATS);
      repeat_label.replace(repeat_label.find("{0}"), 3, w.value);
      m = {repeat_label, ""};
    }
    std::string unit(m.unit);
    if (unit == "mm/min" && per_rev) unit = "mm/U";
    if (modal.units == "G20") {
      if (unit == "mm") unit = "Zoll";
      if (unit == "mm/min") unit = "Zoll/min";
      if (unit == "mm/U") unit = "Zoll/U";
      if (unit == "µm") unit = "0,0001 Zoll";  // the least increment of an inch program
    }
    Result e;
    e["addr"] = w.addr;
    e["value"] = w.value;
    e["start"] = w.start;
    e["end"] = w.end;
    e["raw"] = text::repair_utf8(w.raw);
    e["label"] = m.label;
    e["unit"] = unit;
    e["from_context"] = repeats || (ctx != nullptr && (ctx == &DWELL_ROWS || ctx == first_block || ctx == second_block ||
                                                       ctx == call_rows ||
                                                       CONTEXT_SENSITIVE.find(a) != std::string_view::npos));
    explained.push_back(std::move(e));
  }

  if (first_block) {
    notes.push_back(fmt::format(LATHE_CYCLE_PARAMETERS, fmt::format("G{}", first_cycle)));
  } else if (dwell && other_words) {
    notes.push_back("G04 Verweilzeit: die Werte dieses Satzes sind Zeiten, keine Positionen — es wird nicht verfahren.");
  } else if (cycle_idle && other_words) {
    notes.push_back(fmt::format(CYCLE_IDLE, *modal.cycle));
  } else if (cycle_off && other_words) {
    notes.push_back(fmt::format(CYCLE_UNPOSITIONED, *modal.cycle));
  } else if (call) {
    notes.push_back(fmt::format(CALL_NOTE, call->program, call->count));
    for (const auto& n : ran.call_notes) notes.push_back(n);
  } else if (active && !from_line && other_words) {
    notes.push_back(fmt::format("{} {} ist modal aus einer früheren Zeile aktiv — dieser Satz wird damit ausgeführt.",
                                modal.cycle ? "Zyklus" : "Bewegungsart", *active));
  } else if (!active && other_words && axis_word) {
    notes.push_back(
        "Kein Bewegungsbefehl aktiv — vor dieser Zeile steht kein G0/G1/G2/G3 und kein Zyklus. Die Steuerung nutzt "
        "ihren Einschaltzustand; besser explizit programmieren.");
  }
  if (!modal.modal_call.empty() && !block.modal_call && block.runs_modal_call()) {
    notes.push_back(fmt::format(MODAL_CALL_RUNS, modal.modal_call));
  }
  // A hole where a G28 or G30 left X or Y: the control drills at the machine's reference point.
  if (active && *active != "G80" && contains(CYCLES, *active) && block.runs_cycle(lathe)) {
    if (ran.refs.hole_code() != 0) notes.push_back(ran.refs.hole_note());
  }
  if (distance == "G91") {
    notes.push_back("G91 aktiv: die Werte sind inkrementell (Weg ab aktueller Position), nicht absolut.");
  }
  if (ran.runs > 1) {
    notes.push_back(fmt::format(RUNS_AGAIN, ran.runs));
    // Where each run drills, as the backplot draws it.
    std::string places;
    if (active && *active != "G80" && contains(CYCLES, *active) && block.runs_cycle(lathe)) {
      std::size_t named = 0;
      for (const auto& seg : gcode_parser::parse(code).segments) {
        if (seg.kind != gcode_parser::Kind::drill || seg.line != static_cast<std::uint32_t>(line_no)) continue;
        if (!places.empty()) places += "; ";
        // Nested repeats may drill a quarter million times on one line: the first say where.
        if (named++ == MAX_HOLES_NAMED) {
          places += "…";
          break;
        }
        places += lathe ? fmt::format("X{} Z{}", num::fmt_g(seg.x1), num::fmt_g(seg.z2))
                        : fmt::format("X{} Y{}", num::fmt_g(seg.x1), num::fmt_g(seg.y1));
      }
    }
    if (!places.empty()) notes.push_back(fmt::format(HOLES_AT, places));
  }

  Result out;
  out["line"] = text::repair_utf8(line);
  out["line_no"] = line_no;
  out["comment"] = comment_of(line);
  out["active"] = opt(active);
  std::string active_desc;
  if (active) {
    const auto it = g_desc.find(*active);
    if (it != g_desc.end()) active_desc = it->second;
  }
  out["active_desc"] = active_desc;
  out["active_from_line"] = from_line;
  out["gcodes"] = std::move(gcodes);
  out["mcodes"] = std::move(mcodes);
  const bool editable = !explained.empty();
  out["words"] = std::move(explained);
  out["modal"] = to_json(modal);
  out["notes"] = notes;
  out["editable"] = editable;
  return out;
}

std::string apply_edits(std::string_view line, const std::vector<std::pair<std::string, std::string>>& edits) {
  std::map<char, std::string> values;
  for (const auto& [addr_in, value_in] : edits) {
    const auto addr = text::upper(text::strip(addr_in));
    std::string value = text::strip(value_in);
    std::replace(value.begin(), value.end(), ',', '.');
    if (addr.empty() || value.empty()) continue;
    if (!valid_number(value)) {
      throw ValueError(fmt::format("Wert für {} ist keine gültige Zahl: {}", addr, text::quote(value)));
    }
    if (addr.size() == 1) values[addr[0]] = value;  // a longer address matches no word
  }
  if (values.empty()) return std::string(line);
  const std::string in = text::repair_utf8(line);
  gcode_words::Block b;
  // Written front to back: replacing in place moves the rest of the line once per word, which
  // for a line of millions of words never ends.
  std::string out;
  std::size_t pos = 0;
  for (const auto& w : byte_words(in, b)) {
    const auto found = values.find(w.letter);
    if (found == values.end()) continue;
    out.append(in, pos, w.start - pos);
    out += found->first;
    out += found->second;
    pos = w.end;
  }
  out.append(in, pos);
  return out;
}

Result to_json(const ModalState& m) {
  Result out;
  out["motion"] = opt(m.motion);
  out["cycle"] = opt(m.cycle);
  out["distance"] = m.distance;
  out["units"] = m.units;
  out["plane"] = m.plane;
  out["f"] = opt(m.f);
  out["s"] = opt(m.s);
  out["t"] = opt(m.t);
  return out;
}

}  // namespace werkkalk::nc_assist
