/*
 * Protects the stored workshop records (tools, jobs, machines, NC programs) and serves them
 * through JSON routes. Each API request goes through api_route. identify checks the token or the
 * desktop host rules. Then the body is size-checked, pre-scanned by json_body_refusal and parsed
 * by DocumentBuilder before the handler runs with an ApiCall. The handlers read their input
 * through the shared readers (is_set, whole_number, member_text, query_int). They write through
 * the store returned by stores(). Failures become status codes in one place, the catch clauses of
 * api_route. The HTML pages here only render templates with the lists and API base the scripts
 * need.
 */
#include "routes/store_pages.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/text.hpp"
#include "calc/stores/store.hpp"
#include "config.hpp"
#include "routes/core.hpp"
#include "routes/routes.hpp"

namespace werkkalk::routes {

namespace {

// A bad query integer: answered like the framework's parameter validation, without header set.
struct QueryError {
  // The query parameter name, used as "loc" in the 422 answer.
  std::string name;
};

// Guards rules_override. access_rules and set_access_rules both take this lock.
std::mutex& rules_mutex() {
  static std::mutex m;
  return m;
}
// When set, it replaces the rules read from configuration.
std::optional<AccessRules>& rules_override() {
  static std::optional<AccessRules> r;
  return r;
}

// Constant-time comparison, so the answer time does not tell how much of a guessed token fits.
bool same_secret(std::string_view a, std::string_view b) {
  // Unequal lengths already fail here. The loop still runs over all of a, so that its time depends
  // only on a's length. Indexing b modulo its size keeps the index in range; an empty b is read as
  // one byte and then refused at the end.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.empty() ? 1 : b.size())]);
  return diff == 0 && !b.empty();
}

// An error answer carrying the same JSON headers that api_route adds to handler answers.
http::Response refusal(const http::Request& req, std::string_view message, int status) {
  http::Response res = http::Response::error(message, status);
  add_json_headers(req, res);
  return res;
}

// Example: a 50-byte text becomes its first 40 bytes (as text::cut measures them) followed by "…",
// in single quotes.
std::string quoted_excerpt(std::string_view s) {
  std::string cut = text::cut(s, 40);
  if (cut.size() < s.size()) cut += "…";
  return "'" + cut + "'";
}

// Decimal whole number with optional sign and surrounding white space; none on anything else,
// ValueError beyond 64 bits.
std::optional<std::int64_t> parse_whole(std::string_view raw, std::string_view name) {
  // Example: " -12 " is stripped to "-12", which gives -12. "+" alone, "1.0" or "12a" return
  // nullopt.
  const std::string s = text::strip(raw);
  std::size_t i = 0;
  bool negative = false;
  // Only one leading sign is consumed, so "--1" then fails on the second '-'.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(s[i] - '0');
    // Once overflow is set, the scan still runs to the end. A later non-digit therefore returns
    // nullopt instead of throwing.
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - d) / 10) overflow = true;
    else magnitude = magnitude * 10 + d;
  }
  // The negative side allows one more, 2^63, so "-9223372036854775808" parses.
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  if (overflow || magnitude > limit) {
    throw ValueError("Ungültiger Wert für " + std::string(name) + ": die Zahl liegt außerhalb von 64 Bit.");
  }
  // Negating in unsigned arithmetic avoids a signed overflow for 2^63, which converts to the int64
  // minimum.
  return negative ? static_cast<std::int64_t>(0ULL - magnitude) : static_cast<std::int64_t>(magnitude);
}

// The members that save refuses as lists or objects, one table for each record kind.
const char* const TOOL_FIELDS[] = {"tnr",      "name",       "type",    "dia",       "teeth",     "flute_len",
                                   "total_len", "corner_r",  "material", "coating",  "holder",    "projection",
                                   "cutdata",  "tool_life",  "cost",    "notes",     "life_parts"};
const char* const JOB_FIELDS[] = {"job_no",  "part_name", "part_no",  "material", "charge", "qty",
                                  "machine", "control",   "program",  "operator", "status", "notes"};
const char* const MACHINE_FIELDS[] = {"name",    "control",   "travel_x",   "travel_y", "travel_z",
                                      "max_rpm", "max_power", "tool_slots", "notes"};
const char* const PROGRAM_FIELDS[] = {"name", "control", "machine", "material", "part_no", "notes", "status", "code"};

