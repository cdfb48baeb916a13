#pragma once
// Hole pattern to drilling program: Fanuc G81/G82/G83, SINUMERIK CYCLE81/82/83, Heidenhain
// cycles 200 and 203. Holes come from holes::bolt_circle / holes::grid.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/core/holes.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/ncprogram.hpp"

namespace werkkalk::gcode_drill {

/// NC number word of every cycle writer (ncwords::word): "12.3", "-5", "0".
inline std::string _fmt(double x) { return ncwords::word(x); }
/// Signed word for Heidenhain plain text: "+50", "-2.5", "+0".
inline std::string _fmt_signed(double x) { return ncwords::signed_word(x); }

/// Drilling cycles per dialect, the first the default.
extern const std::map<std::string, std::vector<std::string>, std::less<>> CYCLES;

/// The dialects of a row of COUNTERPARTS, in its column order.
inline constexpr std::array<std::string_view, 3> COUNTERPART_DIALECTS = {"fanuc", "siemens", "heidenhain"};
/// Cycles that do the same in each dialect: G81 ↔ CYCLE81 ↔ BOHREN, G82 ↔ CYCLE82 ↔ BOHREN (the
/// dwell), G83 ↔ CYCLE83 ↔ TIEFLOCH.
extern const std::array<std::array<std::string_view, 3>, 3> COUNTERPARTS;

/// The cycle of `dialect` (the Fanuc list for a dialect without its own) that does what `cycle`
/// does; BOHREN becomes the dwell cycle when `dwell` is set. None when there is no counterpart.
std::optional<std::string> counterpart(std::string_view dialect, std::string_view cycle, bool dwell);

/// Whether the cycle waits at the hole bottom when a dwell is given: G81, G83 and CYCLE81 have
/// no dwell word, so a dwell given for them is not in the program.
bool holds_dwell(std::string_view cycle);

/// Messages for heights and infeeds no cycle can run with.
inline constexpr char BOTTOM_ABOVE_R[] =
    "Bohrtiefe Z liegt nicht unter der R-Ebene — so bohrt der Zyklus nicht. Bitte Bohrtiefe oder R-Ebene prüfen.";
inline constexpr char SAFE_BELOW_R[] =
    "Sicherheitshöhe Z liegt unter der R-Ebene. Bitte eine Sicherheitshöhe mindestens auf Höhe der R-Ebene eingeben.";
/// BOTTOM_ABOVE_R of the tapping pages, whose field is the thread depth.
inline constexpr char TAP_BOTTOM_ABOVE_R[] =
    "Gewindetiefe Z liegt nicht unter der R-Ebene — so schneidet der Zyklus kein Gewinde. Bitte Gewindetiefe oder "
    "R-Ebene prüfen.";
inline constexpr char NO_PECK[] = "Tieflochbohren braucht eine Zustellung Q größer als 0 mm.";
inline constexpr char NEGATIVE_DWELL[] = "Verweilzeit darf nicht negativ sein.";

struct Params {
  std::vector<holes::HolePoint> points;  // only x, y read; drilled in this order
  double z_top = 0;    // mm, safe height
  double z_depth = 0;  // mm, final depth (negative below the surface)
  double r_plane = 0;  // mm, R plane / safety distance
  double feed = 0;     // mm/min
  double rpm = 0;      // 1/min
  std::int64_t tool = 1;
  std::string cycle;   // empty: the dialect's default
  double peck = 0;     // mm per infeed
  double dwell_s = 0;  // s at the bottom
  std::optional<std::int64_t> program_no;  // Fanuc
  std::optional<std::string> program_name;  // SINUMERIK, Heidenhain; "BOHREN" when absent
};

/// The program, lines joined by "\n". Throws ValueError for an unknown dialect or cycle, no
/// holes, a feed ≤ 0, heights or a dwell no cycle runs with (detail::check_heights), a peck
/// cycle without a peck > 0, a number not finite or over ncprogram::MAX_VALUE, or a program over
/// the line cap.
std::string generate(std::string_view dialect, const Params& p);

namespace detail {

/// What drilling and tapping programs share: the holes, the heights, the spindle and the tool.
struct Pattern {
  const std::vector<holes::HolePoint>& points;  // at least one
  double z_top, r_plane, rpm;
  std::int64_t tool;
};

/// SINUMERIK reference plane (RFP): the part's surface.
inline constexpr double SIEMENS_SURFACE = 0;
/// SINUMERIK safety distance: the R plane, at least 0.5 mm above the surface.
inline double siemens_distance(double r_plane) { return r_plane > 0.5 ? r_plane : 0.5; }

/// Throws ValueError for what neither a drilling nor a tapping cycle can run with: the hole
/// bottom not below the R plane (BOTTOM_ABOVE_R), the safe height below it (SAFE_BELOW_R), a
/// negative dwell (NEGATIVE_DWELL). The SINUMERIK R plane lies siemens_distance above the
/// surface, and a depth above the surface works upward from a safe height below the part.
/// `bottom_above_r` is the message for a bottom not below the R plane, named as the page names it.
void check_heights(std::string_view dialect, const Pattern& p, double z_depth, double dwell_s,
                   std::string_view bottom_above_r = BOTTOM_ABOVE_R);

// Each frame below switches the coolant on before the first hole and off before the end.

/// Fanuc frame around "G99 {cycle} X{x1} Y{y1} {words}", one "X Y" line per further hole.
std::string fanuc_program(const Pattern& p, const std::string& o_word, std::string_view title, std::string_view cycle,
                          std::string_view words);
/// SINUMERIK frame around the modal cycle call, every hole listed after it. A non-empty `feed`
/// block stands just before the call: the drilling cycles take no feed of their own.
std::string siemens_program(const Pattern& p, std::string_view name, std::string_view title, std::string mcall,
                            std::string feed = {});
/// Heidenhain frame around one cycle definition, called with M99 at every hole; `fallback` names
/// the program when nothing is left of `name`.
std::string heidenhain_program(const Pattern& p, std::string_view name, std::string_view fallback,
                               std::string_view cycle, const std::vector<ncprogram::QParam>& q);

}  // namespace detail

}  // namespace werkkalk::gcode_drill
