// Isometric pictures of the stock shapes for the weight page. No dimensions: the picture only
// tells the user which profile the fields belong to.
#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "calc/common/svg.hpp"
#include "calc/core/weight.hpp"

namespace werkkalk::weight {

namespace {

using Pt = std::pair<double, double>;

// Gradient definitions referenced by id through the TOP, SIDE and END fills below; each picture
// writes them once, ahead of its faces.
constexpr const char* DEFS =
    "<defs>"
    R"(<linearGradient id="topGold" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#ffd66b"/><stop offset="1" stop-color="#d68a13"/></linearGradient>)"
    R"(<linearGradient id="sideGold" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#c47c0b"/><stop offset="1" stop-color="#5e3a06"/></linearGradient>)"
    R"(<linearGradient id="endLight" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#f5f5f5"/><stop offset="1" stop-color="#888"/></linearGradient>)"
    "</defs>";

constexpr const char* TOP = "url(#topGold)";
constexpr const char* SIDE = "url(#sideGold)";
constexpr const char* END = "url(#endLight)";
// Translucent black for holes: BORE for a tube's or ring's bore, OPENING for the hollow of a
// square or rectangular tube.
constexpr const char* BORE = "rgba(0,0,0,.6)";
constexpr const char* OPENING = "rgba(0,0,0,.55)";

// Draws faces at offsets from a centre point, so every shape below is laid out around the
// picture's middle; every face gets a white outline.
class Picture {
 public:
  Picture(svg::Builder& b, double cx, double cy) : b_(b), cx_(cx), cy_(cy) {}

  void ellipse(double dx, double dy, double rx, double ry, std::string_view fill, double width = 1.4) {
    b_.raw(fmt::format(R"(<ellipse cx="{}" cy="{}" rx="{}" ry="{}" fill="{}" stroke="#fff" stroke-width="{}"/>)",
                       svg::coord(cx_ + dx), svg::coord(cy_ + dy), svg::coord(rx), svg::coord(ry), fill,
                       svg::coord(width)));
  }

  // Each offset is shifted by the centre and formatted with `places` decimals; the hexagon passes
  // 1. For example, offset (-90,-26) at centre (210,130) becomes the point 120,104.
  void polygon(const std::vector<Pt>& pts, std::string_view fill, double width = 1.4, int places = 2) {
    std::string points;
    for (const auto& [x, y] : pts) {
      if (!points.empty()) points += ' ';
      points += svg::coord(cx_ + x, places) + ',' + svg::coord(cy_ + y, places);
    }
    b_.raw(fmt::format(R"(<polygon points="{}" fill="{}" stroke="#fff" stroke-width="{}"/>)", points, fill,
                       svg::coord(width)));
  }