nlohmann::ordered_json texts(const std::vector<std::string>& v) { return nlohmann::ordered_json(v); }

// The answer to a successful save: the record id, whether it was updated or created.
Result ok_id(std::int64_t id) { return Result{{"ok", true}, {"id", id}}; }

// The save rule: update when `id` is set (404 when the owner has no such record), else create.
template <class Update, class Create>
http::Response save(ApiCall& call, std::span<const char* const> fields, Update update, Create create) {
  // The shape check runs before the id is read, so a bad member is refused even for an update that
  // would 404.
  require_text_members(call.body, fields);
  // is_set treats an id of 0, "", null or false as absent. Such a body therefore creates a new
  // record.
  if (is_set(call.body, "id")) {
    const std::int64_t id = whole_number(call.body["id"], "id");
    if (!update(id)) throw ApiError{404, "Nicht gefunden."};
    return api_json(ok_id(id));
  }
  // An empty author falls back to the owner, the same rule programs_save uses.
  const std::string& author = call.who.author.empty() ? call.who.owner : call.who.author;
  return api_json(ok_id(create(author)));
}

http::Response deleted(bool ok) { return api_json(Result{{"ok", ok}}); }

// ---- tools ----------------------------------------------------------------------------------

http::Response tools_list(ApiCall& c) {
  auto& db = stores().tools;
  // Rows first, then count and types. list_answer merges them into one object keyed "tools".
  return list_answer("tools", [&](std::string& out) {
    db.write_tools(out, c.who.owner, query_text(c.req, "q"), query_text(c.req, "type"));
  }, [&] { return Result{{"count", db.count(c.who.owner)}, {"types", texts(tools_db::types())}}; });
}

http::Response tools_save(ApiCall& c) {
  auto& db = stores().tools;
  return save(
      c, TOOL_FIELDS, [&](std::int64_t id) { return db.update_tool(c.who.owner, id, c.body); },
      [&](const std::string& author) { return db.create_tool(c.who.owner, author, c.body); });
}

http::Response tools_delete(ApiCall& c) {
  return deleted(stores().tools.delete_tool(c.who.owner, member_id(c.body)));
}

// With "reset" set, the use counter goes back to zero and ok carries the store's answer. Without
// it, delta (default 1) is added.
http::Response tools_use(ApiCall& c) {
  auto& db = stores().tools;
  const std::int64_t id = member_id(c.body);
  if (is_set(c.body, "reset")) {
    return api_json(Result{{"ok", db.reset_use(c.who.owner, id)}, {"used", 0}});
  }
  const auto used = db.use_tool(c.who.owner, id, member_int(c.body, "delta", 1));
  // The store answers nullopt when the owner has no such tool.
  if (!used) throw ApiError{404, "Nicht gefunden."};
  return api_json(Result{{"ok", true}, {"used", *used}});
}

// ---- jobs -----------------------------------------------------------------------------------

http::Response jobs_list(ApiCall& c) {
  auto& db = stores().jobs;
  return list_answer("jobs", [&](std::string& out) {
    db.write_jobs(out, c.who.owner, query_text(c.req, "q"), query_text(c.req, "status"));
  }, [&] { return Result{{"count", db.count(c.who.owner)}, {"statuses", texts(jobs_db::statuses())}}; });
}

http::Response jobs_get(ApiCall& c) {
  // A missing or non-integer id query is answered with the 422 body from api_route.
  const auto job = stores().jobs.get_job(c.who.owner, query_int(c.req, "id"));
  if (!job) throw ApiError{404, "Nicht gefunden."};
  return api_json(Result{{"job", *job}});
}

http::Response jobs_save(ApiCall& c) {
  auto& db = stores().jobs;
  return save(
      c, JOB_FIELDS, [&](std::int64_t id) { return db.update_job(c.who.owner, id, c.body); },
      [&](const std::string& author) { return db.create_job(c.who.owner, author, c.body); });
}

http::Response jobs_delete(ApiCall& c) {
  return deleted(stores().jobs.delete_job(c.who.owner, member_id(c.body)));
}

// ---- machines -------------------------------------------------------------------------------

http::Response machines_list(ApiCall& c) {
  auto& db = stores().machines;
  return list_answer("machines", [&](std::string& out) { db.write_machines(out, c.who.owner, query_text(c.req, "q")); },
                     [&] { return Result{{"count", db.count(c.who.owner)}, {"controls", texts(machines_db::controls())}}; });
}

