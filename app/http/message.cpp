/*
 * Implements header lookup, request building, cookie reading and writing, and the response
 * builders. Headers keep their lines in arrival order and are searched linearly with ASCII
 * case-insensitive names: get and value return the first match and all returns every match.
 * Request::make splits the target, parses its query, and reads a url-encoded body into form. All
 * response builders end in text, which adds a content-type only when one is given.
 */
#include "http/message.hpp"

#include <algorithm>

namespace werkkalk::http {

namespace {

// Bytes at or above 0x80 pass unchanged, so non-ASCII letters compare byte for byte.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Only the part before the first ';' is compared, trimmed: "Application/JSON ; charset=utf-8"
// matches "application/json". Without a ';', find gives npos and the whole value is used.
bool media_type_is(std::string_view content_type, std::string_view type) {
  return iequals(trim_ows(content_type.substr(0, content_type.find(';'))), type);
}

const std::string* Headers::get(std::string_view name) const {
  for (const auto& [k, v] : lines_) {
    if (iequals(k, name)) return &v;
  }
  return nullptr;
}

std::string Headers::value(std::string_view name) const {
  const std::string* v = get(name);
  return v ? *v : std::string();
}

std::vector<std::string> Headers::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : lines_) {
    if (iequals(k, name)) out.push_back(v);
  }
  return out;
}

// Every line with this name is dropped, whatever its case, and one line is appended at the end, so
// the header's position can change.
void Headers::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(lines_, [&](const auto& line) { return iequals(line.first, name); });
}

Request Request::make(std::string method, std::string_view target, Headers headers, std::string body) {
  Request r;
  r.method = std::move(method);
  r.target = std::string(target);
  Target t = split_target(target);
  r.path = std::move(t.path);
  r.raw_query = std::move(t.query);
  r.query = Params(parse_query(r.raw_query));
  r.headers = std::move(headers);
  r.body = std::move(body);
  if (media_type_is(r.headers.value("content-type"), "application/x-www-form-urlencoded"))
    r.form = Params(parse_query(r.body));
  return r;
}

// Each cookie header is split on ';'. A piece without '=' gets an empty name, and names match
// case-sensitively. A later match overwrites an earlier one, so the last occurrence wins.
// Surrounding quotes are removed before decoding.
std::optional<std::string> Request::cookie(std::string_view name) const {
  std::optional<std::string> found;
  for (const std::string& line : headers.all("cookie")) {
    std::string_view rest = line;
    while (!rest.empty()) {
      const std::size_t semi = rest.find(';');
      std::string_view piece = trim_ows(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      const std::size_t eq = piece.find('=');
      std::string_view key = trim_ows(eq == std::string_view::npos ? std::string_view() : piece.substr(0, eq));
      std::string_view value = trim_ows(eq == std::string_view::npos ? piece : piece.substr(eq + 1));
      if (key != name) continue;
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      found = percent_decode(value, false);
    }
  }
  return found;
}

std::string Request::param(std::string_view name) const {
  auto it = path_params.find(std::string(name));
  return it == path_params.end() ? std::string() : it->second;
}

// Rebuilds the target's part before '?' and appends '?' and raw_query only when that is non-empty,
// so "/a?" comes back as "/a".
std::string Request::url() const {
  const std::size_t q = target.find('?');
  std::string out = target.substr(0, q == std::string::npos ? target.size() : q);
  if (!raw_query.empty()) {
    out += '?';
    out += raw_query;
  }
  return out;
}

// Attributes follow in a fixed order. A max_age of 0 that is present still writes "Max-Age=0",
// which differs from leaving it out.
std::string format_set_cookie(const Cookie& c) {
  std::string out = c.name + "=" + c.value;
  if (c.max_age) out += "; Max-Age=" + std::to_string(*c.max_age);
  if (!c.path.empty()) out += "; Path=" + c.path;
  if (!c.same_site.empty()) out += "; SameSite=" + c.same_site;
  if (c.http_only) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  return out;
}

Cookie choice_cookie(std::string name, std::string value) {
  // 365 days of 86400 seconds. Path, SameSite and the flags keep Cookie's defaults.
  constexpr long long ONE_YEAR = 31536000;
  Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.max_age = ONE_YEAR;
  return c;
}

// Already shared is a no-op, so a second call cannot replace the block with an empty body. The
// body is reset afterwards because a moved-from string's contents are unspecified.
void Response::share_body() {
  if (shared_body) return;
  shared_body = std::make_shared<const SharedBody>(std::move(body));
  body = std::string();
}

Response Response::html(std::string body, int status) {
  return text(std::move(body), "text/html; charset=utf-8", status);
}

Response Response::json(const nlohmann::ordered_json& value, int status) {
  // Compact output, and invalid UTF-8 is replaced instead of making dump throw.
  return text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), "application/json", status);
}

Response Response::text(std::string body, std::string content_type, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  if (!content_type.empty()) r.headers.add("content-type", std::move(content_type));
  return r;
}

Response Response::error(std::string_view message, int status) {
  return json(nlohmann::ordered_json{{"error", std::string(message)}}, status);
}

Response Response::redirect(std::string_view location, int status) {
  Response r;
  r.status = status;
  r.headers.add("location", quote_url(location));
  return r;
}

Response Response::download(std::string content, std::string content_type, std::string_view filename) {
  Response r = text(std::move(content), std::move(content_type));
  r.headers.add("content-disposition", content_disposition(filename));
  return r;
}

bool Response::is_html() const {
  std::string ct = content_type();
  std::transform(ct.begin(), ct.end(), ct.begin(), ascii_lower);
  return ct.find("text/html") != std::string::npos;
}

// For example, "abcdefghij.pdf" (14 bytes) with max 10 keeps ".pdf" and 6 leading bytes, giving
// "abcdef.pdf". An extension over 16 bytes, or one not shorter than the cap, is dropped.
std::string cap_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  // Keep a short extension so the saved file still opens with the right program.
  std::string_view ext;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16 && name.size() - dot < max_bytes)
    ext = name.substr(dot);
  std::size_t keep = max_bytes - ext.size();
  // Never cut inside a UTF-8 sequence.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return std::string(name.substr(0, keep)) + std::string(ext);
}

// The plain filename is an ASCII fallback: control bytes, quotes and backslashes become '_', and
// each multi-byte UTF-8 character becomes one '_' (its lead byte). Whenever anything was changed,
// filename* carries the exact bytes percent-encoded: "Maß.nc" gives filename="Ma_.nc";
// filename*=UTF-8''Ma%C3%9F.nc.
std::string content_disposition(std::string_view full_name) {
  const std::string capped = cap_file_name(full_name);
  const std::string_view filename = capped;
  // Header values must not carry quotes, backslashes or line breaks from a user's file name.
  std::string ascii;
  bool plain = true;
  for (char ch : filename) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      ascii += '_';
      plain = false;
    } else if (c >= 0x80) {
      if ((c & 0xC0) != 0x80) ascii += '_';
      plain = false;
    } else {
      ascii += ch;
    }
  }
  std::string out = "attachment; filename=\"" + ascii + "\"";
  if (!plain) {
    std::string quoted;
    for (char ch : filename) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos) {
        quoted += ch;
      } else {
        static constexpr char HEX[] = "0123456789ABCDEF";
        quoted += '%';
        quoted += HEX[c >> 4];
        quoted += HEX[c & 15];
      }
    }
    out += "; filename*=UTF-8''" + quoted;
  }
  return out;
}

}  // namespace werkkalk::http
