#pragma once
// What a round tool reaches of a closed outline: the region its centre may take, found by
// offsetting the region the outline bounds by the tool radius (inward where the tool is inside,
// outward where it is outside). Not for callers outside the CAD writer.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/replay.hpp"

namespace werkkalk::cadnc {

/// Most a point may lie past the reach of the tool and still count as reached, mm: the
/// offsetting's own tolerance of arcs drawn as chords.
inline constexpr double REACH_SLACK = 0.002;

/// The pieces the offset of a tool's reach works on for these entities: a line is one, an arc
/// the chords it is drawn in (up to thousands).
double offset_pieces(const std::vector<Entity>& drawing);

class ToolReach {
 public:
  /// The reach of a tool of radius r on `side` (+1 left) of the outline; an open outline (or one
  /// enclosing nothing) is reached everywhere. The offset is made when first asked: most
  /// outlines leave nothing out, and never need it.
  ToolReach(std::vector<Entity> outline, double side, double r) : outline_(std::move(outline)), side_(side), r_(r) {}
  /// Whether the tool touches the point of the drawing.
  bool reaches(Vec p) const;
  /// The rim of the region the centre may take, in short straight pieces; empty where the tool
  /// reaches everywhere or nowhere.
  const std::vector<Piece>& rim() const;
  const std::vector<Entity>& outline() const { return outline_; }
  /// Whether the offset sorts the crossings of its pieces in a bounded time: false for a loop of
  /// many chords offset by about its own radius of curvature, which takes seconds.
  bool sorted_in_time() const;

 private:
  void offset() const;
  std::vector<Entity> outline_;
  double side_, r_;
  mutable bool made_ = false, everywhere_ = true, nowhere_ = false;
  mutable std::optional<bool> sorted_in_time_;
  mutable std::vector<Piece> rim_;  // the boundary of the centre's region
  mutable std::unique_ptr<NearPieces> near_;
};

}  // namespace werkkalk::cadnc
