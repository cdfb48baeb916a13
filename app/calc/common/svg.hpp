#pragma once
// Drawings are standalone SVG elements built as text. The colours, font and frames are the
// house style of every calculator drawing; numbers go through `coord` so no locale leaks in.
#include <string>
#include <string_view>

namespace werkkalk::svg {

inline constexpr std::string_view SCHEMA_STROKE = "#f2581b";  // subject outlines, accents
inline constexpr std::string_view SCHEMA_HELPER = "#356692";  // construction and dimension lines
inline constexpr std::string_view SCHEMA_FONT = "ui-monospace,monospace";
inline constexpr std::string_view SERIF_ITALIC_FONT = "Georgia,'Times New Roman',serif";
inline constexpr std::string_view SCHEMA_FRAME_STYLE = "background:rgba(0,0,0,.25);border-radius:10px";
inline constexpr std::string_view DRAWING_FRAME_STYLE =
    "background:rgba(0,0,0,.45);border:1px solid rgba(255,255,255,.12);border-radius:14px";
inline constexpr std::string_view MEASURE_FRAME_STYLE =
    "background:rgba(0,0,0,.45);border:1px solid rgba(255,255,255,.12);border-radius:12px";
inline constexpr std::string_view DRAWING_STROKE = "#fff";
inline constexpr std::string_view DRAWING_SECONDARY = "rgba(255,255,255,.5)";
inline constexpr std::string_view NS = "http://www.w3.org/2000/svg";

/// A coordinate or length as SVG text: at most `places` decimals, trailing zeros dropped,
/// never "-0"; a non-finite value is written "0" so a drawing never carries "nan".
std::string coord(double v, int places = 2);
/// The same text appended to `out`.
void append_coord(std::string& out, double v, int places = 2);

/// Escapes &, <, >, " and ' for text content and attribute values.
std::string esc(std::string_view s);

/// Accumulates one drawing. Attribute text passed in `attrs` is written as given.
class Builder {
 public:
  /// Result drawing root: width/height in pixels with SCHEMA_FRAME_STYLE.
  static Builder result(double width, double height);
  /// Labelled or dimensioned drawing root: width 100%, height auto, DRAWING_FRAME_STYLE.
  static Builder drawing(double width, double height);
  /// Measuring drawing root: fixed size, MEASURE_FRAME_STYLE.
  static Builder measuring(double width, double height);
  /// A root with no background of its own.
  static Builder plain(double width, double height);

  Builder& line(double x1, double y1, double x2, double y2, std::string_view attrs);
  Builder& rect(double x, double y, double w, double h, std::string_view attrs);
  Builder& circle(double cx, double cy, double r, std::string_view attrs);
  Builder& path(std::string_view d, std::string_view attrs);
  Builder& polyline(std::string_view points, std::string_view attrs);
  /// A label in SCHEMA_FONT; `content` is escaped.
  Builder& text(double x, double y, std::string_view content, std::string_view attrs);
  /// Markup inserted as it is (only for markup this program made).
  Builder& raw(std::string_view markup);

  /// Closes the root and returns the whole element.
  std::string finish();

 private:
  explicit Builder(std::string open) : out_(std::move(open)) {}
  std::string out_;
};

}  // namespace werkkalk::svg
