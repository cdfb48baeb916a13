#pragma once
// Neutral NC jobs and their post-processors: what is to be machined (LatheJob, MillJob) stays
// free of any dialect; one post per control writes it as Fanuc, SINUMERIK or Heidenhain text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/nc/writers/ncprogram.hpp"
#include "calc/nc/shapes/drehkontur.hpp"

namespace werkkalk::postproc {

using drehkontur::ContourElement;

// ---- Lathe operations (X values are diameters; mm, mm/rev, m/min, rev/min) ----

struct ContourOp {  // G71/G70 or CYCLE95 roughing and finishing of the contour
  double ap = 0;        // radial infeed per roughing cut
  double aufx = 0;      // finishing allowance on the diameter
  double aufz = 0;      // finishing allowance in Z
  double f_rough = 0;   // mm/rev
  double f_finish = 0;  // mm/rev
  double vc = 0;        // m/min, constant surface speed
  double n_max = 0;     // rev/min limit
};

struct GrooveOp {
  double z_right = 0;   // Z of the groove's right edge (≤ 0)
  double width = 0;
  double d_ground = 0;  // diameter of the groove bottom
  double f = 0;         // mm/rev
  double vc = 0;        // m/min
  std::optional<double> tool_width{};  // insert width, 3.0 when absent; programmed point = right edge
};

struct ThreadOp {  // external 60° thread
  double major_d = 0;
  double pitch = 0;
  double length = 0;        // from the face towards the chuck, positive
  double rpm = 0;
  double first_cut_um = 0;  // µm, > 0
  double min_cut_um = 0;    // µm
};

struct DrillOp {  // on the turning axis
  double d = 0;      // mm, > 0
  double depth = 0;  // from the face, positive
  double f = 0;      // mm/rev
  double vc = 0;     // m/min
  std::optional<double> n_max{};  // rev/min limit of the G97 speed; none or ≤ 0: no limit
};

// ---- Mill operations (G54 at the stock centre, Z0 on top; mm, mm/min, rev/min) ----

struct MillMove {
  enum class Kind { rapid, feed, arc };
  Kind kind = Kind::feed;
  double x = 0, y = 0;
  double i = 0, j = 0;  // arcs: centre minus the current point
  bool cw = false;      // arcs: clockwise seen from +Z (G2)

