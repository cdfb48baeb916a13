/*
 * Maps file extensions to media types through one table built on first use and guarded by a shared
 * mutex: register_type locks it exclusively to add or replace an entry, while for_path takes a
 * shared lock to look one up. Both lower the extension's ASCII letters first, so keys are stored
 * and found in lower case and ".PNG" finds ".png".
 */
#include "http/media_types.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>


namespace werkkalk::http::media_types {

namespace {

struct Table {
  std::shared_mutex lock;
  std::map<std::string, std::string, std::less<>> types{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "application/javascript"},
      {".mjs", "application/javascript"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".pdf", "application/pdf"},
      {".dxf", "application/dxf"},
      {".stl", "model/stl"},
      {".nc", "text/plain; charset=utf-8"},
  };
};

// A function-local static is built on the first call, and C++ makes that first construction
// thread-safe.
Table& table() {
  static Table t;
  return t;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

void register_type(std::string_view extension, std::string_view media_type) {
  auto& t = table();
  std::unique_lock guard(t.lock);
  t.types[ascii_lower(extension)] = std::string(media_type);
}

// Only the last path segment counts, and the extension starts at its last dot: "static/Logo.PNG"
// gives ".png" and "image/png", and "a.tar.GZ" gives ".gz".
std::string for_path(std::string_view filename) {
  const std::size_t slash = filename.find_last_of('/');
  if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
  const std::size_t dot = filename.find_last_of('.');
  // A dot at position 0 marks a hidden name such as ".env", not an extension, so such a file gets
  // the default type.
  if (dot != std::string_view::npos && dot > 0) {
    auto& t = table();
    std::shared_lock guard(t.lock);
    auto it = t.types.find(ascii_lower(filename.substr(dot)));
    if (it != t.types.end()) return it->second;
  }
  return "application/octet-stream";
}

}  // namespace werkkalk::http::media_types
