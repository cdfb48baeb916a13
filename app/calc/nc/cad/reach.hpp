#pragma once
// What the compensated tool of the CAD writer can run along: an outline with its pieces on one
// line or circle joined, the chords of an exported arc it cannot run along taken as that arc,
// and the entities it cannot reach left out where the program without them still forms them.
// Not for callers outside the CAD writer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/messages.hpp"
#include "calc/nc/cad/planning_kept.hpp"
#include "calc/nc/cad/tool_reach.hpp"

namespace werkkalk::cadnc {

/// What the paths leave of the drawing, for the check of the written program.
struct Reach {
  /// Drawn entities a path leaves out because the tool cannot run along them, and the reach of
  /// the tool on the outline each lies in (an index into `tools`; FORMED where the program must
  /// form it whole: a notch, an inner round).
  std::vector<Entity> left_out;
  std::vector<std::size_t> left_out_in;
  std::vector<std::shared_ptr<const ToolReach>> tools;
  static constexpr std::size_t FORMED = SIZE_MAX;
  /// The refusal the first of them gives where the program without them does not hold: where it
  /// cuts past them, or leaves more than MOST_STOCK where the tool reaches them.
  std::optional<RefusalText> refusal;
  bool unformed = false;  // a run left out that the program without it does not cut
  /// Chords taken as the arc they draw: the drawing's entities `drawn.first`..`drawn.second`
  /// (round the end of a loop), judged as `arc`.
  struct Curve {
    std::pair<std::size_t, std::size_t> drawn;
    Entity arc;
  };
  std::vector<Curve> curves;
  /// Set by the caller: the outlines follow the rim of the tool's reach wherever it leaves
  /// drawn pieces untouched (for drawings the pieces as drawn do not make). Ways are counted per
  /// outline, in milling order, so that the way one outline needs does not push another off its
  /// own: the first `from[k]` ways of outline k are passed over, as a whole program refused them;
  /// `next[k]` gets one past the way it took.
  struct RimWays {
    std::vector<std::size_t> from, next;
    std::size_t outline = 0;  // the outline being planned
    std::size_t from_of(std::size_t k) const { return k < from.size() ? from[k] : 0; }
    /// Outline `outline` took the way.
    void took(std::size_t way);
    /// Whether an outline took a way since start().
    bool taken() const;
    /// Before a program: nothing taken.
    void start() { next = from; }
    /// After a refused program, its ways passed over: the one of the outline it was refused for
    /// (`refused`, where that is known) where that took one, else every outline's. False where no
    /// outline took a way.
    bool pass_over(std::optional<std::size_t> refused);
  };
  RimWays* by_rim = nullptr;
};

/// A refusal no plan of the outline escapes: it leaves out a round no path of the tool forms.
class Unformed : public Refused {
 public:
  using Refused::Refused;
};

/// Where the closed outline, with the tool inside, holds no circle of the tool's size: the
/// diameter of the largest circle it holds, to the hundredth below (0 where it holds none).
std::optional<double> smaller_than_tool(const std::vector<Entity>& path, double side, double r);

/// The outline (its first entity the drawing's `first`) as the tool on `side` (+1 left) of
/// radius r runs along it; what it leaves out and takes as arcs is added to `reach`. Throws the
/// refusal where nothing can be taken out, or where the outline runs back over itself.
std::vector<Entity> reachable(const std::vector<Entity>& outline, std::size_t first, const std::vector<Entity>& drawing,
                              double side, double r, Reach& reach);

}  // namespace werkkalk::cadnc
