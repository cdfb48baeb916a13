#pragma once
// The ways the CAD writer plans a compensated drawing, and what the program of one way finds for
// the ways after it. Not for callers outside the CAD writer.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/nc/cad/leads.hpp"
#include "calc/nc/cad/reach.hpp"

namespace werkkalk::cadnc {

struct Ran;

/// One way of planning the compensated outlines: as drawn, or along the rim of the tool's reach
/// (`rim`: the ways of it passed over so far, see Reach::RimWays); with `along`, an outline no
/// other lead fits is led in and out along the offset of a straight piece.
struct Plan {
  Reach::RimWays* rim = nullptr;
  bool along = false;
  /// Where given, the job's contour as read: every program of a request reads the same.
  const std::vector<Entity>* sent = nullptr;
  /// Where above 0, the cutter tried in place of the job's.
  double tool_dia = 0;
};

/// The leads an outline got (or did not get) beside its wall or from the middle of a pocket:
/// a later program reaching the outline with the same path, tool and budget gets the same.
struct LeadsFound {
  double side, r, budget_before;
  std::vector<Entity> path;  // as planned from
  Outline planned;           // as the search left it
  double budget_after;
  bool found;
  Pocket pocket;
};

/// What the program of one plan found, for the plans after it.
struct Trial {
  /// Found: the outlines planned before it was refused (all of them where its layer was), the
  /// refusal, the outline it is for where that is known, and whether an outline found no lead
  /// but one along the offset (or none).
  std::size_t stage = 0;
  std::exception_ptr refusal;
  std::optional<std::size_t> outline;
  bool leads_out = false;
  /// The refusal holds whatever the plan: an outline leaves out a round that no path of the tool
  /// forms, or the layer is too large to check.
  bool certain = false;
  /// Set before: the refused program of the plan without the rim. A program along the rim that
  /// comes to where that was refused without having taken a way of the rim is that program, and
  /// is refused at once as it was.
  const Trial* same = nullptr;
  /// Kept from program to program of one request, by outline.
  std::vector<std::vector<LeadsFound>>* leads = nullptr;
  /// Where given, receives the outlines of the program as written.
  Ran* ran = nullptr;
};

/// The program of the job planned the way `plan` says; ValueError (Refused where it names a
/// cutter) where that way does not make it.
std::string program_of(const Result& job, const Plan& plan, Trial& trial);

}  // namespace werkkalk::cadnc
