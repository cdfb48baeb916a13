#pragma once
// The workshop store pages (tools, jobs, machines, program library, setup sheet, inspection
// report) and their JSON interfaces, with what every store interface shares: who the request
// acts for, the origin rules, body caps and the reading of JSON members.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "calc/common/result.hpp"
#include "calc/stores/jobs_db.hpp"
#include "calc/stores/journal.hpp"
#include "calc/stores/machines_db.hpp"
#include "calc/stores/programs_db.hpp"
#include "calc/stores/tools_db.hpp"
#include "http/message.hpp"
#include "http/router.hpp"

namespace werkkalk::routes {

/// Largest JSON body of a store interface; program saves and journal program uploads take more.
inline constexpr std::size_t JSON_BODY_LIMIT = std::size_t{1} << 20;
inline constexpr std::size_t PROGRAM_BODY_LIMIT = std::size_t{16} << 20;
// A body of at most this many bytes, by its Content-Length, is saved on the cheap lane.
inline constexpr std::size_t SMALL_BODY = 8 * 1024;

/// The owner key of a desktop installation: one machine, one collection.
inline constexpr const char* LOCAL_OWNER = "local";
/// A heavy store GET: each ask reads for itself, so one that comes after a write sees it.
inline constexpr http::Router::Share STORED = http::Router::Share::No;

/// Who a request acts for. The owner key files the records; the author label names the person.
struct Identity {
  std::string owner;
  std::string author;
};

/// Where identities come from. With a token the server is a web deployment: only requests that
/// send "Authorization: Bearer <token>" reach the stores, under `owner`. Without one, only the
/// desktop server (BRISVEL_DESKTOP "1") reaches them, under `owner` with the system user's name.
struct AccessRules {
  bool desktop = false;
  std::string token;
  std::string owner = LOCAL_OWNER;
  std::string author;
};
/// The rules in force: those set by set_access_rules, else the settings and desktop mode now.
AccessRules access_rules();
/// Replaces the rules (tests); no value returns to the settings.
void set_access_rules(std::optional<AccessRules> rules);
/// The name of the operating-system user running the server ("" when it has none).
std::string system_user();

/// The request's identity, or the refusal (403, or 401 for a missing or wrong token) with the
/// header set. Checked before any store is opened: in desktop mode the Host must be a loopback
/// address; the Origin, when sent, must be an allowed one.
std::variant<Identity, http::Response> identify(const http::Request& req);

/// The stores in the data directory, opened on first use and kept for the life of the process.
struct Stores {
  explicit Stores(const std::filesystem::path& dir);
  tools_db::ToolsDb tools;
  jobs_db::JobsDb jobs;
  machines_db::MachinesDb machines;
  programs_db::ProgramsDb programs;
  journal::Journal journal;
};
Stores& stores();

/// A request that passed the identity check, with its JSON body (an empty object for GET).
struct ApiCall {
  const http::Request& req;
  Identity who;
  Result body;
};

/// Thrown by a handler for an answer {"error": message} with `status`.
struct ApiError {
  int status;
  std::string message;
};

/// Wraps a store interface: identity, body cap (`body_limit` 0 for routes without a body),
/// JSON object body, then the handler. ValueError answers 400 with its message, ApiError its
/// own status; every answer but the 422 of a bad query integer carries the header set.
http::Handler api_route(std::function<http::Response(ApiCall&)> handler, std::size_t body_limit = 0);

/// The 413 text of a store interface with that body cap.
std::string too_large(std::size_t limit);

/// Registers a POST store interface whose body cap the transport enforces too, before it reads
/// the body further; heavy, as its work grows with the body, but for a small one (SMALL_BODY),
/// which answers on the write lane (Router::writes).
http::Router& post_api(http::Router& r, const char* path, std::function<http::Response(ApiCall&)> handler,
                       std::size_t limit);

/// A JSON answer of a store interface.
http::Response api_json(const Result& value, int status = 200);
/// {"<name>": <rows>, then the members of `rest()`}: `rows` appends a JSON array as the store reads
/// it, so a long list is never held as records as well; `rest` is asked for after the rows.
http::Response list_answer(std::string_view name, const std::function<void(std::string&)>& rows,
                           const std::function<Result()>& rest = {});

/// Nesting deeper than this is no record of ours; refusing it before parsing keeps the parser's
/// and the value's recursion bounded.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;
/// No interface reads more members of one object; more would make parsing and reading quadratic.
inline constexpr std::uint64_t MAX_JSON_MEMBERS = 4096;
/// The parser's key comparisons over a whole body (members before each key times its length):
/// a few hundredths of a second, whatever the body holds.
inline constexpr std::uint64_t MAX_JSON_KEY_BYTES_COMPARED = std::uint64_t{1} << 26;

/// No body of ours holds more values (texts, numbers, true/false/null, lists and objects; keys
/// not counted): the largest is a CAD drawing of CADNC_MAX_LINES imported lines at six values
/// each (the object, its type and four coordinates) with some drawn by hand; a program or a
/// journal entry holds a few dozen. Each value costs the parser time, so the count bounds it.
inline constexpr std::uint64_t MAX_JSON_VALUES = 1'000'000;
/// What the parsed document of a body may take beyond its bytes, as the parser allocates it: a
/// slot per list item, a block per member, text, list and object, a block per text beyond the
/// short-string room. The 100,000-line drawing is estimated at 37 MB (its document takes 35);
/// a list of empty texts or objects takes 16 to 21 bytes per byte of body and is stopped here,
/// well inside a body's cap.
inline constexpr std::uint64_t MAX_JSON_DOCUMENT_BYTES = 40'000'000;
/// The sizes behind that estimate (malloc's rounding and header included).
inline constexpr std::uint64_t JSON_ITEM_BYTES = 32;       // a value's slot in its list, which grows by doubling
inline constexpr std::uint64_t JSON_MEMBER_BYTES = 48;     // key and value of a member
inline constexpr std::uint64_t JSON_TEXT_BYTES = 48;       // a text's own block
inline constexpr std::uint64_t JSON_CONTAINER_BYTES = 48;  // a list's or object's block and its items' block
inline constexpr std::uint64_t JSON_BLOCK_BYTES = 24;      // a long text's block beyond its bytes
inline constexpr std::size_t JSON_SHORT_TEXT = 16;         // texts this long and longer get that block

inline constexpr const char* BODY_NOT_JSON = "Der Inhalt ist kein gültiges JSON.";
inline constexpr const char* BODY_NOT_OBJECT = "Der Inhalt muss ein JSON-Objekt sein.";
inline constexpr const char* BODY_TOO_DEEP = "Der Inhalt ist zu tief verschachtelt.";
inline constexpr const char* BODY_TOO_MANY_MEMBERS = "Der Inhalt hat zu viele Einträge.";

/// Why a JSON body is refused before it is parsed, or none: a list as the whole body (no
/// interface takes one), a NUL byte (the parser would end the text there and ignore the rest),
/// nesting deeper than MAX_JSON_DEPTH, objects with more members than MAX_JSON_MEMBERS or more
/// key comparisons than MAX_JSON_KEY_BYTES_COMPARED, more values than MAX_JSON_VALUES or a
/// document estimated beyond MAX_JSON_DOCUMENT_BYTES. One pass over the bytes, nothing built.
/// Anything else after the value the parser refuses itself.
std::optional<std::string_view> json_body_refusal(std::string_view body);
/// A body that passed json_body_refusal as its document (discarded when it is no JSON), the
/// same as the parser's own but without copies of what was read while objects grow.
Result parse_json_body(std::string_view body);

/// Whether a member counts as set: present and not null, false, 0, "", [] or {}.
bool is_set(const Result& body, std::string_view name);
/// A JSON value as a whole number: a whole-valued number (2.0 too), or a text holding a decimal
/// whole number. A fraction, beyond 64 bits, another type or no number at all is a ValueError
/// naming `name`; every whole-number member of the store and journal interfaces is read so.
std::int64_t whole_number(const Result& value, std::string_view name);
/// As whole_number, but a number's fraction is cut, not refused (the NC assistant's line number).
std::int64_t whole_part(const Result& value, std::string_view name);
/// The member `id` as whole_number, 0 when it is absent or null.
std::int64_t member_id(const Result& body);
/// The member as a whole number, `fallback` when it is absent or null.
std::int64_t member_int(const Result& body, std::string_view name, std::int64_t fallback = 0);
/// The member as text: absent or null give "", numbers their text; other types are a ValueError.
std::string member_text(const Result& body, std::string_view name);
/// ValueError when one of `names` that the body holds is a list or an object (no text form).
void require_text_members(const Result& body, std::span<const char* const> names);

/// A query text, trimmed ("" when absent).
std::string query_text(const http::Request& req, std::string_view name);
/// A query whole number, `fallback` when absent; anything else ends the request with the 422
/// validation answer. `required` makes a missing one end it the same way.
std::int64_t query_int(const http::Request& req, std::string_view name, std::int64_t fallback = 0,
                       bool required = false);

/// The six pages and the JSON interfaces under /api/tools/, /api/jobs/, /api/machines/ and
/// /api/programs/.
void register_store_pages(http::Router& r);

}  // namespace werkkalk::routes
