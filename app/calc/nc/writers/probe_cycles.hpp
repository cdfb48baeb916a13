#pragma once
// Touch-probe measuring programs: bore, boss, pocket, web or a single surface measured into a
// work offset, for Fanuc/Haas (Renishaw Inspection Plus macros G65 P9810–P9814), SINUMERIK
// (CYCLE977/CYCLE978) and Heidenhain TNC (touch-probe cycles 419–426). Macro numbers and
// Q parameters depend on the probe software of the machine: the program is a checked starting
// point that the user compares with the probe's manual.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::probe_cycles {

/// What a task measures; the page and the programs' callers name it by its key.
enum class Feature { bore, boss, pocket, web, surface };

struct Measurement {
  Feature feature;
  std::string_view key;
  std::string_view label;
  bool needs_nominal;     // diameter or width must be given
  std::string_view axes;  // allowed measuring axes ("XY", "XYZ"); empty: centre and diameter
};

inline constexpr std::array<Measurement, 5> MEASUREMENTS = {{
    {Feature::bore, "bore", "Bohrung (innen) — Mitte + Ø", true, ""},
    {Feature::boss, "boss", "Zapfen (außen) — Mitte + Ø", true, ""},
    {Feature::pocket, "pocket", "Tasche (innen) — Breite/Mitte", true, "XY"},
    {Feature::web, "web", "Steg (außen) — Breite/Mitte", true, "XY"},
    {Feature::surface, "surface", "Einzelfläche — eine Achse", false, "XYZ"},
}};

inline constexpr std::array<std::string_view, 3> DIALECTS = {"fanuc", "siemens", "heidenhain"};

/// Work offsets the page offers and their numbers k: G(53 + k) on SINUMERIK, preset row k on
/// Heidenhain. Any other offset text counts as k = 1.
inline constexpr std::array<std::pair<std::string_view, int>, 6> WCS_SIEMENS = {{
    {"G54", 1}, {"G55", 2}, {"G56", 3}, {"G57", 4}, {"G58", 5}, {"G59", 6},
}};

/// (key, label) of every task, in order.
std::vector<std::pair<std::string, std::string>> labels();

/// The measuring program, lines joined by "\n", no final line break. `params` maps x, y,
/// z_meas, nominal (mm), axis, wcs, probe_t, safe_z (mm) and side to numbers or texts; missing
/// or empty ones take their defaults. `side` ("plus", the default, or "minus") is the side a
/// single surface in X or Y is probed from: the probe goes down beside it there and measures
/// toward it.
/// Throws ValueError for an unknown dialect or task, a parameter that is no finite number, a
/// work offset or probe number with a line break, control character or parenthesis, a missing
/// nominal size, an axis the task does not allow, or a side other than plus or minus.
std::string generate(std::string_view dialect, std::string_view meas_type, const Result& params);

}  // namespace werkkalk::probe_cycles
