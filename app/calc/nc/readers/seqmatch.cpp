#include "calc/nc/readers/seqmatch.hpp"

#include <algorithm>
#include <optional>
#include <cstring>

#include "calc/common/byte_hash.hpp"
#include "calc/common/errors.hpp"

namespace werkkalk::seqmatch {

namespace {

// For every id, the positions in b where it stands, ascending (difflib's b2j without junk).
class Matcher {
 public:
  Matcher(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, Budget& budget)
      : a_(a), b_(b), budget_(budget) {
    std::uint32_t max_id = 0;
    for (auto id : b) max_id = std::max(max_id, id + 1);
    for (auto id : a) max_id = std::max(max_id, id + 1);
    // The positions of all ids in one array, those of id k from first_[k] to first_[k + 1].
    first_.assign(std::size_t{max_id} + 1, 0);
    for (auto id : b) ++first_[id + 1];
    for (std::size_t k = 1; k < first_.size(); ++k) first_[k] += first_[k - 1];
    where_.resize(b.size());
    std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
    for (std::size_t j = 0; j < b.size(); ++j) where_[fill[b[j]]++] = static_cast<std::uint32_t>(j);
  }

  // difflib's find_longest_match: the longest a[i:i+k] == b[j:j+k] in the range, smallest i,
  // then smallest j. len_[j + 1] holds the length of the run ending at (row, j) while
  // row_[j + 1] names that row; a stale row counts as no run.
  Block longest(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    Block best{alo, blo, 0};
    std::uint64_t best_row = 0;
    generation_ += 2;  // rows of earlier searches never count as the previous row
    for (std::size_t i = alo; i < ahi; ++i) {
      const std::uint64_t row = ++generation_;
      const auto* const js = where_.data() + first_[a_[i]];
      const auto* const js_end = where_.data() + first_[a_[i] + 1];
      const auto* lo = js;
      const auto* hi = js_end;
      if (hi - lo == 1) {  // most lines stand once: no search
        if (*lo < blo || *lo >= bhi) lo = hi;
      } else if (lo != hi) {
        lo = std::lower_bound(js, js_end, blo);
        hi = std::lower_bound(lo, js_end, bhi);
      }
      spend(1 + static_cast<std::uint64_t>(hi - lo));
      // Descending j: the run ending at (i - 1, j - 1) is read before (i, j) overwrites it.
      for (auto it = hi; it != lo;) {
        const std::size_t j = *--it;
        const std::size_t k = (row_[j] == row - 1 ? len_[j] : 0) + 1;
        len_[j + 1] = k;
        row_[j + 1] = row;
        if (k > best.size || (k == best.size && best_row == row)) {
          best = {i + 1 - k, j + 1 - k, k};
          best_row = row;
        }
      }
    }
    return best;
  }

  // Pairs of equal items, a[i] == b[j], over the whole lists.
  std::uint64_t pairs() const {
    std::uint64_t n = 0;
    for (auto id : a_) n += first_[id + 1] - first_[id];
    return n;
  }

  std::vector<Block> blocks() {
    len_.assign(b_.size() + 1, 0);
    row_.assign(b_.size() + 1, 0);
    std::vector<Block> found;
    struct Range {
      std::size_t alo, ahi, blo, bhi;
    };
    std::vector<Range> todo{{0, a_.size(), 0, b_.size()}};
    while (!todo.empty()) {
      const Range r = todo.back();
      todo.pop_back();
      const Block m = longest(r.alo, r.ahi, r.blo, r.bhi);
      if (m.size == 0) continue;
      found.push_back(m);
      if (r.alo < m.a && r.blo < m.b) todo.push_back({r.alo, m.a, r.blo, m.b});
      if (m.a + m.size < r.ahi && m.b + m.size < r.bhi) todo.push_back({m.a + m.size, r.ahi, m.b + m.size, r.bhi});
    }
    return join(std::move(found));
  }

