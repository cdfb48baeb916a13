#pragma once
// Room shapes/, contour and CAM geometry: turned contours solved and chained, the drop cutter.
// Uses the room shared/; beside it calc/common/.

// Contour point solver for incompletely dimensioned turned parts: propagates points, segment
// angles and lengths along the chain, intersects lines, and computes fillets and chamfers.
// Plane ZX (G18 view): Z to the right, X away from the axis; angles in degrees.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/result.hpp"

namespace werkkalk::konturzug {

/// The solver's own failure: one German text (the translation table holds these as patterns).
class KonturFehler : public ValueError {
 public:
  using ValueError::ValueError;
};

struct Punkt {
  std::optional<double> x;  // diameter (or radius when x_ist_durchmesser is false)
  std::optional<double> z;
};

struct Strecke {
  std::optional<double> winkel;  // direction angle towards the next point
  std::optional<double> laenge;
};

struct Ecke {
  std::string art;                // "fase" or "radius"
  std::optional<double> mass;     // chamfer leg b or radius R
  std::optional<double> winkel;   // chamfer face direction (chamfers only)
};

/// Solves what the rows determine. `strecken` empty means all unknown, `ecken` empty no corners;
/// an Ecke with no kind and no values counts as none. Non-finite numbers count as not given.
/// Returns the KonturLoesung mapping. Throws KonturFehler for wrong list sizes, contradictions,
/// impossible directions and corner errors.
Result solve(const std::vector<Punkt>& punkte, const std::vector<Strecke>& strecken = {},
             const std::vector<std::optional<Ecke>>& ecken = {}, bool x_ist_durchmesser = true);

/// Direction angle of a drawing angle to the Z axis (0–90°). Throws KonturFehler outside 0–90.
double winkel_von_zeichnung(double winkel, bool nach_links = true, bool steigend = true);

/// Preview of a solution (upper half over the axis); empty when fewer than two points are solved.
std::string svg(const Result& loesung, int width = 720, int height = 320, std::string_view stroke = "#f2581b",
                std::string_view helper = "#356692");

}  // namespace werkkalk::konturzug
