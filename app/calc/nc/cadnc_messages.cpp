// The CAD writer's refusals.
#include "calc/nc/cadnc_messages.hpp"

#include <cmath>

#include "calc/common/numbers.hpp"
#include "calc/nc/ncwords.hpp"

namespace werkkalk::cadnc {

// Turns a zero-based pair of drawn indices into a one-based name: {4, 4} gives "5", {4, 6} gives
// "5–7". The second index can be lower than the first, as with {9, 1}, which gives "10–2".
std::string element_name(std::pair<std::size_t, std::size_t> drawn) {
  std::string name = std::to_string(drawn.first + 1);
  // An en dash joins the two ends. It is added only when the pair covers more than one entity.
  if (drawn.second != drawn.first) name += "–" + std::to_string(drawn.second + 1);
  return name;
}

std::string invalid_job_message() { return "Ungültiger Auftrag: JSON-Objekt erwartet."; }

// The limit is formatted with num::fmt_int here, while too_long_message uses std::to_string.
std::string too_many_layers_message(long most) {
  return "Zu viele Zustelllagen (mehr als " + num::fmt_int(most) + ") — Zustellung ap vergrößern.";
}

std::string too_long_message(long most) {
  return "Programm würde mehr als " + std::to_string(most) +
         " Zeilen lang — Zustellung vergrößern oder Kontur vereinfachen.";
}

std::string swallowed_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + at_text(e) + " ist kürzer, als die Innenecke beim Fräserradius " + ncwords::word(r) +
         " mm wegnimmt — der Fräser erreicht es nicht; kleineren Fräser wählen.";
}

std::string small_arc_message(const std::string& element, const Entity& e, double r) {
  // The arc's radius is the distance from its start point to its centre, so only x1, y1, cx and cy
  // are read for it.
  return "Element " + element + at_text(e) + ": Innenbogen R" + ncwords::word(std::hypot(e.x1 - e.cx, e.y1 - e.cy)) +
         " ist nicht größer als der Fräserradius " + ncwords::word(r) + " mm — kleineren Fräser wählen.";
}

std::string too_tight_message(const std::string& element, const Entity& e) {
  return "Kontur ab Element " + element + at_text(e) +
         " zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg schneidet in die Kontur — kleineren Fräser "
         "wählen.";
}

std::string gave_up_message(const std::string& element, const Entity& e) {
  return "Kontur ab Element " + element + at_text(e) +
         ": Suche nach An- und Abfahrweg mit Radiuskorrektur abgebrochen — Kontur teilen oder ohne Radiuskorrektur "
         "ausgeben.";
}

std::string smaller_than_tool_message(const std::string& element, const Entity& e, double dia) {
  return "Kontur ab Element " + element + at_text(e) + " kleiner als der Fräser (Ø" + ncwords::word(dia) +
         " mm) — kleineren Fräser wählen.";
}

std::string runs_back_message(const std::string& element, const Entity& e) {
  return "Element " + element + at_text(e) + " läuft auf sich zurück — doppelte Linie löschen.";
}

// The refusal is taken by value so its last character can be cut off in place. It must be
// non-empty and should end in the full stop each message here ends with. For example, "…kleineren
// Fräser wählen." becomes "…kleineren Fräser wählen oder die Ecke scharf zeichnen (der Fräser
// lässt dort R… stehen)."
std::string corner_message(std::string refusal, double r) {
  refusal.pop_back();  // the full stop
  return refusal + " oder die Ecke scharf zeichnen (der Fräser lässt dort R" + ncwords::word(r) + " stehen).";
}

std::string narrow_run_message(const std::string& element, const Entity& e, double r, double under) {
  return "Element " + element + at_text(e) + " ist kürzer, als die Innenecken beim Fräserradius " + ncwords::word(r) +
         " mm wegnehmen — der Fräser erreicht es nicht; löschen oder Fräser unter Ø" + ncwords::word(under) + " mm wählen.";
}

// Both branches share the element head and the closing note about the radius the tool leaves in
// the corner. The text after the head is chosen by comparing the round's radius with the tool
// radius.
std::string chord_corner_message(const std::string& element, const Entity& e, double radius, double r, double under) {
  const std::string head = "Element " + element + at_text(e) + ": Innenecke R" + ncwords::word(radius) + " aus Sehnen";
  const std::string sharp = " (der Fräser lässt dort R" + ncwords::word(r) + " stehen).";
  // A tolerance of 1e-3 mm counts a round barely above the tool radius as not larger. With r = 5,
  // a radius of 5.0005 takes this branch, while 5.002 falls through to the "every chord is
  // shorter" text.
  if (radius <= r + 1e-3) {
    return head + " ist nicht größer als der Fräserradius " + ncwords::word(r) + " mm — Fräser bis Ø" +
           ncwords::word(under) + " mm wählen oder die Ecke scharf zeichnen" + sharp;
  }
  return head + " — jede Sehne ist kürzer, als die Innenecken beim Fräserradius " + ncwords::word(r) +
         " mm wegnehmen; Fräser unter Ø" + ncwords::word(under) + " mm wählen oder die Ecke als Bogen oder scharf zeichnen" +
         sharp;
}

std::string fault_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + at_text(e) + ": die Radiuskorrektur mit Fräserradius " + ncwords::word(r) +
         " mm verletzt dort die Kontur — kleineren Fräser wählen.";
}

// The number of corners is written in parentheses as a plain integer. The 0.005 mm in the text is
// fixed and is not taken from any parameter.
std::string nearly_tangent_message(const std::string& element, const Entity& e, std::size_t corners, double r) {
  return "Kontur ab Element " + element + at_text(e) + ": die Steuerung fährt ihre fast tangentialen Ecken (" +
         std::to_string(corners) + ") gerade und schneidet dort mit Fräserradius " + ncwords::word(r) +
         " mm in die Kontur; als Bogen innerhalb 0.005 mm lassen sie sich nicht schreiben — weniger oder mehr Seiten "
         "zeichnen, den Bogen als Bogen zeichnen oder kleineren Fräser wählen.";
}

// The two element indices are zero-based and are each named alone through element_name, so index 0
// reads "1". The coordinates and the gap width are all written with ncwords::word.
std::string gap_message(std::size_t first, double x1, double y1, std::size_t second, double x2, double y2, double gap) {
  return "Lücke von " + ncwords::word(gap) + " mm zwischen Element " + element_name({first, first}) + " bei X" +
         ncwords::word(x1) + " Y" + ncwords::word(y1) + " und Element " + element_name({second, second}) + " bei X" +
         ncwords::word(x2) + " Y" + ncwords::word(y2) + " — die Enden in der Zeichnung verbinden.";
}

}  // namespace werkkalk::cadnc
