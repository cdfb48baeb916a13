#pragma once
// The CAD writer's check of a compensated layer before the program is handed out: its words
// replayed as a control's cutter compensation runs them, against the drawing. Not for callers
// outside the CAD writer.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/leads.hpp"
#include "calc/nc/cad/reach.hpp"

namespace werkkalk::cadnc {

/// Why a layer is not handed out: the refusal (none where it holds), and the outline, counted in
/// milling order, that the drawn piece it names belongs to, where it names one.
struct LayerFault {
  std::exception_ptr refusal;
  std::optional<std::size_t> outline;
  /// The refusal is that the layer is too large to check.
  bool too_large = false;
};

/// The refusal where a control refuses a block of the layer (its blocks as written, each
/// ended by a line feed), where the replayed tool of radius r cuts more than MOST_FAULT past the
/// drawing (chords taken as arcs judged as those arcs) or leaves more than that on what `reach`
/// left out, or where the layer is too large to check. `firsts` holds the first drawn entity of
/// each outline, in the order the layer mills them.
/// Refused with TOO_LARGE_TO_CHECK where the check of the first layer of the compensated outlines
/// as planned (tool radius r on `side`, +1 left) would pass its work, judged from where the tool
/// comes onto each outline before the layer is written and replayed.
void judge_check_work(const std::vector<Outline>& outlines, const std::vector<Entity>& drawing, double side, double r);

LayerFault check_layer(const std::string& layer, const std::vector<Entity>& drawing, const std::vector<std::size_t>& firsts,
                 double r, const Reach& reach);

}  // namespace werkkalk::cadnc
