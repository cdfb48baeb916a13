#include "http/query.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "calc/common/text.hpp"

namespace werkkalk::http {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-' || c == '~';
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out += '%';
  out += HEX[c >> 4];
  out += HEX[c & 15];
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// ICU replaces maximal subparts; it is handed the text in slices so that a large text costs its
// size twice, not five times with a whole UTF-32 copy. A slice ends where no sequence can
// straddle: before a byte that starts one, or behind three continuation bytes.
std::string replace_invalid(std::string_view s) {
  constexpr std::size_t SLICE = 1 << 16;
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = std::min(s.size(), start + SLICE);
    while (end < s.size() && continuation(s[end]) &&
           !(continuation(s[end - 1]) && continuation(s[end - 2]) && continuation(s[end - 3])))
      ++end;
    out += text::encode(text::decode(s.substr(start, end - start)));
    start = end;
  }
  return out;
}

}  // namespace

std::string utf8_replace_invalid(std::string_view s) { return text::valid_utf8(s) ? std::string(s) : replace_invalid(s); }

namespace {

std::string utf8_replace_invalid_owned(std::string&& s) { return text::valid_utf8(s) ? std::move(s) : replace_invalid(s); }

}  // namespace

std::string percent_decode(std::string_view s, bool plus_as_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plus_as_space && c == '+') ? ' ' : c;
  }
  return utf8_replace_invalid_owned(std::move(out));
}

Pairs parse_query(std::string_view query) {
  Pairs pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        pairs.emplace_back(percent_decode(piece, true), std::string());
      } else {
        pairs.emplace_back(percent_decode(piece.substr(0, eq), true), percent_decode(piece.substr(eq + 1), true));
      }
    }
    start = end + 1;
  }
  return pairs;
}

std::size_t query_field_count(std::string_view query) {
  return static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1;
}

std::string quote_plus(std::string_view s) { return text::quote_plus(s); }

namespace {
void append_pair(std::string& out, std::string_view name, std::string_view value) {
  text::append_quote_plus(out, name);
  out += '=';
  text::append_quote_plus(out, value);
}
}  // namespace

std::string encode_query(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    append_pair(out, name, value);
  }
  return out;
}

std::string url_for_new_value(std::string_view path, const Pairs& pairs, std::string_view name) {
  std::string out(path);
  out += '?';
  for (const auto& [k, v] : pairs) {
    if (k == name) continue;
    append_pair(out, k, v);
    out += '&';
  }
  text::append_quote_plus(out, name);
  out += '=';
  return out;
}

std::string quote_url(std::string_view s) {
  static constexpr std::string_view SAFE = ":/%#?=@[]!$&'()*+,;";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || SAFE.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

Target split_target(std::string_view target) {
  Target t;
  const std::size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const std::size_t q = target.find('?');
  const std::string_view path = q == std::string_view::npos ? target : target.substr(0, q);
  t.raw_path = std::string(path);
  t.path = percent_decode(path, false);
  if (q != std::string_view::npos) t.query = std::string(target.substr(q + 1));
  return t;
}

const std::string* Params::get(std::string_view name) const {
  for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

std::string Params::get_or(std::string_view name, std::string_view fallback) const {
  const std::string* v = get(name);
  return v ? *v : std::string(fallback);
}

std::vector<std::string> Params::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs_) {
    if (k == name) out.push_back(v);
  }
  return out;
}

}  // namespace werkkalk::http
