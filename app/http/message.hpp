#pragma once
// Our request and response: what every route and middleware sees, independent of the
// transport library, so that routes can be tested without a socket.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/query.hpp"

namespace werkkalk::http {

/// Header lines in arrival order; names compare without regard to case.
class Headers {
 public:
  const std::string* get(std::string_view name) const;
  std::string value(std::string_view name) const;
  std::vector<std::string> all(std::string_view name) const;
  void add(std::string name, std::string value) { lines_.emplace_back(std::move(name), std::move(value)); }
  /// Replaces every line of that name by one line.
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  const Pairs& lines() const { return lines_; }

 private:
  Pairs lines_;
};

bool iequals(std::string_view a, std::string_view b);
/// True when a Content-Type value names the media type `type` (lower case, e.g. "text/plain"):
/// compared without regard to case, with parameters such as "; charset=UTF-8" and white space
/// around the type ignored.
bool media_type_is(std::string_view content_type, std::string_view type);

/// One part of a multipart form that carried a file name.
struct UploadedFile {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct Request {
  std::string method = "GET";
  std::string target;     // the raw request target, path and query as sent
  std::string path;       // percent-decoded
  std::string raw_query;  // after the first "?", undecoded
  Params query;
  Headers headers;
  std::string body;  // raw body (empty for multipart forms, whose parts are in form/files)
  Params form;       // url-encoded or multipart text fields; never merged into `query`
  std::vector<UploadedFile> files;
  std::map<std::string, std::string> path_params;
  std::string remote_addr;

  /// A request as the transport would hand it over; url-encoded bodies are read into `form`.
  static Request make(std::string method, std::string_view target, Headers headers = {}, std::string body = {});

  std::string header(std::string_view name) const { return headers.value(name); }
  /// The cookie's value, or nullptr; the last of repeated names counts.
  std::optional<std::string> cookie(std::string_view name) const;
  /// A path parameter of the matched route ("" when absent).
  std::string param(std::string_view name) const;
  /// Path and query as requested, e.g. "/drehzahl?d=50" (the relative URL of the page).
  std::string url() const;
};

struct Cookie {
  std::string name;
  std::string value;
  std::optional<long long> max_age;
  std::string path = "/";
  std::string same_site = "lax";
  bool http_only = false;
  bool secure = false;
};
std::string format_set_cookie(const Cookie& c);
/// The cookie that keeps a choice the user made (language, units): one year, Path "/", SameSite lax.
Cookie choice_cookie(std::string name, std::string value);

/// A body that several answers send without a copy (a kept answer, a static file, one computation
/// for many asks). What the transport counts of it (its holders, the unsent budget) is the
/// transport's own.
struct SharedBody {
  explicit SharedBody(std::string b) : bytes(std::move(b)) {}
  SharedBody(const SharedBody&) = delete;
  SharedBody& operator=(const SharedBody&) = delete;

  const std::string bytes;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  /// An immutable body shared with the answer cache (App::answer) or other answers; when set,
  /// `body` is empty and this is what goes out.
  std::shared_ptr<const SharedBody> shared_body;

  /// The bytes to send: the shared body when there is one, else `body`.
  std::string_view payload() const {
    return shared_body ? std::string_view(shared_body->bytes) : std::string_view(body);
  }
  /// Moves `body` into a shared body (when there is none yet), so that copies of this answer
  /// send it without copying it.
  void share_body();

  static Response html(std::string body, int status = 200);
  /// Compact JSON, UTF-8 as is; invalid bytes in texts become U+FFFD rather than failing.
  static Response json(const nlohmann::ordered_json& value, int status = 200);
  static Response text(std::string body, std::string content_type, int status = 200);
  /// {"error": message} with the given status.
  static Response error(std::string_view message, int status);
  /// Redirect; characters that may not stand in a URL are percent-encoded as UTF-8.
  static Response redirect(std::string_view location, int status = 303);
  /// A file to save: the content with Content-Disposition "attachment" and the file name.
  static Response download(std::string content, std::string content_type, std::string_view filename);

  std::string content_type() const { return headers.value("content-type"); }
  bool is_html() const;
  void set_cookie(const Cookie& c) { headers.add("set-cookie", format_set_cookie(c)); }
};

/// Content-Disposition value for a download: an ASCII fallback name plus the UTF-8 name, the
/// name first capped by cap_file_name.
std::string content_disposition(std::string_view filename);

/// A file name no longer than `max_bytes` of UTF-8 (255 is what common file systems take):
/// the end of the stem goes, a short extension stays, no character is cut in half.
std::string cap_file_name(std::string_view name, std::size_t max_bytes = 255);

}  // namespace werkkalk::http