  void rect(double dx, double dy, double w, double h, std::string_view fill) {
    b_.rect(cx_ + dx, cy_ + dy, w, h, fmt::format(R"(fill="{}" stroke="#fff" stroke-width="1.4")", fill));
  }

  // Absolute coordinates for callers that write their own path data, as ring does.
  std::string x(double dx) const { return svg::coord(cx_ + dx); }
  std::string y(double dy) const { return svg::coord(cy_ + dy); }
  svg::Builder& builder() { return b_; }

 private:
  svg::Builder& b_;
  double cx_, cy_;
};

// Box profiles: top, side and front faces given by their corner offsets.
void box(Picture& p, const std::vector<Pt>& top, const std::vector<Pt>& side, const std::vector<Pt>& front,
         const char* top_fill) {
  // Later faces paint over earlier ones, so the front face, drawn last, lies on top.
  p.polygon(top, top_fill);
  p.polygon(side, SIDE);
  p.polygon(front, END);
}

// Top and side faces are the front face's upper and right edges pushed back by (20,-20), which
// gives the depth. For example, front corner (70,-26) pairs with (90,-46).
const std::vector<Pt> SQUARE_TOP = {{-90, -26}, {70, -26}, {90, -46}, {-70, -46}};
const std::vector<Pt> SQUARE_SIDE = {{70, -26}, {90, -46}, {90, 22}, {70, 42}};
const std::vector<Pt> SQUARE_FRONT = {{-90, -26}, {70, -26}, {70, 42}, {-90, 42}};
const std::vector<Pt> RECT_TOP = {{-110, -12}, {85, -12}, {105, -32}, {-90, -32}};
const std::vector<Pt> RECT_SIDE = {{85, -12}, {105, -32}, {105, 12}, {85, 32}};
const std::vector<Pt> RECT_FRONT = {{-110, -12}, {85, -12}, {85, 32}, {-110, 32}};

// Corners lie at 30° + 60°·i on a radius of 40 around (-90,0). The back face is the same hexagon
// moved by (170,-30). For example, i = 0 gives front (-55.36, 20) and back (114.64, -10).
void hex(Picture& p) {
  std::vector<Pt> front, back;
  for (int i = 0; i < 6; ++i) {
    const double t = (30.0 + 60.0 * i) * std::numbers::pi / 180.0;
    front.emplace_back(-90 + 40 * std::cos(t), 40 * std::sin(t));
    back.emplace_back(-90 + 40 * std::cos(t) + 170, 40 * std::sin(t) - 30);
  }
  p.polygon(back, TOP, 1.2, 1);
  p.polygon(front, END, 1.4, 1);
  // Side faces join front edge i→j to the matching back edge for i = 0, 1 and 5; the modulo wraps
  // 5 to 0.
  for (int i : {0, 1, 5}) {
    const int j = (i + 1) % 6;
    p.polygon({front[i], front[j], back[j], back[i]}, SIDE, 1.2, 1);
  }
}

// An 80×20 top ellipse with a 36×10 bore. The path drops 30 down both sides and joins them along
// the lower half of the same ellipse, which forms the rim.
void ring(Picture& p) {
  p.ellipse(0, -10, 80, 20, TOP);
  p.ellipse(0, -10, 36, 10, BORE, 1);
  const std::string d = fmt::format("M {} {} L {} {} A 80 20 0 0 0 {} {} L {} {}", p.x(-80), p.y(-10), p.x(-80),
                                    p.y(20), p.x(80), p.y(20), p.x(80), p.y(-10));
  p.builder().path(d, fmt::format(R"(fill="{}" stroke="#fff" stroke-width="1.4")", SIDE));
}

}  // namespace

// With width 420 and height 260, the centre is (210,130) and the shadow lies at y 240 with rx
// 134.4. A shape that matches no branch leaves the frame and shadow alone.
std::string shape_svg_3d(std::string_view shape, double width, double height) {
  auto b = svg::Builder::drawing(width, height);
  b.raw(DEFS);
  const double cx = width / 2, cy = height / 2;
  // The `x` delimiter is needed because the markup contains `)"`, which would end a plain R"( raw
  // string.
  b.raw(fmt::format(R"x(<ellipse cx="{}" cy="{}" rx="{}" ry="6" fill="rgba(0,0,0,.45)"/>)x", svg::coord(cx),
                    svg::coord(height - 20), svg::coord(0.32 * width)));
  Picture p(b, cx, cy);
  if (shape == "round") {
    // A 200×64 band with ellipse ends at ±100. The left, light end shows the cross-section.
    p.rect(-100, -32, 200, 64, TOP);
    p.ellipse(-100, 0, 14, 32, END);
    p.ellipse(100, 0, 14, 32, SIDE);
  } else if (shape == "tube") {
    p.rect(-100, -32, 200, 64, SIDE);
    p.ellipse(-100, 0, 14, 32, END);
    p.ellipse(-100, 0, 8, 18, BORE, 1.2);
    p.ellipse(100, 0, 14, 32, TOP);
    p.ellipse(100, 0, 8, 18, BORE, 1);
  } else if (shape == "square") {
    box(p, SQUARE_TOP, SQUARE_SIDE, SQUARE_FRONT, TOP);
  } else if (shape == "square_tube") {
    box(p, SQUARE_TOP, SQUARE_SIDE, SQUARE_FRONT, SIDE);
    // The opening sits inside the front face (-90..70, -26..42): 18 in from either side, 14 from
    // the top and 16 from the bottom.
    p.polygon({{-72, -12}, {52, -12}, {52, 26}, {-72, 26}}, OPENING, 1);
  } else if (shape == "rect") {
    box(p, RECT_TOP, RECT_SIDE, RECT_FRONT, TOP);
  } else if (shape == "rect_tube") {
    box(p, RECT_TOP, RECT_SIDE, RECT_FRONT, SIDE);
    p.polygon({{-92, 1}, {67, 1}, {67, 19}, {-92, 19}}, OPENING, 1);
  } else if (shape == "hex") {
    hex(p);
  } else if (shape == "ring") {
    ring(p);
  } else if (shape == "plate" || shape == "sheet") {
    box(p, {{-130, 10}, {100, 10}, {130, -20}, {-100, -20}}, {{100, 10}, {130, -20}, {130, -12}, {100, 18}},
        {{-130, 10}, {100, 10}, {100, 18}, {-130, 18}}, TOP);
  }
  return b.finish();
}

}  // namespace werkkalk::weight
