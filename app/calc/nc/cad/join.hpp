#pragma once
// Joining the pieces of an outline that continue one another on one line or circle, and taking
// entities out of it, their neighbours run on to meet. Not for callers outside the CAD writer.
#include <cstddef>
#include <utility>
#include <vector>

#include "calc/nc/cad/drawing.hpp"

namespace werkkalk::cadnc {

/// An outline with the pieces that continue one another on one line, or on one circle in the
/// same sense, joined; `drawn` gives for each entity the first and last index of the drawing's
/// entities it holds (`first` being the outline's first). A closed outline whose last piece runs
/// on into its first starts where that side starts.
struct Joined {
  std::vector<Entity> path;
  std::vector<std::pair<std::size_t, std::size_t>> drawn;
};
Joined join(const std::vector<Entity>& outline, std::size_t first);

/// The `count` entities from `at` on (round the end of a loop) taken out of the path, their
/// neighbours run on along their line or circle to where they cross, or joined into one where they
/// lie on one line. False (and the path unchanged) where they do not cross, where a line would
/// turn round, where too few entities would be left, or at the end of an open path.
bool drop(Joined& j, std::size_t at, std::size_t count, bool loop);

/// Whether `next` runs back over the line of `prev`, which it starts from: a line drawn twice.
bool runs_back(const Entity& prev, const Entity& next);

}  // namespace werkkalk::cadnc
