/*
 * Counts the surfaces of a STEP exchange file's boundary representation and turns the counts into
 * tool candidates, reading the text in place without a geometry kernel. analyse checks the header
 * and the size, and picks the length scale from an INCH mention. It then splits the text at ';'
 * and lets read_piece file each face and each listed surface by id in Entities. A walk over the
 * faces follows each face's surface reference into classify, which fills Counts with diameters,
 * cone angles and fillet radii; tools and sizes turn those maps into the result. A separate scan
 * over every CARTESIAN_POINT gives the sorted stock size. Entities holds views into the analysed
 * text, so that text must outlive it.
 */
#include "calc/nc/formats/stepanalyse.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/shared/float_text.hpp"
#include "calc/nc/shared/nc_text.hpp"

namespace werkkalk::stepanalyse {

namespace {

constexpr double RAD_TO_DEG = 180.0 / 3.141592653589793;
constexpr double INCH_MM = 25.4;

// Standard cone angles, tried in this order by tools: a cone within 1.5° of an entry takes its
// name, and the first match wins.
constexpr std::array<std::pair<double, const char*>, 4> CONE_TOOLS = {{
    {90.0, "Kegelsenker 90° (DIN 335)"},
    {82.0, "Kegelsenker 82° (UNC-Senkkopf)"},
    {60.0, "Zentrierbohrer 60° (DIN 333)"},
    {120.0, "Blech-/Entgratsenker 120°"},
}};

using nc_text::is_digit;
bool type_char(char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; }
bool name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_'; }

// Unicode white space from s[i] on.
std::size_t skip_ws(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const std::size_t len = nc_text::space_len(s, i);
    if (len == 0) break;
    i += len;
  }
  return i;
}

// Unicode white space before `end`.
std::size_t skip_ws_back(std::string_view s, std::size_t end) {
  while (end > 0) {
    const text::Decoded d = text::decode_before(s, end);
    if (!text::is_space(d.cp)) break;
    end -= d.len;
  }
  return end;
}

// The end of the first `n` characters (code points; a broken byte counts as one).
std::size_t prefix_end(std::string_view s, std::size_t n) {
  // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted, so the loop returns
  // the byte where character n begins: for "aé" and n 1 that is byte 1, the start of é. With n or
  // fewer characters the whole size is returned.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == n) return i;
  }
  return s.size();
}

bool longer_than(std::string_view s, std::size_t n) {
  // A text of at most n bytes cannot hold more than n characters, which spares the count for most
  // inputs.
  if (s.size() <= n) return false;
  std::size_t chars = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++chars > n) return true;
  }
  return false;
}

// "INCH" as a whole word, any case (ı and İ match i as the regex engine of the source does).
bool mentions_inch(std::string_view head) {
  const std::u32string cps = text::decode(head);
  const auto letter = [&](std::size_t k, char up) {
    const char32_t c = cps[k];
    if (up == 'I' && (c == 0x131 || c == 0x130)) return true;
    return c == static_cast<char32_t>(up) || c == static_cast<char32_t>(up + ('a' - 'A'));
  };
  // A match needs four code points from k and is refused when the code point before or after it
  // counts as a word character, so "INCHES" does not count while "'INCH'" does.
  for (std::size_t k = 0; k + 4 <= cps.size(); ++k) {
    if (!letter(k, 'I') || !letter(k + 1, 'N') || !letter(k + 2, 'C') || !letter(k + 3, 'H')) continue;
    if (k > 0 && text::is_word(cps[k - 1])) continue;
    if (k + 4 < cps.size() && text::is_word(cps[k + 4])) continue;
    return true;
  }
  return false;
}

enum class Kind { face, cylinder, cone, torus, sphere, plane, freeform };

