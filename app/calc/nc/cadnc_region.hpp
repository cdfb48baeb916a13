#pragma once
// What a round tool reaches of a closed outline: the region its centre may take, found by
// offsetting the region the outline bounds by the tool radius (inward where the tool is inside,
// outward where it is outside). Not for callers outside the CAD writer.
#include <memory>
#include <vector>

#include "calc/nc/cadnc_drawing.hpp"
#include "calc/nc/cadnc_geometry.hpp"
#include "calc/nc/cadnc_replay.hpp"

namespace werkkalk::cadnc {

/// Most a point may lie past the reach of the tool and still count as reached, mm: the
/// offsetting's own tolerance of arcs drawn as chords.
inline constexpr double REACH_SLACK = 0.002;

class ToolReach {
 public:
  /// The reach of a tool of radius r on `side` (+1 left) of the outline; an open outline (or one
  /// enclosing nothing) is reached everywhere.
  ToolReach(const std::vector<Entity>& outline, double side, double r);
  /// Whether the tool's centre finds no place at all on its side of a closed outline.
  bool nowhere() const { return nowhere_; }
  /// Whether the tool touches the point of the drawing.
  bool reaches(Vec p) const;

 private:
  bool everywhere_ = true, nowhere_ = false;
  double r_ = 0;
  std::vector<Piece> rim_;  // the boundary of the centre's region
  std::unique_ptr<NearPieces> near_;
};

}  // namespace werkkalk::cadnc
