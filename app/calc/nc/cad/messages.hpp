#pragma once
// The CAD writer's refusals, worded as the page shows them (the translations key on these texts).
// Each names the drawn element it is about by its number, counted from 1 as the page counts, and
// where it starts. Not for callers outside the CAD writer.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/nc/cad/drawing.hpp"

namespace werkkalk::cadnc {

/// A refusal as a value: where it names a cutter that makes what the drawing asks ("Fräser bis
/// Ø16 mm", or "unter" the diameter, a hundredth above the cutter), the text round the diameter
/// and the form that names none ("kleineren Fräser wählen"), so that the cutter can be checked
/// and changed before the text is built.
struct RefusalText {
  RefusalText() = default;
  RefusalText(std::string plain) : without(std::move(plain)) {}  // NOLINT: names no cutter
  std::string before, after;  // round the diameter
  std::string without;        // the text naming no cutter
  double dia = 0;             // the diameter named; 0 names none
  bool under = false;         // "unter" the diameter
  /// The diameter is only where the search for one that writes starts (nothing in the drawing
  /// gives it): smaller cutters are tried with every plan, as the refused one was.
  bool searched = false;
  /// The search tries the plans along the rim too. Off where no lead found room: each of those
  /// offsets a loop about the tool's size, seconds for one of many chords, and the work they take
  /// leaves the smaller cutters that do write untried.
  bool rim = true;
  /// The largest cutter it names, in hundredths of a millimetre (0 for none).
  long cutter() const;
  /// The text naming the cutter of `hundredths` (none for 0).
  std::string text(long hundredths) const;
  std::string text() const { return text(cutter()); }
};

/// The failure raised with a refusal's value.
class Refused : public ValueError {
 public:
  explicit Refused(RefusalText refusal) : ValueError(refusal.text()), refusal_(std::move(refusal)) {}
  const RefusalText& refusal() const { return refusal_; }

 private:
  RefusalText refusal_;
};

/// A drawn entity or run of entities, from the first index to the last: "3", "3–5". While a
/// DrawnNumbers lives, the indices are positions in the chained paths, named by where each piece
/// was drawn: "7", "2–4", or "2, 9, 3" where the run's pieces were drawn apart.
std::string element_name(std::pair<std::size_t, std::size_t> drawn);

/// The drawn index of each position of the chained paths, for element_name on this thread while
/// it lives, and the drawing as sent, so that a refusal says where a piece starts as drawn; the
/// one before it comes back when it ends.
class DrawnNumbers {
 public:
  DrawnNumbers(const std::vector<std::size_t>& drawn, const std::vector<Entity>& chained, const std::vector<Entity>& sent);
  ~DrawnNumbers();
  DrawnNumbers(const DrawnNumbers&) = delete;
  DrawnNumbers& operator=(const DrawnNumbers&) = delete;

  struct State {
    const std::vector<std::size_t>* drawn;
    const std::vector<Entity>* chained;
    const std::vector<Entity>* sent;
  };

 private:
  State before_;
};

std::string invalid_job_message();
std::string too_many_layers_message(long most);
std::string too_long_message(long most);

/// A piece shorter beside the tool than the inner corner at its end takes from it.
std::string swallowed_message(const std::string& element, const Entity& e, double r);
/// The same naming a cutter below `dia`, which the caller checks to write.
RefusalText swallowed_message(const std::string& element, const Entity& e, double r, double dia);
/// A drawn piece longer than the tool of which a piece as written (an arc written as lines, a
/// split) is shorter beside the tool than the inner corner at its end takes, so that the control
/// refuses it; it names a smaller cutter, which the caller checks to write.
RefusalText written_piece_message(const std::string& element, const Entity& e, double r);
/// An arc curving towards the tool that is not larger than it.
RefusalText small_arc_message(const std::string& element, const Entity& e, double r);
/// An outline with no room for a lead with a cutter of `dia`; it names a smaller one, which the
/// caller checks to write.
RefusalText too_tight_message(const std::string& element, const Entity& e, double dia);
/// An outline whose lead search ran out before it found room.
std::string gave_up_message(const std::string& element, const Entity& e);
/// A closed outline with the tool inside that holds no circle of the tool's size; `fits` the
/// largest cutter it might take (the caller checks it writes).
RefusalText smaller_than_tool_message(const std::string& element, const Entity& e, double dia, double fits);
/// A line drawn back over the one before it.
std::string runs_back_message(const std::string& element, const Entity& e);
/// An inner fillet or chamfer the tool cannot form (`refusal` one of the two above): the corner
/// drawn sharp is written too, and keeps the tool's own radius.
RefusalText corner_message(RefusalText refusal, double r);
/// A run of entities narrower than the tool whose neighbours meet on one line without it: a
/// notch or step, left out only by deleting it.
RefusalText narrow_run_message(const std::string& element, const Entity& e, double r, double under);
/// An inner round drawn as chords (a DXF arc as the reader gives it) that the tool cannot form.
RefusalText chord_corner_message(const std::string& element, const Entity& e, double radius, double r, double under);
/// A compensated move that cuts past the drawing.
std::string fault_message(const std::string& element, const Entity& e, double r);
/// Nearly tangent corners that a control joins straight and that cut past the drawing, where no
/// arc keeps within the tolerances.
std::string nearly_tangent_message(const std::string& element, const Entity& e, std::size_t corners, double r);
/// Two ends of a compensated outline that meet nothing, closer than the tool: drawn elements
/// `first` and `second` (indices), where their ends lie, and the gap between them.
std::string gap_message(std::size_t first, double x1, double y1, std::size_t second, double x2, double y2, double gap);

}  // namespace werkkalk::cadnc
