// The CAD writer's refusals.
#include "calc/nc/cad/messages.hpp"

#include <algorithm>
#include <cmath>

#include "calc/common/numbers.hpp"
#include "calc/nc/shared/ncwords.hpp"

namespace werkkalk::cadnc {

namespace {

// Refusals are worded deep inside the planning; the numbering of the drawing as sent is the
// caller's, set for the time of one program.
thread_local DrawnNumbers::State numbering{};

// A cutter a refusal names where any smaller one may write, found to write by the caller: the
// hundredth below the one refused.
double hundredth_below(double dia) { return std::floor(dia * 100 + 1e-6) / 100 - 0.01; }

// Longest list of separately drawn pieces a name spells out.
constexpr std::size_t MOST_LISTED = 6;

}  // namespace

DrawnNumbers::DrawnNumbers(const std::vector<std::size_t>& drawn, const std::vector<Entity>& chained,
                           const std::vector<Entity>& sent)
    : before_(numbering) {
  numbering = {&drawn, &chained, &sent};
}
DrawnNumbers::~DrawnNumbers() {
  numbering = before_;
}

namespace {

// " bei X.. Y..": where the piece starts as drawn. A piece the chaining turned round starts at its
// other end in the path; one the planning joined with the next starts where its first piece does.
std::string where(const Entity& e) {
  const DrawnNumbers::State& n = numbering;
  if (!n.drawn || n.chained->size() != n.drawn->size()) return at_text(e);
  for (std::size_t i = 0; i < n.chained->size(); ++i) {
    const Entity& c = (*n.chained)[i];
    if (&c != &e && (c.x1 != e.x1 || c.y1 != e.y1)) continue;
    const std::size_t at = (*n.drawn)[i];
    return at < n.sent->size() ? at_text((*n.sent)[at]) : at_text(e);
  }
  return at_text(e);
}

}  // namespace

std::string element_name(std::pair<std::size_t, std::size_t> drawn) {
  const std::vector<std::size_t>* drawn_numbers = numbering.drawn;
  const auto as_drawn = [drawn_numbers](std::size_t at) {
    return drawn_numbers && at < drawn_numbers->size() ? (*drawn_numbers)[at] : at;
  };
  const std::size_t first = as_drawn(drawn.first), last = as_drawn(drawn.second);
  std::string name = std::to_string(first + 1);
  if (drawn.second == drawn.first) return name;
  // A run within one stretch of positions: one range where its pieces were drawn in a row, either
  // way round; else each piece as drawn.
  if (drawn_numbers && drawn.first < drawn.second && drawn.second < drawn_numbers->size()) {
    const std::size_t count = drawn.second - drawn.first + 1;
    bool up = true, down = true;
    for (std::size_t k = 1; k < count; ++k) {
      up = up && as_drawn(drawn.first + k) == first + k;
      down = down && as_drawn(drawn.first + k) + k == first;
    }
    if (down) return std::to_string(last + 1) + "–" + name;
    if (!up) {
      for (std::size_t k = 1; k < std::min(count, MOST_LISTED); ++k) name += ", " + std::to_string(as_drawn(drawn.first + k) + 1);
      if (count > MOST_LISTED) name += ", …";
      return name;
    }
  }
  return name + "–" + std::to_string(last + 1);
}

long RefusalText::cutter() const {
  if (before.empty() || !(dia >= 0.01 && dia < 1e9)) return 0;
  // "unter" a diameter: the hundredth below it.
  const long most = std::lround(dia * 100) - (under ? 1 : 0);
  return most >= 1 ? most : 0;
}

std::string RefusalText::text(long hundredths) const {
  if (hundredths < 1) return without;
  return before + ncwords::word((hundredths + (under ? 1 : 0)) / 100.0) + after;
}

std::string invalid_job_message() { return "Ungültiger Auftrag: JSON-Objekt erwartet."; }

std::string too_many_layers_message(long most) {
  return "Zu viele Zustelllagen (mehr als " + num::fmt_int(most) + ") — Zustellung ap vergrößern.";
}

std::string too_long_message(long most) {
  return "Programm würde mehr als " + std::to_string(most) +
         " Zeilen lang — Zustellung vergrößern oder Kontur vereinfachen.";
}

std::string swallowed_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + where(e) + " ist kürzer, als die Innenecke beim Fräserradius " + ncwords::word(r) +
         " mm wegnimmt — der Fräser erreicht es nicht; kleineren Fräser wählen.";
}

RefusalText written_piece_message(const std::string& element, const Entity& e, double r) {
  const std::string head = "Element " + element + where(e) +
                           ": ein Stück davon, wie es geschrieben wird, ist kürzer, als die Innenecke beim Fräserradius " +
                           ncwords::word(r) + " mm wegnimmt — die Steuerung lehnt es ab; ";
  RefusalText t;
  t.without = head + "kleineren Fräser wählen.";
  t.before = head + "Fräser bis Ø";
  t.after = " mm wählen.";
  t.dia = hundredth_below(2 * r);
  t.searched = true;
  return t;
}

RefusalText swallowed_message(const std::string& element, const Entity& e, double r, double dia) {
  RefusalText t = swallowed_message(element, e, r);
  t.before = t.without.substr(0, t.without.size() - std::string("kleineren Fräser wählen.").size()) + "Fräser bis Ø";
  t.after = " mm wählen.";
  t.dia = hundredth_below(dia);
  t.searched = true;
  return t;
}

