/*
 * Compares two NC program texts line by line and, for changed lines, word by word. Switches can
 * ignore block numbers, comments, letter case and white space. diff() cuts both texts with
 * split_lf and normalises every line into one shared buffer. It aligns the normalised lines with
 * seqmatch and turns the opcodes into equal, del, ins and change rows, which still carry the
 * original text. Each change row gets word segments from a second seqmatch pass that draws on the
 * same work budget. collapse() folds long equal stretches into skip rows, and to_json() renders
 * rows and summary.
 */
#include "calc/nc/nc_diff.hpp"

#include <algorithm>

#include "calc/nc/nc_text.hpp"
#include "calc/nc/seqmatch.hpp"

namespace werkkalk::nc_diff {

namespace {

using nc_text::space_len;

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const auto n = space_len(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

// A block number at the very start: white space, an optional "/", white space, "N" with
// digits and the white space after it. Answers where the rest begins, or 0 when there is none.
std::size_t block_number_end(std::string_view s) {
  std::size_t i = skip_spaces(s, 0);
  if (i < s.size() && s[i] == '/') i = skip_spaces(s, i + 1);
  if (i >= s.size() || s[i] != 'N') return 0;
  std::size_t j = i + 1;
  while (j < s.size() && nc_text::is_digit(s[j])) ++j;
  if (j == i + 1) return 0;
  // For "/ N120 G0" the slash, the blank and N120 with its blank are passed, and 7, the index of
  // G, comes back. A bare "N" or "NX" gives 0, so remove_prefix(0) leaves such a line as it is.
  return skip_spaces(s, j);
}

// Runs of white space and of anything else, alternating, together the whole line.
std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const bool space = space_len(s, i) > 0;
    while (i < s.size()) {
      const auto n = space_len(s, i);
      if ((n > 0) != space) break;
      // A non-space byte moves on by one, white space by its full length, so a run ends exactly
      // where the kind changes: "G1  X5" gives "G1", "  ", "X5".
      i += n > 0 ? n : 1;
    }
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

// An optional "/", then N or n and at least one digit and nothing else: "N10" and "/n5" pass, "N"
// and "N1A" do not.
bool is_block_token(std::string_view t) {
  if (!t.empty() && t[0] == '/') t.remove_prefix(1);
  if (t.size() < 2 || (t[0] != 'N' && t[0] != 'n')) return false;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (!nc_text::is_digit(t[i])) return false;
  }
  return true;
}

// Key the word matcher compares in place of the token. Under ignore_ws white space collapses to
// one blank. Under ignore_blocks all block numbers share the empty key, so N10 matches N20.
// ignore_case compares upper-cased text.
std::string token_key(std::string_view t, const Switches& sw) {
  if (space_len(t, 0) > 0) return sw.ignore_ws ? std::string(" ") : std::string(t);
  if (sw.ignore_blocks && is_block_token(t)) return {};
  if (!sw.ignore_case) return std::string(t);
  std::string buf;
  // The view from upper may point into buf, so it is copied into a string before buf goes out of
  // scope.
  return std::string(nc_text::upper(t, buf));
}

// Merges with the last segment when both are changed or both unchanged. Empty text is dropped, as
// on the left side of an insert op or the right side of an erase op.
void add_segment(std::vector<WordSegment>& side, bool changed, std::string text) {
  if (text.empty()) return;
  if (!side.empty() && side.back().changed == changed) {
    side.back().text += text;
  } else {
    side.push_back({changed, std::move(text)});
  }
}

// Matches keys but fills the segments with the original token text, so a row shows what was
// written while only differences the switches keep count as changed. With ignore_blocks, "N10 G1
// X5" against "N20 G1 X6" gives keys "", " ", "G1", " ", "X5" and "", " ", "G1", " ", "X6". If the
// first four match, the left side becomes unchanged "N10 G1 " and changed "X5".
void word_segments(DiffRow& row, const Switches& sw, seqmatch::Budget& budget) {
  const auto ta = tokens(row.l), tb = tokens(row.r);
  std::vector<std::string> ka, kb;
  for (auto t : ta) ka.push_back(token_key(t, sw));
  for (auto t : tb) kb.push_back(token_key(t, sw));
  std::vector<std::uint32_t> ia, ib;
  seqmatch::to_ids(ka, kb, ia, ib);
  for (const auto& op : seqmatch::opcodes(ia, ib, budget)) {
    const bool changed = op.op != seqmatch::Op::equal;
    std::string left, right;
    for (auto k = op.i1; k < op.i2; ++k) left += ta[k];
    for (auto k = op.j1; k < op.j2; ++k) right += tb[k];
    add_segment(row.lseg, changed, std::move(left));
    add_segment(row.rseg, changed, std::move(right));
  }
  if (row.lseg.empty()) row.lseg.push_back({false, row.l});
  if (row.rseg.empty()) row.rseg.push_back({false, row.r});
}

// Skip rows carry only tag and n. Other rows get both line numbers, null on the side they lack,
// and both texts made valid UTF-8. Change rows add lseg and rseg as [changed, text] pairs.
Result row_json(const DiffRow& row) {
  Result j;
  j["tag"] = row.tag;
  if (row.tag == "skip") {
    j["n"] = row.n;
    return j;
  }
  j["ln"] = row.ln ? Result(*row.ln) : Result(nullptr);
  j["l"] = nc_text::valid_utf8(row.l);
  j["rn"] = row.rn ? Result(*row.rn) : Result(nullptr);
  j["r"] = nc_text::valid_utf8(row.r);
  if (row.tag == "change") {
    for (const auto* side : {&row.lseg, &row.rseg}) {
      Result segs = Result::array();
      for (const auto& s : *side) segs.push_back(Result::array({s.changed, nc_text::valid_utf8(s.text)}));
      j[side == &row.lseg ? "lseg" : "rseg"] = std::move(segs);
    }
  }
  return j;
}

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); }

