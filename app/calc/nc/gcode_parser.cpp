#include "calc/nc/gcode_parser.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "calc/common/numbers.hpp"
#include "calc/common/workers.hpp"
#include "calc/nc/nc_text.hpp"

namespace werkkalk::gcode_parser {

namespace {

using nc_text::is_digit;
using nc_text::is_upper_letter;

struct Word {
  char letter;
  double value;
};

struct Point {
  double x = 0, y = 0, z = 0;
};

std::uint32_t line_number(std::size_t index) {
  const std::size_t n = index + 1;
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

std::string overflow_warning(std::size_t line, char letter) {
  return fmt::format("Zeile {}: Zahl im {}-Wort außerhalb des Zahlenbereichs — Wort übersprungen", line,
                     letter);
}

// The digits from q on, not past the line end e, appended to mantissa (which may wrap for
// long numbers: the caller reads those from the text).
const char* read_digits(const char* q, const char* e, std::uint64_t& mantissa) {
  while (q < e && is_digit(*q)) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
  return q;
}

// Byte classes of the word scan: most bytes between the words are blanks and are passed over
// by one table look-up.
enum : std::uint8_t { OTHER = 0, LETTER = 1, COMMENT = 2, NON_ASCII = 4 };
struct ByteClasses {
  std::uint8_t v[256] = {};
  constexpr ByteClasses() {
    for (int c = 0; c < 256; ++c) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) v[c] = LETTER;
      if (c == '(' || c == ';') v[c] = COMMENT;
      if (c >= 0x80) v[c] = NON_ASCII;
    }
  }
};
constexpr ByteClasses BYTE_CLASS;

// The words of one block, and whether one of them is G4 (a dwell, whose X is a time).
struct Words {
  std::vector<Word> list;
  bool dwell = false;
};

// ISO words: a letter A-Z directly followed by [+-]digits[.digits]. No blank between letter and
// number and no number that starts with the point ("X 10" and "X.5" are no words). Lowercase
// ASCII letters count as upper-case ones. With `stop_at_comment`, a "(" or ";" answers
// `comment` so that the caller removes the comments first; a byte outside ASCII answers
// `unicode`, and the caller upper-cases the line the Unicode way. Either way nothing is kept.
enum class Scan { done, comment, unicode };

Scan iso_words(std::string_view s, std::size_t line, Words& out, std::vector<std::string>& warnings,
               bool stop_at_comment) {
  out.list.clear();
  out.dwell = false;
  const std::size_t warned = warnings.size();
  const std::uint8_t stop = stop_at_comment ? (COMMENT | NON_ASCII) : NON_ASCII;
  const char* p = s.data();
  const char* const e = p + s.size();
  while (p < e) {
    const auto c = static_cast<unsigned char>(*p);
    const std::uint8_t cls = BYTE_CLASS.v[c];
    if (cls != LETTER) {
      if (cls & stop) {
        out.list.clear();
        warnings.resize(warned);
        return cls == NON_ASCII ? Scan::unicode : Scan::comment;
      }
      ++p;
      continue;
    }
    const char letter = static_cast<char>(c & 0xDF);  // 'a'-'z' to 'A'-'Z'
    // The number is read while it is scanned: the digits make an integer mantissa, exact
    // up to 15 digits; longer numbers go through the general reader.
    const char* q = p + 1;
    const bool negative = q < e && *q == '-';
    if (q < e && (*q == '+' || *q == '-')) ++q;
    const char* const digits = q;
    std::uint64_t mantissa = 0;
    q = read_digits(q, e, mantissa);
    if (q == digits) {
      ++p;
      continue;
    }
    const auto whole = static_cast<std::size_t>(q - digits);
    std::size_t frac = 0;
    if (q < e && *q == '.') {
      const char* const f0 = ++q;
      q = read_digits(q, e, mantissa);
      frac = static_cast<std::size_t>(q - f0);
    }
    std::optional<double> v;
    if (whole + frac <= 15) {
      static constexpr double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      const double m = static_cast<double>(mantissa) / POW10[frac];
      v = negative ? -m : m;
    } else {
      v = nc_text::decimal_value(std::string_view(p + 1, static_cast<std::size_t>(q - p - 1)));
    }
    if (v) {
      out.list.push_back({letter, *v});
      if (letter == 'G' && *v >= 4.0 && *v < 5.0) out.dwell = true;
    } else {
      warnings.push_back(overflow_warning(line, letter));
    }
    p = q;
  }
  return Scan::done;
}

// Heidenhain axis words anywhere in the line: X, Y or Z, a mandatory sign, digits, an optional
// point and fraction ("X+10", "Z-2.5"; "IX+5" reads as X).
void heidenhain_axes(std::string_view s, std::size_t line, std::vector<Word>& out,
                     std::vector<std::string>& warnings) {
  out.clear();
  const std::size_t n = s.size();
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const char letter = s[i];
    if (letter != 'X' && letter != 'Y' && letter != 'Z') continue;
    if (s[i + 1] != '+' && s[i + 1] != '-') continue;
    const std::size_t j = nc_text::number_end(s, i + 2, false, true);
    if (j == i + 2) continue;
    if (const auto v = nc_text::decimal_value(s.substr(i + 1, j - i - 1))) {
      out.push_back({letter, *v});
    } else {
      warnings.push_back(overflow_warning(line, letter));
    }
    i = j - 1;
  }
}