http::Response machines_save(ApiCall& c) {
  auto& db = stores().machines;
  return save(
      c, MACHINE_FIELDS, [&](std::int64_t id) { return db.update_machine(c.who.owner, id, c.body); },
      [&](const std::string& author) { return db.create_machine(c.who.owner, author, c.body); });
}

http::Response machines_delete(ApiCall& c) {
  return deleted(stores().machines.delete_machine(c.who.owner, member_id(c.body)));
}

http::Response machines_check(ApiCall& c) {
  // Reads the code first, so a code member of the wrong type fails before any lookup.
  const std::string code = member_text(c.body, "code");
  Result machine;
  // The machine is either one of the owner's stored machines chosen by id, or an object sent
  // inline. An id takes precedence when both are present.
  if (is_set(c.body, "id")) {
    const auto stored = stores().machines.get_machine(c.who.owner, whole_number(c.body["id"], "id"));
    if (!stored) throw ApiError{404, "Maschine nicht gefunden."};
    machine = *stored;
  } else if (is_set(c.body, "machine")) {
    machine = c.body["machine"];
    if (!machine.is_object()) throw ValueError("Ungültiger Wert für machine: ein Objekt wird erwartet.");
  } else {
    throw ApiError{404, "Maschine nicht gefunden."};
  }
  return api_json(machines_db::check_program(machine, code));
}

// ---- programs -------------------------------------------------------------------------------

http::Response programs_list(ApiCall& c) {
  auto& db = stores().programs;
  return list_answer("programs", [&](std::string& out) {
    db.write_programs(out, c.who.owner, query_text(c.req, "q"), query_text(c.req, "control"));
  }, [&] { return Result{{"count", db.count(c.who.owner)}, {"statuses", texts(programs_db::statuses())}}; });
}

http::Response programs_get(ApiCall& c) {
  const auto program = stores().programs.get_program(c.who.owner, query_int(c.req, "id"));
  if (!program) throw ApiError{404, "Nicht gefunden."};
  return api_json(Result{{"program", *program}});
}

http::Response programs_save(ApiCall& c) {
  auto& db = stores().programs;
  // Unlike save, this writes the author into the body and returns the version number.
  require_text_members(c.body, PROGRAM_FIELDS);
  // The saver of a version is always the request's own author, never one named in the body.
  const std::string author = c.who.author.empty() ? c.who.owner : c.who.author;
  // Overwrites any "author" member the client sent.
  c.body["author"] = author;
  if (is_set(c.body, "id")) {
    const std::int64_t id = whole_number(c.body["id"], "id");
    // Update and version read in one store operation: a concurrent delete gives 404, never a
    // version of nothing.
    const auto version = db.update_program_version(c.who.owner, id, c.body);
    if (!version) throw ApiError{404, "Nicht gefunden."};
    return api_json(Result{{"ok", true}, {"id", id}, {"version", *version}});
  }
  const std::int64_t id = db.create_program(c.who.owner, author, c.body);
  // A new program always starts at version 1.
  return api_json(Result{{"ok", true}, {"id", id}, {"version", 1}});
}

http::Response programs_delete(ApiCall& c) {
  return deleted(stores().programs.delete_program(c.who.owner, member_id(c.body)));
}

http::Response programs_versions(ApiCall& c) {
  const std::int64_t id = query_int(c.req, "id");
  return list_answer("versions", [&](std::string& out) { stores().programs.write_versions(out, c.who.owner, id); });
}

http::Response programs_version(ApiCall& c) {
  const std::int64_t id = query_int(c.req, "id");
  const auto version = stores().programs.get_version(c.who.owner, id, query_int(c.req, "v"));
  if (!version) throw ApiError{404, "Nicht gefunden."};
  return api_json(Result{{"version", *version}});
}

http::Response programs_setup(ApiCall& c) {
  const std::int64_t id = member_id(c.body);
  // A body without "setup" stores null as the setup.
  const Result setup = c.body.contains("setup") ? c.body["setup"] : Result();
  if (!stores().programs.save_setup(c.who.owner, id, setup)) throw ApiError{404, "Programm nicht gefunden."};
  return api_json(Result{{"ok", true}});
}

// ---- pages ----------------------------------------------------------------------------------

tmpl::Value text_list(const std::vector<std::string>& v) {
  // Turns a list of strings into a template list.
  tmpl::List out;
  for (const auto& s : v) out.push_back(tmpl::Value(s));
  return tmpl::Value(std::move(out));
}

