#include "calc/nc/readers/nc_diff.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "calc/common/text.hpp"
#include "calc/nc/readers/seqmatch.hpp"
#include "calc/nc/shared/nc_text.hpp"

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
      i += n > 0 ? n : 1;
    }
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool is_block_token(std::string_view t) {
  if (!t.empty() && t[0] == '/') t.remove_prefix(1);
  if (t.size() < 2 || (t[0] != 'N' && t[0] != 'n')) return false;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (!nc_text::is_digit(t[i])) return false;
  }
  return true;
}

// The comparison key of a token: a view into the token, a literal, or one of `owned` (reserved
// by the caller so that its strings never move).
std::string_view token_key(std::string_view t, const Switches& sw, std::vector<std::string>& owned) {
  if (space_len(t, 0) > 0) return sw.ignore_ws ? std::string_view(" ") : t;
  if (sw.ignore_blocks && is_block_token(t)) return {};
  if (!sw.ignore_case) return t;
  std::string buf;
  const auto up = nc_text::upper(t, buf);
  if (up.data() == t.data()) return t;
  owned.push_back(std::move(buf));
  return owned.back();
}

// Tokens are consecutive stretches of the line, so a segment grows by widening its view.
void add_segment(std::vector<WordSegment>& side, bool changed, std::string_view text) {
  if (text.empty()) return;
  if (!side.empty() && side.back().changed == changed) {
    auto& last = side.back().text;
    last = std::string_view(last.data(), last.size() + text.size());
  } else {
    side.push_back({changed, text});
  }
}

// The tokens [from, to) joined: one view, as they stand side by side in the line.
std::string_view joined(const std::vector<std::string_view>& t, std::size_t from, std::size_t to) {
  if (from == to) return {};
  return std::string_view(t[from].data(), static_cast<std::size_t>(t[to - 1].data() + t[to - 1].size() - t[from].data()));
}

void word_segments(DiffRow& row, const Switches& sw, seqmatch::Budget& budget) {
  const auto ta = tokens(row.l), tb = tokens(row.r);
  std::vector<std::string> owned;
  owned.reserve(ta.size() + tb.size());
  std::vector<std::string_view> ka, kb;
  ka.reserve(ta.size());
  kb.reserve(tb.size());
  for (auto t : ta) ka.push_back(token_key(t, sw, owned));
  for (auto t : tb) kb.push_back(token_key(t, sw, owned));
  std::vector<std::uint32_t> ia, ib;
  seqmatch::to_ids(ka, kb, ia, ib);
  for (const auto& op : seqmatch::opcodes(ia, ib, budget)) {
    const bool changed = op.op != seqmatch::Op::equal;
    add_segment(row.lseg, changed, joined(ta, op.i1, op.i2));
    add_segment(row.rseg, changed, joined(tb, op.j1, op.j2));
  }
  if (row.lseg.empty()) row.lseg.push_back({false, row.l});
  if (row.rseg.empty()) row.rseg.push_back({false, row.r});
}

Result row_json(const DiffRow& row) {
  Result j;
  j["tag"] = row.tag;
  if (row.tag == "skip") {
    j["n"] = row.n;
    return j;
  }
  j["ln"] = row.ln ? Result(*row.ln) : Result(nullptr);
  j["l"] = text::repair_utf8(row.l);
  j["rn"] = row.rn ? Result(*row.rn) : Result(nullptr);
  j["r"] = text::repair_utf8(row.r);
  if (row.tag == "change") {
    for (const auto* side : {&row.lseg, &row.rseg}) {
      Result segs = Result::array();
      for (const auto& s : *side) segs.push_back(Result::array({s.changed, text::repair_utf8(s.text)}));
      j[side == &row.lseg ? "lseg" : "rseg"] = std::move(segs);
    }
  }
  return j;
}

