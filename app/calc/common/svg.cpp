/*
 * Writes SVG markup: numbers become fixed-point text without trailing zeros, text content and path
 * data are escaped, and Builder collects one root element in out_. A drawing starts from one of
 * four frame factories that open the root with a view box of the given width and height, chained
 * calls append elements, and finish closes the root and moves the text out. Attribute strings
 * passed by callers go in verbatim after the generated ones.
 */
#include "calc/common/svg.hpp"

#include <fmt/format.h>

#include <cmath>

#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::svg {

std::string coord(double v, int places) {
  std::string s;
  append_coord(s, v, places);
  return s;
}

void append_coord(std::string& out, double v, int places) {
  // Non-finite values become "0", so the markup never holds nan or inf.
  if (!std::isfinite(v)) {
    out += '0';
    return;
  }
  const std::size_t start = out.size();
  num::append_fixed(out, v, places < 0 ? 0 : places);
  // Trimming only when a point was written keeps "100" whole; 12.500 becomes "12.5" and 3.000
  // becomes "3".
  if (out.find('.', start) != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  // A small negative such as -0.0001 at two places gives "-0.00", trimmed to "-0", written here as
  // "0".
  if (std::string_view(out).substr(start) == "-0") out.replace(start, 2, "0");
}

std::string esc(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Quotes become &quot; and &#39;, so the result may sit inside either kind of quoted attribute
  // or in text content.
  text::append_markup_escaped(out, s, "&quot;", "&#39;");
  return out;
}

// Width, height and view box use the same numbers, so one user unit is one pixel.
Builder Builder::result(double width, double height) {
  return Builder(fmt::format(R"(<svg width="{0}" height="{1}" viewBox="0 0 {0} {1}" xmlns="{2}" style="{3}">)",
                             coord(width), coord(height), NS, SCHEMA_FRAME_STYLE));
}

Builder Builder::drawing(double width, double height) {
  // No height attribute: "auto" is no SVG length (browsers report it); width and view box give the height.
  return Builder(fmt::format(R"(<svg viewBox="0 0 {} {}" width="100%" xmlns="{}" style="{}">)",
                             coord(width), coord(height), NS, DRAWING_FRAME_STYLE));
}

Builder Builder::measuring(double width, double height) {
  return Builder(fmt::format(R"(<svg width="{0}" height="{1}" viewBox="0 0 {0} {1}" xmlns="{2}" style="{3}">)",
                             coord(width), coord(height), NS, MEASURE_FRAME_STYLE));
}

Builder Builder::plain(double width, double height) {
  return Builder(fmt::format(R"(<svg width="{0}" height="{1}" viewBox="0 0 {0} {1}" xmlns="{2}">)",
                             coord(width), coord(height), NS));
}

namespace {
void attrs_into(std::string& out, std::string_view attrs) {
  // The space is added only for non-empty attributes, so a bare element is written as <line .../>.
  if (!attrs.empty()) {
    out += ' ';
    out += attrs;
  }
}
}  // namespace

Builder& Builder::line(double x1, double y1, double x2, double y2, std::string_view attrs) {
  out_ += fmt::format(R"(<line x1="{}" y1="{}" x2="{}" y2="{}")", coord(x1), coord(y1), coord(x2), coord(y2));
  attrs_into(out_, attrs);
  out_ += "/>";
  return *this;
}

Builder& Builder::rect(double x, double y, double w, double h, std::string_view attrs) {
  out_ += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}")", coord(x), coord(y), coord(w), coord(h));
  attrs_into(out_, attrs);
  out_ += "/>";
  return *this;
}

Builder& Builder::circle(double cx, double cy, double r, std::string_view attrs) {
  out_ += fmt::format(R"(<circle cx="{}" cy="{}" r="{}")", coord(cx), coord(cy), coord(r));
  attrs_into(out_, attrs);
  out_ += "/>";
  return *this;
}

// Path data is escaped like any attribute value; the attrs after it are not.
Builder& Builder::path(std::string_view d, std::string_view attrs) {
  out_ += fmt::format(R"(<path d="{}")", esc(d));
  attrs_into(out_, attrs);
  out_ += "/>";
  return *this;
}

Builder& Builder::polyline(std::string_view points, std::string_view attrs) {
  out_ += fmt::format(R"(<polyline points="{}")", esc(points));
  attrs_into(out_, attrs);
  out_ += "/>";
  return *this;
}

Builder& Builder::text(double x, double y, std::string_view content, std::string_view attrs) {
  out_ += fmt::format(R"(<text x="{}" y="{}" font-family="{}")", coord(x), coord(y), SCHEMA_FONT);
  attrs_into(out_, attrs);
  out_ += '>';
  out_ += esc(content);
  out_ += "</text>";
  return *this;
}

// Appended without escaping: the caller must pass well-formed markup.
Builder& Builder::raw(std::string_view markup) {
  out_ += markup;
  return *this;
}

// Must be the last call: the markup is moved out and out_ is left in a moved-from state.
std::string Builder::finish() {
  out_ += "</svg>";
  return std::move(out_);
}

}  // namespace werkkalk::svg