// keys runs on every request, so each page gets the lists as they are at that moment.
http::Handler page(const char* path, const char* templ, std::function<tmpl::Map()> keys) {
  return [path, templ, keys = std::move(keys)](http::Request& req) { return render_page(req, templ, path, keys()); };
}

}  // namespace

// ---- shared helpers ---------------------------------------------------------------------------

std::string system_user() {
  // getpwuid_r writes the name into this buffer. An empty name is returned when the lookup fails
  // or the user has no entry.
  std::array<char, 4096> buffer{};
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return {};
}

// The override wins when it is set. Otherwise the rules come from the configuration each time,
// with the system user name looked up only once.
AccessRules access_rules() {
  {
    std::lock_guard lock(rules_mutex());
    // The lock is released before configuration is read.
    if (rules_override()) return *rules_override();
  }
  const auto& s = config::settings();
  AccessRules r;
  r.desktop = config::desktop_mode();
  r.token = s.api_token;
  // With a token, owner and author come from settings. Without one, the owner stays empty and the
  // author is the name of the user running the process.
  if (!r.token.empty()) {
    r.owner = s.api_owner;
    r.author = s.api_author;
  } else {
    static const std::string user = system_user();
    r.author = user;
  }
  return r;
}

// Passing nullopt removes the override and returns to the configured rules.
void set_access_rules(std::optional<AccessRules> rules) {
  std::lock_guard lock(rules_mutex());
  rules_override() = std::move(rules);
}

// Returns either the caller's identity or a finished refusal. With a token configured it needs an
// owner, an allowed origin and a matching Bearer header. Without a token it needs desktop mode, a
// loopback Host header and an allowed origin.
std::variant<Identity, http::Response> identify(const http::Request& req) {
  const AccessRules rules = access_rules();
  if (!rules.token.empty()) {
    if (rules.owner.empty()) return refusal(req, "Kein Zugriff auf die Werkstattdaten: kein Besitzer eingerichtet.", 403);
    if (!origin_allowed(req)) return refusal(req, "Anfrage von einer nicht erlaubten Herkunft.", 403);
    const std::string auth = req.header("authorization");
    constexpr std::string_view BEARER = "Bearer ";
    // The scheme is matched case-insensitively. A header that is exactly "Bearer " has no token
    // and fails the length check.
    if (auth.size() <= BEARER.size() || !http::iequals(std::string_view(auth).substr(0, BEARER.size()), BEARER) ||
        !same_secret(std::string_view(auth).substr(BEARER.size()), rules.token)) {
      http::Response res = refusal(req, "Anmeldung erforderlich.", 401);
      res.headers.set("www-authenticate", "Bearer");
      return res;
    }
    return Identity{rules.owner, rules.author};
  }
  // Outside desktop mode, no configured token means no access at all.
  if (!rules.desktop) return refusal(req, "Kein Zugriff auf die Werkstattdaten: kein API-Token eingerichtet.", 403);
  const std::string* host = req.headers.get("host");
  if (!host || !loopback_host(*host)) return refusal(req, "Ungültiger Host-Header.", 403);
  if (!origin_allowed(req)) return refusal(req, "Anfrage von einer nicht erlaubten Herkunft.", 403);
  return Identity{rules.owner, rules.author};
}

