// The outline as the rim of the tool's reach runs along it.
#include "calc/nc/cad/rim.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calc/nc/cad/fit.hpp"
#include "calc/nc/cad/replay.hpp"
#include "calc/nc/cad/tool_asks.hpp"

namespace werkkalk::cadnc {

namespace {

// Within this of the tool radius the rim touches a drawn piece, mm: the offset's own grid.
constexpr double TOUCH = 2e-4;
// Most rim points times drawn pieces measured for the contact of the rim with the drawing.
constexpr double MOST_RIM_WORK = 2e7;
// Pieces the rim touches along less than this are left out as well, in turn (mm): the control's
// compensation of so short a contact is fragile.
constexpr double LEAST_CONTACT[] = {0, 1e-3, 1e-2, 5e-2};
// Pieces touched along less than this are thinned out where leaving all of them out cuts past.
constexpr double SURE_CONTACT = 0.02;
// Most times a way's runs are widened where the pieces beside them leave the tool no offset.
constexpr int MOST_WIDENED = 2;

}  // namespace

std::optional<Joined> along_rim(const Joined& j, bool loop, double side, double r, const ToolReach& tool,
                                const std::vector<Entity>& drawing, std::size_t first, std::size_t size,
                                Reach::RimWays& tried, std::vector<std::size_t>& gone) {
  // The next drawn entity of the outline, round the end of a loop.
  const std::size_t end = first + size;
  const auto next = [&](std::size_t i) { return i + 1 < end ? i + 1 : first; };
  // A rim whose offset would take seconds to sort is not followed.
  if (!tool.sorted_in_time()) return std::nullopt;
  const std::vector<Piece>& rim = tool.rim();
  const std::size_t n = j.path.size();
  if (rim.empty() || static_cast<double>(rim.size()) * static_cast<double>(n) > MOST_RIM_WORK) return std::nullopt;
  // How far along each piece the rim touches it.
  std::vector<double> lo(n, std::numeric_limits<double>::infinity()), hi(n, -lo[0]);
  for (const Piece& p : rim) {
    for (std::size_t k = 0; k < n; ++k) {
      if (distance(j.path[k], p.a) > r + TOUCH) continue;
      const double at = foot(j.path[k], p.a) * length(j.path[k]);
      lo[k] = std::min(lo[k], at), hi[k] = std::max(hi[k], at);
    }
  }
  std::vector<Piece> drawn;
  for (const auto& [a, b] : j.drawn)
    for (std::size_t i = a;; i = next(i)) {
      drawn.push_back(piece_of(drawing[i]));
      if (i == b) break;
    }
  // The ways tried, each as the drawn entities it leaves out (by the first drawn entity of what
  // holds them): the pieces touched along less than each of LEAST_CONTACT; then, of each run of
  // pieces touched along less than SURE_CONTACT, all but every second, fourth or eighth, where
  // their rim turns too little at each to be run piece by piece.
  std::vector<std::vector<std::size_t>> ways;
  for (const double least : LEAST_CONTACT) {
    ways.emplace_back();
    for (std::size_t k = 0; k < n; ++k)
      if (!(hi[k] - lo[k] >= least)) ways.back().push_back(j.drawn[k].first);
  }
  const auto touched = [&](std::size_t k) { return hi[k] >= lo[k]; };
  const auto scant = [&](std::size_t k) { return touched(k) && hi[k] - lo[k] < SURE_CONTACT; };
  for (const std::size_t every : {2, 4, 8}) {
    ways.emplace_back();
    std::size_t in_run = 0;
    // A loop is walked from a piece that is not scant, so that no run is cut at its end.
    std::size_t from = 0;
    while (loop && from < n && scant(from)) ++from;
    for (std::size_t s = 0; s < n; ++s) {
      const std::size_t k = (from + s) % n;
      in_run = scant(k) ? in_run + 1 : 0;
      if (!touched(k) || (scant(k) && in_run % every != every / 2)) ways.back().push_back(j.drawn[k].first);
    }
  }
  // Last, the pieces touched along less than the control skips where it joins a nearly tangent
  // inner corner at either end straight (r · sin turn): it never runs along that contact.
  ways.emplace_back();
  for (std::size_t k = 0; k < n; ++k) {
    double skipped = 0;
    for (const std::size_t at : {k, k + 1}) {
      if (!loop && (at == 0 || at == n)) continue;
      const auto turn = turn_between(j.path[(at + n - 1) % n], j.path[at % n]);
      if (turn && side * *turn > 0 && std::fabs(*turn) < NEARLY_TANGENT) skipped = std::max(skipped, r * std::sin(std::fabs(*turn)));
    }
    if (!(hi[k] - lo[k] >= skipped)) ways.back().push_back(j.drawn[k].first);
  }
  // Whether the piece k of the outline is left out by `out` (sorted).
  const auto left_by = [&](const std::vector<std::size_t>& out, std::size_t k) {
    return std::binary_search(out.begin(), out.end(), j.drawn[k].first);
  };
  // Each run left out taken one piece wider at both ends, where the piece there is no longer than
  // the tool: where the pieces beside a run, run on, meet so near that the tool has no offset along
  // one, the rim's contact with it is too short to run.
  const auto widen = [&](std::vector<std::size_t>& out) {
    std::vector<std::size_t> more;
    for (std::size_t k = 0; k < n; ++k) {
      if (!left_by(out, k)) continue;
      for (const std::size_t b : {(k + n - 1) % n, (k + 1) % n})
        if ((loop || (b + 1 == k || b == k + 1)) && !left_by(out, b) && length(j.path[b]) <= 2 * r) {
          more.push_back(j.drawn[b].first);
        }
    }
    if (more.empty()) return false;
    out.insert(out.end(), more.begin(), more.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out.size() + 3 <= n;
  };
  for (std::size_t way = tried.from_of(tried.outline); way < ways.size(); ++way) {
    std::vector<std::size_t>& out = ways[way];
    if (out.empty() || out.size() + 3 > n) continue;
    std::sort(out.begin(), out.end());
    for (int widened = 0; widened <= MOST_WIDENED; ++widened) {
    // Drops the runs left out from `c`, in order; false where one cannot be dropped. With `asked`,
    // whether a run dropped asks to be formed whole: asked only of a way whose path keeps off the
    // drawing, by dropping the same runs again.
    std::vector<std::size_t> dropped;
    const auto drop_runs = [&](Joined& c, bool* asked) {
      const auto left_out = [&](std::size_t k) { return std::binary_search(out.begin(), out.end(), c.drawn[k].first); };
      for (;;) {
        const std::size_t m = c.path.size();
        std::size_t at = 0;
        while (at < m && !left_out(at)) ++at;
        if (at == m) return true;
        // The whole run: back round the end of a loop, then on.
        if (loop && at == 0)
          while (left_out((at + m - 1) % m)) at = (at + m - 1) % m;
        std::size_t count = 0;
        while (count < m && left_out((at + count) % m)) ++count;
        if (asked) {
          *asked = *asked || asks_whole(c.path, at, count, loop, side, r);
        } else {
          for (std::size_t k = 0; k < count; ++k)
            for (std::size_t i = c.drawn[(at + k) % m].first;; i = next(i)) {
              dropped.push_back(i);
              if (i == c.drawn[(at + k) % m].second) break;
            }
        }
        if (!drop(c, at, count, loop)) return false;
      }
    };
    Joined c = j;
    if (!drop_runs(c, nullptr)) break;
    std::vector<Piece> moves, left;
    // Judged as it is written: arcs fitted, straight joins cut; a loop from the middle of its
    // longest piece, where no corner lies.
    std::vector<Entity> written = split_straight_joins(readable_words(fit_arcs(c.path, side, r)), loop, side, r);
    if (loop) {
      const auto longest = std::max_element(written.begin(), written.end(),
                                            [](const Entity& a, const Entity& b) { return length(a) < length(b); });
      const auto [head, tail] = split(*longest, 0.5);
      *longest = tail;
      std::rotate(written.begin(), longest, written.end());
      written.push_back(head);
    }
    for (const Entity& e : written) {
      moves.push_back(piece_of(e));
      moves.back().z = -1;
    }
    for (const std::size_t i : dropped) left.push_back(piece_of(drawing[i]));
    const auto path = centre_path(moves, side > 0 ? 1 : -1, r);
    if (!path) {
      if (widen(out)) continue;
      break;
    }
    if (gouge(drawn, *path, r).depth > MOST_FAULT) break;
    bool asked = false;
    Joined again = j;
    drop_runs(again, &asked);
    const double stock = asked ? stock_on(left, *path, r)
                               : stock_on(left, *path, r, [&](std::size_t, Vec q) { return tool.reaches(q); });
    if (stock > (asked ? MOST_FAULT : MOST_STOCK)) break;
    gone = std::move(dropped);
    tried.took(way);
    return c;
    }
  }
  return std::nullopt;
}

void Reach::RimWays::took(std::size_t way) {
  if (next.size() <= outline) next.resize(outline + 1, 0);
  next[outline] = std::max(next[outline], way + 1);
}

bool Reach::RimWays::taken() const {
  for (std::size_t k = 0; k < next.size(); ++k)
    if (next[k] > from_of(k)) return true;
  return false;
}

bool Reach::RimWays::pass_over(std::optional<std::size_t> refused) {
  const auto moves = [&](std::size_t k) { return k < next.size() && next[k] > from_of(k); };
  if (from.size() < next.size()) from.resize(next.size(), 0);
  if (refused && moves(*refused)) {
    from[*refused] = next[*refused];
    return true;
  }
  bool any = false;
  for (std::size_t k = 0; k < next.size(); ++k) {
    if (moves(k)) from[k] = next[k], any = true;
  }
  return any;
}

}  // namespace werkkalk::cadnc