// "L …" or a block number 0-9999 without leading zeros followed by " L ".
bool heidenhain_line_block(std::string_view s) {
  if (s.starts_with("L ")) return true;
  std::size_t d = 0;
  while (d < s.size() && is_digit(s[d])) ++d;
  if (d == 0 || d > 4 || (d > 1 && s[0] == '0')) return false;
  return s.substr(d).starts_with(" L ");
}

// The lines that both modes read: comments gone, trimmed, program frames skipped.
std::string_view cleaned(std::string_view raw, std::string& buf) {
  const auto s = nc_text::strip(nc_text::drop_comments(raw, buf));
  if (s.empty() || s[0] == '%' || s[0] == 'O') return {};
  return s;
}

bool is_arc(Kind k) { return k == Kind::arc_cw || k == Kind::arc_ccw; }

// What parse() answers about the segments, gathered while each one is made: a million-segment
// list is not read again. Both boxes take the points in the order of the segments, so equal
// values (0.0 and -0.0) keep the first one, as a single pass over the list would.
class Tally {
 public:
  explicit Tally(ParseResult& r, bool heidenhain) : r_(r), lathe_possible_(!heidenhain) {}

  // Counts a segment that has just been put at the end of the list; it is made in place, not
  // copied, and gets its R centre there.
  void add(Segment& seg) {
    auto& segs = r_.segments;
    switch (seg.kind) {
      case Kind::rapid: ++r_.rapid_count; break;
      case Kind::feed: ++r_.feed_count; break;
      case Kind::arc_cw:
      case Kind::arc_ccw: ++r_.arc_count; break;
      case Kind::drill: ++r_.drill_count; lathe_possible_ = false; break;
    }
    if (std::abs(seg.y1) >= 1e-9 || std::abs(seg.y2) >= 1e-9) lathe_possible_ = false;
    if (std::abs(seg.z2 - seg.z1) > 1e-9 || std::abs(seg.x2 - seg.x1) > 1e-9) moves_xz_ = true;
    // An R arc of a milling program gets its centre now; a lathe program's centres are left to
    // the lathe mapping, so what the block gave is kept while the program may still be one.
    const bool arc = is_arc(seg.kind);
    if (arc && seg.rw > 0 && seg.cx == 0.0 && seg.cy == 0.0) {
      if (lathe_possible_) given_.push_back({segs.size() - 1, seg.cx, seg.cy});
      if (const auto c = arc_center_from_r({seg.x1, seg.y1}, {seg.x2, seg.y2}, seg.rw, seg.kind == Kind::arc_ccw)) {
        seg.cx = c->first;
        seg.cy = c->second;
      }
    }
    if (segs.size() == 1) {
      points_ = {seg.x1, seg.y1, seg.x1, seg.y1};
      all_ = points_;
    }
    // The box without the centres is a lathe program's only.
    if (lathe_possible_) {
      take(points_, seg.x1, seg.y1);
      take(points_, seg.x2, seg.y2);
    }
    take(all_, seg.x1, seg.y1);
    take(all_, seg.x2, seg.y2);
    if (arc) take(all_, seg.cx, seg.cy);
  }