// normalize() of a line, appended to `out`: done here in one pass when the line is ASCII (as
// nearly every NC line is), else by normalize() itself.
void append_normalized(std::string_view line, const Switches& sw, std::string& out) {
  const std::size_t mark = out.size();
  std::string_view s = line;
  std::size_t i = 0;
  const auto spaces = [&] {
    while (i < s.size() && ascii_space(static_cast<unsigned char>(s[i]))) ++i;
  };
  // Mirrors block_number_end with ASCII spaces. The prefix is cut only when an uppercase N with at
  // least one digit was found, so a slash without a block number stays in the line.
  if (sw.ignore_blocks) {
    spaces();
    if (i < s.size() && s[i] == '/') ++i, spaces();
    std::size_t j = i + 1;
    if (i < s.size() && s[i] == 'N') {
      while (j < s.size() && nc_text::is_digit(s[j])) ++j;
    }
    if (j > i + 1) {
      i = j;
      spaces();
      s.remove_prefix(i);
    }
  }
  std::string comment_buf;
  if (sw.ignore_comments) s = nc_text::drop_comments(s, comment_buf);
  if (!sw.ignore_ws) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  }
  // Written in place: the form is never longer than the line.
  out.resize(mark + s.size());
  char* const begin = out.data() + mark;
  char* w = begin;
  bool gap = false;  // white space met after the first character
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // Any non-ASCII byte discards what this line wrote so far and redoes the whole original line
    // through normalize().
    if (c >= 0x80) {
      out.resize(mark);
      out += normalize(line, sw);
      return;
    }
    // White space is never copied. It only records a gap, and only once something was written, so
    // leading blanks vanish. A gap at the end is never flushed, so " G1\t X5 " becomes "G1 X5".
    if (sw.ignore_ws && ascii_space(c)) {
      gap = w != begin;
      continue;
    }
    if (gap) *w++ = ' ', gap = false;
    *w++ = sw.ignore_case && c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : ch;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace

// Reference form used for lines with non-ASCII bytes. Block number, comments and case are handled
// as views. Then either white space stays, with only trailing CR and LF removed, or every run
// becomes one blank with none at the ends.
std::string normalize(std::string_view line, const Switches& sw) {
  std::string_view s = line;
  if (sw.ignore_blocks) s.remove_prefix(block_number_end(s));
  std::string comment_buf, upper_buf;
  if (sw.ignore_comments) s = nc_text::drop_comments(s, comment_buf);
  if (sw.ignore_case) s = nc_text::upper(s, upper_buf);
  std::string out;
  if (!sw.ignore_ws) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return std::string(s);
  }
  std::size_t i = skip_spaces(s, 0);
  while (i < s.size()) {
    const std::size_t n = space_len(s, i);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    i = skip_spaces(s, i);
    if (i < s.size()) out += ' ';
  }
  return out;
}

