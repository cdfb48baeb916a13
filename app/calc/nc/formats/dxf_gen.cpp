/*
 * Builds a DXF R12 hole pattern as text. A local Writer appends group-code/value pairs to one
 * string, and holes_dxf writes, in order, a header, a layer table and the entities. The layer
 * table holds the sanitised hole layer and, with crosses, a "MITTEN" layer. The entities are one
 * CIRCLE per point and, with crosses, two LINEs on "MITTEN".
 */
#include "calc/nc/formats/dxf_gen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"

namespace werkkalk::dxf_gen {

namespace {

class Writer {
 public:
  // Each group takes two lines, the code and then the value, each ending in a line feed, so the
  // text ends with a line feed after "EOF".
  void group(int code, std::string_view value) {
    out_ += std::to_string(code);
    out_ += '\n';
    out_ += value;
    out_ += '\n';
  }
  // Six decimals, e.g. 2.5 is written as "2.500000".
  void number(int code, double v) { group(code, fmt::format("{:.6f}", v)); }
  // Moves the text out, so call it once, after the last group.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

std::string layer_name(std::string_view layer) {
  // A name with a line break would start new group codes; R12 names hold A-Z, 0-9, _, - and $.
  std::string out;
  for (const char c : layer) {
    // The name stops at 31 output characters.
    if (out.size() == 31) break;
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '$') {
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x80 || (static_cast<unsigned char>(c) & 0xC0) == 0xC0) {
      out += '_';  // one "_" per character, not per UTF-8 byte
    }
  }
  // Gives the default when nothing was kept, as for empty input.
  return out.empty() ? "BOHRUNGEN" : out;
}

std::string holes_dxf(const std::vector<holes::HolePoint>& points, double hole_diameter, std::string_view layer,
                      bool crosses) {
  if (points.empty()) throw ValueError("Mindestens ein Punkt erforderlich");
  // The negated comparison also rejects NaN.
  if (!(hole_diameter > 0) || !std::isfinite(hole_diameter)) throw ValueError("Bohrungsdurchmesser muss > 0 sein");
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw ValueError("Lochkoordinaten müssen endliche Zahlen sein");
  }
  const std::string name = layer_name(layer);
  const double r = hole_diameter / 2;
  // Each cross arm reaches past the circle by max(0.5, 0.3·r). For diameter 5, r is 2.5 and c is
  // 3.25, so each line is 6.5 long.
  const double c = r + std::max(0.5, 0.3 * r);
  Writer w;
  w.group(0, "SECTION");
  w.group(2, "HEADER");
  w.group(9, "$INSUNITS");
  w.group(70, "4");
  w.group(0, "ENDSEC");
  w.group(0, "SECTION");
  w.group(2, "TABLES");
  w.group(0, "TABLE");
  w.group(2, "LAYER");
  w.group(70, "2");
  const auto layer_entry = [&](std::string_view layer_name, std::string_view colour) {
    w.group(0, "LAYER");
    w.group(2, layer_name);
    w.group(70, "0");
    w.group(62, colour);
    w.group(6, "CONTINUOUS");
  };
  layer_entry(name, "1");
  if (crosses) layer_entry("MITTEN", "4");
  w.group(0, "ENDTAB");
  w.group(0, "ENDSEC");
  w.group(0, "SECTION");
  w.group(2, "ENTITIES");
  const auto line = [&](double x1, double y1, double x2, double y2) {
    w.group(0, "LINE");
    w.group(8, "MITTEN");
    w.number(10, x1);
    w.number(20, y1);
    w.number(30, 0);
    w.number(11, x2);
    w.number(21, y2);
    w.number(31, 0);
  };
  for (const auto& p : points) {
    w.group(0, "CIRCLE");
    w.group(8, name);
    w.number(10, p.x);
    w.number(20, p.y);
    w.number(30, 0);
    w.number(40, r);
    if (crosses) {
      line(p.x - c, p.y, p.x + c, p.y);
      line(p.x, p.y - c, p.x, p.y + c);
    }
  }
  w.group(0, "ENDSEC");
  w.group(0, "EOF");
  return w.take();
}

}  // namespace werkkalk::dxf_gen