  void finish() {
    auto& segs = r_.segments;
    r_.is_lathe = lathe_possible_ && !segs.empty() && moves_xz_;
    if (r_.is_lathe) {
      for (const auto& g : given_) segs[g.index].cx = g.cx, segs[g.index].cy = g.cy;
    }
    if (!segs.empty()) r_.bbox = r_.is_lathe ? points_ : all_;
  }

 private:
  static void take(std::array<double, 4>& b, double x, double y) {
    b[0] = std::min(b[0], x), b[2] = std::max(b[2], x);
    b[1] = std::min(b[1], y), b[3] = std::max(b[3], y);
  }

  ParseResult& r_;
  bool lathe_possible_;
  bool moves_xz_ = false;
  std::array<double, 4> points_{}, all_{};
  struct Given {
    std::size_t index;
    double cx, cy;  // as the block gave them (0.0 or -0.0)
  };
  std::vector<Given> given_;
};

void parse_heidenhain(std::string_view code, ParseResult& r, Tally& tally) {
  std::string comment_buf, upper_buf;
  std::vector<Word> words;
  Point pos;
  nc_text::LineReader reader(code);
  std::string_view raw;
  for (std::size_t li = 0; reader.next(raw); ++li) {
    const auto c = cleaned(raw, comment_buf);
    if (c.empty()) continue;
    const auto s = nc_text::upper(c, upper_buf);
    if (!heidenhain_line_block(s)) continue;
    heidenhain_axes(s, li + 1, words, r.warnings);
    if (words.empty()) continue;
    Point target = pos;
    for (const auto& w : words) {
      (w.letter == 'X' ? target.x : w.letter == 'Y' ? target.y : target.z) = w.value;
    }
    const Kind kind = s.find("FMAX") != std::string_view::npos ? Kind::rapid : Kind::feed;
    tally.add(r.segments.emplace_back(Segment{kind, line_number(li), pos.x, pos.y, pos.z, target.x, target.y, target.z,
                                              0.0, 0.0, 0.0, 0.0, 0.0}));
    pos = target;
  }
}

// Modal state of the ISO reader; see parse() for the start values.
struct IsoState {
  Point pos;
  int motion = 0;         // 0..3 for G0..G3
  int cycle = 0;          // 0 none, else 81, 82 or 83
  bool incremental = false;
  double r_plane = 0.0;   // drilling cycle R plane, kept across G80
  double depth = 0.0;     // drilling cycle final depth, kept across G80
};

// Integer part of a G word; none when it lies outside any code.
std::optional<long long> code_of(double v) {
  if (!(v > -1e18 && v < 1e18)) return std::nullopt;  // also refuses nan
  return static_cast<long long>(v);                   // truncates toward zero
}

