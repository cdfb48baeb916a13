// The ways the CAD writer tries a compensated drawing, and the cutter a refusal names.
#include "calc/nc/cad/plans.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/messages.hpp"
#include "calc/nc/cad/outlines.hpp"
#include "calc/nc/cad/planning_kept.hpp"
#include "calc/nc/cad/tool_reach.hpp"
#include "calc/nc/cad/writer.hpp"

namespace werkkalk::cadnc {

namespace {

// The plans of a compensated drawing, in the order they are tried: the outlines as drawn; along
// the rim of the tool's reach, where the pieces as drawn do not make them; the same two again with
// leads along the offset, each only where an outline of the one before found no other lead.
struct Way {
  bool rim, along;
};
constexpr Way WAYS[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// Most programs tried along the rim of the tool's reach, each plan: a way of the rim the program
// as a whole does not hold is passed over for the next.
constexpr int MOST_RIM_PROGRAMS = 8;

// The work a refusal may spend on checking the cutter it names, in programs tried times the
// pieces their offsets work on: forty programs of a thousand-piece drawing.
constexpr double SEARCH_WORK = 40000;

// The check of a cutter ran out of its work before it knew.
struct SearchSpent {};

// The plans after the first, and the check of a refusal's cutter, are tried on drawings of up to
// this many pieces: each offsets the outline by the tool, which for a loop of many chords and a
// cutter about its size takes minutes rather than seconds.
constexpr std::size_t MOST_TRIED_PIECES = 2000;

std::size_t pieces_of(const Result& job) {
  const Result* contour = job.is_object() && job.contains("contour") ? &job["contour"] : nullptr;
  return contour && contour->is_array() ? contour->size() : 0;
}

// What one program of the job takes from the search's work: the pieces its offsets work on, an
// arc as the chords it is drawn in (an arc of a large bore is thousands).
double work_of(const Result& job, const Plan& given) {
  try {
    return std::max(1.0, offset_pieces(given.sent ? *given.sent : read_contour(list_of(job, "contour"))));
  } catch (const ValueError&) {
    return std::max<double>(1, static_cast<double>(pieces_of(job)));
  }
}

// Whether a refused drawing is planned the other ways: a compensated one of up to MOST_TRIED_PIECES.
bool planned_again(const Result& job) {
  const Result* params = job.is_object() && job.contains("params") ? &job["params"] : nullptr;
  return params && params->is_object() && read_params(job).comp != Comp::NONE && pieces_of(job) <= MOST_TRIED_PIECES;
}

// The program of one plan; nothing where it is refused, the refusal in `trial`.
std::optional<std::string> tried(const Result& job, const Plan& plan, Trial& trial) {
  try {
    return program_of(job, plan, trial);
  } catch (const ValueError&) {
    trial.refusal = std::current_exception();
    return std::nullopt;
  }
}

// The program of the first plan in WAYS that makes the drawing, or the refusal of the first.
// Each program tried takes its work_of from `work`, where one is given; SearchSpent
// where it has not that much left. `rim_too` false: the plans along the rim are left out. `ran`:
// see Trial. `given`: the contour as read and the cutter each plan is tried with.
std::string written(const Result& job, const Plan& given, double* work = nullptr, bool rim_too = true,
                    Ran* ran = nullptr) {
  const double pieces = work ? work_of(job, given) : 0;
  const auto charge = [&] {
    if (!work) return;
    if (*work < pieces) throw SearchSpent{};
    *work -= pieces;
  };
  std::vector<std::vector<LeadsFound>> leads;
  Trial without_rim;  // the last program of a plan without the rim, refused
  std::exception_ptr first;
  bool rim_leads_out = false;
  for (const Way way : WAYS) {
    // Leads along the offset change nothing where every outline found another lead.
    if (way.along && !(way.rim ? rim_leads_out : without_rim.leads_out)) continue;
    if (way.rim && !rim_too) continue;
    if (!way.rim) {
      Trial trial;
      trial.leads = &leads;
      trial.ran = ran;
      charge();
      if (auto program = tried(job, {nullptr, way.along, given.sent, given.tool_dia}, trial)) return *program;
      if (!first) {
        first = trial.refusal;
        // A round no path of the tool forms is refused by the check whichever way is taken; a
        // layer too large to check is so whichever way it is led in.
        if (!planned_again(job) || trial.certain) std::rethrow_exception(first);
      }
      without_rim = trial;
      continue;
    }
    Reach::RimWays rim;
    for (int tries = 0; tries < MOST_RIM_PROGRAMS; ++tries) {
      rim.start();
      Trial trial;
      trial.leads = &leads;
      trial.ran = ran;
      trial.same = &without_rim;
      charge();
      if (auto program = tried(job, {&rim, way.along, given.sent, given.tool_dia}, trial)) return *program;
      rim_leads_out = rim_leads_out || trial.leads_out;
      if (!rim.pass_over(trial.outline)) break;
    }
  }
  std::rethrow_exception(first);
}

enum class Tried { WRITES, REFUSED, UNKNOWN };

// Whether the drawing writes with a cutter of `hundredths` (`rim` false: without the plans along the
// rim); UNKNOWN where the work ran out first.
Tried writes_with(const Result& job, const Plan& given, long hundredths, double& work, bool rim = true) {
  try {
    written(job, {nullptr, false, given.sent, static_cast<double>(hundredths) / 100.0}, &work, rim);
    return Tried::WRITES;
  } catch (const ValueError&) {
    return Tried::REFUSED;
  } catch (const SearchSpent&) {
    return Tried::UNKNOWN;
  }
}

// Smaller cutters tried, where the one the reach gives does not write: a hundredth less (a round's
// own size may leave no room to lead onto it), then 1, 3 and 10 % less, each without the plans along
// the rim (whose offset of the tool's reach costs most) unless the refusal's cutter is only where the
// search starts and the refusal asks for them. Whether a drawing writes need not follow the cutter's
// size, so these are tried as they stand, not bisected.
constexpr long SMALLER[][2] = {{1, 0}, {0, 99}, {0, 97}, {0, 90}};  // hundredths less, or parts in a hundred
// Cutters tried halfway between the one of SMALLER that writes and the one above it that did not,
// on drawings of up to BETWEEN_PIECES pieces: a larger one that writes is named instead.
constexpr int MOST_BETWEEN = 3;
// Cutters tried a fifth below the one before, where none of SMALLER writes along the rim.
constexpr int MOST_LOWER = 4;
constexpr std::size_t BETWEEN_PIECES = 1000;

// The refusal's text with the cutter it names ("bis Ø…" that cutter, "unter Ø…" a hundredth more)
// checked to write: the cutter the reach gives, else the first of SMALLER that writes (or one
// found to write between it and the one above); none where none is found to write.
std::string with_cutter_that_writes(const Result& job, const Plan& given, const RefusalText& refusal) {
  const long most = refusal.cutter();
  if (most < 1 || pieces_of(job) > MOST_TRIED_PIECES) return refusal.text(0);
  double work = SEARCH_WORK;
  const Tried named = writes_with(job, given, most, work, refusal.rim);
  if (named == Tried::WRITES) {
    // "unter Ø…" names the drawing's size rounded down to the hundredth: where that size itself
    // writes, it is the one named ("bis" names a round's own size, which is exact).
    const double refused = std::fabs(read_params(job).tool_dia) * 100;
    const bool more = refusal.under && static_cast<double>(most + 1) < refused - 1e-6 &&
                      writes_with(job, given, most + 1, work) == Tried::WRITES;
    return refusal.text(more ? most + 1 : most);
  }
  if (named == Tried::UNKNOWN) return refusal.text(0);
  // The largest of `good` (writes) and the cutters halfway towards `bad` (refused), `steps` at most,
  // with the plans along the rim where `rim`.
  const auto halved = [&](long good, long bad, int steps, bool rim = false, double* budget = nullptr) {
    for (int k = 0; k < steps && bad - good > 1; ++k) {
      const long mid = good + (bad - good) / 2;
      const Tried got = writes_with(job, given, mid, budget ? *budget : work, rim);
      if (got == Tried::UNKNOWN) break;
      (got == Tried::WRITES ? good : bad) = mid;
    }
    return good;
  };
  long tried = most, refused = most;
  for (const auto& [less, parts] : SMALLER) {
    const long cutter = parts ? most * parts / 100 : most - less;
    if (cutter >= tried || cutter < 1) continue;
    tried = cutter;
    const Tried got = writes_with(job, given, cutter, work, refusal.searched && refusal.rim);
    if (got == Tried::UNKNOWN) return refusal.text(0);
    if (got == Tried::REFUSED) {
      refused = cutter;
      continue;
    }
    return refusal.text(halved(cutter, refused, pieces_of(job) <= BETWEEN_PIECES ? MOST_BETWEEN : 0));
  }
  // None of those writes. Where they were tried along the rim too (a D-hole's corners are left out
  // along the rim by every cutter near its size), a fifth less each, a few times, and the first
  // that writes halved towards the one above: a few programs more, not a halving from nothing.
  const bool rim = refusal.searched && refusal.rim;
  if (!rim) return refusal.text(halved(0, refused, std::numeric_limits<int>::max()));
  // On many outlines the plans along the rim spend the work in a few tries and name none: the
  // cutters below are then halved without the rim, with the work left here.
  double without_rim = work;
  const long smallest_refused = refused;
  long found = 0;
  for (int k = 0; k < MOST_LOWER; ++k) {
    const long cutter = refused * 4 / 5;
    if (cutter < 1) break;
    const Tried got = writes_with(job, given, cutter, work);
    if (got == Tried::UNKNOWN) break;
    if (got == Tried::WRITES) return refusal.text(halved(cutter, refused, MOST_BETWEEN, true));
    refused = cutter;
    // Else the cutters below them halved towards the smallest refused, as far as the work
    // allows, with the plans they were tried with.
    if (k + 1 == MOST_LOWER) found = halved(0, refused, std::numeric_limits<int>::max(), true);
  }
  // Only a cutter seen to write is named.
  if (found == 0) found = halved(0, smallest_refused, std::numeric_limits<int>::max(), false, &without_rim);
  return refusal.text(found);
}

}  // namespace

std::string generate(const Result& job) {
  const PlanningKept kept;
  // Every program tried reads the same contour: read once. Where it does not read, each program
  // reads it and refuses as it does.
  std::optional<std::vector<Entity>> sent;
  try {
    if (job.is_object()) sent = read_contour(list_of(job, "contour"));
  } catch (...) {
    sent.reset();
  }
  const Plan given{nullptr, false, sent ? &*sent : nullptr};
  try {
    return written(job, given);
  } catch (const Refused& e) {
    throw ValueError(with_cutter_that_writes(job, given, e.refusal()));
  }
}

std::string written_program(const Result& job, Ran& ran) {
  const PlanningKept kept;
  return written(job, {}, nullptr, true, &ran);
}

}  // namespace werkkalk::cadnc
