// STL reading for cam3d: the binary form by its header count (checked against the size before
// anything is read), the ASCII form by its vertex lines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/shared/float_text.hpp"
#include "calc/nc/shared/nc_text.hpp"
#include "calc/nc/writers/cam3d.hpp"

namespace werkkalk::cam3d {

namespace {

const char* const kNoTriangles = "Keine Dreiecke im STL gefunden (binär oder ASCII).";

// Only the first five bytes decide: stripped of ASCII white space and lower-cased, "solid" means ASCII.
bool is_binary(std::string_view data) {
  if (data.size() <= 84) return false;
  std::string_view head = data.substr(0, 5);
  while (!head.empty() && text::is_c_space(head.front())) head.remove_prefix(1);
  while (!head.empty() && text::is_c_space(head.back())) head.remove_suffix(1);
  std::string lower(head);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.rfind("solid", 0) != 0;
}

std::uint32_t u32_le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float f32_le(const unsigned char* p) {
  const std::uint32_t bits = u32_le(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Nothing non-finite reaches the grid, and nothing so far out that its path words (mm to three
// decimals) would leave the exact range of a double.
template <class Where>
void check_coordinate(double v, const Where& where) {
  if (!std::isfinite(v))
    throw ValueError("STL enthält ungültige Koordinaten (nan/inf) " + where() + " — Modell im CAD neu exportieren.");
  if (std::fabs(v) > MAX_COORDINATE)
    throw ValueError("STL enthält Koordinaten über ±1000000000 mm " + where() +
                     " — Modell und Einheit im CAD prüfen.");
}

std::vector<Triangle> read_binary(std::string_view data) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::uint64_t count = u32_le(bytes + 80);
  if (84 + 50 * count > data.size()) throw ValueError("Binär-STL: Dreieckszahl passt nicht zur Dateigröße.");
  if (count > _MAX_TRIS)
    throw ValueError("STL hat " + std::to_string(count) + " Dreiecke — Limit 200000. Bitte im CAD dezimieren.");
  std::vector<Triangle> out(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* p = bytes + 84 + 50 * i + 12;
    for (int v = 0; v < 3; ++v) {
      Vertex& vx = out[i][v];
      vx.x = f32_le(p + 12 * v);
      vx.y = f32_le(p + 12 * v + 4);
      vx.z = f32_le(p + 12 * v + 8);
      const auto where = [i] { return "in Dreieck " + std::to_string(i + 1); };
      for (const double c : {vx.x, vx.y, vx.z}) check_coordinate(c, where);
    }
  }
  return out;
}

// str.split() of a line that holds non-ASCII bytes, through the Unicode helper.
void split_unicode(std::string_view line, std::vector<std::string_view>& words, std::vector<std::string>& store) {
  words.clear();
  store = text::split_ws(line);
  for (const auto& w : store) words.emplace_back(w);
}

bool is_vertex_word(std::string_view w) {
  if (w.size() != 6) return false;
  for (std::size_t k = 0; k < 6; ++k) {
    char c = w[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "vertex"[k]) return false;
  }
  return true;
}

// What a byte means to the ASCII scanner: part of a word, a blank inside a line (Python's
// white space that is no line break), an ASCII line break, or the start of a non-ASCII character.
enum class Byte : unsigned char { word, blank, line_break, high };

struct ByteTable {
  Byte v[256] = {};
  constexpr ByteTable() {
    for (int c = 0; c < 256; ++c)
      v[c] = c >= 0x80                                              ? Byte::high
             : (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) ? Byte::line_break
             : text::is_space_byte(static_cast<char>(c))            ? Byte::blank
                                                                    : Byte::word;
  }
};
constexpr ByteTable kBytes;

Byte byte_at(std::string_view s, std::size_t i) { return kBytes.v[static_cast<unsigned char>(s[i])]; }

// One pass over the text: lines cut as str.splitlines() cuts them, words as str.split() finds
// them. ASCII lines are cut into words in place; a line with other bytes goes the Unicode way.
std::vector<Triangle> read_ascii(std::string_view data) {
  std::vector<Triangle> out;
  Triangle cur{};
  int have = 0;
  std::vector<std::string_view> words;
  std::vector<std::string> store;
  std::string_view w[4];
  const std::size_t n = data.size();
  std::size_t pos = 0, line_no = 0;
  while (pos < n) {
    ++line_no;
    const std::size_t start = pos;
    std::size_t count = 0;
    bool high = false;
    while (pos < n) {
      const Byte b = byte_at(data, pos);
      if (b == Byte::blank) {
        ++pos;
        continue;
      }
      if (b != Byte::word) {
        high = b == Byte::high;
        break;
      }
      const std::size_t from = pos;
      while (pos < n && byte_at(data, pos) == Byte::word) ++pos;
      if (count < 4) w[count] = data.substr(from, pos - from);
      ++count;
      if (pos < n && byte_at(data, pos) == Byte::high) {
        high = true;
        break;
      }
    }
    if (high) {
      // The line ends at the next boundary of any kind, NEL and LS/PS included.
      std::size_t end = pos, len = 0;
      for (; end < n; ++end)
        if (nc_text::detail::LEAD.v[static_cast<unsigned char>(data[end])] &&
            (len = nc_text::detail::boundary_at(data, end)) != 0)
          break;
      split_unicode(data.substr(start, end - start), words, store);
      pos = end < n ? end + len : n;
      count = words.size();
      for (std::size_t k = 0; k < std::min<std::size_t>(count, 4); ++k) w[k] = words[k];
    } else if (pos < n) {
      pos += nc_text::detail::boundary_at(data, pos);
    }
    if (count != 4 || !is_vertex_word(w[0])) continue;
    double v[3];
    for (int k = 0; k < 3; ++k) {
      const auto value = float_text::parse(w[k + 1]);
      if (!value)
        throw ValueError("STL Zeile " + std::to_string(line_no) + ": Zahl " +
                         text::quote(text::repair_utf8(w[k + 1])) + " nicht lesbar.");
      check_coordinate(*value, [line_no] { return "in Zeile " + std::to_string(line_no); });
      v[k] = *value;
    }
    cur[have++] = {v[0], v[1], v[2]};
    if (have == 3) {
      out.push_back(cur);
      have = 0;
      if (out.size() > _MAX_TRIS) throw ValueError("STL über 200000 Dreiecke — bitte im CAD dezimieren.");
    }
  }
  return out;
}

}  // namespace

std::vector<Triangle> read_stl(std::string_view data) {
  auto tris = is_binary(data) ? read_binary(data) : read_ascii(data);
  if (tris.empty()) throw ValueError(kNoTriangles);
  return tris;
}

}  // namespace werkkalk::cam3d