namespace {

// "Element 3 bei X.. Y..: Innenbogen R.. ist nicht größer als der Fräserradius .. mm"
std::string inner_arc_head(const std::string& element, const Entity& e, double radius, double r) {
  return "Element " + element + where(e) + ": Innenbogen R" + ncwords::word(radius) + " ist nicht größer als der Fräserradius " +
         ncwords::word(r) + " mm";
}

}  // namespace

RefusalText small_arc_message(const std::string& element, const Entity& e, double r) {
  const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
  // The cutter named is the arc's diameter to the hundredth below; the caller checks it writes.
  // An arc too small for a cutter of a hundredth names none.
  RefusalText t;
  const std::string head = inner_arc_head(element, e, radius, r);
  t.without = head + " — kleineren Fräser wählen.";
  t.before = head + " — Fräser bis Ø";
  t.after = " mm wählen.";
  t.dia = std::floor(2 * radius * 100 + 1e-6) / 100;
  return t;
}

RefusalText too_tight_message(const std::string& element, const Entity& e, double dia) {
  const std::string head = "Kontur ab Element " + element + where(e) +
                           " zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg schneidet in die Kontur";
  RefusalText t;
  t.without = head + " — kleineren Fräser wählen.";
  t.before = head + " — Fräser bis Ø";
  t.after = " mm wählen.";
  t.dia = hundredth_below(dia);
  t.searched = true;
  t.rim = false;
  return t;
}

std::string gave_up_message(const std::string& element, const Entity& e) {
  return "Kontur ab Element " + element + where(e) +
         ": Suche nach An- und Abfahrweg mit Radiuskorrektur abgebrochen — Kontur teilen oder ohne Radiuskorrektur "
         "ausgeben.";
}

RefusalText smaller_than_tool_message(const std::string& element, const Entity& e, double dia, double fits) {
  const std::string head = "Kontur ab Element " + element + where(e) + " kleiner als der Fräser (Ø" + ncwords::word(dia) + " mm)";
  RefusalText t;
  t.without = head + " — kleineren Fräser wählen.";
  t.before = head + " — Fräser bis Ø";
  t.after = " mm wählen.";
  t.dia = fits;
  return t;
}

std::string runs_back_message(const std::string& element, const Entity& e) {
  return "Element " + element + where(e) + " läuft auf sich zurück — doppelte Linie löschen.";
}

RefusalText corner_message(RefusalText refusal, double r) {
  const std::string sharp = " oder die Ecke scharf zeichnen (der Fräser lässt dort R" + ncwords::word(r) + " stehen).";
  for (std::string* text : {&refusal.after, &refusal.without}) {
    if (text->empty()) continue;
    text->pop_back();  // the full stop
    *text += sharp;
  }
  return refusal;
}

RefusalText narrow_run_message(const std::string& element, const Entity& e, double r, double under) {
  RefusalText t = swallowed_message(element, e, r);
  t.before = "Element " + element + where(e) + " ist kürzer, als die Innenecken beim Fräserradius " + ncwords::word(r) +
             " mm wegnehmen — der Fräser erreicht es nicht; löschen oder Fräser unter Ø";
  t.after = " mm wählen.";
  t.dia = under;
  t.under = true;
  return t;
}

// Where no cutter is named, the chords' round is refused in the words of a drawn one.
RefusalText chord_corner_message(const std::string& element, const Entity& e, double radius, double r, double under) {
  const std::string head = "Element " + element + where(e) + ": Innenecke R" + ncwords::word(radius) + " aus Sehnen";
  const std::string sharp = " (der Fräser lässt dort R" + ncwords::word(r) + " stehen).";
  RefusalText t;
  t.dia = under;
  if (radius <= r + 1e-3) {
    t.without = corner_message(RefusalText(inner_arc_head(element, e, radius, r) + " — kleineren Fräser wählen."), r).without;
    t.before = head + " ist nicht größer als der Fräserradius " + ncwords::word(r) + " mm — Fräser bis Ø";
    t.after = " mm wählen oder die Ecke scharf zeichnen" + sharp;
    return t;
  }
  t.without = corner_message(swallowed_message(element, e, r), r).without;
  t.before = head + " — jede Sehne ist kürzer, als die Innenecken beim Fräserradius " + ncwords::word(r) +
             " mm wegnehmen; Fräser unter Ø";
  t.after = " mm wählen oder die Ecke als Bogen oder scharf zeichnen" + sharp;
  t.under = true;
  return t;
}

std::string fault_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + where(e) + ": die Radiuskorrektur mit Fräserradius " + ncwords::word(r) +
         " mm verletzt dort die Kontur — kleineren Fräser wählen.";
}

std::string nearly_tangent_message(const std::string& element, const Entity& e, std::size_t corners, double r) {
  return "Kontur ab Element " + element + where(e) + ": die Steuerung fährt ihre fast tangentialen Ecken (" +
         std::to_string(corners) + ") gerade und schneidet dort mit Fräserradius " + ncwords::word(r) +
         " mm in die Kontur; als Bogen innerhalb 0.005 mm lassen sie sich nicht schreiben — weniger oder mehr Seiten "
         "zeichnen, den Bogen als Bogen zeichnen oder kleineren Fräser wählen.";
}

std::string gap_message(std::size_t first, double x1, double y1, std::size_t second, double x2, double y2, double gap) {
  return "Lücke von " + ncwords::word(gap) + " mm zwischen Element " + element_name({first, first}) + " bei X" +
         ncwords::word(x1) + " Y" + ncwords::word(y1) + " und Element " + element_name({second, second}) + " bei X" +
         ncwords::word(x2) + " Y" + ncwords::word(y2) + " — die Enden in der Zeichnung verbinden.";
}

}  // namespace werkkalk::cadnc