  static MillMove rapid(double x, double y) { return {Kind::rapid, x, y, 0, 0, false}; }
  static MillMove feed(double x, double y) { return {Kind::feed, x, y, 0, 0, false}; }
  static MillMove arc(double x, double y, double i, double j, bool cw) { return {Kind::arc, x, y, i, j, cw}; }
};

struct MillLayer {
  double z = 0;
  std::vector<MillMove> moves;  // at least one
};

struct MillPathOp {
  std::string label;  // upper-case ASCII title, written as a comment
  std::string tool;
  double s = 0;         // rev/min (integer part written)
  double f = 0;         // mm/min
  double f_plunge = 0;  // mm/min
  double safe_z = 0;
  std::pair<double, double> plunge_xy{};
  std::vector<MillLayer> layers;
  std::optional<std::string> note{};
  bool off_part = false;
};

struct Point3 {
  double x = 0, y = 0, z = 0;
};

struct MillPath3dOp {
  std::string label;
  std::string tool;
  double s = 0, f = 0, f_plunge = 0, safe_z = 0;
  std::vector<Point3> points;  // one continuous path, at least one point
};

struct MillDrillOp {
  std::string label;
  std::string tool;
  double s = 0, f = 0;
  std::vector<std::pair<double, double>> positions;  // at least one
  double depth = 0;                                  // below Z0, positive
  std::optional<double> peck{};                      // none or 0 = in one go
  double r_plane = 0;
  double safe_z = 0;
};

/// An operation type no post knows; rendering it raises "Unbekannte Operation: {type}".
struct OtherOp {
  std::string type;
};

using Operation =
    std::variant<ContourOp, GrooveOp, ThreadOp, DrillOp, MillPathOp, MillPath3dOp, MillDrillOp, OtherOp>;

/// The type key of an operation: "contour", "groove", "thread", "drill", "mill_path", …
std::string type_of(const Operation& op);

struct LatheJob {
  double d0 = 0;                          // stock diameter, mm
  std::vector<ContourElement> segments;   // finished contour, at least one element
  std::vector<Operation> ops;
};

struct MillJob {
  std::vector<Operation> ops;
};

/// Every generated program is refused beyond this many lines.
inline constexpr std::size_t MAX_PROGRAM_LINES = ncprogram::MAX_LINES;

/// The refusal of a program over MAX_PROGRAM_LINES; producers of long paths raise it early.
inline constexpr std::string_view PROGRAM_TOO_LONG =
    "Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen.";

/// Lathe program text in "fanuc" or "siemens". Throws ValueError for an unknown dialect, an
/// unknown operation type, an empty contour, a stock Ø ≤ 0, a drill Ø ≤ 0, a first thread cut
/// ≤ 0 or a program longer than MAX_PROGRAM_LINES. The job is only read.
std::string render(std::string_view dialect, const LatheJob& job);

/// Mill program text in "fanuc", "siemens" or "heidenhain". Throws ValueError for an unknown
/// dialect or operation, an operation without moves, points or positions, a negative peck, or a
/// program longer than MAX_PROGRAM_LINES.
std::string render_mill(std::string_view dialect, const MillJob& job);

/// The dialect keys of the lathe and mill posts, sorted.
std::vector<std::string> POSTS();
std::vector<std::string> MILL_POSTS();

struct CuttingSuggestion {
  int vc = 220;                   // m/min, carbide
  std::optional<int> kc{};        // N/mm²
  std::optional<std::string> name{};
  double rough = 0.3;             // mm/rev
  double finish = 0.12;
  double groove = 0.08;
  double drill = 0.15;
};

/// Guide values from the material table; an empty or unknown id leaves the defaults. Never fails.
CuttingSuggestion suggest_cutting(const std::optional<std::string>& material_id);

/// The suggestion as a mapping in key order vc, kc, name, rough, finish, groove, drill.
Result to_result(const CuttingSuggestion& s);

/// Depth of an external 60° thread: 0.6495 × pitch, mm.
double _thread_depth_60(double pitch);

// ---- Lathe words shared by every lathe writer ----

/// Distance in front of the thread the feed axis needs to reach the lead at this speed and
/// pitch (n·P/1800 × 3.6 mm), rounded up to 0.1 mm. Cut from nearer, the first turns of the
/// thread get a wrong lead.
double thread_run_in(double rpm, double pitch);

/// Z in front of the face where the lathe posts start a thread: its run-in, 3 mm at least.
double thread_start(const ThreadOp& o);

/// The pages' note on a thread start moved out to Z `z_start` (> 0) for the run-in at `rpm`.
std::string thread_start_note(double z_start, double rpm);

/// Tool-change position before every lathe tool call: the reference point on Fanuc, fixed
/// point 1 on SINUMERIK. Both lie at the positive end of X and Z, away from part and chuck.
inline constexpr char FANUC_LATHE_TOOL_CHANGE[] = "G28 U0. W0.";
inline constexpr char SIEMENS_LATHE_TOOL_CHANGE[] = "G75 FP=1 X1=0 Z1=0";
/// Head comment of every SINUMERIK lathe program: the change goes wherever the machine's fixed
/// point 1 is, and nothing in the program can check that.
inline constexpr char SIEMENS_LATHE_CHANGE_NOTE[] =
    "; WERKZEUGWECHSEL MIT G75 FP=1: NUR SICHER, WENN FESTPUNKT 1 DIE WECHSELPOSITION DER MASCHINE IST";
/// Start block of every SINUMERIK lathe program: work offset, plane, metric, absolute, feed per
/// revolution, X as a diameter. Without G54 a reset to G500 would send the first approach to
/// machine coordinates near the chuck.
inline constexpr char SIEMENS_LATHE_START[] = "G54 G18 G71 G90 G95 DIAMON";

/// SINUMERIK thread cycle CYCLE99 in the control's parameter order (Z values along the axis,
/// X values diameters, mm).
struct Cycle99 {
  double z_start = 0;       // SPL: where the thread begins
  double d_start = 0;       // DM1: diameter there, the nominal one on internal threads too
  double z_end = 0;         // FPL: where it ends
  double d_end = 0;         // DM2: diameter there
  double run_in = 0;        // APP: run-in in front of z_start
  double run_out = 0;       // ROP: run-out
  double depth = 0;         // TDEP: thread depth
  double finish = 0;        // FAL: finishing allowance
  double infeed_angle = 30; // IANG
  double start_offset = 0;  // NSP: angle of the first start
  std::int64_t roughing_cuts = 0;
  std::int64_t idle_passes = 2;
  double pitch = 0;         // PIT
  int vari = 1;             // 1 external, 2 internal thread, constant infeed
  std::int64_t starts = 1;  // NUMTH
};

/// "CYCLE99(SPL,DM1,FPL,DM2,APP,ROP,TDEP,FAL,IANG,NSP,NRC,NID,PIT,VARI,NUMTH)".
std::string cycle99(const Cycle99& c);

/// Heidenhain coordinate word: explicit sign, three decimals cut, "+0" for zero.
std::string _hnum(double x);

}  // namespace werkkalk::postproc
