#pragma once
// Thread reference: tap drills for cutting and forming taps, the thread tables (metric, Unified,
// Whitworth, NPT, BSPP, ACME/trapezoidal, stub ACME, thread-insert holes), pre-plating diameters
// of Unified threads, the picker list of the lathe thread page and the three-wire measurement.
// Lengths in mm unless a key ends in _in; an inch thread's pitch is 25.4 / tpi.
#include <string_view>

#include "calc/common/result.hpp"

namespace werkkalk::threads {

inline constexpr double RECOMMENDED_CUTTING = 75.0;
inline constexpr double RECOMMENDED_FORMING = 65.0;

/// Single formulas. The tap drills throw ValueError for D <= 0 or P <= 0,
/// best_wire_diameter for P <= 0 or a profile angle whose half has no cosine.
double tap_drill(double major, double pitch, double pct = 75.0);
double tap_drill_forming(double major, double pitch, double pct = 65.0);
double minor_diameter(double major, double pitch);
/// Root diameter d3 of an ISO metric external thread: the major less twice h3 = 0.61343·P.
double external_minor_diameter(double major, double pitch);
double thread_height(double pitch);
double whit_minor_diameter(double major, double pitch);
double whit_tap_drill(double major, double pitch, double pct = 75.0);
double acme_minor_diameter(double major, double pitch);
double stub_acme_thread_height(double pitch);
double best_wire_diameter(double pitch, double profile_angle_deg = 60.0);

/// Tap drills (cutting at `thread_pct`, forming always at 65 %), minor diameter and H1.
Result compute(double major, double pitch, double thread_pct = 75.0);

/// Table rows, fresh on every call, in table order.
Result metric_table(bool fine = false);
Result un_table(std::string_view series = "UNC");  // "UNC", "UNF", "UNEF"; else empty
Result whit_table(std::string_view series = "BSW");  // "BSW", "BSF"; else empty
Result npt_table();
Result bspp_table();
Result acme_table(std::string_view series = "ACME");  // "ACME" or "Tr"; else empty
Result sti_table();
Result stub_acme_table();

/// Finished and pre-machining diameters of a Unified thread coated `plating_um` per side.
/// Throws ValueError for a negative coat, an unknown feature or a tpi of 0.
Result un_with_plating(double major_in, int tpi, double plating_um, std::string_view feature = "external");

/// The 75 threads offered by the lathe thread page's picker.
Result standard_thread_list();

/// Measure over three wires, and the pitch diameter back from a measure. Throw ValueError for
/// values <= 0 or a profile angle at which the formulas divide by zero (0°, 180°, 360° …).
Result three_wire_measurement(double pitch_diameter, double pitch, double wire_d, double profile_angle_deg = 60.0);
Result pitch_diameter_from_measurement(double measure_m, double pitch, double wire_d, double profile_angle_deg = 60.0);

}  // namespace werkkalk::threads
