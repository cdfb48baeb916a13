#pragma once
// Pages pinned in two parts, so that the layout every page shares (head, header, navigation,
// footer) is kept once per language instead of once per page:
// - a layout file: the whole page with {{name}} slots where pages differ;
// - a page file: the values of those slots, its own body among them.
// The expected page is the layout with its slots filled, compared whole, so a changed byte
// anywhere fails, and so does a body that moved within the layout.
//
// Page file: a line "layout=FILE", then a line "name=value" for each slot that fits on one
// line (the value is every byte after the first '='), then for each slot that spans lines a
// line "@@ name" followed by the value's bytes up to the next line starting "@@ " or the end.
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace werkkalk::tdata {

/// A layout split at its slots: literals[0] slots[0] literals[1] … slots[n-1] literals[n].
struct PageLayout {
  std::vector<std::string> literals;
  std::vector<std::string> slots;
};

inline PageLayout parse_layout(std::string_view text) {
  PageLayout l;
  std::size_t from = 0;
  for (;;) {
    const auto open = text.find("{{", from);
    if (open == std::string_view::npos) break;
    const auto close = text.find("}}", open + 2);
    if (close == std::string_view::npos || text.substr(open + 2, close - open - 2).find('\n') != std::string_view::npos) {
      throw std::runtime_error("layout: unclosed {{ at byte " + std::to_string(open));
    }
    l.literals.emplace_back(text.substr(from, open - from));
    l.slots.emplace_back(text.substr(open + 2, close - open - 2));
    from = close + 2;
  }
  l.literals.emplace_back(text.substr(from));
  return l;
}

/// A page file read: its layout file and its slot values, each with the page file line its
/// value starts on.
struct PinnedPage {
  struct Slot {
    std::string value;
    std::size_t file_line;
  };
  std::string layout_file;
  std::map<std::string, Slot, std::less<>> slots;
};

inline PinnedPage parse_pinned_page(std::string_view text) {
  PinnedPage p;
  std::size_t line = 1, at = 0;
  const auto add = [&](std::string name, std::string value, std::size_t file_line) {
    if (!p.slots.emplace(name, PinnedPage::Slot{std::move(value), file_line}).second) {
      throw std::runtime_error("page file line " + std::to_string(file_line) + ": " + name + " given twice");
    }
  };
  while (at < text.size() && text.substr(at, 3) != "@@ ") {
    const auto end = text.find('\n', at);
    if (end == std::string_view::npos) throw std::runtime_error("page file line " + std::to_string(line) + ": no line end");
    const auto row = text.substr(at, end - at);
    const auto eq = row.find('=');
    if (eq == std::string_view::npos) throw std::runtime_error("page file line " + std::to_string(line) + ": no name=value");
    if (row.substr(0, eq) == "layout") p.layout_file = row.substr(eq + 1);
    else add(std::string(row.substr(0, eq)), std::string(row.substr(eq + 1)), line);
    at = end + 1, ++line;
  }
  while (at < text.size()) {
    const auto head_end = text.find('\n', at);
    if (head_end == std::string_view::npos) throw std::runtime_error("page file line " + std::to_string(line) + ": no line end");
    const std::string name(text.substr(at + 3, head_end - at - 3));
    const std::size_t from = head_end + 1;
    std::size_t to = text.find("\n@@ ", head_end);
    to = to == std::string_view::npos ? text.size() : to + 1;
    const auto value = text.substr(from, to - from);
    add(name, std::string(value), line + 1);
    line += 1 + static_cast<std::size_t>(std::count(value.begin(), value.end(), '\n'));
    at = to;
  }
  if (p.layout_file.empty()) throw std::runtime_error("page file: no layout= line");
  return p;
}

/// The expected page and where each of its bytes comes from: a layout literal or a slot.
struct FilledPage {
  struct Piece {
    std::size_t begin;
    bool is_slot;
    std::size_t index;  // into PageLayout::literals or PageLayout::slots
  };
  std::string text;
  std::vector<Piece> pieces;
};

/// The layout with every slot filled; a slot without a value, or a value no slot takes, is a
/// mistake in the files and throws.
inline FilledPage fill_layout(const PageLayout& l, const PinnedPage& p) {
  FilledPage f;
  std::map<std::string_view, bool> used;
  for (const auto& [name, slot] : p.slots) used[name] = false;
  for (std::size_t i = 0; i < l.literals.size(); ++i) {
    f.pieces.push_back({f.text.size(), false, i});
    f.text += l.literals[i];
    if (i == l.slots.size()) break;
    const auto it = p.slots.find(l.slots[i]);
    if (it == p.slots.end()) throw std::runtime_error("page file gives no " + l.slots[i]);
    used[it->first] = true;
    f.pieces.push_back({f.text.size(), true, i});
    f.text += it->second.value;
  }
  for (const auto& [name, taken] : used) {
    if (!taken) throw std::runtime_error("page file gives " + std::string(name) + ", which " + p.layout_file + " has no slot for");
  }
  return f;
}

/// Where a byte of the filled page comes from: "layout.en.html line 31", or for a slot
/// "drehzahl.en.html line 17 (body line 9)". An offset at the very end names the last byte.
inline std::string origin_of(const FilledPage& f, const PageLayout& l, const PinnedPage& p,
                             std::string_view page_file, std::size_t offset) {
  offset = std::min(offset, f.text.empty() ? 0 : f.text.size() - 1);
  // Pieces tile the page; empty ones (an empty slot) hold no byte.
  std::size_t k = f.pieces.size();
  for (std::size_t i = 0; i < f.pieces.size(); ++i) {
    const std::size_t end = i + 1 < f.pieces.size() ? f.pieces[i + 1].begin : f.text.size();
    if (f.pieces[i].begin <= offset && offset < end) k = i;
  }
  if (k == f.pieces.size()) return "an empty page";
  const auto& piece = f.pieces[k];
  const auto lines_before = [&](std::size_t from) {
    return static_cast<std::size_t>(std::count(f.text.begin() + static_cast<std::ptrdiff_t>(from),
                                               f.text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  };
  if (!piece.is_slot) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < piece.index; ++i) line += static_cast<std::size_t>(std::count(l.literals[i].begin(), l.literals[i].end(), '\n'));
    return p.layout_file + " line " + std::to_string(line + lines_before(piece.begin));
  }
  const std::string& name = l.slots[piece.index];
  const std::size_t within = lines_before(piece.begin);
  return std::string(page_file) + " line " + std::to_string(p.slots.find(name)->second.file_line + within) + " (" + name +
         " line " + std::to_string(within + 1) + ")";
}

/// The slot values that make the layout into `page`, in the layout's order, or nothing when
/// the page does not fit the layout. Each value ends where the literal after it first appears.
inline std::optional<std::vector<std::pair<std::string, std::string>>> fit_layout(const PageLayout& l, std::string_view page) {
  if (page.substr(0, l.literals[0].size()) != l.literals[0]) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> values;
  std::size_t at = l.literals[0].size();
  for (std::size_t i = 0; i < l.slots.size(); ++i) {
    const std::string& next = l.literals[i + 1];
    const bool last = i + 1 == l.slots.size();
    const std::size_t end = last ? (page.size() >= next.size() + at ? page.size() - next.size() : std::string_view::npos)
                                 : page.find(next, at);
    if (end == std::string_view::npos || end < at) return std::nullopt;
    std::string value(page.substr(at, end - at));
    const auto seen = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == l.slots[i]; });
    if (seen == values.end()) values.emplace_back(l.slots[i], std::move(value));
    else if (seen->second != value) return std::nullopt;
    at = end + next.size();
  }
  if (at != page.size() || page.substr(page.size() - l.literals.back().size()) != l.literals.back()) return std::nullopt;
  return values;
}

/// A page file for these slot values: one-line values first, then the values that span lines,
/// each in the layout's order. A multi-line value must end in a line end to be kept apart.
inline std::string pinned_page_text(std::string_view layout_file, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out = "layout=" + std::string(layout_file) + "\n", blocks;
  for (const auto& [name, value] : values) {
    if (value.find('\n') == std::string::npos) {
      out += name + "=" + value + "\n";
    } else {
      if (value.back() != '\n' || value.starts_with("@@ ") || value.find("\n@@ ") != std::string::npos) {
        throw std::runtime_error(name + " cannot be kept as lines of a page file");
      }
      blocks += "@@ " + name + "\n" + value;
    }
  }
  return out + blocks;
}

}  // namespace werkkalk::tdata