void parse_iso(std::string_view code, ParseResult& r, Tally& tally) {
  std::string comment_buf, upper_buf;
  Words words;
  IsoState st;
  nc_text::LineReader reader(code);
  std::string_view raw;
  for (std::size_t li = 0; reader.next(raw); ++li) {
    // Most blocks hold no comment: they are read straight from the trimmed line, and only a
    // "(" or ";" met on the way sends the line through comment removal. The first character
    // is the same either way unless the line starts with a comment.
    auto c = nc_text::strip(raw);
    if (c.empty() || c[0] == '%' || c[0] == 'O') continue;
    // A SINUMERIK fixed-point block (G75 FP=1 X1=0 Z1=0, the lathe's tool-change position) moves
    // in machine coordinates: its X1=0 is no work position to draw a rapid to.
    if (c.find("FP=") != std::string_view::npos) continue;
    Scan scan = Scan::comment;
    if (c[0] != '(' && c[0] != ';') scan = iso_words(c, li + 1, words, r.warnings, true);
    if (scan == Scan::comment) {
      c = cleaned(raw, comment_buf);
      if (c.empty()) continue;
      scan = iso_words(c, li + 1, words, r.warnings, false);
    }
    if (scan == Scan::unicode) {
      c = cleaned(raw, comment_buf);
      if (c.empty()) continue;
      const auto upper = nc_text::upper(c, upper_buf);
      iso_words(upper, li + 1, words, r.warnings, false);
    }
    if (words.list.empty()) continue;
    // A dwell block's X is a time, whatever the order of the words.
    const bool dwell = words.dwell;

    const Point start = st.pos;
    Point target = start;
    bool moves = false;
    bool has_i = false, has_j = false;
    double i_w = 0, j_w = 0, k_w = 0, r_w = 0;
    for (const auto& w : words.list) {
      switch (w.letter) {
        case 'G': {
          const auto g = code_of(w.value);
          if (!g) break;
          if (*g >= 0 && *g <= 3) {
            st.motion = static_cast<int>(*g);
            st.cycle = 0;
          } else if (*g == 81 || *g == 82 || *g == 83) {
            st.cycle = static_cast<int>(*g);
          } else if (*g == 80) {
            st.cycle = 0;
          } else if (*g == 90) {
            st.incremental = false;
          } else if (*g == 91) {
            st.incremental = true;
          } else if (*g == 18 || *g == 19) {
            r.warnings.push_back(fmt::format("G{}-Ebene wird vereinfacht dargestellt", *g));
          }
          break;
        }
        case 'X':
        case 'Y':
        case 'Z': {
          if (dwell && w.letter == 'X') break;
          const double base = w.letter == 'X' ? start.x : w.letter == 'Y' ? start.y : start.z;
          const double v = st.incremental ? base + w.value : w.value;
          if (!std::isfinite(v)) {
            r.warnings.push_back(overflow_warning(li + 1, w.letter));
            break;
          }
          (w.letter == 'X' ? target.x : w.letter == 'Y' ? target.y : target.z) = v;
          moves = true;
          if (w.letter == 'Z' && st.cycle != 0) st.depth = v;
          break;
        }
        case 'I':
          has_i = true;
          i_w = w.value;
          break;
        case 'J':
          has_j = true;
          j_w = w.value;
          break;
        case 'K':
          k_w = w.value;
          break;
        case 'R':
          if (st.cycle != 0) {
            st.r_plane = w.value;
          } else {
            r_w = w.value;
          }
          break;
        default:
          break;
      }
    }
    if (!moves) continue;

    // Every field is given, so the segment is written once, straight into the list.
    const std::uint32_t line = line_number(li);
    if (st.cycle != 0) {
      tally.add(r.segments.emplace_back(Segment{Kind::drill, line, target.x, target.y, st.r_plane, target.x, target.y,
                                                st.depth, 0.0, 0.0, 0.0, 0.0, 0.0}));
      st.pos = {target.x, target.y, st.r_plane};
      continue;
    }
    static constexpr Kind KINDS[] = {Kind::rapid, Kind::feed, Kind::arc_cw, Kind::arc_ccw};
    const bool arc = st.motion >= 2;
    const bool centre = arc && (has_i || has_j);
    tally.add(r.segments.emplace_back(Segment{KINDS[st.motion], line, start.x, start.y, start.z, target.x, target.y,
                                              target.z, centre ? start.x + i_w : 0.0, centre ? start.y + j_w : 0.0,
                                              arc ? i_w : 0.0, arc ? k_w : 0.0, arc ? r_w : 0.0}));
    st.pos = target;
  }
}

}  // namespace

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::rapid: return "rapid";
    case Kind::feed: return "feed";
    case Kind::arc_cw: return "arc_cw";
    case Kind::arc_ccw: return "arc_ccw";
    case Kind::drill: return "drill";
  }
  return "feed";
}

