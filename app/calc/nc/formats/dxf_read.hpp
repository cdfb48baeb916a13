#pragma once
// Room formats/, drawing and part files: DXF read and written, STEP files analysed.
// Uses the room shared/; beside it calc/common/ and calc/core/.

// Reader of ASCII DXF drawings: the drawn paths of the ENTITIES section as point lists, or a
// turning contour (the upper half-section chained into one open path) as diameter/Z points.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::dxf_read {

inline constexpr double TOL = 0.01;       // joining tolerance, drawing units (mm)
inline constexpr double ARC_STEP = 15.0;  // degrees per arc sample
inline constexpr std::size_t MAX_POINTS = 60;  // turning contour points before simplifying

/// Why a drawing is refused that holds no path to work with (a text file, an empty ENTITIES
/// section, circles only): the same words wherever a drawing is read.
inline constexpr const char* NO_GEOMETRY =
    "Keine verwertbare Geometrie im DXF gefunden (erwartet: LINE / ARC / LWPOLYLINE im Modelspace).";

struct Point {
  double x = 0, y = 0;
};
using Path = std::vector<Point>;

/// Arcs (ARC entities, polyline bulges) drawn as chords of ARC_STEP: how many, and the largest
/// distance between a chord and its arc. Arcs whose chords stay within CHORD_NOTICE are not
/// counted: they would show as 0.000 mm.
struct Chords {
  std::size_t arcs = 0;
  double deviation = 0;  // mm
  void add(const Chords& other);
};
inline constexpr double CHORD_NOTICE = 0.0005;  // mm

/// One drawn piece of a path as the drawing has it: a line, or an arc (an ARC entity, a bulge)
/// from `a` to `b` about `centre`, clockwise when `cw`. An arc whose ends lie closer than
/// MIN_ARC_CHORD is a line: with its ends that close a control reads a full circle. `wayless`:
/// the file gives the piece no way (an ARC entity always runs counter-clockwise, whichever way
/// its outline was drawn; a bulge runs as its polyline).
struct Piece {
  Point a, b;
  bool arc = false;
  Point centre{};
  bool cw = false;
  bool wayless = false;
};
using Pieces = std::vector<Piece>;
inline constexpr double MIN_ARC_CHORD = 0.001;  // mm

/// The entity paths in entity order (each with at least two finite points); skipped and
/// unusable entities are reported in `warnings`; `chords`, when given, receives the arcs drawn
/// as chords of each returned path, and `pieces` the drawn pieces of each returned path, from its
/// first point to its last. Throws ValueError for a polyline vertex that is not a number.
std::vector<Path> entity_paths(std::string_view dxf, std::vector<std::string>& warnings,
                               std::vector<Chords>* chords = nullptr, std::vector<Pieces>* pieces = nullptr);

struct Chain {
  Path points;
  std::size_t unattached = 0;       // paths that touch the chain nowhere
  std::vector<std::size_t> members;  // indices of the chained paths
};

/// Chains the paths end to end (tolerance TOL) starting from the first, through an index of end
/// points. Throws ValueError without paths, for a closed chain, or when the drawing is too
/// tangled to chain within the work budget.
Chain chain_paths(const std::vector<Path>& paths, std::vector<std::string>& warnings);

/// The warning for arcs read as chords ("3 Bögen als Sehnen übernommen: bis 0.171 mm vom Bogen —
/// {advice}"), or nothing when no arc counts.
std::optional<std::string> chord_warning(const Chords& chords, std::string_view advice);

/// {paths: [[[x, y], …], …], warnings: […]}: the entity paths as they are, not chained.
Result paths_from_dxf(std::string_view dxf);

/// paths_from_dxf with the drawing as drawn beside it: {paths, warnings, pieces: [{type: "line",
/// x1, y1, x2, y2} or {type: "arc", x1, y1, x2, y2, cx, cy, cw}, …] in entity order, each path's
/// pieces end to end, wayless: the indices of the pieces whose way the file does not give,
/// piece_warnings: the warnings without the one for arcs read as chords}.
Result drawing_from_dxf(std::string_view dxf);

/// {points: [[X diameter, Z], …], d0, l0, warnings}: from the face (Z 0) towards the chuck, with
/// stock proposals. Throws ValueError with a German message when no usable contour results.
Result contour_from_dxf(std::string_view dxf);

/// The CIRCLE entities as {circles: [{x, y, r}, …], warnings}: holes of a drawing, e.g. a
/// pattern written by the hole-pattern writer. Circles with non-finite numbers are skipped.
Result circles_from_dxf(std::string_view dxf);

}  // namespace werkkalk::dxf_read