std::optional<Kind> kind_of(std::string_view type) {
  if (type == "ADVANCED_FACE") return Kind::face;
  if (type == "CYLINDRICAL_SURFACE") return Kind::cylinder;
  if (type == "CONICAL_SURFACE") return Kind::cone;
  if (type == "TOROIDAL_SURFACE") return Kind::torus;
  if (type == "SPHERICAL_SURFACE") return Kind::sphere;
  if (type == "PLANE") return Kind::plane;
  // A B_SPLINE_SURFACE prefix also takes the longer type names that begin with it, and any type
  // holding SURFACE_OF_ counts as free-form.
  if (type.starts_with("B_SPLINE_SURFACE") || type.find("SURFACE_OF_") != std::string_view::npos) return Kind::freeform;
  // Unlisted types yield nothing, which read_piece turns into the removal of that id.
  return std::nullopt;
}

struct Entity {
  Kind kind;
  std::string_view args;
};

// Faces and the surfaces they may stand on, by id; any other entity that reuses an id drops
// it. Ids are numbers of any length ("#007" is "#7"): those that fit 64 bits are keyed as
// numbers, which keeps the dense ids of real files cheap to look up; longer ones by their text.
class Entities {
 public:
  // Reserves one slot per 1024 bytes of text, a guess that only saves rehashing.
  explicit Entities(std::size_t expected) { by_number_.reserve(expected); }

  void put(std::string_view digits, std::optional<Entity> e) {
    const auto [number, text] = key(digits);
    // Up to 19 significant digits always fit in 64 bits, so these ids go to the numeric map; an
    // all-zero id becomes the empty text and number 0.
    if (text.size() <= 19) {
      if (e) {
        by_number_.insert_or_assign(number, *e);
      } else {
        by_number_.erase(number);
      }
    } else if (e) {
      by_text_.insert_or_assign(text, *e);
    } else {
      by_text_.erase(text);
    }
  }

  const Entity* find(std::string_view digits) const {
    const auto [number, text] = key(digits);
    if (text.size() <= 19) {
      const auto it = by_number_.find(number);
      return it == by_number_.end() ? nullptr : &it->second;
    }
    const auto it = by_text_.find(text);
    return it == by_text_.end() ? nullptr : &it->second;
  }

  template <class F>
  void each(F&& f) const {
    // The iteration order of both hash maps is unspecified; the counts made from it do not depend
    // on it, because Counts keeps sorted maps.
    for (const auto& [id, e] : by_number_) f(e);
    for (const auto& [id, e] : by_text_) f(e);
  }

