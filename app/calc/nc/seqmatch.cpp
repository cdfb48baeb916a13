/*
 * Finds the matching blocks of two id lists and the edit operations between them, and numbers
 * strings into such ids. Matcher indexes where each id stands in b once; blocks() then asks
 * longest() for the best block of a pending range and splits the range around it, charging every
 * inner step to the caller's Budget, which throws once it is used up. opcodes() walks the joined
 * block list, which ends with a zero-size marker, and turns the gaps into replace, delete or
 * insert.
 */
#include "calc/nc/seqmatch.hpp"

#include <algorithm>
#include <unordered_map>

#include "calc/common/errors.hpp"

namespace werkkalk::seqmatch {

namespace {

// For every id, the positions in b where it stands, ascending (difflib's b2j without junk).
class Matcher {
 public:
  Matcher(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, Budget& budget)
      : a_(a), b_(b), budget_(budget), len_(b.size() + 1, 0), row_(b.size() + 1, 0) {
    // where_ is sized past the largest id of either list, so an id found only in a reads an empty
    // position list.
    std::uint32_t max_id = 0;
    for (auto id : b) max_id = std::max(max_id, id + 1);
    for (auto id : a) max_id = std::max(max_id, id + 1);
    where_.resize(max_id);
    for (std::size_t j = 0; j < b.size(); ++j) where_[b[j]].push_back(j);
  }

  // difflib's find_longest_match: the longest a[i:i+k] == b[j:j+k] in the range, smallest i,
  // then smallest j. len_[j + 1] holds the length of the run ending at (row, j) while
  // row_[j + 1] names that row; a stale row counts as no run.
  Block longest(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    Block best{alo, blo, 0};
    std::uint64_t best_row = 0;
    generation_ += 2;  // rows of earlier searches never count as the previous row
    for (std::size_t i = alo; i < ahi; ++i) {
      // Each row gets a fresh generation, so row_[j] == row - 1 holds only for runs written by the
      // row just before.
      const std::uint64_t row = ++generation_;
      const auto& js = where_[a_[i]];
      auto lo = std::lower_bound(js.begin(), js.end(), blo);
      auto hi = std::lower_bound(lo, js.end(), bhi);
      // A row costs one step plus one per position visited; spend throws before the row is
      // searched if too few steps are left.
      spend(1 + static_cast<std::uint64_t>(hi - lo));
      // Descending j: the run ending at (i - 1, j - 1) is read before (i, j) overwrites it.
      for (auto it = hi; it != lo;) {
        const std::size_t j = *--it;
        const std::size_t k = (row_[j] == row - 1 ? len_[j] : 0) + 1;
        len_[j + 1] = k;
        row_[j + 1] = row;
        // An equal length replaces the best only within the same row, where the later visit has
        // the smaller j; a tie from an earlier row keeps its smaller i. Example: a = [1, 2, 3], b
        // = [2, 3, 1]: row 0 gives {0, 2, 1}, row 1 ties at j = 0 and keeps it, row 2 extends row
        // 1's run to {1, 0, 2}.
        if (k > best.size || (k == best.size && best_row == row)) {
          best = {i + 1 - k, j + 1 - k, k};
          best_row = row;
        }
      }
    }
    return best;
  }

  std::vector<Block> blocks() {
    std::vector<Block> found;
    struct Range {
      std::size_t alo, ahi, blo, bhi;
    };
    // A stack of pending ranges stands in for recursion; the visit order does not matter because
    // the blocks are sorted afterwards.
    std::vector<Range> todo{{0, a_.size(), 0, b_.size()}};
    while (!todo.empty()) {
      const Range r = todo.back();
      todo.pop_back();
      const Block m = longest(r.alo, r.ahi, r.blo, r.bhi);
      if (m.size == 0) continue;
      found.push_back(m);
      // A side range is pushed only when it is non-empty in both lists, since no match can lie in
      // it otherwise.
      if (r.alo < m.a && r.blo < m.b) todo.push_back({r.alo, m.a, r.blo, m.b});
      if (m.a + m.size < r.ahi && m.b + m.size < r.bhi) todo.push_back({m.a + m.size, r.ahi, m.b + m.size, r.bhi});
    }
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

 private:
  void spend(std::uint64_t n) {
    if (n > budget_.steps) throw ValueError(std::string(TOO_MUCH_WORK));
    budget_.steps -= n;
  }

  const std::vector<std::uint32_t>& a_;
  const std::vector<std::uint32_t>& b_;
  Budget& budget_;
  std::vector<std::vector<std::size_t>> where_;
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
  return Matcher(a, b, budget).blocks();
}

std::vector<Opcode> opcodes(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                            Budget& budget) {
  std::vector<Opcode> ops;
  std::size_t i = 0, j = 0;
  for (const auto& m : matching_blocks(a, b, budget)) {
    // The closing marker has size 0, so it adds only the final gap. Example: a = [1, 2], b = [2]
    // gives delete [0,1)/[0,0), then equal [1,2)/[0,1).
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

void to_ids(const std::vector<std::string>& a, const std::vector<std::string>& b, std::vector<std::uint32_t>& ia,
            std::vector<std::uint32_t>& ib) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(a.size() + b.size());
  auto number = [&](const std::vector<std::string>& in, std::vector<std::uint32_t>& out) {
    out.clear();
    out.reserve(in.size());
    for (const auto& s : in) {
      // The new id is the map size read before insertion, so ids run 0, 1, 2… in order of first
      // appearance, a before b; the keys view the input strings, which outlive the map.
      const auto [it, fresh] = ids.try_emplace(s, static_cast<std::uint32_t>(ids.size()));
      out.push_back(it->second);
    }
  };
  number(a, ia);
  number(b, ib);
}

}  // namespace werkkalk::seqmatch
