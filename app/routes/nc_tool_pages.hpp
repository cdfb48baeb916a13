#pragma once
// NC tool pages: the simulator with its syntax check, the cycle-time estimate with the piece
// cost, the comparison of two programs and the tool demand of a STEP model.
#include <cstddef>

#include "calc/nc/formats/stepanalyse.hpp"
#include "http/router.hpp"

namespace werkkalk::routes {

/// Largest program the syntax check takes, in bytes (the limit itself is accepted).
inline constexpr std::size_t LINT_BODY_LIMIT = 1'000'000;

/// Largest program the simulator takes: the size its syntax check and file chooser allow.
inline constexpr std::size_t SIM_PROGRAM_LIMIT = LINT_BODY_LIMIT;

/// Largest request POST /simulator reads: such a program url-encoded, and the checks beside it.
/// A box byte comes as at most 6: a form sends a line end as CR LF, "%0D%0A" (any other byte is
/// at most "%XX"). A program above SIM_PROGRAM_LIMIT that fits is refused by the page with the
/// same message.
inline constexpr std::size_t SIM_BODY_LIMIT = 6 * SIM_PROGRAM_LIMIT + 64 * 1024;

/// Largest request /werkzeugbedarf reads, in bytes: a STEP text of the scan's largest size sent
/// as a url-encoded form, where every character may come as "%XX", plus room for the other
/// fields and the multipart framing. A larger text is refused by the scan with its own message.
inline constexpr std::size_t STEP_BODY_LIMIT = 3 * stepanalyse::MAX_CHARS + 1'000'000;

/// GET/POST /simulator, POST /simulator/lint, GET/POST /nc-zeit, /nc-vergleich, /werkzeugbedarf.
void register_nc_tool_pages(http::Router& r);

}  // namespace werkkalk::routes