 private:
  static std::pair<std::uint64_t, std::string_view> key(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    // Leading zeros are dropped first, so "#007" and "#7" give the same key; the number is
    // computed only when the text fits.
    const std::string_view text = first == std::string_view::npos ? std::string_view{} : digits.substr(first);
    std::uint64_t n = 0;
    if (text.size() <= 19) {
      for (const char c : text) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return {n, text};
  }

  std::unordered_map<std::uint64_t, Entity> by_number_;
  // The keys are views into the analysed text.
  std::unordered_map<std::string_view, Entity> by_text_;
};

// One ";"-piece: "#id = TYPE ( args )" found at the first "#" where that head begins, the piece
// ending in ")". Complex entities ("#1 = ( … )") have no type name and are skipped.
void read_piece(std::string_view piece, Entities& entities) {
  const std::string_view p = nc_text::strip(piece);
  // Header lines and the tail after the last ';' pass through the same test: after trimming, a
  // piece must end in ')'.
  if (p.empty() || p.back() != ')') return;
  // Each '#' is tried in turn until one begins a full "#digits = TYPE (" head; a reference inside
  // the arguments, followed by ',' or ')', fails the '=' test and is passed over.
  for (std::size_t h = p.find('#'); h != std::string_view::npos; h = p.find('#', h + 1)) {
    std::size_t i = h + 1;
    while (i < p.size() && is_digit(p[i])) ++i;
    if (i == h + 1) continue;
    const std::string_view id = p.substr(h + 1, i - h - 1);
    i = skip_ws(p, i);
    if (i >= p.size() || p[i] != '=') continue;
    i = skip_ws(p, i + 1);
    const std::size_t type_start = i;
    while (i < p.size() && type_char(p[i])) ++i;
    if (i == type_start) continue;
    const std::string_view type = p.substr(type_start, i - type_start);
    i = skip_ws(p, i);
    if (i >= p.size() || p[i] != '(') continue;
    const auto kind = kind_of(type);
    // The arguments run from after the opening '(' to before the piece's last ')'. A head of an
    // unlisted type stores nothing and erases what the id held, so the last entity to use an id
    // decides.
    entities.put(id, kind ? std::optional<Entity>(Entity{*kind, p.substr(i + 1, p.size() - 1 - (i + 1))}) : std::nullopt);
    // Only the first head of a piece is read.
    return;
  }
}

// The surface a face stands on and its sense: the face's arguments end in "#id , .T." or ".F.".
std::optional<std::pair<std::string_view, bool>> face_surface(std::string_view args) {
  std::string_view a = nc_text::strip(args);
  // Example: "'', (#10), #20, .T." gives id "20" with sense true; arguments that do not end in a
  // three-character .T. or .F. give nothing.
  if (a.size() < 3 || a[a.size() - 3] != '.' || a.back() != '.' || (a[a.size() - 2] != 'T' && a[a.size() - 2] != 'F')) {
    return std::nullopt;
  }
  const bool sense = a[a.size() - 2] == 'T';
  std::size_t end = skip_ws_back(a, a.size() - 3);
  if (end == 0 || a[end - 1] != ',') return std::nullopt;
  end = skip_ws_back(a, end - 1);
  std::size_t start = end;
  while (start > 0 && is_digit(a[start - 1])) --start;
  // The digits must follow a '#' directly: a bare number in that place is no reference.
  if (start == end || start == 0 || a[start - 1] != '#') return std::nullopt;
  return std::make_pair(a.substr(start, end - start), sense);
}

// End of a number token at s[i] in the exchange-file grammar, or i when none starts there.
std::size_t number_end(std::string_view s, std::size_t i) {
  const std::size_t body = i < s.size() && (s[i] == '+' || s[i] == '-') ? i + 1 : i;
  std::size_t k = nc_text::number_end(s, body, true, true);
  // A sign followed by no number leaves the token end at i, so no number starts there.
  if (k == body) return i;
  // The exponent is taken only with at least one digit: in "2.E" the E is left out and the number
  // ends after "2.".
  if (k < s.size() && (s[k] == 'E' || s[k] == 'e')) {
    std::size_t e = k + 1;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
    const std::size_t digits = e;
    while (e < s.size() && is_digit(s[e])) ++e;
    if (e > digits) k = e;
  }
  return k;
}

struct Counts {
  std::int64_t faces = 0, planes = 0, freeform = 0, spheres = 0;
  std::map<double, std::int64_t> holes, outer, fillets;
  std::map<std::pair<double, double>, std::int64_t> cones;
};

void classify(const Entity& surface, bool sense, double scale, Counts& c) {
  switch (surface.kind) {
    case Kind::plane:
      ++c.planes;
      return;
    case Kind::sphere:
      ++c.spheres;
      return;
    case Kind::freeform:
      ++c.freeform;
      return;
    // A face that points at another face adds nothing.
    case Kind::face:
      return;
    default:
      break;
  }
  const auto last_ref = surface.args.rfind('#');
  // Only the numbers after the last reference are read, so the id of a referenced entity never
  // counts as a number.
  const auto nums = numbers(last_ref == std::string_view::npos ? surface.args : surface.args.substr(last_ref));
  if (nums.empty()) return;
  const double last = nums.back();
  if (surface.kind == Kind::cylinder) {
    // The last number is taken as the radius, giving 2·r·scale rounded to 0.01 mm; sense .T.
    // counts an outer cylinder and .F. a hole. Example: r 4.25 in an inch file gives Ø 215.9.
    const double d = num::round_to(2 * last * scale, 2);
    if (std::isfinite(d)) ++(sense ? c.outer : c.holes)[d];
  } else if (surface.kind == Kind::torus) {
    const double r = num::round_to(last * scale, 2);
    if (std::isfinite(r)) ++c.fillets[r];
  } else if (nums.size() >= 2) {
    // For a cone, the number before the last is the radius and the last is a half angle in
    // radians, doubled to the included angle: 0.7854 gives 90.0°, and radius 5 gives Ø 10.0. Only
    // lengths take the inch scale.
    const double radius = nums[nums.size() - 2] * scale;
    const double angle = num::round_to(last * RAD_TO_DEG * 2, 1);
    const double d = num::round_to(2 * radius, 1);
    if (std::isfinite(angle) && std::isfinite(d)) ++c.cones[{angle, d}];
  }
}

// "CARTESIAN_POINT ( 'name' , ( x , y , z ) )" with three numbers; the extents of all of them.
struct Extents {
  std::array<double, 3> lo{}, hi{};
  bool any = false;
};

std::optional<std::array<double, 3>> point_at(std::string_view s, std::size_t i) {
  i = skip_ws(s, i);
  // Walks "( 'name' , ( x , y , z ) )" token by token; any other shape, such as a missing name,
  // yields nothing.
  if (i >= s.size() || s[i] != '(') return std::nullopt;
  i = skip_ws(s, i + 1);
  if (i >= s.size() || s[i] != '\'') return std::nullopt;
  const auto close = s.find('\'', i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  i = skip_ws(s, close + 1);
  if (i >= s.size() || s[i] != ',') return std::nullopt;
  i = skip_ws(s, i + 1);
  if (i >= s.size() || s[i] != '(') return std::nullopt;
  // The first bracket after the list's '(' must be the one that closes it, which refuses nested
  // lists.
  const auto list_end = s.find_first_of("()", i + 1);
  if (list_end == std::string_view::npos || s[list_end] != ')') return std::nullopt;
  const std::size_t after = skip_ws(s, list_end + 1);
  if (after >= s.size() || s[after] != ')') return std::nullopt;
  std::string_view list = s.substr(i + 1, list_end - i - 1);
  std::array<double, 3> xyz{};
  for (int axis = 0; axis < 3; ++axis) {
    const auto comma = list.find(',');
    // The first two values need a following comma and the third must have none, so exactly three
    // values pass: "(1.,2.)" and "(1.,2.,3.,4.)" both fail.
    if ((axis < 2) == (comma == std::string_view::npos)) return std::nullopt;
    const auto v = float_text::parse(list.substr(0, comma));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    xyz[axis] = *v;
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return xyz;
}

Extents point_extents(std::string_view s) {
  static constexpr std::string_view KEY = "CARTESIAN_POINT";
  Extents e;
  // The raw text is searched, so the key is found wherever it occurs; a hit without a well-formed
  // point after it is skipped.
  for (auto at = s.find(KEY); at != std::string_view::npos; at = s.find(KEY, at + KEY.size())) {
    const auto p = point_at(s, at + KEY.size());
    if (!p) continue;
    for (int k = 0; k < 3; ++k) {
      // The first point sets both bounds, and later points widen them.
      e.lo[k] = e.any ? std::min(e.lo[k], (*p)[k]) : (*p)[k];
      e.hi[k] = e.any ? std::max(e.hi[k], (*p)[k]) : (*p)[k];
    }
    e.any = true;
  }
  return e;
}

Result candidate(std::string tool, std::string reason, std::string hint) {
  Result r = Result::object();
  r["tool"] = std::move(tool);
  r["reason"] = std::move(reason);
  r["hint"] = std::move(hint);
  return r;
}

Result tools(const Counts& c) {
  using num::fmt_g;
  using num::fmt_int;
  Result out = Result::array();
  for (const auto& [d, n] : c.holes) {
    // Holes up to Ø 0.1 are left out. Up to Ø 20 a twist drill is proposed, above that circular
    // milling or boring, one candidate per diameter in ascending order.
    if (d <= 0.1) continue;
    if (d <= 20) {
      out.push_back(candidate("Spiralbohrer Ø " + fmt_g(d) + " mm", fmt_int(n) + " Innenzylinderfläche(n) Ø " + fmt_g(d),
                              "H7? → vorbohren + Reibahle. Gewinde? → Kernloch prüfen."));
    } else {
      out.push_back(candidate("Zirkularfräsen / Ausdrehen Ø " + fmt_g(d) + " mm",
                              fmt_int(n) + " Innenzylinderfläche(n) Ø " + fmt_g(d) + " (> Ø 20)",
                              "Schaftfräser + Helixbahn oder Ausdrehkopf."));
    }
  }
  for (const auto& [key, n] : c.cones) {
    const auto [a, d] = key;
    std::string tool = "Kegelbearbeitung " + fmt_g(a) + "°";
    std::string hint = "Kein Standard-Senkwinkel — Kontur drehen/fräsen.";
    // Example: 89° matches 90° and 81° matches 82°, but 85° matches none and keeps the generic
    // name and the hint to turn or mill the contour.
    for (const auto& [angle, text] : CONE_TOOLS) {
      if (std::fabs(a - angle) <= 1.5) {
        tool = text;
        hint.clear();
        break;
      }
    }
    out.push_back(candidate(tool, fmt_int(n) + " Kegelfläche(n) " + fmt_g(a) + "° an Ø " + fmt_g(d), hint));
  }
  if (!c.fillets.empty()) {
    // The smallest radius, the map's first key, limits the cutter to corner radius r and diameter
    // 2r; total and list cover all torus faces, e.g. "r1, r2.5".
    const double r = c.fillets.begin()->first;
    std::int64_t total = 0;
    std::string list;
    for (const auto& [radius, n] : c.fillets) {
      total += n;
      list += (list.empty() ? "r" : ", r") + fmt_g(radius);
    }
    out.push_back(candidate("Schaftfräser mit Eckenradius ≤ " + fmt_g(r) + " mm (bzw. Ø ≤ " + fmt_g(2 * r) + " mm für Innenkonturen)",
                            "kleinste Verrundung r" + fmt_g(r) + " (" + fmt_int(total) + " Torusfläche(n): " + list + ")",
                            "Innenecken begrenzen den größten einsetzbaren Fräser."));
  }
  // Free-form and spherical faces share one ball-nose candidate.
  if (c.freeform + c.spheres > 0) {
    out.push_back(candidate("Kugelfräser (3D-Bearbeitung)",
                            fmt_int(c.freeform) + " Freiform- und " + fmt_int(c.spheres) + " Kugelfläche(n)",
                            "Zeilenbearbeitung — CAM erforderlich."));
  }
  if (c.planes > 0) out.push_back(candidate("Planfräser / Eckfräser 90°", fmt_int(c.planes) + " ebene Fläche(n)", ""));
  return out;
}

Result sizes(const std::map<double, std::int64_t>& m, const char* key) {
  Result out = Result::array();
  // One {key: value, n: count} object per size, in ascending size.
  for (const auto& [v, n] : m) out.push_back(Result{{key, v}, {"n", n}});
  return out;
}

}  // namespace

std::vector<double> numbers(std::string_view s) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < s.size()) {
    // Each branch consumes a whole token, so digits inside a reference, a quoted text or a name
    // are never read as numbers: "#12, 'P1', 3.5, .T." yields only 3.5.
    const char c = s[i];
    if (c == '#') {  // a reference, not a number
      ++i;
      while (i < s.size() && is_digit(s[i])) ++i;
    } else if (c == '\'') {
      const auto close = s.find('\'', i + 1);
      i = close == std::string_view::npos ? s.size() : close + 1;
    } else if (name_char(c) && !is_digit(c)) {
      while (i < s.size() && name_char(s[i])) ++i;
    } else if (c == '.' && i + 1 < s.size() && name_char(s[i + 1]) && !is_digit(s[i + 1])) {  // .T., .UNSPECIFIED.
      ++i;
      while (i < s.size() && name_char(s[i])) ++i;
      // The enumeration's closing point is consumed when present.
      if (i < s.size() && s[i] == '.') ++i;
    } else if (const std::size_t end = number_end(s, i); end > i) {
      const auto v = float_text::parse(s.substr(i, end - i));
      // A token that the parser refuses still takes its place as NaN, which keeps the positions of
      // the numbers after it.
      out.push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
      i = end;
    } else {
      // Any other byte (comma, bracket, white space, a lone sign) is passed over one at a time.
      ++i;
    }
  }
  return out;
}

