#pragma once
// The work the lead searches of one compensated program may spend measuring against the whole
// drawing, and past it the pieces near where they measure. Not for callers outside the CAD writer.
#include <cstddef>
#include <memory>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/geometry.hpp"

namespace werkkalk::cadnc {

/// Distance computations the search for clear leads may spend on the whole drawing; past it each
/// outline is measured against itself and the pieces of the drawing near it, so a drawing of many
/// separate outlines stays linear.
inline constexpr double CLEARANCE_BUDGET = 2e7;

/// An axis-parallel box.
struct Bounds {
  double x0, y0, x1, y1;
  /// Grown by d on every side.
  Bounds grown(double d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
  bool meets(const Bounds& b) const { return b.x0 <= x1 && x0 <= b.x1 && b.y0 <= y1 && y0 <= b.y1; }
};
/// The box about the pieces (an arc's whole circle), or about the points.
Bounds bounds_of(const std::vector<Entity>& pieces);
Bounds bounds_of(const std::vector<Vec>& points);

class LeadBudget {
 public:
  LeadBudget(const std::vector<Entity>& drawing, double work = CLEARANCE_BUDGET);
  ~LeadBudget();
  LeadBudget(const LeadBudget&) = delete;
  LeadBudget& operator=(const LeadBudget&) = delete;

  /// What is left to spend on the whole drawing.
  double left;
  /// Whether a search of `cost` measures against the whole drawing: where that much is left,
  /// which it then takes.
  bool take(double cost);
  /// The outline being planned is drawn as the pieces [from, to) of the drawing.
  void outline(std::size_t from, std::size_t to) { from_ = from, to_ = to; }
  /// `own` (the outline as planned) and the pieces of the drawing outside the outline being
  /// planned whose boxes meet `where`: past the budget, what a search that
  /// measures only within `where` measures against, to the same result as the whole drawing
  /// (but for what the outline as planned leaves of its own pieces). `own` itself where nothing
  /// else lies there; else valid until the next call.
  const std::vector<Entity>& near(const std::vector<Entity>& own, const Bounds& where);
  /// Those pieces alone, valid until the next call.
  const std::vector<Entity>& others(const Bounds& where);

 private:
  struct Grid;
  // The pieces near() adds, into found_.
  void find(const Bounds& where);
  const std::vector<Entity>& drawing_;
  std::size_t from_ = 0, to_ = 0;
  std::unique_ptr<Grid> grid_;  // built at the first near()
  std::vector<std::size_t> found_;
  std::vector<Entity> joined_;
};

}  // namespace werkkalk::cadnc