Comparison diff(std::string_view a_text, std::string_view b_text, const Switches& sw) {
  const auto la = nc_text::split_lf(a_text), lb = nc_text::split_lf(b_text);
  // All normalised lines in one buffer, each a view into it once the buffer is complete.
  std::string buffer;
  buffer.reserve(a_text.size() + b_text.size() + 16);
  std::vector<std::size_t> ends;
  ends.reserve(la.size() + lb.size());
  // Line k of a ends at ends[k], line k of b at ends[la.size() + k]. Views are cut only after this
  // loop, because appending may reallocate the buffer and move its bytes.
  for (const auto* lines : {&la, &lb}) {
    for (auto l : *lines) {
      append_normalized(l, sw, buffer);
      ends.push_back(buffer.size());
    }
  }
  std::vector<std::string_view> na, nb;
  na.reserve(la.size());
  nb.reserve(lb.size());
  for (std::size_t k = 0, begin = 0; k < ends.size(); begin = ends[k++]) {
    (k < la.size() ? na : nb).push_back(std::string_view(buffer).substr(begin, ends[k] - begin));
  }
  std::vector<std::uint32_t> ia, ib;
  seqmatch::to_ids(na, nb, ia, ib);
  // One budget serves the line alignment and every word_segments call below, so the whole
  // comparison shares the limit WORK_BUDGET sets.
  seqmatch::Budget budget{WORK_BUDGET};
  const auto ops = seqmatch::opcodes(ia, ib, budget);

  Comparison c;
  auto& s = c.summary;
  std::size_t rows = 0;
  // Exact row count. A replace of 3 left and 5 right lines yields 3 change rows and 2 ins rows,
  // max(3, 5) = 5; equal, erase and insert ops give their own length.
  for (const auto& op : ops) rows += std::max(op.i2 - op.i1, op.j2 - op.j1);
  c.rows.reserve(rows);
  auto left = [&](std::size_t i) {
    c.rows.push_back({"del", i + 1, std::string(la[i]), std::nullopt, "", {}, {}, 0});
    ++s.removed;
  };
  auto right = [&](std::size_t j) {
    c.rows.push_back({"ins", std::nullopt, "", j + 1, std::string(lb[j]), {}, {}, 0});
    ++s.added;
  };
  for (const auto& op : ops) {
    switch (op.op) {
      case seqmatch::Op::equal:
        for (std::size_t k = 0; k < op.i2 - op.i1; ++k) {
          c.rows.push_back({"equal", op.i1 + k + 1, std::string(la[op.i1 + k]), op.j1 + k + 1,
                            std::string(lb[op.j1 + k]), {}, {}, 0});
        }
        s.same += op.i2 - op.i1;
        break;
      case seqmatch::Op::replace: {
        const std::size_t pairs = std::min(op.i2 - op.i1, op.j2 - op.j1);
        for (std::size_t k = 0; k < pairs; ++k) {
          DiffRow row{"change", op.i1 + k + 1, std::string(la[op.i1 + k]), op.j1 + k + 1,
                      std::string(lb[op.j1 + k]), {}, {}, 0};
          word_segments(row, sw, budget);
          c.rows.push_back(std::move(row));
        }
        s.changed += pairs;
        for (std::size_t i = op.i1 + pairs; i < op.i2; ++i) left(i);
        for (std::size_t j = op.j1 + pairs; j < op.j2; ++j) right(j);
        break;
      }
      case seqmatch::Op::erase:
        for (std::size_t i = op.i1; i < op.i2; ++i) left(i);
        break;
      case seqmatch::Op::insert:
        for (std::size_t j = op.j1; j < op.j2; ++j) right(j);
        break;
    }
  }
  // identical refers to the normalised lines. only_blocks is then set when the raw lines still
  // differ, that is, when every difference lies in what the switches ignore.
  s.identical = s.changed == 0 && s.added == 0 && s.removed == 0;
  s.only_blocks = s.identical && la != lb;
  s.a_lines = la.size();
  s.b_lines = lb.size();
  return c;
}

// Keeps every non-equal row plus up to context rows on either side, and replaces each other run
// with one skip row counting it. With ten rows, one change at index 5 and context 2, rows 3 to 7
// stay. Rows 0 to 2 become a skip row with n = 3, and rows 8 to 9 one with n = 2.
std::vector<DiffRow> collapse(const std::vector<DiffRow>& rows, std::size_t context) {
  std::vector<bool> keep(rows.size(), false);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].tag == "equal") continue;
    const std::size_t lo = i > context ? i - context : 0;
    // min(context, rows.size()) keeps i + context from overflowing with a huge context. Empty rows
    // never reach this line, so rows.size() - 1 cannot wrap.
    const std::size_t hi = std::min(rows.size() - 1, i + std::min(context, rows.size()));
    for (std::size_t k = lo; k <= hi; ++k) keep[k] = true;
  }
  std::vector<DiffRow> out;
  std::size_t folded = 0;
  auto flush = [&] {
    if (folded == 0) return;
    DiffRow skip;
    skip.tag = "skip";
    skip.n = folded;
    out.push_back(std::move(skip));
    folded = 0;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (keep[i]) {
      flush();
      out.push_back(rows[i]);
    } else {
      ++folded;
    }
  }
  flush();
  return out;
}

Result to_json(const std::vector<DiffRow>& rows) {
  Result out = Result::array();
  for (const auto& row : rows) out.push_back(row_json(row));
  return out;
}

Result to_json(const Comparison& c) {
  Result out;
  out["rows"] = to_json(c.rows);
  auto& s = out["summary"];
  s["same"] = c.summary.same;
  s["changed"] = c.summary.changed;
  s["added"] = c.summary.added;
  s["removed"] = c.summary.removed;
  s["identical"] = c.summary.identical;
  s["only_blocks"] = c.summary.only_blocks;
  s["a_lines"] = c.summary.a_lines;
  s["b_lines"] = c.summary.b_lines;
  return out;
}

}  // namespace werkkalk::nc_diff
