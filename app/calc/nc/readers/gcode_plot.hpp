#pragma once
// Backplot of parsed NC motions as one standalone SVG element: a top view of a milling program
// (X right, Y up) or, after lathe_segments, the side view of a lathe program (Z right, X/2 up).
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/nc/readers/gcode_parser.hpp"

namespace werkkalk::gcode_plot {

using gcode_parser::Segment;
using Box = std::array<double, 4>;  // xmin, ymin, xmax, ymax

struct PlotOptions {
  int width = 720;    // pixels
  int padding = 24;   // pixels
  std::string rapid_color = "#9aa6b3";
  std::string feed_color = "#f2581b";
  std::string arc_color = "#356692";
  std::string drill_color = "#add5f4";
  std::pair<std::string, std::string> axis_labels{"X", "Y"};
  std::set<std::uint32_t> danger_lines;  // source lines whose rapids are drawn as dangerous
};

/// Maps the segments of a lathe program (X words are diameters) into the (Z, X/2) view, arc
/// centres from R or I/K, with the box over points and centres. Never fails.
std::pair<std::vector<Segment>, Box> lathe_segments(const std::vector<Segment>& segments);

/// Segment count above which the drawing is thinned: motions that fall on the same pixels are
/// drawn once, straight runs are joined into polylines and the text stays within a few MB.
inline constexpr std::size_t THIN_ABOVE = 20000;

/// The SVG element as text, without an XML prolog; a 200 px placeholder for no segments.
/// Never fails.
std::string svg(const std::vector<Segment>& segments, const Box& bbox, const PlotOptions& opt = {});

}  // namespace werkkalk::gcode_plot