std::optional<std::pair<double, double>> arc_center_from_r(std::pair<double, double> p1,
                                                           std::pair<double, double> p2, double r,
                                                           bool ccw) {
  const double dx = p2.first - p1.first;
  const double dy = p2.second - p1.second;
  const double chord = std::hypot(dx, dy);
  if (!std::isfinite(chord) || chord < 1e-9 || chord > 2 * r + 1e-6) return std::nullopt;
  const double h = std::sqrt(std::max(r * r - (chord / 2) * (chord / 2), 0.0));
  const double mx = (p1.first + p2.first) / 2;
  const double my = (p1.second + p2.second) / 2;
  const double nx = -dy / chord;
  const double ny = dx / chord;
  std::pair<double, double> c = ccw ? std::pair{mx + nx * h, my + ny * h} : std::pair{mx - nx * h, my - ny * h};
  if (!std::isfinite(c.first) || !std::isfinite(c.second)) return std::nullopt;
  return c;
}

ParseResult parse(std::string_view code) {
  ParseResult r;
  const bool heidenhain = code.find("BEGIN PGM") != std::string_view::npos;
  r.format = heidenhain ? "heidenhain" : "iso";
  // At most one segment per line; most lines end in LF. One counting pass over all bytes
  // (the compiler does it sixteen at a time) costs less than a search call per line.
  const std::size_t lf = 1 + static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n'));
  r.segments.reserve(lf);
  Tally tally(r, heidenhain);
  const auto read = [&] {
    if (heidenhain) {
      parse_heidenhain(code, r, tally);
    } else {
      parse_iso(code, r, tally);
    }
  };
  const std::size_t bytes = r.segments.capacity() * sizeof(Segment);
  if (bytes < nc_text::PREFAULT_WORTH_IT) {
    read();
  } else {
    // The first item runs on the calling thread; the second, on another core, maps the
    // segments' pages ahead of the reader and stops once the reader is done.
    std::atomic<bool> read_done{false};
    workers::parallel_for(2, [&](std::size_t item) {
      if (item == 0) {
        read();
        read_done = true;
      } else {
        nc_text::prefault(r.segments.data(), bytes, read_done);
      }
    });
  }
  tally.finish();
  auto& segs = r.segments;
  if (segs.capacity() > segs.size() + segs.size() / 4 + 16) segs.shrink_to_fit();
  return r;
}

Result to_dict(const Segment& s) {
  Result d;
  d["kind"] = kind_name(s.kind);
  d["x1"] = s.x1;
  d["y1"] = s.y1;
  d["z1"] = s.z1;
  d["x2"] = s.x2;
  d["y2"] = s.y2;
  d["z2"] = s.z2;
  d["cx"] = s.cx;
  d["cy"] = s.cy;
  d["line"] = s.line;
  d["iw"] = s.iw;
  d["kw"] = s.kw;
  d["rw"] = s.rw;
  return d;
}

Result to_json(const ParseResult& r, bool with_segments) {
  Result out;
  if (with_segments) {
    auto& segs = out["segments"] = Result::array();
    for (const auto& s : r.segments) segs.push_back(to_dict(s));
  }
  out["bbox"] = r.bbox;
  out["count"] = r.segments.size();
  out["rapid_count"] = r.rapid_count;
  out["feed_count"] = r.feed_count;
  out["arc_count"] = r.arc_count;
  out["drill_count"] = r.drill_count;
  out["warnings"] = r.warnings;
  out["format"] = r.format;
  out["is_lathe"] = r.is_lathe;
  return out;
}

}  // namespace werkkalk::gcode_parser
