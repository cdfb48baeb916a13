#pragma once
// What every page and JSON route shares: lenient input readers, the navigation tables, the
// page context, the back target, and the header set of the JSON interfaces.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/message.hpp"
#include "http/router.hpp"
#include "template/value.hpp"

namespace werkkalk::routes {

/// `_f`: a page input as a number. A comma counts as the decimal point; white space around,
/// a sign, "1_000" (single underscores between digits), decimal digits of any script and an
/// exponent are read; empty, unreadable, infinite or NaN input (also "1e999") is missing.
std::optional<double> read_float(const std::string* v);
std::optional<double> read_float(std::string_view v);
/// `_i`: read_float cut toward zero; missing, or beyond ±1e15, gives `fallback`.
std::optional<std::int64_t> read_int(const std::string* v, std::optional<std::int64_t> fallback = std::nullopt);
inline constexpr double READ_INT_LIMIT = 1e15;

/// A heavy GET whose answer depends on nothing but what the answer key holds (the target, language
/// and unit; never what is stored): asks of one target at once share one computation.
inline constexpr http::Router::Share BY_TARGET = http::Router::Share::ByTarget;
/// Whether a page input holds text that is no number at all: not blank and not of the number
/// grammar. "inf", "nan" and "1e999" are numbers of it, only not usable ones.
bool not_a_number(const std::string* v);

/// The page's word for inputs it could not read as numbers: a message naming each by the text
/// of its label (its parameter name when it has none), put after the form that holds the first
/// of them. The page is German at this point; its text nodes are translated with the rest.
void report_unreadable(http::Response& page, const std::vector<std::string>& names);

/// NAV_ICONS (36 names → inner SVG markup), NAV_GROUPS and NAV (start entry + 17 items),
/// built once at start as template values and only read afterwards.
const tmpl::Value& nav_icons();
const tmpl::Value& nav_groups();
const tmpl::Value& nav();

/// One hub as the back target needs it: its key, German label and tile addresses.
struct HubRef {
  std::string key;
  std::string label;
  std::vector<std::string> tile_urls;
};
/// The hubs in table order; the hub module sets them once at start.
void set_hubs(std::vector<HubRef> hubs);
/// The page picture of an active path (markup) or none; the page-picture module sets it at start.
void set_page_schema(std::function<tmpl::Value(std::string_view active)> get);

/// `_parent_for`: (address, German label) of the back target; none for the start page.
std::optional<std::pair<std::string, std::string>> parent_for(std::string_view active);

/// The German messages that the JSON interfaces answer for page scripts to show, "{0}", "{1}", …
/// where values stand; read once from app/i18n/script_messages.txt.
const tmpl::Value& script_messages();

/// `_ctx`: the PageContext of a page: navigation, language and unit keys, `script_messages`,
/// then the route's own keys translated (a key named like a common one replaces it). The echoed
/// `form` stays as the user typed it: user data is never translated; nor is `page_messages`, a
/// page's own list like `script_messages`.
tmpl::Map page_context(const http::Request& req, std::string_view active, const tmpl::Map& own);
/// Renders a page template with page_context as an HTML answer.
http::Response render_page(const http::Request& req, std::string_view template_name, std::string_view active,
                           const tmpl::Map& own, int status = 200);

/// The most of a program a page puts in its box: a browser takes seconds to lay out a box of a
/// megabyte and minutes for ten. A larger program is shown by its first lines (nc_text::head_lines).
inline constexpr std::size_t PROGRAM_BOX_BYTES = 64 * 1024;

/// The note over a program box that holds only the first lines `shown` of `whole`:
/// "Gekürzt gezeigt: die ersten N von M Zeilen — " and what to do for the rest.
std::string shortened_note(std::string_view shown, std::string_view whole, std::string_view rest);

/// `_self_url`: the address of one of our own pages (the server always runs at the root).
std::string self_url(const http::Request& req, std::string_view path);

/// The browser API base rule: settings' remote_api_base in desktop mode, else "".
std::string api_base();

/// The header set of the JSON interfaces: methods, headers, no-store, and the request's Origin
/// echoed only when it is allowed (never "*").
void add_json_headers(const http::Request& req, http::Response& res);
/// Whether a request's Origin may use the store, NC and CAD interfaces: no Origin (same-origin
/// navigation or a non-browser client), the server's own origin, or that of remote_api_base.
/// In desktop mode the own origin counts only under a loopback Host, so a rebound name is foreign.
bool origin_allowed(const http::Request& req);
/// Whether a Host header ("name[:port]") names this machine's loopback interface.
bool loopback_host(std::string_view host);
/// The 204 answer to a preflight of the JSON interfaces.
http::Response preflight(const http::Request& req);

}  // namespace werkkalk::routes