// Cheap pre-scan of the raw body. It returns a refusal message when the body would exceed the
// limits on nesting depth, value count, members per object, key comparisons or estimated document
// size. Otherwise it returns nullopt and leaves syntax errors to the parser.
std::optional<std::string_view> json_body_refusal(std::string_view body) {
  // The parser skips a byte order mark and white space before the value.
  std::size_t first = body.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (first < body.size() && (body[first] == ' ' || body[first] == '\t' || body[first] == '\n' || body[first] == '\r'))
    ++first;
  // No interface takes a list: refused before its items cost anything.
  if (first < body.size() && body[first] == '[') return BODY_NOT_OBJECT;

  // Open brackets and the members their objects hold so far. Each member's key is compared
  // with the keys before it when parsed (the objects keep their order by a linear scan), so the
  // parse costs about the sum of members before each key times its length: bounded here.
  struct Level {
    bool object;
    std::uint64_t members;
  };
  // One entry per open bracket. The depth check before each push keeps the index within
  // MAX_JSON_DEPTH.
  std::array<Level, MAX_JSON_DEPTH> open{};
  std::size_t depth = 0;
  // lookups counts key bytes compared, values counts every value started, and document is the
  // estimated size of the built document.
  std::uint64_t lookups = 0, values = 0, document = 0;
  // in_scalar stays true through the characters of one number or literal, so "12345" counts as a
  // single value.
  bool in_string = false, in_key = false, expect_key = false, in_scalar = false;
  std::size_t string_start = 0;
  // A value starts: its place in a list (a member's place is counted with its key) and `own`,
  // the blocks it needs of its own.
  const auto value = [&](std::uint64_t own) {
    ++values;
    // Items of a list, and the top-level value, pay JSON_ITEM_BYTES on top. An object member's
    // place is counted at its key instead.
    document += own + (depth > 0 && open[depth - 1].object ? 0 : JSON_ITEM_BYTES);
    return values <= MAX_JSON_VALUES && document <= MAX_JSON_DOCUMENT_BYTES;
  };
  for (std::size_t i = first; i < body.size(); ++i) {
    const char c = body[i];
    // The parser reads a NUL as the end of its input and would drop whatever follows.
    if (c == '\0') return BODY_NOT_JSON;
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        // A text beyond the short-string room gets a block as long as its bytes.
        const std::size_t length = i - string_start - 1;
        if (length >= JSON_SHORT_TEXT) document += length + JSON_BLOCK_BYTES;
        if (in_key) {
          Level& level = open[depth - 1];
          // i - string_start is the key length plus one. Example: the third key, "abcd", in an
          // object adds 2 × 5 = 10.
          lookups += level.members * (i - string_start);
          document += JSON_MEMBER_BYTES;
          if (++level.members > MAX_JSON_MEMBERS || lookups > MAX_JSON_KEY_BYTES_COMPARED) return BODY_TOO_MANY_MEMBERS;
        }
        if (document > MAX_JSON_DOCUMENT_BYTES) return BODY_TOO_MANY_MEMBERS;
      }
    } else if (c == '"') {
      in_string = true;
      in_key = expect_key;
      expect_key = false;
      in_scalar = false;
      string_start = i;
      // A key is not a value; its value is counted when it starts.
      if (!in_key && !value(JSON_TEXT_BYTES)) return BODY_TOO_MANY_MEMBERS;
    } else if (c == '[' || c == '{') {
      if (depth == MAX_JSON_DEPTH) return BODY_TOO_DEEP;
      if (!value(JSON_CONTAINER_BYTES)) return BODY_TOO_MANY_MEMBERS;
      open[depth++] = Level{c == '{', 0};
      expect_key = c == '{';
      in_scalar = false;
    } else if (c == ']' || c == '}') {
      // An unmatched closing bracket does not drive the depth below zero. The parser rejects such
      // a body later.
      if (depth > 0) --depth;
      expect_key = false;
      in_scalar = false;
    } else if (c == ',') {
      // After a comma inside an object, the next string is a key; inside a list, it is an item.
      expect_key = depth > 0 && open[depth - 1].object;
      in_scalar = false;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':') {
      in_scalar = false;
    } else if (!in_scalar) {
      // A number, true, false or null: one value however long its spelling.
      in_scalar = true;
      if (!value(0)) return BODY_TOO_MANY_MEMBERS;
    }
  }
  // Only the limits are checked here; a body that passes may still fail to parse.
  return std::nullopt;
}