  // The same blocks from the maximal runs of equal pairs (a[i + t] == b[j + t], t < len, and
  // neither end can grow), for lists with few equal pairs: the longest block of a range is its
  // longest run cut to the range, so a range costs its runs, not its length. The work is
  // charged as the search above would charge it (a range's length plus the equal pairs in it:
  // exactly the runs' cut lengths), so the same comparisons run out of work. Answers no
  // blocks when the runs' lists grow too large; the caller then searches as above.
  std::optional<std::vector<Block>> blocks_by_runs() {
    struct Run {
      std::uint32_t a, b, len;
    };
    std::vector<Run> runs;
    const std::size_t n = a_.size(), m = b_.size();
    for (std::size_t i = 0; i < n; ++i) {
      for (auto k = first_[a_[i]]; k < first_[a_[i] + 1]; ++k) {
        const std::size_t j = where_[k];
        if (i > 0 && j > 0 && a_[i - 1] == b_[j - 1]) continue;
        std::size_t len = 1;
        while (i + len < n && j + len < m && a_[i + len] == b_[j + len]) ++len;
        runs.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(len)});
      }
    }
    // The runs that meet each open range, the lists one after another (the last range's last).
    struct Range {
      std::size_t alo, ahi, blo, bhi, from, to;
    };
    std::vector<std::uint32_t> lists(runs.size()), scratch;
    for (std::uint32_t r = 0; r < runs.size(); ++r) lists[r] = r;
    const std::size_t cap = 4 * runs.size() + 4096;
    std::vector<Range> todo{{0, n, 0, m, 0, runs.size()}};
    std::vector<Block> found;
    // The part of run r inside the range, from t_lo to t_hi (empty when t_lo >= t_hi).
    const auto cut = [&](const Run& r, std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi,
                         std::size_t& t_lo, std::size_t& t_hi) {
      t_lo = std::max({std::size_t{0}, alo > r.a ? alo - r.a : 0, blo > r.b ? blo - r.b : 0});
      t_hi = std::min({std::size_t{r.len}, ahi > r.a ? ahi - r.a : 0, bhi > r.b ? bhi - r.b : 0});
      return t_lo < t_hi;
    };
    while (!todo.empty()) {
      const Range g = todo.back();
      todo.pop_back();
      scratch.assign(lists.begin() + static_cast<std::ptrdiff_t>(g.from), lists.begin() + static_cast<std::ptrdiff_t>(g.to));
      lists.resize(g.from);
      Block best{g.alo, g.blo, 0};
      std::uint64_t cost = g.ahi - g.alo;
      for (auto idx : scratch) {
        std::size_t t_lo, t_hi;
        if (!cut(runs[idx], g.alo, g.ahi, g.blo, g.bhi, t_lo, t_hi)) continue;
        const std::size_t size = t_hi - t_lo, ai = runs[idx].a + t_lo, bj = runs[idx].b + t_lo;
        cost += size;
        if (size > best.size || (size == best.size && (ai < best.a || (ai == best.a && bj < best.b)))) {
          best = {ai, bj, size};
        }
      }
      spend(cost);
      if (best.size == 0) continue;
      found.push_back(best);
      const auto push = [&](std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
        const std::size_t from = lists.size();
        for (auto idx : scratch) {
          std::size_t t_lo, t_hi;
          if (cut(runs[idx], alo, ahi, blo, bhi, t_lo, t_hi)) lists.push_back(idx);
        }
        todo.push_back({alo, ahi, blo, bhi, from, lists.size()});
      };
      if (g.alo < best.a && g.blo < best.b) push(g.alo, best.a, g.blo, best.b);
      if (best.a + best.size < g.ahi && best.b + best.size < g.bhi) push(best.a + best.size, g.ahi, best.b + best.size, g.bhi);
      if (lists.size() > cap) return std::nullopt;
    }
    return join(std::move(found));
  }

 private:
  // Sorted by start, touching blocks joined, the end marker appended.
  std::vector<Block> join(std::vector<Block> found) const {
    std::sort(found.begin(), found.end(), [](const Block& x, const Block& y) { return x.a < y.a; });
    std::vector<Block> joined;
    for (const auto& m : found) {
      if (!joined.empty() && joined.back().a + joined.back().size == m.a && joined.back().b + joined.back().size == m.b) {
        joined.back().size += m.size;
      } else {
        joined.push_back(m);
      }
    }
    joined.push_back({a_.size(), b_.size(), 0});
    return joined;
  }