Result analyse(std::string_view text) {
  // Only the first 2000 characters are searched, and prefix_end stops there. The identifier test
  // comes before the size test, so an oversized text without the identifier is reported as not
  // STEP.
  if (const auto head = text.substr(0, prefix_end(text, 2000));
      head.find("ISO-10303-21") == std::string_view::npos && head.find("HEADER;") == std::string_view::npos) {
    throw ValueError("Keine STEP-Datei (ISO 10303-21-Kennung fehlt).");
  }
  if (longer_than(text, MAX_CHARS)) throw ValueError("Datei größer als 30 MB — bitte Baugruppe zerlegen.");
  // An INCH anywhere in the first 20000 characters, header or data, switches every length to mm by
  // 25.4.
  const bool inch = mentions_inch(text.substr(0, prefix_end(text, 20000)));
  const double scale = inch ? INCH_MM : 1.0;

  Entities entities(text.size() / 1024);
  // The text is cut at every ';', also inside quoted texts, and the tail after the last ';' is
  // read as one more piece.
  for (std::size_t pos = 0;;) {
    const auto semi = text.find(';', pos);
    read_piece(text.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos), entities);
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }

  Counts c;
  // Every face counts, also those whose surface reference is unreadable or names no filed surface;
  // only found surfaces are classified.
  entities.each([&](const Entity& e) {
    if (e.kind != Kind::face) return;
    ++c.faces;
    const auto ref = face_surface(e.args);
    if (!ref) return;
    if (const Entity* surface = entities.find(ref->first)) classify(*surface, ref->second, scale, c);
  });
  if (c.faces == 0) {
    throw ValueError("Keine ADVANCED_FACE-Einträge gefunden — Datei enthält keine B-Rep-Geometrie (nur Drahtmodell?).");
  }

  Result out = Result::object();
  const Extents ext = point_extents(text);
  if (ext.any) {
    std::array<double, 3> size{};
    // Each axis span is scaled and rounded to 0.1 mm, then sorted largest first, so the axes are
    // not kept: spans 100, 20, 50 give [100, 50, 20].
    for (int k = 0; k < 3; ++k) size[k] = num::round_to((ext.hi[k] - ext.lo[k]) * scale, 1);
    std::sort(size.begin(), size.end(), [](double a, double b) { return a > b; });
    out["bbox"] = Result::array({size[0], size[1], size[2]});
  } else {
    // Without any readable point the bbox is null.
    out["bbox"] = nullptr;
  }
  out["face_count"] = c.faces;
  out["planes"] = c.planes;
  // freeform reports free-form and spherical faces together, as the tool list does.
  out["freeform"] = c.freeform + c.spheres;
  out["holes"] = sizes(c.holes, "d");
  out["outer_cyl"] = sizes(c.outer, "d");
  Result cones = Result::array();
  for (const auto& [key, n] : c.cones) cones.push_back(Result{{"angle", key.first}, {"d", key.second}, {"n", n}});
  out["cones"] = std::move(cones);
  out["fillets"] = sizes(c.fillets, "r");
  out["tools"] = tools(c);
  Result warnings = Result::array();
  // The inch note, when given, comes first; the notes on threads and on inside/outside always
  // follow.
  if (inch) warnings.push_back("Datei in Zoll — alle Maße nach mm umgerechnet (×25,4).");
  warnings.push_back("Gewinde sind in STEP-Geometrie nicht enthalten — Kernloch-Ø in der Bohrungsliste deuten auf Gewinde hin "
                     "(z. B. Ø 8,5 → M10).");
  warnings.push_back("Innen/außen aus dem Flächen-Orientierungsflag abgeleitet — Kandidatenliste, keine geprüfte Feature-Erkennung.");
  out["warnings"] = std::move(warnings);
  return out;
}

}  // namespace werkkalk::stepanalyse
