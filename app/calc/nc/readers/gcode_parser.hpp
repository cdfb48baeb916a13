#pragma once
// Reads NC program text into the motions it commands, for the backplot and the simulator.
// ISO (Fanuc) G-code with modal motion, G90/G91, planes, the fixed hole cycles (G73, G74, G76,
// G81-G89) as drill markers, moves to the machine's reference (G28, G30, G53, SUPA) and arcs by
// I/J or R; of Heidenhain plain text only the straight L blocks.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/nc/readers/nc_cycles.hpp"

namespace werkkalk::gcode_parser {

enum class Kind : std::uint8_t { rapid, feed, arc_cw, arc_ccw, drill };

/// "rapid", "feed", "arc_cw", "arc_ccw" or "drill".
std::string_view kind_name(Kind k);

/// One motion in program units (mm for metric programs; inch programs are not converted).
/// Kept at 96 bytes: a million-line program becomes a million of these.
struct Segment {
  Kind kind = Kind::feed;
  std::uint8_t at_ref = 0;  // ref_bit()s: the ends that lie at the machine's reference
  std::uint32_t line = 0;  // 1-based source line
  double x1 = 0, y1 = 0, z1 = 0;  // start; drill: hole position, z1 = R plane (a lathe cycle: its start)
  double x2 = 0, y2 = 0, z2 = 0;  // end; drill: same position, z2 = final depth
  double cx = 0, cy = 0;          // arc centre, 0/0 while none was found
  double iw = 0, kw = 0, rw = 0;  // the arc block's I, K and R words as written
};

/// The bit of Segment::at_ref for an axis (0 X, 1 Y, 2 Z) at the start or the end of a move. A
/// move to the machine's reference (G28, G30, G53, SUPA, M91) is no move to a work coordinate:
/// such an end is drawn at the top of the program's travel on that axis.
constexpr std::uint8_t ref_bit(int axis, bool end) { return static_cast<std::uint8_t>(1u << (axis + (end ? 3 : 0))); }

/// Whether the move goes to the machine's reference on some axis it was not at already (the
/// retract for a tool change; a move across at the reference height is none).
inline bool ends_at_reference(const Segment& s) { return ((s.at_ref >> 3) & ~s.at_ref & 0x07) != 0; }

/// Whether a rapid move endangers the part below the safe height `z_safe`: it goes down to below
/// it, or it moves across while below it. A rapid that only rises, or starts or ends at the
/// machine's reference, does not. Other kinds never count.
bool dangerous_rapid(const Segment& s, double z_safe);

struct UnseenRapid {
  std::uint32_t line = 0;
  double z = 0;
};

struct ParseResult {
  std::vector<Segment> segments;
  std::array<double, 4> bbox{};  // xmin, ymin, xmax, ymax
  std::size_t rapid_count = 0;
  std::size_t feed_count = 0;
  std::size_t arc_count = 0;
  std::size_t drill_count = 0;
  std::vector<std::string> warnings;  // German, in the order they arose
  std::string format;                  // "iso" or "heidenhain"
  bool is_lathe = false;
  // Rapids not drawn since they start where the program has not yet said, that end at a known
  // work height: the line and that height.
  std::vector<UnseenRapid> unseen_rapids;
  // Holes a fixed cycle drills where a G28 or G30 left X or Y at the machine's reference point,
  // which the program does not say: not drawn. Each code (28, 30) with its count, in order of
  // the first such hole; not part of to_json.
  std::vector<std::pair<int, std::size_t>> reference_holes;
};

/// The source lines of the rapids that endanger the part below the safe height `z_safe`: a
/// drawn rapid that goes down below it or across while below it (dangerous_rapid), and a rapid
/// from an unknown start that ends below it (only a rapid that rises from a known height is
/// harmless; one whose end height is unknown cannot be judged).
std::set<std::uint32_t> danger_lines(const ParseResult& r, double z_safe);

/// Parses program text. Never fails: unknown words, letters without numbers and unreadable
/// lines are ignored; numbers past the double range are skipped with a warning.
///
/// Start state (the program says nothing before its first block): the position is unknown, rapid
/// motion (G0), absolute (G90), no drilling cycle, R plane and cycle depth 0. A move from where
/// the program has not yet said draws nothing (an axis it never names, Y of a lathe, counts as
/// 0). A move to the machine's reference ends at the top of the travel (see ref_bit).
/// A lathe program or a mill program as gcode_words::lathe_program decides it for every tool (the
/// first plane word, else the signs of one kind of control), with at least one segment; the kind
/// is known before the first block is read. A lathe's G70–G76 run once, on their own block: G74
/// and G76 are drawn there as one cycle move, the others not (the tool ends them where it
/// started). The lines run as the control runs them (gcode_words::ProgramRun): a called program
/// where and as often as it is called, from the call's place and in its modes; a program of its
/// own after the first one's end starts where the program has not said. What the run does not do
/// as written (a call the file does not hold, too deep, without return, past the cap) is warned
/// of, "Zeile n: …".
/// The words are read by the common reader (gcode_words): "X 10" and "X=10" move as "X10" does;
/// names move nothing themselves: SUPA makes the block's coordinates the machine's, a frame
/// (TRANS, ATRANS), an offset (G10, G52) and a fixed-point block (G75 FP=1 X1=0) move to no work
/// position (gcode_words::Block::moves_nothing), CR= is the arc radius as R. A fixed cycle in
/// force draws a hole only on a block it runs on (Block::runs_cycle): none on a macro call or a
/// block with a one-shot code of group 00 (G4, G28, G53, G92 …). Heidenhain's IX, IY, IZ are incremental; FMAX makes a rapid, M91/M92 a move in
/// machine coordinates.
/// A G4 block is a dwell: its X word is the dwell time and moves nothing.
ParseResult parse(std::string_view code);

/// The cycles a program runs that the backplot marks no hole for (SINUMERIK's CYCLE…, a lathe's
/// G70–G75, Heidenhain's CYCL DEF …), each with how often it runs (nc_cycles::runs).
nc_cycles::Runs undrawn_cycles(std::string_view code);

/// The 13 fields by name, in field order.
Result to_dict(const Segment& s);

/// The whole result as JSON (segments through to_dict); without the segments when
/// `with_segments` is false (a page that shows only counts and warnings).
Result to_json(const ParseResult& r, bool with_segments = true);

/// Centre of the short arc (at most 180 degrees) of radius r from p1 to p2; none for a chord
/// of (nearly) zero length or one longer than the diameter.
std::optional<std::pair<double, double>> arc_center_from_r(std::pair<double, double> p1,
                                                           std::pair<double, double> p2, double r,
                                                           bool ccw);

}  // namespace werkkalk::gcode_parser
