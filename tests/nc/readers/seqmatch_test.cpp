/*
 * Tests seqmatch's opcodes against Python's difflib: fixed cases from a TSV file, several hundred
 * generated pairs compared with a live difflib run, and the work budget. Both lists are first
 * turned into integer ids by to_ids; opcodes then spends budget.steps on the comparison and throws
 * ValueError with TOO_MUCH_WORK when the budget runs out.
 */
#include "calc/nc/readers/seqmatch.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calc/common/errors.hpp"
#include "support/tsv.hpp"

using namespace werkkalk;

namespace {

// A repr starting with '[' is a Python list of strings; any other is a Python string literal, each
// character of which becomes one item, as difflib compares strings character by character. repr
// must not be empty.
std::vector<std::string> items(const std::string& repr) {
  if (repr[0] == '[') return tdata::py_list(repr);
  std::size_t pos = 0;
  std::vector<std::string> out;
  for (char c : tdata::py_literal(repr, pos)) out.emplace_back(1, c);
  return out;
}

// Writes the opcodes in the text form of Python's repr of get_opcodes(), so that the result can be
// compared with the TSV's third column as a plain string.
std::string opcodes_repr(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::uint32_t> ia, ib;
  seqmatch::to_ids(a, b, ia, ib);
  seqmatch::Budget budget{1'000'000};
  std::string out = "[";
  for (const auto& op : seqmatch::opcodes(ia, ib, budget)) {
    // "[" alone has size 1, so a separator goes in front of every tuple except the first.
    if (out.size() > 1) out += ", ";
    out += "('" + std::string(seqmatch::op_name(op.op)) + "', " + std::to_string(op.i1) + ", " + std::to_string(op.i2) +
           ", " + std::to_string(op.j1) + ", " + std::to_string(op.j2) + ")";
  }
  return out + "]";
}

}  // namespace

TEST(Seqmatch, ReferenceCases) {
  for (const auto& row : tdata::read_tsv("vectors/seqmatch.tsv")) {
    EXPECT_EQ(opcodes_repr(items(row[0]), items(row[1])), row[2]) << row[0] << " / " << row[1];
  }
}

