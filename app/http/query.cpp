/*
 * Decodes request targets and query strings into ordered pairs, and encodes texts and pairs back
 * into URLs. Every decode goes through percent_decode, whose result is always valid UTF-8; names
 * and values are encoded by text's quote_plus helpers, while quote_url escapes only what cannot
 * stand in a Location. Params keeps pairs in arrival order and answers look-ups by a linear scan.
 */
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

}  // namespace

std::string percent_decode(std::string_view s, bool plus_as_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // An escape needs two more bytes: "%4" at the end or "%zz" are copied as written. Example:
    // "a%2Fb+c" with plus_as_space gives "a/b c".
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
  // Checked here so that valid text is returned without a copy.
  if (!text::valid_utf8(out)) out = text::repair_utf8(out);
  return out;
}

Pairs parse_query(std::string_view query) {
  Pairs pairs;
  std::size_t start = 0;
  // The <= lets the piece after the last '&' be read; "a=1&&b" yields a=1 and b="", the empty
  // middle piece dropped.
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
  // An empty query counts 1 and "a&" counts 2, one more than parse_query yields, so this only
  // bounds the result from above.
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
    // Every pair of that name is dropped wherever it stands: "/p" with a=1, d=50, b=2 and name "d"
    // gives "/p?a=1&b=2&d=".
    if (k == name) continue;
    append_pair(out, k, v);
    out += '&';
  }
  text::append_quote_plus(out, name);
  out += '=';
  return out;
}

std::string quote_url(std::string_view s) {
  // '%' is kept so escapes already in the text are not encoded twice: "/a b/ü" gives
  // "/a%20b/%C3%BC".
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
  // The fragment is cut before the '?' is sought, and the path is decoded without '+' as space:
  // "/a+b%20c?x#f" gives path "/a+b c", raw_path "/a+b%20c" and query "x".
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const std::size_t q = target.find('?');
  const std::string_view path = q == std::string_view::npos ? target : target.substr(0, q);
  t.raw_path = std::string(path);
  t.path = percent_decode(path, false);
  if (q != std::string_view::npos) t.query = std::string(target.substr(q + 1));
  return t;
}

const std::string* Params::get(std::string_view name) const {
  // Scanning from the end makes the last of repeated names win: for a=1&a=2, get gives "2" while
  // all gives both in order.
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