// Marks (the top bit of a byte) of the bytes in w that may change under the switches: any
// byte outside ASCII, a lower-case letter when case does not count, a blank after a blank when
// white space does not count (`carry` marks a blank just before w, and then the blank of w's
// last byte).
// A mark may be set for a byte that keeps its form: such a line merely takes the long way.
template <bool IGNORE_CASE, bool IGNORE_WS>
std::uint64_t changing_bytes(std::uint64_t w, std::uint64_t& carry) {
  constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
  constexpr std::uint64_t BLANKS = 0x2020202020202020ull;
  const std::uint64_t x = w & LOW7;
  std::uint64_t marks = w & HIGH;
  if constexpr (IGNORE_CASE) marks |= (x + 0x1F1F1F1F1F1F1F1Full) & ~(x + 0x0505050505050505ull) & HIGH;  // a to z
  if constexpr (IGNORE_WS) {
    const std::uint64_t v = w ^ BLANKS;
    const std::uint64_t blank = ~(((v & LOW7) + LOW7) | v) & HIGH;
    marks |= blank & ((blank << 8) | carry);
    carry = blank >> 56;
  }
  return marks;
}

// One step of the scan over a text: marks of the bytes p[0, WIDTH) that end a line or may
// change (changing_bytes() and the control bytes), BITS bits a byte, the lowest byte lowest.
// Sixteen bytes a step scan in about 0.6 of the time of the eight-byte step
// (bench/nc/readers/nc_diff.cpp, BM_ScanLines/portable:0 against portable:1).
#if defined(__SSE2__)
template <bool IGNORE_CASE, bool IGNORE_WS>
struct VectorStep {
  static constexpr std::size_t WIDTH = 16, BITS = 1;
  static std::uint64_t marks(const char* p, std::uint64_t& carry) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask = [](__m128i x) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))); };
    // Below 0x20 as signed bytes: the control bytes and every byte outside ASCII.
    std::uint64_t m = mask(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    if constexpr (IGNORE_CASE) m |= mask(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x60)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7B))));
    if constexpr (IGNORE_WS) {
      const std::uint64_t blank = mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
      m |= blank & ((blank << 1) | carry);
      carry = blank >> 15;
    }
    return m;
  }
};
#endif

// The same step eight bytes at a time on any machine: the scan where SSE2 is missing, compiled
// everywhere so that the tests hold it to the vector step. A byte at a time took two and a half
// times as long (bench/nc/readers/nc_diff.cpp, BM_ScanLines/portable:1).
template <bool IGNORE_CASE, bool IGNORE_WS>
struct WordStep {
  static constexpr std::size_t WIDTH = 8, BITS = 8;
  static std::uint64_t marks(const char* p, std::uint64_t& carry) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    carry <<= 7;  // the blank before w as the top bit of its lowest byte
    const std::uint64_t m = changing_bytes<IGNORE_CASE, IGNORE_WS>(w, carry);
    carry >>= 7;
    return m | (~((w & 0x7F7F7F7F7F7F7F7Full) + 0x6060606060606060ull) & 0x8080808080808080ull);
  }
};

#if defined(__SSE2__)
template <bool IGNORE_CASE, bool IGNORE_WS>
using Step = VectorStep<IGNORE_CASE, IGNORE_WS>;
#else
template <bool IGNORE_CASE, bool IGNORE_WS>
using Step = WordStep<IGNORE_CASE, IGNORE_WS>;
#endif

