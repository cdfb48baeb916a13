// Corners the control joins straight past the drawing, cut by a short line.
#include "calc/nc/cad/straight_joins.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "calc/nc/cad/fit.hpp"

namespace werkkalk::cadnc {

std::vector<Entity> split_straight_joins(std::vector<Entity> path, bool loop, double side, double r) {
  // A line of `cut` mm each way from the corner halves its turn and lies at most cut · turn / 2
  // off it; a turn still too large is cut again.
  constexpr double CUT = 0.04;
  constexpr int MOST_PASSES = 4;
  for (int pass = 0; pass < MOST_PASSES; ++pass) {
    bool cut_any = false;
    std::vector<Entity> out;
    out.reserve(path.size());
    const std::size_t n = path.size();
    for (std::size_t k = 0; k < n; ++k) {
      out.push_back(path[k]);
      if (!loop && k + 1 == n) break;
      if (n < 2) break;
      Entity& prev = out.back();
      Entity& next = k + 1 == n ? out.front() : path[k + 1];  // round the end of the loop: as cut already
      const auto turn = turn_between(prev, next);
      // An arc curving towards the tool may be one fitted to lines, already FIT_PAST past them.
      const bool into_fitted = !next.line && (next.cw ? -1.0 : 1.0) == side;
      if (!turn || straight_join_past(prev, next, side, r) <= MOST_JOIN_PAST - (into_fitted ? FIT_PAST : 0)) continue;
      const double most = std::min(length(prev) / 3, length(next) / 3);
      double cut = std::min(CUT, most);
      if (!(cut > 1e-3)) continue;
      // At an inner corner the tool stands r off the end of the piece before the cut, nearer the
      // piece after it the shorter the cut: where CUT leaves that more than MOST_FAULT past it,
      // the cut is lengthened till it keeps within MOST_JOIN_PAST.
      const auto past_tail = [&](double c) {
        const Entity head = split(prev, 1 - c / length(prev)).first;
        const auto d = direction(head, true);
        if (!d) return 0.0;
        return r - distance(split(next, c / length(next)).second, along({head.x2, head.y2}, normal(*d, side), r));
      };
      if (side * *turn > 0 && past_tail(cut) > MOST_FAULT) {
        while (cut < most && past_tail(cut) > MOST_JOIN_PAST) cut = std::min(most, cut * 1.25);
      }
      Entity head = split(prev, 1 - cut / length(prev)).first;
      Entity tail = split(next, cut / length(next)).second;
      prev = head;
      next = tail;
      out.push_back({true, false, true, head.x2, head.y2, tail.x1, tail.y1, 0, 0});
      cut_any = true;
    }
    path = std::move(out);
    if (!cut_any) break;
  }
  return path;
}

}  // namespace werkkalk::cadnc
