// The setup journal: the page /wissen and its JSON and file interfaces under /api/journal/, with
// photos inside JSON bodies (data URL or bare Base64) and one program file per entry.
#include "routes/journal_pages.hpp"

#include <array>
#include <string>

#include "calc/common/errors.hpp"
#include "routes/core.hpp"
#include "routes/material_groups.hpp"
#include "routes/store_pages.hpp"

namespace werkkalk::routes {

namespace {

// Members of an entry body that create and update pass to require_text_members before the store
// sees the body; duplicate, delete, photo and program calls don't check them.
const char* const ENTRY_FIELDS[] = {"title",    "customer", "part_no", "drawing_rev", "order_no",   "quantity",
                                    "machine",  "control",  "process", "material",    "program_ref", "tools",
                                    "inserts",  "chuck",    "jaws",    "cutting",     "setup",       "setup_time",
                                    "run_time", "results",  "experience", "tags"};

// Shared 404 message of the photo and program downloads, while the JSON lookups answer in German.
const char* const NOT_FOUND_FILE = "not found";

// The journal writes an empty author label as one em dash.
std::string entry_author(const Identity& who) { return who.author.empty() ? "—" : who.author; }

// Wraps the store's answer as {"ok": value}, so update, delete and the photo and program deletes
// report a missing entry as ok false, unlike entry and duplicate, which throw 404.
http::Response ok(bool value) { return api_json(Result{{"ok", value}}); }

// Everything is scoped to the caller's owner; q, machine, material and process from the query
// filter the entries written into the list, while facets and count are asked with the owner alone,
// so count is the owner's total and not the number of filtered entries.
http::Response journal_list(ApiCall& c) {
  auto& j = stores().journal;
  return list_answer("entries", [&](std::string& out) {
    j.write_entries(out, c.who.owner, query_text(c.req, "q"), query_text(c.req, "machine"), query_text(c.req, "material"),
                    query_text(c.req, "process"));
  }, [&] { return Result{{"facets", j.facets(c.who.owner)}, {"count", j.count(c.who.owner)}}; });
}

http::Response journal_entry(ApiCall& c) {
  // The id comes from the query, not the body, because this is a GET route.
  const auto entry = stores().journal.get_entry(c.who.owner, query_int(c.req, "id", 0, true));
  if (!entry) throw ApiError{404, "Nicht gefunden."};
  return api_json(Result{{"entry", *entry}});
}

http::Response journal_create(ApiCall& c) {
  require_text_members(c.body, ENTRY_FIELDS);
  // The author label comes from the caller's identity, not the body; an empty label becomes the em
  // dash of entry_author.
  const std::int64_t id = stores().journal.create_entry(c.who.owner, entry_author(c.who), c.body);
  return api_json(Result{{"ok", true}, {"id", id}});
}

http::Response journal_update(ApiCall& c) {
  require_text_members(c.body, ENTRY_FIELDS);
  // The id is read from the body, so update needs both the checked text members and an id.
  return ok(stores().journal.update_entry(c.who.owner, member_id(c.body), c.body));
}

http::Response journal_duplicate(ApiCall& c) {
  // The copy is credited to the caller making the copy, not to the first entry's author; no id
  // back means the source entry doesn't exist for this owner.
  const auto id = stores().journal.duplicate_entry(c.who.owner, member_id(c.body), entry_author(c.who));
  if (!id) throw ApiError{404, "Eintrag nicht gefunden."};
  return api_json(Result{{"ok", true}, {"id", *id}});
}

http::Response journal_delete(ApiCall& c) { return ok(stores().journal.delete_entry(c.who.owner, member_id(c.body))); }

http::Response journal_photo_upload(ApiCall& c) {
  std::string data = member_text(c.body, "data");
  // Drops a data-URL prefix up to the first comma, e.g. "data:image/jpeg;base64,AAAA" leaves
  // "AAAA"; bare Base64 has no comma in its alphabet and passes unchanged.
  if (const std::size_t comma = data.find(','); comma != std::string::npos) data.erase(0, comma + 1);
  const auto bytes = decode_base64_lenient(data);
  if (!bytes) throw ApiError{400, "Foto nicht lesbar."};
  const std::int64_t id = member_id(c.body);
  // The store picks the photo's index, which the answer returns for later get and delete calls.
  const std::int64_t idx = stores().journal.save_photo(c.who.owner, id, *bytes);
  return api_json(Result{{"ok", true}, {"idx", idx}});
}

http::Response journal_photo_get(ApiCall& c) {
  const std::int64_t id = query_int(c.req, "id", 0, true);
  const std::int64_t idx = query_int(c.req, "idx", 0, true);
  auto photo = stores().journal.get_photo(c.who.owner, id, idx);
  if (!photo) throw ApiError{404, NOT_FOUND_FILE};
  // Served as image/jpeg whatever bytes were uploaded, since no type is stored or checked here.
  return http::Response::text(std::move(*photo), "image/jpeg");
}

http::Response journal_photo_delete(ApiCall& c) {
  return ok(stores().journal.delete_photo(c.who.owner, member_id(c.body), member_int(c.body, "idx")));
}

http::Response journal_program_upload(ApiCall& c) {
  const std::string text = member_text(c.body, "text");
  const std::string filename = member_text(c.body, "filename");
  const std::int64_t id = member_id(c.body);
  // The store may keep a different name than the one sent; the answer carries the stored name.
  const std::string stored = stores().journal.save_program(c.who.owner, id, text, filename);
  return api_json(Result{{"ok", true}, {"filename", stored}});
}

http::Response journal_program_get(ApiCall& c) {
  const std::int64_t id = query_int(c.req, "id", 0, true);
  auto& j = stores().journal;
  auto program = j.get_program(c.who.owner, id);
  if (!program) throw ApiError{404, NOT_FOUND_FILE};
  std::string name = j.program_name(c.who.owner, id);
  // An entry with a program but no stored name still downloads under a usable file name.
  if (name.empty()) name = "programm.nc";
  http::Response res = http::Response::text(std::move(*program), "text/plain; charset=utf-8");
  // The name goes through attachment_disposition, so characters of a stored name can't break the
  // header.
  res.headers.set("content-disposition", attachment_disposition(name));
  return res;
}

http::Response journal_program_delete(ApiCall& c) {
  return ok(stores().journal.delete_program(c.who.owner, member_id(c.body)));
}

}  // namespace

std::optional<std::string> decode_base64_lenient(std::string_view text) {
  // Characters outside the alphabet are skipped; a quad closed by padding ends the data.
  static const std::array<signed char, 256> TABLE = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
  }();
  std::string out;
  // Three bytes per four characters plus slack for a last partial quad.
  out.reserve(text.size() / 4 * 3 + 3);
  // quad counts data characters of the current group (0 to 3), left holds the bits not yet
  // written, and pads counts '=' since the last data character.
  int quad = 0;
  int pads = 0;
  unsigned left = 0;
  for (const char ch : text) {
    if (ch == '=') {
      // Padding counts only once two data characters stand in the group: after three data
      // characters one '=' ends it with two bytes out, after two characters the second '=' ends it
      // with one byte out; a '=' at quad 0 or 1 is skipped like noise.
      if (quad >= 2 && quad + ++pads >= 4) return out;
      continue;
    }
    const int v = TABLE[static_cast<unsigned char>(ch)];
    if (v < 0) continue;
    pads = 0;
    const auto u = static_cast<unsigned>(v);
    switch (quad) {
      case 0: left = u; quad = 1; break;
      // Six bits of the first value and the top two of the second make a byte: values 19 and 22
      // give (19<<2)|(22>>4) = 77, and 22&15 = 6 waits in left.
      case 1: out += static_cast<char>((left << 2) | (u >> 4)); left = u & 0x0f; quad = 2; break;
      case 2: out += static_cast<char>((left << 4) | (u >> 2)); left = u & 0x03; quad = 3; break;
      default: out += static_cast<char>((left << 6) | u); left = 0; quad = 0; break;
    }
  }
  // A lone data character (quad 1) or an unpadded 2 or 3 characters at the end give no value;
  // empty or all-noise input ends at quad 0 and yields an empty string.
  if (quad != 0) return std::nullopt;
  return out;
}