// Python's difflib is the oracle: a few hundred generated pairs, opcodes compared one by one.
TEST(Seqmatch, AgreesWithDifflib) {
  // The comparison needs python3 with difflib; without them the test is skipped rather than
  // failed.
  if (std::system("python3 -c 'import difflib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // A fixed seed keeps the 300 generated pairs the same on every run.
  std::mt19937 rng(19);
  nlohmann::json cases = nlohmann::json::array();
  const char* lines[] = {"G0 X0", "G1 X10", "G1 Y5", "G0 Z50", "M30", "T1 M6", "G2 X5 R5", ""};
  for (int n = 0; n < 300; ++n) {
    // The alphabet runs from 2 to 8 lines, 8 being the size of lines; small alphabets give many
    // repeated items and many equally long matches.
    const int alphabet = 2 + n % 7;
    auto make = [&](std::size_t len) {
      std::vector<std::string> v;
      for (std::size_t i = 0; i < len; ++i) v.push_back(lines[rng() % alphabet]);
      return v;
    };
    auto a = make(rng() % 40);
    auto b = a;
    // Up to seven edits, each an insert, a removal or a replacement at a random place.
    for (int e = static_cast<int>(rng() % 8); e > 0; --e) {  // edits of a copy keep long matches around
      const std::size_t at = b.empty() ? 0 : rng() % b.size();
      switch (rng() % 3) {
        case 0: b.insert(b.begin() + static_cast<long>(at), lines[rng() % alphabet]); break;
        case 1: if (!b.empty()) b.erase(b.begin() + static_cast<long>(at)); break;
        default: if (!b.empty()) b[at] = lines[rng() % alphabet];
      }
    }
    // Every fifth pair, n = 0, 5, 10 and so on, replaces b with an independent list.
    if (n % 5 == 0) b = make(rng() % 40);  // and some unrelated pairs
    cases.push_back(nlohmann::json::array({nlohmann::json(a), nlohmann::json(b)}));
  }
  const auto dir = std::filesystem::temp_directory_path();
  // The process id in the file names keeps test runs going on at the same time from overwriting
  // each other's files.
  const auto in = (dir / ("seqmatch_in_" + std::to_string(::getpid()) + ".json")).string();
  const auto out = (dir / ("seqmatch_out_" + std::to_string(::getpid()) + ".json")).string();
  std::ofstream(in) << cases.dump();
  const std::string cmd =
      "python3 -c 'import difflib, json, sys\n"
      "cases = json.load(open(sys.argv[1]))\n"
      "json.dump([difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes() for a, b in cases], "
      "open(sys.argv[2], \"w\"))' " + in + " " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto want = nlohmann::json::parse(tdata::read_file(out));
  // The files are removed before the comparisons, so a failing case leaves nothing behind.
  std::remove(in.c_str());
  std::remove(out.c_str());
  ASSERT_EQ(want.size(), cases.size());
  for (std::size_t n = 0; n < cases.size(); ++n) {
    std::vector<std::uint32_t> ia, ib;
    seqmatch::to_ids(cases[n][0].get<std::vector<std::string>>(), cases[n][1].get<std::vector<std::string>>(), ia,
                     ib);
    seqmatch::Budget budget{1'000'000};
    nlohmann::json got = nlohmann::json::array();
    for (const auto& op : seqmatch::opcodes(ia, ib, budget)) {
      got.push_back({seqmatch::op_name(op.op), op.i1, op.i2, op.j1, op.j2});
    }
    EXPECT_EQ(got, want[n]) << "case " << n << ": " << cases[n].dump();
  }
}

TEST(Seqmatch, WorkBudgetStopsRepetitiveInput) {
  // 3000 equal ids with a single difference in b give a great many equal candidates; a budget of
  // 1,000,000 steps does not cover the comparison.
  std::vector<std::uint32_t> a(3000, 7), b(3000, 7);
  b[1500] = 8;
  seqmatch::Budget budget{1'000'000};
  try {
    seqmatch::opcodes(a, b, budget);
    // Reached only if opcodes returns without throwing.
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.what(), std::string(seqmatch::TOO_MUCH_WORK));
  }
}

namespace {

// Lists of n ids (all different when alphabet is 0) and an edited copy: lines kept, removed,
// added after and replaced.
void edited_pair(unsigned seed, std::size_t n, std::uint32_t alphabet, std::vector<std::uint32_t>& a,
                 std::vector<std::uint32_t>& b) {
  std::mt19937 rng(seed);
  // With alphabet 0 each item is its own index and unique; otherwise items fall in [0, alphabet).
  for (std::size_t i = 0; i < n; ++i) a.push_back(alphabet ? static_cast<std::uint32_t>(rng() % alphabet) : static_cast<std::uint32_t>(i));
  for (std::size_t i = 0; i < n; ++i) {
    // Of every 20 items on average 17 are kept, one is dropped, one is kept with a new id after
    // it, and one is replaced. The ids from 1000000 and 2000000 on never occur in a.
    switch (rng() % 20) {
      case 0: break;
      case 1: b.push_back(a[i]); b.push_back(1000000 + static_cast<std::uint32_t>(i)); break;
      case 2: b.push_back(2000000 + static_cast<std::uint32_t>(i)); break;
      default: b.push_back(a[i]);
    }
  }
}

}  // namespace

// The work a comparison is charged decides which comparisons are refused: it stays the same
// for lists of unique items, of few repeated ones and of many, to the last step.
TEST(Seqmatch, WorkChargedToTheStep) {
  // steps is the exact work the pair costs, and ops the number of opcodes it yields.
  const struct {
    unsigned seed;
    std::size_t n;
    std::uint32_t alphabet;
    std::uint64_t steps;
    std::size_t ops;
  } cases[] = {
      {1, 2000, 0, 27410, 483},
      {2, 2000, 40, 308124, 563},
      {3, 600, 3, 273205, 140},
      {4, 3000, 500, 98518, 807},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> a, b;
    edited_pair(c.seed, c.n, c.alphabet, a, b);
    // A budget of exactly steps finishes and leaves budget.steps at 0, while one step less throws,
    // so the charge is fixed to the step.
    seqmatch::Budget exact{c.steps};
    EXPECT_EQ(seqmatch::opcodes(a, b, exact).size(), c.ops) << c.seed;
    EXPECT_EQ(exact.steps, 0u) << c.seed;
    seqmatch::Budget short_by_one{c.steps - 1};
    EXPECT_THROW(seqmatch::opcodes(a, b, short_by_one), ValueError) << c.seed;
  }
}
