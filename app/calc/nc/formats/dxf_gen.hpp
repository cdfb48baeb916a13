#pragma once
// A hole pattern as a minimal DXF R12 file: one circle per hole, optional centre crosses.
#include <string>
#include <string_view>
#include <vector>

#include "calc/core/holes.hpp"

namespace werkkalk::dxf_gen {

/// The DXF text, ending with a line feed after "EOF". Only x and y of the points are read.
/// The layer name is reduced to what a DXF name may hold (A–Z, 0–9, _, -, $; at most 31).
/// Throws ValueError without points, for a hole diameter <= 0 or a non-finite coordinate.
std::string holes_dxf(const std::vector<holes::HolePoint>& points, double hole_diameter = 5.0,
                      std::string_view layer = "BOHRUNGEN", bool crosses = true);

/// The layer name as written: upper case, other characters as "_", "BOHRUNGEN" when empty.
std::string layer_name(std::string_view layer);

}  // namespace werkkalk::dxf_gen