// The lines of a text as split_lf() cuts them (CR LF, CR and LF end a line), each with a note
// whether none of its bytes can change under the switches, in one pass eight bytes at a time.
// Such a line, tidy as nearly every line of a program is, stands for its own normal form once
// its block number is gone and it neither starts nor ends with a blank; any byte outside
// ASCII sends a line the long way whatever the switches (Unicode blanks around a block number
// count too). The whole comparison with the note takes a sixth of the time normalize() alone
// takes over every line (bench/nc/readers/nc_diff.cpp, BM_NcDiff against BM_NormalizeEveryLine).
template <template <bool, bool> class STEP, bool IGNORE_CASE, bool IGNORE_WS>
void scan_lines(std::string_view text, std::vector<std::string_view>& lines, std::vector<char>& plain) {
  using S = STEP<IGNORE_CASE, IGNORE_WS>;
  const char* const p = text.data();
  const std::size_t n = text.size();
  lines.reserve(n / 24 + 1);
  plain.reserve(n / 24 + 1);
  std::size_t start = 0, i = 0;
  std::uint64_t carry = 0;
  bool changes = false;
  while (i < n) {
    std::uint64_t marks;
    if (i + S::WIDTH <= n) {
      marks = S::marks(p + i, carry);
    } else {
      char tail[S::WIDTH];
      std::memset(tail, 'A', S::WIDTH);  // past the end: "A"s, which change under no switch
      std::memcpy(tail, p + i, n - i);
      marks = S::marks(tail, carry);
    }
    if (marks == 0) {
      i += S::WIDTH;
      continue;
    }
    const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(marks)) / S::BITS;
    const auto c = static_cast<unsigned char>(p[at]);
    if (c == '\n' || c == '\r') {
      lines.push_back(text.substr(start, at - start));
      plain.push_back(!changes);
      start = at + (c == '\r' && at + 1 < n && p[at + 1] == '\n' ? 2 : 1);
      changes = false;
      i = start;
    } else {
      // A control byte stays as it is while white space counts; anything else marked may
      // change, and the rest of the line is only searched for its end.
      if (IGNORE_WS || c >= 0x20) changes = true;
      i = at + 1;
    }
    carry = 0;  // wrong only within a line already noted, or where blanks are not looked at
  }
  lines.push_back(text.substr(start));
  plain.push_back(!changes);
}

using ScanFn = void (*)(std::string_view, std::vector<std::string_view>&, std::vector<char>&);

template <template <bool, bool> class STEP>
ScanFn scan_for(const Switches& sw) {
  return sw.ignore_case ? (sw.ignore_ws ? scan_lines<STEP, true, true> : scan_lines<STEP, true, false>)
                        : (sw.ignore_ws ? scan_lines<STEP, false, true> : scan_lines<STEP, false, false>);
}

// What is left of a line once the block number (and, when asked, the comments) are gone: a
// view into the line or into `buf`.
std::string_view strip_front_and_comments(std::string_view line, const Switches& sw, std::string& buf) {
  std::string_view s = line;
  std::size_t i = 0;
  const auto spaces = [&] {
    while (i < s.size() && text::is_space_byte(s[i])) ++i;
  };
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
  if (sw.ignore_comments) s = nc_text::drop_comments(s, buf);
  if (!sw.ignore_ws) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  }
  return s;
}

// normalize() of a line whose rest `s` is not already normal, appended to `out`: done here in
// one pass when the line is ASCII (as nearly every NC line is), else by normalize() itself.
// Half the time of normalize() where no line is tidy (bench/nc/readers/nc_diff.cpp, BM_NcDiffUntidy).
void append_normalized(std::string_view line, std::string_view s, const Switches& sw, std::string& out) {
  const std::size_t mark = out.size();
  // Written in place: the form is never longer than the line.
  out.resize(mark + s.size());
  char* const begin = out.data() + mark;
  char* w = begin;
  bool gap = false;  // white space met after the first character
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      out.resize(mark);
      out += normalize(line, sw);
      return;
    }
    if (sw.ignore_ws && text::is_space_byte(ch)) {
      gap = w != begin;
      continue;
    }
    if (gap) *w++ = ' ', gap = false;
    *w++ = sw.ignore_case && c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : ch;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace

