#pragma once
// URL pieces the pages rely on, read from the raw request target: repeated keys stay, in their
// order, and the query is never mixed with a form body.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace werkkalk::http {

using Pairs = std::vector<std::pair<std::string, std::string>>;

/// Decodes %XX escapes (and "+" as a space when asked); a broken escape stays as written.
/// The result is valid UTF-8: undecodable bytes become U+FFFD.
std::string percent_decode(std::string_view s, bool plus_as_space);

/// Reads "a=1&b=&c" into ordered pairs: repeated keys kept, a bare name gets an empty value,
/// only the first "=" splits ("a=b=c" is a -> "b=c"), empty pieces between "&" are skipped.
Pairs parse_query(std::string_view query);
/// The most pairs parse_query can find in `query` (every "&" counted), without decoding any.
std::size_t query_field_count(std::string_view query);

/// The most fields a form body may carry, url-encoded or multipart: the largest form has a few
/// dozen, and every field costs many times its bytes once parsed.
inline constexpr std::size_t MAX_FORM_FIELDS = 500;

/// Form encoding of one text: letters, digits and "_.-~" stay, a space becomes "+",
/// every other byte "%XX" (upper-case hex).
std::string quote_plus(std::string_view s);
/// Pairs as a form query "a=1&b=x+y".
std::string encode_query(const Pairs& pairs);
/// `path` with the query of `pairs` less every `name`, ready for `name`'s new value:
/// "/p?a=1&b=2&name=" (the same text as encode_query with the pair moved to the end).
std::string url_for_new_value(std::string_view path, const Pairs& pairs, std::string_view name);

/// Percent-encodes what may not stand in a URL (spaces, controls, non-ASCII) and leaves the
/// URL's own punctuation alone: for Location headers.
std::string quote_url(std::string_view s);

/// The path (percent-decoded) and the raw query of a request target; the query starts after
/// the first "?", so "/x?a=1?b" has the query "a=1?b". A fragment is dropped.
struct Target {
  std::string path;
  std::string raw_path;
  std::string query;
};
Target split_target(std::string_view target);

/// Ordered name/value pairs with the look-ups the pages need: `get` gives the last value of
/// a name (as browsers' forms mean it), `all` every value in order.
class Params {
 public:
  Params() = default;
  explicit Params(Pairs pairs) : pairs_(std::move(pairs)) {}

  const std::string* get(std::string_view name) const;
  std::string get_or(std::string_view name, std::string_view fallback) const;
  std::vector<std::string> all(std::string_view name) const;
  bool has(std::string_view name) const { return get(name) != nullptr; }
  const Pairs& pairs() const { return pairs_; }
  bool empty() const { return pairs_.empty(); }
  void add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }

 private:
  Pairs pairs_;
};

}  // namespace werkkalk::http