namespace {

// Builds the document as the parser would, but gives each object its members at once: the
// parser's own builder adds them one by one to the ordered member list, which copies every
// member so far, whole lists included, each time the list grows (its keys are const, so they are
// not moved). A large list followed by a few more members cost the document twice over.
class DocumentBuilder : public nlohmann::json_sax<Result> {
 public:
  bool null() override { return add(Result(nullptr)); }
  bool boolean(bool v) override { return add(Result(v)); }
  bool number_integer(number_integer_t v) override { return add(Result(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(Result(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add(Result(v)); }
  bool string(string_t& v) override { return add(Result(std::move(v))); }
  bool binary(binary_t&) override { return false; }  // JSON text has none
  // Members are gathered in a plain vector and turned into the object only at end_object.
  bool start_object(std::size_t) override {
    open_.push_back(Frame{true, {}, {}, {}});
    return true;
  }
  bool key(string_t& k) override {
    open_.back().key = std::move(k);
    return true;
  }
  // The object is built with its member count reserved, then handed to the enclosing frame or
  // becomes the root.
  bool end_object() override {
    Frame frame = std::move(open_.back());
    open_.pop_back();
    Result object = Result::object();
    auto& members = object.get_ref<Result::object_t&>();
    members.reserve(frame.members.size());
    // A repeated key keeps its first place and takes the last value, as the parser has it.
    for (auto& [k, v] : frame.members) members[std::move(k)] = std::move(v);
    return add(std::move(object));
  }
  bool start_array(std::size_t) override {
    open_.push_back(Frame{false, {}, {}, Result::array()});
    return true;
  }
  bool end_array() override {
    Result list = std::move(open_.back().items);
    open_.pop_back();
    return add(std::move(list));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  Result take() { return std::move(root_); }

 private:
  struct Frame {
    bool object;
    string_t key;
    std::vector<std::pair<string_t, Result>> members;
    Result items;
  };
  // A value with no open frame is the root. In an object it pairs with the last key seen; in a
  // list it is appended.
  bool add(Result&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
    } else if (Frame& top = open_.back(); top.object) {
      top.members.emplace_back(std::move(top.key), std::move(v));
    } else {
      top.items.get_ref<Result::array_t&>().push_back(std::move(v));
    }
    return true;
  }
  // The stack of open objects and lists, innermost last.
  std::vector<Frame> open_;
  Result root_;
};

}  // namespace

// Parses the body with DocumentBuilder.
Result parse_json_body(std::string_view body) {
  DocumentBuilder builder;
  // A failed parse returns a discarded value. api_route turns it into BODY_NOT_JSON.
  if (!Result::sax_parse(body, &builder)) return Result(Result::value_t::discarded);
  return builder.take();
}

Stores::Stores(const std::filesystem::path& dir)
    : tools(dir), jobs(dir), machines(dir), programs(dir), journal(dir) {}

// Opened on first use in the application's data directory and shared by every request after that.
Stores& stores() {
  static Stores s(store::data_dir(config::app_root()));
  return s;
}

http::Response api_json(const Result& value, int status) { return http::Response::json(value, status); }

// Writes the opening brace, the name and the rows into one body. It then splices in the members of
// rest. Example: if rest gives {"count":3}, the body becomes {"tools":<rows>,"count":3}. With no
// rest, or an empty object, it is {"tools":<rows>}.
http::Response list_answer(std::string_view name, const std::function<void(std::string&)>& rows,
                           const std::function<Result()>& rest) {
  std::string body = "{";
  store::write_json_text(body, name);
  body += ':';
  rows(body);
  // The rest is asked for after the rows, as the stores were always read in that order.
  const std::string tail = rest ? api_json(rest()).body : "{}";
  // More than "{}" means there are members. The tail's own opening brace is dropped and its
  // closing brace ends the body.
  if (tail.size() > 2) {
    body += ',';
    body.append(tail, 1);
  } else {
    body += '}';
  }
  return http::Response::text(std::move(body), "application/json");
}

// Wraps a handler with identity, body checks and error mapping. A body_limit of 0 skips body
// handling and leaves call.body an empty object.
http::Handler api_route(std::function<http::Response(ApiCall&)> handler, std::size_t body_limit) {
  return [handler = std::move(handler), body_limit](http::Request& req) -> http::Response {
    auto who = identify(req);
    // A refused request never has its body checked or parsed.
    if (auto* refused = std::get_if<http::Response>(&who)) return std::move(*refused);
    ApiCall call{req, std::get<Identity>(std::move(who)), Result::object()};
    http::Response res;
    try {
      // Cheapest check first: size, then the pre-scan, then the full parse. Last comes the object
      // check, since every handler reads members.
      if (body_limit > 0) {
        if (req.body.size() > body_limit) {
          throw ApiError{413, too_large(body_limit)};
        }
        if (const auto refused = json_body_refusal(req.body)) throw ApiError{400, std::string(*refused)};
        call.body = parse_json_body(req.body);
        if (call.body.is_discarded()) throw ApiError{400, BODY_NOT_JSON};
        if (!call.body.is_object()) throw ApiError{400, BODY_NOT_OBJECT};
      }
      res = handler(call);
    } catch (const QueryError& e) {
      // The framework's parameter validation: its own body, no header set.
      return http::Response::json(
          nlohmann::ordered_json{{"detail",
                                  {{{"loc", {"query", e.name}},
                                    {"msg", "value is not a valid integer"},
                                    {"type", "type_error.integer"}}}}},
          422);
    } catch (const ApiError& e) {
      // ApiError and ValueError answers go through add_json_headers below, unlike the QueryError
      // answer.
      res = http::Response::error(e.message, e.status);
    } catch (const ValueError& e) {
      res = http::Response::error(e.what(), 400);
    }
    add_json_headers(req, res);
    return res;
  };
}

// JSON truthiness. Absent, null, false, zero, "" and empty lists or objects are unset. Example:
// "id": 0 is unset, but "id": "0" is set.
bool is_set(const Result& body, std::string_view name) {
  if (!body.is_object()) return false;
  const auto it = body.find(name);
  if (it == body.end()) return false;
  const Result& v = *it;
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return !v.empty();
}

namespace {

// The rule of both readers; `cut` drops a number's fraction instead of refusing it.
std::int64_t whole_or_cut(const Result& value, std::string_view name, bool cut) {
  const std::string too_big = "Ungültiger Wert für " + std::string(name) + ": die Zahl liegt außerhalb von 64 Bit.";
  // Unsigned values above the int64 maximum are refused instead of wrapping round.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw ValueError(too_big);
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // Example: 1.5 is cut to 1 by whole_part but refused by whole_number. 3.0 passes both, and 1e300
  // is refused as out of range.
  if (value.is_number_float()) {
    const double x = value.get<double>();
    const double d = std::trunc(x);
    // A whole number below -2^63 arrives as a float and rounds to -2^63 itself.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d <= -9223372036854775808.0) throw ValueError(too_big);
    // Cut, id 1.5 would change record 1 and idx 0.5 delete photo 0.
    if (!cut && d != x)
      throw ValueError("Ungültiger Wert für " + std::string(name) + ": " + quoted_excerpt(store::text_form(value)) +
                       " ist keine ganze Zahl.");
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (const auto n = parse_whole(s, name)) return *n;
    throw ValueError("Ungültiger Wert für " + std::string(name) + ": " + quoted_excerpt(s) + " ist keine ganze Zahl.");
  }
  // Booleans, null, lists and objects are never whole numbers.
  throw ValueError("Ungültiger Wert für " + std::string(name) + ": eine ganze Zahl wird erwartet.");
}

}  // namespace

// Refuses fractions; whole_part below cuts them instead.
std::int64_t whole_number(const Result& value, std::string_view name) { return whole_or_cut(value, name, false); }

std::int64_t whole_part(const Result& value, std::string_view name) { return whole_or_cut(value, name, true); }

// An absent or null id reads as 0. The store then reports no such record.
std::int64_t member_id(const Result& body) {
  const auto it = body.find("id");
  return it == body.end() || it->is_null() ? 0 : whole_number(*it, "id");
}

// Only an absent or null member takes the fallback; anything else must be a whole number.
std::int64_t member_int(const Result& body, std::string_view name, std::int64_t fallback) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return fallback;
  return whole_number(*it, name);
}

// Numbers are turned into their text form. Booleans, lists and objects are refused.
std::string member_text(const Result& body, std::string_view name) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return store::text_form(*it);
  throw ValueError("Ungültiger Wert für " + std::string(name) + ": ein Text wird erwartet.");
}

void require_text_members(const Result& body, std::span<const char* const> names) {
  for (const char* name : names) {
    const auto it = body.find(name);
    // Texts, numbers, booleans and null have a text form; lists and objects none.
    if (it != body.end() && (it->is_array() || it->is_object()))
      throw ValueError("Ungültiger Wert für " + std::string(name) + ": ein Text wird erwartet.");
  }
}

std::string query_text(const http::Request& req, std::string_view name) {
  const std::string* v = req.query.get(name);
  return v ? text::strip(*v) : std::string();
}

// An absent parameter gives the fallback, or a QueryError when required. A present but malformed
// one, or one beyond 64 bits, always gives a QueryError, which is answered with 422.
std::int64_t query_int(const http::Request& req, std::string_view name, std::int64_t fallback, bool required) {
  const std::string* v = req.query.get(name);
  if (!v) {
    if (required) throw QueryError{std::string(name)};
    return fallback;
  }
  try {
    // parse_whole's ValueError is swallowed so that an overflowing value gets the same 422 answer
    // as a malformed one.
    if (const auto n = parse_whole(*v, name)) return *n;
  } catch (const ValueError&) {
  }
  throw QueryError{std::string(name)};
}

// Whole MiB only. Example: a limit of 2097152 reads "höchstens 2 MiB".
std::string too_large(std::size_t limit) {
  return "Die Anfrage ist zu groß (höchstens " + std::to_string(limit >> 20) + " MiB).";
}

http::Router& post_api(http::Router& r, const char* path, std::function<http::Response(ApiCall&)> handler,
                       std::size_t limit) {
  // Refused while it arrives, so before api_route: the same message and headers as there. What
  // arrives within the cap is parsed whole, a megabyte of JSON in a tenth of a second: heavy; an
  // everyday record of a few hundred bytes is parsed in well under a millisecond, and then waits
  // for its store's flush to disk (or for the store's lock while one runs): the write lane.
  return r.post(path, api_route(std::move(handler), limit))
      .body_limit(limit, [limit](const http::Request& req) { return refusal(req, too_large(limit), 413); })
      .heavy()
      .small_body(SMALL_BODY)
      .writes();
}

void register_store_pages(http::Router& r) {
  // The pages only carry the choice lists and the API base; their scripts load the records through
  // the routes below.
  r.get("/werkzeuge", page("/werkzeuge", "calc/werkzeuge.html", [] {
          return tmpl::Map{{"tool_types", text_list(tools_db::types())}, {"tools_api_base", api_base()}};
        }));
  r.get("/lose", page("/lose", "calc/lose.html", [] {
          return tmpl::Map{{"job_status", text_list(jobs_db::statuses())}, {"jobs_api_base", api_base()}};
        }));
  r.get("/maschinen", page("/maschinen", "calc/maschinen.html", [] {
          return tmpl::Map{{"controls", text_list(machines_db::controls())}, {"machines_api_base", api_base()}};
        }));
  r.get("/programme-lib", page("/programme-lib", "calc/programme.html", [] {
          return tmpl::Map{{"prog_status", text_list(programs_db::statuses())}, {"programs_api_base", api_base()}};
        }));
  r.get("/messprotokoll", page("/messprotokoll", "calc/messprotokoll.html",
                               [] { return tmpl::Map{{"programs_api_base", api_base()}}; }));
  r.get("/einrichteblatt", page("/einrichteblatt", "calc/einrichteblatt.html", [] {
          return tmpl::Map{{"prog_status", text_list(programs_db::statuses())}, {"programs_api_base", api_base()},
                           {"tools_api_base", api_base()}};
        }));

  // Every interface here grows with what is stored or sent: heavy, each ask reading for itself
  // (a record may hold a megabyte of text; a body is parsed whole).
  r.get("/api/tools/list", api_route(tools_list)).heavy(STORED);
  post_api(r, "/api/tools/save", tools_save, JSON_BODY_LIMIT);
  post_api(r, "/api/tools/delete", tools_delete, JSON_BODY_LIMIT);
  post_api(r, "/api/tools/use", tools_use, JSON_BODY_LIMIT);

  r.get("/api/jobs/list", api_route(jobs_list)).heavy(STORED);
  r.get("/api/jobs/get", api_route(jobs_get)).heavy(STORED);
  post_api(r, "/api/jobs/save", jobs_save, JSON_BODY_LIMIT);
  post_api(r, "/api/jobs/delete", jobs_delete, JSON_BODY_LIMIT);

  r.get("/api/machines/list", api_route(machines_list)).heavy(STORED);
  post_api(r, "/api/machines/save", machines_save, JSON_BODY_LIMIT);
  post_api(r, "/api/machines/delete", machines_delete, JSON_BODY_LIMIT);
  post_api(r, "/api/machines/check", machines_check, PROGRAM_BODY_LIMIT);

  r.get("/api/programs/list", api_route(programs_list)).heavy(STORED);
  r.get("/api/programs/get", api_route(programs_get)).heavy(STORED);
  post_api(r, "/api/programs/save", programs_save, PROGRAM_BODY_LIMIT);
  post_api(r, "/api/programs/delete", programs_delete, JSON_BODY_LIMIT);
  r.get("/api/programs/versions", api_route(programs_versions)).heavy(STORED);
  r.get("/api/programs/version", api_route(programs_version)).heavy(STORED);
  post_api(r, "/api/programs/setup", programs_setup, JSON_BODY_LIMIT);
}

}  // namespace werkkalk::routes
