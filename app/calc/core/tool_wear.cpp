/*
 * Builds the teaching pages on tool wear. Each mechanism becomes a dark SVG card of a rhombic
 * insert whose right-hand tip is the cutting corner, with the worn area marked in the accent
 * colour. wear_svg draws the fixed insert (shadow, gradient body, centre hole) and then adds
 * whatever overlay returns for the key. filter_by_process copies the entries of WEAR_MECHANISMS,
 * optionally narrowed to one process, and attaches one such drawing to each. A process key counts
 * as known only if PROCESS_LABELS lists it.
 */
#include "calc/core/tool_wear.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "calc/common/numbers.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::tool_wear {

namespace {

constexpr std::string_view ACCENT = "#f2581b";

// A point in SVG coordinates, where y grows downward; only addition is needed, to place shapes at
// offsets from the insert's centre or corner.
struct P {
  double x, y;
  P operator+(P o) const { return {x + o.x, y + o.y}; }
};

// One decimal place keeps the markup short. pt writes "x y" for path data, while polygon writes
// "x,y" pairs.
std::string n1(double v) { return num::fmt_fixed(v, 1); }
std::string pt(P p) { return n1(p.x) + " " + n1(p.y); }

std::string polygon(std::initializer_list<P> ps, std::string_view opacity) {
  std::string points;
  for (const auto& p : ps) {
    if (!points.empty()) points += ' ';
    points += n1(p.x) + "," + n1(p.y);
  }
  return fmt::format(R"svg(<polygon points="{}" fill="{}" opacity="{}"/>)svg", points, ACCENT, opacity);
}

std::string label(P at, std::string_view text) {
  return fmt::format(R"svg(<text x="{}" y="{}" font-family="{}" font-size="9" fill="{}">{}</text>)svg", n1(at.x),
                     n1(at.y), svg::SCHEMA_FONT, ACCENT, text);
}

// The marked area of one mechanism, one element per line; empty for an unknown key.
std::vector<std::string> overlay(std::string_view key, P c, P p2) {
  // A filled quadratic lobe that starts 18 left of the corner, bulges out to 12 right of it and
  // closes 12 below the start.
  if (key == "built_up_edge") {
    return {fmt::format(R"svg(<path d="M {} Q {} {} Z" fill="{}" opacity="0.85"/>)svg", pt(p2 + P{-18, -12}),
                        pt(p2 + P{12, 0}), pt(p2 + P{-18, 12}), ACCENT),
            label(p2 + P{-44, -22}, "BUE")};
  }
  if (key == "crater_wear") {
    const P e = c + P{18, -14};
    return {fmt::format(R"svg(<ellipse cx="{}" cy="{}" rx="22" ry="9" fill="{}" opacity="0.55"/>)svg", n1(e.x),
                        n1(e.y), ACCENT),
            label(c + P{2, -30}, "KOLK (KT)")};
  }
  if (key == "flank_wear") {
    // A band 6 units high, just below the cutting corner, running from 5 left of centre to 2 left
    // of the corner.
    return {polygon({{c.x - 5, p2.y + 3}, p2 + P{-2, 5}, p2 + P{-2, 11}, {c.x - 5, p2.y + 9}}, "0.75"),
            label({c.x - 8, p2.y + 30}, "VB")};
  }
  if (key == "notch_wear") {
    return {polygon({p2 + P{-6, -12}, p2 + P{2, -4}, p2 + P{-6, 4}}, "0.85"), label(p2 + P{-30, -20}, "KERBE")};
  }
  if (key == "thermal_cracks") {
    std::vector<std::string> out;
    // Eight strokes 5 apart: the first starts 25 left of the corner and the last starts 10 right
    // of it, each leaning 3 right over 8 down.
    for (int i = 0; i < 8; ++i) {
      const P a = p2 + P{-25.0 + 5 * i, 2};
      const P b = p2 + P{-22.0 + 5 * i, 10};
      out.push_back(fmt::format(
          R"svg(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="{}" stroke-width="1.5" opacity="0.9"/>)svg", n1(a.x),
          n1(a.y), n1(b.x), n1(b.y), ACCENT));
    }
    out.push_back(label(p2 + P{-50, 24}, "RISSE"));
    return out;
  }
  if (key == "chipping") {
    return {polygon({p2 + P{-15, -3}, p2 + P{-10, -8}, p2 + P{-7, -2}, p2 + P{-3, -6}, p2 + P{0, 0}, p2 + P{-4, 5},
                     p2 + P{-9, 2}, p2 + P{-14, 7}},
                    "0.85"),
            label(p2 + P{-55, -14}, "AUSBRUCH")};
  }
  if (key == "plastic_deformation") {
    return {fmt::format(R"svg(<path d="M {} Q {} {} Z" fill="none" stroke="{}" stroke-width="2.5" opacity="0.9"/>)svg",
                        pt(p2 + P{-20, -1}), pt(p2 + P{8, 1}), pt(p2 + P{-20, 8}), ACCENT),
            label(p2 + P{-58, 24}, "VERFORMUNG")};
  }
  if (key == "diffusion_wear") {
    return {polygon({c + P{5, -12}, p2 + P{-5, -2}, p2 + P{-5, 2}, c + P{5, 12}, c + P{-2, 0}}, "0.45"),
            label(c + P{-12, -22}, "DIFFUSION")};
  }
  // An unknown key adds nothing, so wear_svg draws the bare insert.
  return {};
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& PROCESS_LABELS() {
  static const std::vector<std::pair<std::string, std::string>> labels = {
      {"drehen", "Drehen"}, {"fraesen", "Fräsen"}, {"bohren", "Bohren"}, {"reibahle", "Reibahlen"}};
  return labels;
}

Result filter_by_process(std::optional<std::string_view> process) {
  const auto& labels = PROCESS_LABELS();
  // Absent, empty and unlisted keys all leave known false, so no mechanism is filtered out.
  const bool known = process && std::any_of(labels.begin(), labels.end(), [&](const auto& l) { return l.first == *process; });
  Result out = Result::array();
  for (const auto& m : WEAR_MECHANISMS()) {
    if (known && std::find(m.processes.begin(), m.processes.end(), *process) == m.processes.end()) continue;
    Result r;
    r["key"] = m.key;
    r["label"] = m.label;
    r["processes"] = m.processes;
    r["description"] = m.description;
    r["causes"] = m.causes;
    r["remedies"] = m.remedies;
    r["indicator"] = m.indicator;
    // Drawn at the default 220 × 160 size.
    r["svg"] = wear_svg(m.key);
    out.push_back(std::move(r));
  }
  return out;
}

Result list_processes() {
  Result out = Result::array();
  for (const auto& [key, label] : PROCESS_LABELS()) out.push_back({{"key", key}, {"label", label}});
  return out;
}

std::string wear_svg(std::string_view key, double width, double height) {
  // With the defaults, c = (110, 80) and the tips are (110, 24), (163.2, 80), (110, 136) and
  // (56.8, 80); p2, the right tip, is the corner that overlay works around.
  const P c{width / 2, height / 2};
  const P p1{c.x, c.y - 56};
  const P p2{c.x + 0.95 * 56, c.y};
  const P p3{c.x, c.y + 56};
  const P p4{c.x - 0.95 * 56, c.y};
  const std::string outline = "M " + pt(p1) + " L " + pt(p2) + " L " + pt(p3) + " L " + pt(p4) + " Z";
  // The gradient id carries the escaped key, so the drawings of different mechanisms placed in one
  // page do not resolve each other's gradient.
  const std::string id = "wspGradient_" + svg::esc(key);
  std::vector<std::string> lines = {
      fmt::format(R"svg(<svg viewBox="0 0 {} {}" xmlns="{}" style="background:#0d1117;border-radius:6px;display:block">)svg",
                  svg::coord(width), svg::coord(height), svg::NS),
      "<!-- WSP Schatten -->",
      fmt::format(R"svg(<path d="{}" fill="#3a3f4a" transform="translate(2,3)" opacity="0.6"/>)svg", outline),
      "<!-- WSP-Körper -->",
      fmt::format(R"svg(<path d="{}" fill="url(#{})" stroke="#fff" stroke-width="1"/>)svg", outline, id),
      fmt::format(
          R"svg(<defs><linearGradient id="{}" x1="0%" y1="0%" x2="100%" y2="100%"><stop offset="0%" stop-color="#d4a64a"/><stop offset="50%" stop-color="#c89636"/><stop offset="100%" stop-color="#a17628"/></linearGradient></defs>)svg",
          id),
      fmt::format(R"svg(<circle cx="{}" cy="{}" r="9" fill="#0d1117" stroke="#5b6573" stroke-width="1"/>)svg", n1(c.x),
                  n1(c.y)),
  };
  // The overlay comes after the body so that it paints on top of it.
  for (auto& line : overlay(key, c, p2)) lines.push_back(std::move(line));
  lines.emplace_back("</svg>");
  std::string out;
  // The lines are joined by newlines, with none after the closing tag.
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace werkkalk::tool_wear