  void spend(std::uint64_t n) {
    if (n > budget_.steps) throw ValueError(std::string(TOO_MUCH_WORK));
    budget_.steps -= n;
  }

  const std::vector<std::uint32_t>& a_;
  const std::vector<std::uint32_t>& b_;
  Budget& budget_;
  std::vector<std::uint32_t> first_;  // by id: where its positions start in where_
  std::vector<std::uint32_t> where_;  // positions in b, by id, ascending
  std::vector<std::size_t> len_;
  std::vector<std::uint64_t> row_;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::string_view op_name(Op op) {
  switch (op) {
    case Op::equal: return "equal";
    case Op::replace: return "replace";
    case Op::erase: return "delete";
    case Op::insert: return "insert";
  }
  return "equal";
}

std::vector<Block> matching_blocks(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                   Budget& budget) {
  Matcher matcher(a, b, budget);
  // Runs pay off while the equal pairs are few (lines that mostly stand once); repetitive
  // lists would make many runs that the search below never lists.
  if (matcher.pairs() <= 4 * (a.size() + b.size()) + 64) {
    const Budget before = budget;
    if (auto blocks = matcher.blocks_by_runs()) return std::move(*blocks);
    budget = before;
  }
  return matcher.blocks();
}

std::vector<Opcode> opcodes(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                            Budget& budget) {
  std::vector<Opcode> ops;
  std::size_t i = 0, j = 0;
  for (const auto& m : matching_blocks(a, b, budget)) {
    if (i < m.a && j < m.b) {
      ops.push_back({Op::replace, i, m.a, j, m.b});
    } else if (i < m.a) {
      ops.push_back({Op::erase, i, m.a, j, m.b});
    } else if (j < m.b) {
      ops.push_back({Op::insert, i, m.a, j, m.b});
    }
    i = m.a + m.size;
    j = m.b + m.size;
    if (m.size > 0) ops.push_back({Op::equal, m.a, i, m.b, j});
  }
  return ops;
}

namespace {

// Open addressing over the texts' hashes: no node per distinct text; a slot holds id + 1, the
// hashes stand by id.
template <class Text>
void number_texts(const std::vector<Text>& a, const std::vector<Text>& b, std::vector<std::uint32_t>& ia,
                  std::vector<std::uint32_t>& ib) {
  std::size_t slots = 16;
  while (slots < 2 * (a.size() + b.size())) slots *= 2;
  std::vector<std::uint32_t> table(slots, 0);
  std::vector<std::string_view> texts;  // by id
  std::vector<std::uint64_t> hashes;    // by id
  texts.reserve(a.size() + b.size());
  hashes.reserve(a.size() + b.size());
  auto number = [&](const std::vector<Text>& in, std::vector<std::uint32_t>& out) {
    out.clear();
    out.reserve(in.size());
    for (const auto& t : in) {
      const std::string_view s(t);
      const std::uint64_t h = text::byte_hash(s);
      std::size_t k = h & (slots - 1);
      while (table[k] != 0 && (hashes[table[k] - 1] != h || texts[table[k] - 1] != s)) k = (k + 1) & (slots - 1);
      if (table[k] == 0) {
        texts.push_back(s);
        hashes.push_back(h);
        table[k] = static_cast<std::uint32_t>(texts.size());
      }
      out.push_back(table[k] - 1);
    }
  };
  number(a, ia);
  number(b, ib);
}

}  // namespace

void to_ids(const std::vector<std::string>& a, const std::vector<std::string>& b, std::vector<std::uint32_t>& ia,
            std::vector<std::uint32_t>& ib) {
  number_texts(a, b, ia, ib);
}

void to_ids(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
            std::vector<std::uint32_t>& ia, std::vector<std::uint32_t>& ib) {
  number_texts(a, b, ia, ib);
}

}  // namespace werkkalk::seqmatch
