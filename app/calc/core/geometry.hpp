#pragma once
// Plane geometry of the workshop: right and general triangles, circular arcs and segments,
// regular polygons; and the drawings of their results. Angles in degrees, lengths in one unit
// (the pages use mm), areas in its square.
#include <optional>
#include <string>
#include <string_view>

#include "calc/common/result.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::geometry {

using Opt = std::optional<double>;

/// Largest corner count of a regular polygon; its drawing grows with n.
inline constexpr int POLYGON_MAX_CORNERS = 1000;

/// Right triangle (right angle between the legs a and b) from exactly two of a, b, c, α.
/// Throws ValueError on a wrong count, a bad value or an impossible pair.
Result right_triangle(Opt a = {}, Opt b = {}, Opt c = {}, Opt alpha_deg = {});

/// General triangle from exactly three sides and/or angles, at least one a side (SSS, SAS,
/// ASA, AAS). Throws ValueError on a wrong count, a bad value, SSA or an impossible triangle.
Result general_triangle(Opt a = {}, Opt b = {}, Opt c = {}, Opt alpha_deg = {}, Opt beta_deg = {},
                        Opt gamma_deg = {});

/// Circular arc and segment from the first usable pair of its quantities.
/// Throws ValueError when no pair fits or the pair has no arc.
Result arc_full(Opt radius = {}, Opt chord = {}, Opt height = {}, Opt angle_deg = {}, Opt arc_length = {},
                Opt tangent = {});

/// Regular polygon from the corner count n (cut to a whole number, 3 … POLYGON_MAX_CORNERS)
/// and exactly one of across flats, side, across corners. Throws ValueError on bad input.
Result regular_polygon(Opt n = {}, Opt across_flats = {}, Opt side = {}, Opt across_corners = {});

/// The solved arc to scale. Expects an `arc_full` result; never fails.
std::string arc_svg(const Result& r, double width = 320, double height = 240,
                    std::string_view stroke = svg::SCHEMA_STROKE, std::string_view helper = svg::SCHEMA_HELPER);

/// The solved triangle to scale; mode "triangle" is the right triangle, anything else general.
/// Expects a triangle result; never fails.
std::string triangle_svg(const Result& r, std::string_view mode = "triangle", double width = 320,
                         double height = 240, std::string_view stroke = svg::SCHEMA_STROKE,
                         std::string_view helper = svg::SCHEMA_HELPER);

/// The solved polygon to scale. Expects a `regular_polygon` result; never fails.
std::string polygon_svg(const Result& r, double width = 320, double height = 240,
                        std::string_view stroke = svg::SCHEMA_STROKE, std::string_view helper = svg::SCHEMA_HELPER);

/// Fixed triangle sketch with the letters of its quantities; "triangle" adds the right angle.
std::string triangle_label_svg(std::string_view mode = "general", double width = 420, double height = 260,
                               std::string_view stroke = "#fff");

/// Fixed hexagon sketch with SW, Eckmaß and n · Seite.
std::string polygon_label_svg(double width = 380, double height = 260, std::string_view stroke = "#fff");

/// Fixed arc sketch with c, h, R and θ.
std::string arc_label_svg(double width = 420, double height = 260, std::string_view stroke = "#fff",
                          std::string_view helper = svg::SCHEMA_HELPER);

}  // namespace werkkalk::geometry
