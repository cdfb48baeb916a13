// The CAD writer's check of a compensated layer.
#include "calc/nc/cad/check.hpp"

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/nc/cad/messages.hpp"
#include "calc/nc/cad/replay.hpp"

namespace werkkalk::cadnc {

namespace {

// Points the check of one compensated layer may test: a second or two of work. A larger drawing
// is refused rather than checked for minutes.
constexpr double MOST_SAMPLES = 2e7;


// A compensated layer is handed out only when a control runs every block of it, cuts nowhere
// more than MOST_FAULT past the drawing, and cuts the entities the path leaves out within
// MOST_STOCK wherever the tool reaches them.
// `firsts` holds the first drawn entity of each outline, in the order the layer mills them.
// Throws the refusal; `outline` gets the outline of the piece it names.
void check(const std::string& layer, const std::vector<Entity>& drawing, const std::vector<std::size_t>& firsts, double r,
           const Reach& reach, std::optional<std::size_t>& outline) {
  const Replay run = replay(layer, r);
  // The drawing as given: drawn lines as lines, drawn arcs as arcs, never an arc taken for chords.
  std::vector<Piece> pieces;
  std::vector<std::size_t> named;
  pieces.reserve(drawing.size());
  named.reserve(drawing.size());
  for (std::size_t i = 0; i < drawing.size(); ++i) {
    pieces.push_back(piece_of(drawing[i]));
    named.push_back(i);
  }
  const auto refuse = [&](Vec at, std::optional<std::size_t> hit, Refusal::Kind kind) {
    if (reach.refusal) throw Refused(*reach.refusal);
    std::size_t i = 0;
    if (hit) {
      i = named[*hit];
    } else {
      for (std::size_t k = 1; k < drawing.size(); ++k)
        if (distance(drawing[k], at) < distance(drawing[i], at)) i = k;
    }
    // The outline the piece cut belongs to is the one refused.
    if (!firsts.empty() && i >= firsts.front()) {
      outline = static_cast<std::size_t>(std::upper_bound(firsts.begin(), firsts.end(), i) - firsts.begin() - 1);
    }
    const std::string name = element_name({i, i});
    if (kind == Refusal::SMALL_ARC) throw Refused(small_arc_message(name, drawing[i], r));
    if (kind == Refusal::SWALLOWED && length(drawing[i]) > 2 * r) throw Refused(written_piece_message(name, drawing[i], r));
    if (kind == Refusal::SWALLOWED) throw ValueError(swallowed_message(name, drawing[i], r));
    throw ValueError(fault_message(name, drawing[i], r));
  };
  if (!run.refusals.empty()) refuse(run.refusals.front().at, std::nullopt, run.refusals.front().kind);
  std::vector<Piece> left_out;
  for (const Entity& e : reach.left_out) left_out.push_back(piece_of(e));
  double work = 0;
  for (const Piece& p : run.path)
    if (p.z < 0) work += samples(p);
  for (const Piece& p : left_out) work += samples(p);
  if (work > MOST_SAMPLES) throw TooLargeToCheck();
  const Gouge cut = gouge(pieces, run.path, r);
  if (cut.depth > MOST_FAULT && !reach.refusal) {
    // A cut where the control joined a corner straight: the tool centre stands about r from it.
    const StraightJoin* join = nullptr;
    double nearest = r + 0.01;
    for (const StraightJoin& s : run.straight) {
      const double d = std::hypot(s.at.x - cut.at.x, s.at.y - cut.at.y);
      if (d <= nearest) nearest = d, join = &s;
    }
    if (join && join->stretch < firsts.size()) {
      const auto in_outline = [&](const StraightJoin& s) { return s.stretch == join->stretch; };
      const auto corners = static_cast<std::size_t>(std::count_if(run.straight.begin(), run.straight.end(), in_outline));
      const std::size_t first = firsts[join->stretch];
      throw ValueError(nearly_tangent_message(element_name({first, first}), drawing[first], corners, r));
    }
  }
  if (cut.depth > MOST_FAULT) refuse(cut.at, cut.piece, Refusal::NEVER_MEET);
  // A notch or round left out is formed whole; where the tool cannot reach a piece a corner
  // swallows, it leaves what it must.
  const auto formed = [&](std::size_t i, Vec) { return reach.left_out_in[i] == Reach::FORMED; };
  const auto reached = [&](std::size_t i, Vec q) {
    return reach.left_out_in[i] != Reach::FORMED && reach.tools[reach.left_out_in[i]]->reaches(q);
  };
  if (stock_on(left_out, run.path, r, formed) > MOST_FAULT || stock_on(left_out, run.path, r, reached) > MOST_STOCK) {
    throw Refused(*reach.refusal);
  }
}

}  // namespace

void judge_check_work(const std::vector<Outline>& outlines, const std::vector<Entity>& drawing, double side, double r) {
  // The tool centre where it comes onto each outline, on a tangent: a point the check tests (the
  // start of the first piece's offset), give or take the words' rounding.
  std::vector<Vec> points;
  for (const Outline& o : outlines) {
    if (o.path.empty() || o.leads.along) continue;
    const Entity& first = o.path.front();
    points.push_back(along({first.x1, first.y1}, normal(start_direction(o.path), side), r));
  }
  std::vector<Piece> pieces;
  pieces.reserve(drawing.size());
  for (const Entity& e : drawing) pieces.push_back(piece_of(e));
  bool passes = false;
  try {
    passes = gouge_passes_work(pieces, points, 2e-3, r);
  } catch (const ValueError&) {
    return;  // the check itself says what is wrong
  }
  if (passes) throw TooLargeToCheck();
}

LayerFault check_layer(const std::string& layer, const std::vector<Entity>& drawing,
                       const std::vector<std::size_t>& firsts, double r, const Reach& reach) {
  LayerFault fault;
  try {
    check(layer, drawing, firsts, r, reach, fault.outline);
  } catch (const ValueError& e) {
    fault.refusal = std::current_exception();
    fault.too_large = dynamic_cast<const TooLargeToCheck*>(&e) != nullptr;
  }
  return fault;
}

}  // namespace werkkalk::cadnc