// The reference: every fast path here (the scan's plain lines, append_normalized()) must give
// exactly this form.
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
  std::vector<std::string_view> la, lb;
  std::vector<char> plain_a, plain_b;
  const auto scan = scan_for<Step>(sw);
  scan(a_text, la, plain_a);
  scan(b_text, lb, plain_b);
  // A plain line stands for itself; the others are written one after another into one buffer
  // and viewed there once it is complete (it may grow while being written).
  std::string buffer, comment_buf;
  struct Form {
    const char* line;  // the form's first byte in the text, or none when it is in the buffer
    std::size_t at, size;
  };
  std::vector<Form> forms;
  forms.reserve(la.size() + lb.size());
  for (const auto& [lines, plain] : {std::pair{&la, &plain_a}, std::pair{&lb, &plain_b}}) {
    for (std::size_t k = 0; k < lines->size(); ++k) {
      const auto l = (*lines)[k];
      const auto rest = strip_front_and_comments(l, sw, comment_buf);
      const bool in_line = rest.data() != comment_buf.data();  // else the comments went out of a copy
      const bool trimmed = !sw.ignore_ws || rest.empty() || (rest.front() != ' ' && rest.back() != ' ');
      if (in_line && (*plain)[k] && trimmed) {
        forms.push_back({rest.data(), 0, rest.size()});
      } else {
        const std::size_t at = buffer.size();
        append_normalized(l, rest, sw, buffer);
        forms.push_back({nullptr, at, buffer.size() - at});
      }
    }
  }
  std::vector<std::string_view> na, nb;
  na.reserve(la.size());
  nb.reserve(lb.size());
  for (std::size_t k = 0; k < forms.size(); ++k) {
    const auto& f = forms[k];
    (k < la.size() ? na : nb).push_back(f.line ? std::string_view(f.line, f.size) : std::string_view(buffer).substr(f.at, f.size));
  }
  std::vector<std::uint32_t> ia, ib;
  seqmatch::to_ids(na, nb, ia, ib);
  seqmatch::Budget budget{WORK_BUDGET};
  const auto ops = seqmatch::opcodes(ia, ib, budget);

  Comparison c;
  auto& s = c.summary;
  std::size_t rows = 0;
  for (const auto& op : ops) rows += std::max(op.i2 - op.i1, op.j2 - op.j1);
  c.rows.reserve(rows);
  const auto row = [&](std::string_view tag, std::optional<std::size_t> ln, std::string_view l,
                       std::optional<std::size_t> rn, std::string_view r) -> DiffRow& {
    // Braced: the fuzz build's clang has no parenthesised aggregate initialisation.
    return c.rows.emplace_back(DiffRow{tag, ln, l, rn, r, {}, {}, 0});
  };
  auto left = [&](std::size_t i) {
    row("del", i + 1, la[i], std::nullopt, {});
    ++s.removed;
  };
  auto right = [&](std::size_t j) {
    row("ins", std::nullopt, {}, j + 1, lb[j]);
    ++s.added;
  };
  for (const auto& op : ops) {
    switch (op.op) {
      case seqmatch::Op::equal:
        for (std::size_t k = 0; k < op.i2 - op.i1; ++k) {
          row("equal", op.i1 + k + 1, la[op.i1 + k], op.j1 + k + 1, lb[op.j1 + k]);
        }
        s.same += op.i2 - op.i1;
        break;
      case seqmatch::Op::replace: {
        const std::size_t pairs = std::min(op.i2 - op.i1, op.j2 - op.j1);
        for (std::size_t k = 0; k < pairs; ++k) {
          word_segments(row("change", op.i1 + k + 1, la[op.i1 + k], op.j1 + k + 1, lb[op.j1 + k]), sw, budget);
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
  s.identical = s.changed == 0 && s.added == 0 && s.removed == 0;
  s.only_blocks = s.identical && la != lb;
  s.a_lines = la.size();
  s.b_lines = lb.size();
  return c;
}

std::vector<DiffRow> collapse(const std::vector<DiffRow>& rows, std::size_t context) {
  std::vector<bool> keep(rows.size(), false);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].tag == "equal") continue;
    const std::size_t lo = i > context ? i - context : 0;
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

namespace detail {

void scan_lines(std::string_view text, const Switches& sw, bool portable, std::vector<std::string_view>& lines,
                std::vector<char>& plain) {
  (portable ? scan_for<WordStep>(sw) : scan_for<Step>(sw))(text, lines, plain);
}

}  // namespace detail

}  // namespace werkkalk::nc_diff