std::string attachment_disposition(std::string_view filename) {
  // RFC 8187 value: UTF-8, everything but attr-chars percent-encoded, so no quote, semicolon or
  // line break of a stored name can reach the header.
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "attachment; filename*=UTF-8''";
  for (const char ch : filename) {
    // Works on unsigned bytes, so each byte of a multi-byte UTF-8 name is encoded on its own; "a
    // b.nc" becomes "a%20b.nc".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

void register_journal_pages(http::Router& r) {
  // The knowledge page itself is rendered with the material groups and the API base its script
  // calls.
  r.get("/wissen", [](http::Request& req) {
    return render_page(req, "calc/wissen.html", "/wissen",
                       tmpl::Map{{"groups", material_groups()}, {"journal_api_base", api_base()}});
  });
  // Every interface here grows with what is stored or sent: heavy, each ask reading for itself.
  r.get("/api/journal/list", api_route(journal_list)).heavy(STORED);
  r.get("/api/journal/entry", api_route(journal_entry)).heavy(STORED);
  // POST interfaces share the JSON body limit, except photo and program uploads, which get their
  // own larger limits; GET and POST on the same path, as with /api/journal/photo, are distinct
  // routes.
  post_api(r, "/api/journal/create", journal_create, JSON_BODY_LIMIT);
  post_api(r, "/api/journal/update", journal_update, JSON_BODY_LIMIT);
  post_api(r, "/api/journal/duplicate", journal_duplicate, JSON_BODY_LIMIT);
  post_api(r, "/api/journal/delete", journal_delete, JSON_BODY_LIMIT);
  post_api(r, "/api/journal/photo", journal_photo_upload, PHOTO_BODY_LIMIT);
  r.get("/api/journal/photo", api_route(journal_photo_get)).heavy(STORED);
  post_api(r, "/api/journal/photo/delete", journal_photo_delete, JSON_BODY_LIMIT);
  post_api(r, "/api/journal/program", journal_program_upload, PROGRAM_BODY_LIMIT);
  r.get("/api/journal/program", api_route(journal_program_get)).heavy(STORED);
  post_api(r, "/api/journal/program/delete", journal_program_delete, JSON_BODY_LIMIT);
}

}  // namespace werkkalk::routes
