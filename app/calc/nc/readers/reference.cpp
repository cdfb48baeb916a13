/*
 * Builds per-control G and M code lists from the generated tables and answers note, list and
 * search queries over them. A control gets either its own table or the Fanuc table; for G codes,
 * the Fanuc table may also get the control's additions from G_DELTA. merge copies the rows,
 * applies any additions and sorts them by code number, so every list comes back ordered the same
 * way. search filters the G list and then the M list of one control, so its hits keep that order.
 */
#include "calc/nc/readers/reference.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "calc/common/text.hpp"
#include "calc/nc/readers/reference_tables.hpp"

namespace werkkalk::reference {

namespace {

using tables::CodeRow;

// controls() returns a copy of this list, so callers may change what they get.
const std::vector<std::string> CONTROLS = {"Fanuc", "Siemens", "Heidenhain", "Haas",
                                           "Okuma", "Mazak",   "Doosan",     "DMG MORI"};

const std::vector<std::pair<std::string_view, std::string_view>> CONTROL_NOTE = {
    {"Fanuc", "Fanuc 0i/30i — ISO-6983-Standard."},
    {"Siemens",
     "Siemens SINUMERIK (840D sl / 828D) — eigener G-Code-Dialekt (z. B. G70/G71 = Zoll/mm, G64 "
     "Bahnsteuerbetrieb) + M-Funktionen. Bohr-/Drehzyklen laufen als CYCLE-Befehle."},
    {"Heidenhain",
     "Heidenhain TNC — Zusatz-(M-)Funktionen. Native Sprache ist Klartext (Conversational), nicht G-Code. "
     "Klartext-Syntax folgt separat."},
    {"Haas", "Haas — vollständige M-Code-Referenz (Dreh + universell), nach offizieller Haas-Doku ins Deutsche "
             "übertragen."},
    {"Okuma",
     "Okuma OSP (Dreh) — praxisrelevante Auswahl aus der offiziellen Liste, ins Deutsche übertragen. "
     "Maschinenmodell-Sondercodes (VTR/Multus/APC) ausgelassen."},
    {"Mazak", "Mazak EIA/ISO — gängige Codes inkl. Mazatrol-Aufruf & Messzyklen, ins Deutsche übertragen."},
    {"Doosan", "Doosan (Fanuc-Basis, MX-Serie) — gängige Codes inkl. Gegenspindel/B-Achse, ins Deutsche übertragen."},
    {"DMG MORI", "DMG MORI (Fanuc/CELOS) — gängige Codes; vierstellige Modell-Sondercodes ausgelassen."},
};

// Additions to the Fanuc G codes per control.
const std::vector<std::pair<std::string_view, std::vector<CodeRow>>> G_DELTA = {
    {"Haas", {{"G187", "Glättungs-/Genauigkeitssteuerung (Haas, P1–P3 + E-Wert)"}}},
};

// A name missing here, Fanuc or any unknown name, falls back to M_FANUC in m_codes.
const std::vector<std::pair<std::string_view, const std::vector<CodeRow>*>> OWN_M = {
    {"Siemens", &tables::M_SIEMENS}, {"Heidenhain", &tables::M_HEIDENHAIN}, {"Haas", &tables::M_HAAS},
    {"Okuma", &tables::M_OKUMA},     {"Doosan", &tables::M_DOOSAN},         {"Mazak", &tables::M_MAZAK},
    {"DMG MORI", &tables::M_DMG},
};

// Reads the digits after the letter and stops at the first non-digit: "G00" gives 0, "M6" gives 6,
// "G187" gives 187. A code with no digit there stays 0. The code must not be empty, since parsing
// starts one past its first character.
long long code_number(std::string_view code) {
  long long n = 0;
  std::from_chars(code.data() + 1, code.data() + code.size(), n);
  return n;
}

// The delta replaces the description of a code it shares with the base and adds the others;
// the list is sorted by the number after the letter, equal numbers in table order.
std::vector<CodeEntry> merge(const std::vector<CodeRow>& base, const std::vector<CodeRow>* delta) {
  std::vector<CodeEntry> out;
  for (const auto& r : base) out.push_back({std::string(r.code), std::string(r.desc)});
  if (delta) {
    for (const auto& r : *delta) {
      // Codes match by exact spelling, so a delta "G0" would not replace a base "G00" but be added
      // as another row.
      auto it = std::find_if(out.begin(), out.end(), [&](const CodeEntry& e) { return e.code == r.code; });
      if (it != out.end()) {
        it->desc = r.desc;
      } else {
        out.push_back({std::string(r.code), std::string(r.desc)});
      }
    }
  }
  // The sort is stable, so "M6" and "M06" (both 6) keep their table order, and an added "G187"
  // moves between the base codes numbered below and above 187.
  std::stable_sort(out.begin(), out.end(),
                   [](const CodeEntry& a, const CodeEntry& b) { return code_number(a.code) < code_number(b.code); });
  return out;
}

template <class Table>
auto find_control(const Table& table, std::string_view control) {
  return std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == control; });
}

}  // namespace

std::vector<std::string> controls() { return CONTROLS; }

bool no_gcode(std::string_view control) { return control == "Heidenhain"; }

std::string note(std::string_view control) {
  const auto it = find_control(CONTROL_NOTE, control);
  return it == CONTROL_NOTE.end() ? std::string() : std::string(it->second);
}

std::vector<CodeEntry> g_codes(std::string_view control) {
  if (no_gcode(control)) return {};
  // Siemens takes no additions, even if G_DELTA listed it.
  if (control == "Siemens") return merge(tables::G_SIEMENS, nullptr);
  const auto it = find_control(G_DELTA, control);
  return merge(tables::G_FANUC, it == G_DELTA.end() ? nullptr : &it->second);
}

std::vector<CodeEntry> m_codes(std::string_view control) {
  const auto it = find_control(OWN_M, control);
  // m_codes therefore never comes back empty, whatever the name.
  return merge(it == OWN_M.end() ? tables::M_FANUC : *it->second, nullptr);
}

std::vector<CodeEntry> search(std::optional<std::string_view> query, std::string_view control,
                              const DescAlias& alias) {
  if (!query) return {};
  // The query is lower-cased once here; code and description are lower-cased per entry, while the
  // alias text is compared as it comes, since DescAlias already returns it lower-cased.
  const auto q = text::lower(text::strip(*query));
  if (q.empty()) return {};
  std::vector<CodeEntry> hits;
  // Each list is copied out of the initializer list, so moving its entries into hits leaves the
  // tables untouched.
  for (auto list : {g_codes(control), m_codes(control)}) {
    for (auto& e : list) {
      // An empty alias function is skipped; when set, it is called only if code and description
      // did not match.
      if (text::lower(e.code).find(q) != std::string::npos || text::lower(e.desc).find(q) != std::string::npos ||
          (alias && alias(e.desc).find(q) != std::string_view::npos)) {
        hits.push_back(std::move(e));
      }
    }
  }
  return hits;
}

Result to_json(const std::vector<CodeEntry>& entries) {
  Result out = Result::array();
  for (const auto& e : entries) {
    Result row;
    row["code"] = e.code;
    row["desc"] = e.desc;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace werkkalk::reference
