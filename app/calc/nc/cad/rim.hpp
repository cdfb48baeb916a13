#pragma once
// The outline as the rim of the compensated tool's reach runs along it, for drawings the pieces as
// drawn do not make: the pieces the rim touches kept, the others left out. Not for callers outside
// the CAD writer.
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/reach.hpp"
#include "calc/nc/cad/tool_reach.hpp"

namespace werkkalk::cadnc {

/// The outline as the rim of the tool's reach runs along it: the pieces the rim touches kept, each
/// run of others left out and its neighbours run on to meet, so that the control's compensation
/// puts the tool where the rim turns. The first from the outline's way `tried.from_of` on that cuts nowhere past
/// the drawing and leaves no more than MOST_STOCK where the tool reaches is taken (a round or notch
/// the tool cannot make left out must be formed whole); `gone` gets the drawn entities it leaves
/// out. The outline's drawn entities are `first` and the `size` - 1 after it.
std::optional<Joined> along_rim(const Joined& j, bool loop, double side, double r, const ToolReach& tool,
                                const std::vector<Entity>& drawing, std::size_t first, std::size_t size,
                                Reach::RimWays& tried, std::vector<std::size_t>& gone);

}  // namespace werkkalk::cadnc
