#include "calc/nc/readers/nc_diff.hpp"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "calc/nc/shared/nc_text.hpp"
#include "calc/nc/writers/nc_export.hpp"
#include "support/digest_rows.hpp"
#include "support/first_difference.hpp"
#include "support/tsv.hpp"

using namespace werkkalk;
using nc_diff::diff;
using nc_diff::WordSegment;

namespace {

std::vector<std::string> tags(const std::vector<nc_diff::DiffRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.tag == "skip" ? "skip" + std::to_string(r.n) : std::string(r.tag));
  return out;
}

}  // namespace

TEST(NcDiff, Normalize) {
  nc_diff::Switches all;
  all.ignore_comments = true;
  const std::tuple<const char*, nc_diff::Switches, const char*> cases[] = {
      {"N10 G1  X10", {}, "G1 X10"},
      {" / N20 g1 x5 ", {}, "G1 X5"},
      {"/G1 X5", {}, "/G1 X5"},
      {"n10 g1", {}, "N10 G1"},  // a lowercase n is no block number here
      {"G1 X1 (KOMMENTAR) ; REST", all, "G1 X1"},
      {"G1 X1 (KOMMENTAR)", {}, "G1 X1 (KOMMENTAR)"},
      {"N10  g1\t", {false, false, false, false}, "N10  g1\t"},
  };
  for (const auto& [line, sw, want] : cases) EXPECT_EQ(nc_diff::normalize(line, sw), want) << line;
}

// A pair of lines is one "equal" row exactly when their normal forms agree: lines of every
// length and kind (tidy, doubled blanks, tabs, lower case, comments, text outside ASCII) under
// all sixteen settings of the switches, each beside a variant that often keeps its form.
TEST(NcDiff, LinesEqualExactlyWhenTheirFormsAre) {
  std::mt19937 rng(3);
  const char* const pieces[] = {" ", "  ", "\t", "g1", "G1", "N10", "n7", "/", "X-1.5", "(A b)", ";c", "ä", "\u3000", "\x01", "M30"};
  const auto line = [&] {
    std::string s;
    for (auto k = rng() % 9; k > 0; --k) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  const auto variant = [&](std::string s) {
    switch (rng() % 5) {
      case 0: return fmt::format("N{} {}", rng() % 100, s);
      case 1: {
        const std::size_t at = s.empty() ? 0 : rng() % s.size();
        return fmt::format("{}{}{}", s.substr(0, at), rng() % 2 ? " " : "\t", s.substr(at));
      }
      case 2:
        for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        return s;
      case 3: return fmt::format("{} (NEU)", s);
      default: return line();
    }
  };
  int equal = 0;
  for (int n = 0; n < 4000; ++n) {
    const nc_diff::Switches sw{(n & 1) != 0, (n & 2) != 0, (n & 4) != 0, (n & 8) != 0};
    const auto x = line(), y = variant(x);
    const bool same = nc_diff::normalize(x, sw) == nc_diff::normalize(y, sw);
    equal += same;
    EXPECT_EQ(tags(diff(x, y, sw).rows), std::vector<std::string>{same ? "equal" : "change"}) << x << " / " << y << " " << n % 16;
  }
  EXPECT_GT(equal, 1000);  // both answers well represented
  EXPECT_LT(equal, 3000);
}

// The scan that cuts a text into lines and notes the lines that keep their form: the portable
// eight-byte step gives what the build's step gives, the lines are split_lf()'s, and a line
// noted plain (and not starting or ending in a blank where white space does not count) is its
// own normalize() form. Texts of every length, so that lines end anywhere in a step and in the
// tail.
TEST(NcDiff, ScanOfLinesAgreesWithPortableStepAndReference) {
  std::mt19937 rng(11);
  const char* const pieces[] = {" ",   "  ", "\t", "g1", "G1 X5", "N10", "\n", "\r\n", "\r", "ä",
                                "\u3000", "\x01", "\x1f", "z", "M30 ", "(A b)", "~", "\x7f", "@"};
  int plain_lines = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    for (auto k = rng() % 40; k > 0; --k) text += pieces[rng() % std::size(pieces)];
    const nc_diff::Switches sw{false, false, (n & 1) != 0, (n & 2) != 0};
    std::vector<std::string_view> lines, portable_lines;
    std::vector<char> plain, portable_plain;
    nc_diff::detail::scan_lines(text, sw, false, lines, plain);
    nc_diff::detail::scan_lines(text, sw, true, portable_lines, portable_plain);
    ASSERT_EQ(lines, portable_lines) << text;
    ASSERT_EQ(plain, portable_plain) << text;
    ASSERT_EQ(lines, nc_text::split_lf(text)) << text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const auto l = lines[k];
      const bool trimmed = !sw.ignore_ws || l.empty() || (l.front() != ' ' && l.back() != ' ');
      if (!plain[k] || !trimmed) continue;
      ++plain_lines;
      EXPECT_EQ(nc_diff::normalize(l, sw), l) << text << " / " << n % 4;
    }
  }
  EXPECT_GT(plain_lines, 1000);
}

TEST(NcDiff, RowsAndSummary) {
  const auto same = diff("N10 G1 X10", "N20 G1 X10");
  EXPECT_EQ(tags(same.rows), std::vector<std::string>{"equal"});
  EXPECT_TRUE(same.summary.identical);
  EXPECT_TRUE(same.summary.only_blocks);
  EXPECT_FALSE(diff("G1", "G1").summary.only_blocks);

  const auto three = diff("A\nG1 X1\nG1 X2\nG1 X3\nB", "A\nG1 X9\nB");
  EXPECT_EQ(tags(three.rows), (std::vector<std::string>{"equal", "change", "del", "del", "equal"}));
  EXPECT_EQ(three.rows[2].ln, 3u);
  EXPECT_FALSE(three.rows[2].rn);
  EXPECT_EQ(three.summary.removed, 2u);
  EXPECT_EQ(three.summary.a_lines, 5u);

  const auto added = diff("G0 X0\n", "G0 X0\nM30\n");  // a final line break leaves an empty line
  EXPECT_EQ(tags(added.rows), (std::vector<std::string>{"equal", "ins", "equal"}));
  EXPECT_EQ(added.rows[1].rn, 2u);
  EXPECT_EQ(added.summary.b_lines, 3u);

  nc_diff::Switches no_comments;
  no_comments.ignore_comments = true;
  EXPECT_EQ(tags(diff("G1 X1 (A)", "G1 X1 (B)", no_comments).rows), std::vector<std::string>{"equal"});
  EXPECT_EQ(tags(diff("G1 X1 (A)", "G1 X1 (B)").rows), std::vector<std::string>{"change"});
}

TEST(NcDiff, WordSegments) {
  const std::tuple<const char*, const char*, std::vector<WordSegment>, std::vector<WordSegment>> cases[] = {
      {"N30 S3000", "N120 S2400", {{false, "N30 "}, {true, "S3000"}}, {{false, "N120 "}, {true, "S2400"}}},
      {"G1 F800", "G1 F600", {{false, "G1 "}, {true, "F800"}}, {{false, "G1 "}, {true, "F600"}}},
      {"n10 g1 x10", "n20 g1 x10", {{false, "n10 g1 x10"}}, {{false, "n20 g1 x10"}}},
      {"G1 X1", "", {{true, "G1 X1"}}, {{false, ""}}},
  };
  for (const auto& [a, b, ls, rs] : cases) {
    const auto c = diff(a, b);
    ASSERT_EQ(tags(c.rows), std::vector<std::string>{"change"}) << a;
    EXPECT_EQ(c.rows[0].lseg, ls) << a;
    EXPECT_EQ(c.rows[0].rseg, rs) << a;
  }
}

TEST(NcDiff, Collapse) {
  std::string a, b;
  for (int i = 0; i < 21; ++i) {
    a += fmt::format("L{}{}", i, i < 20 ? "\n" : "");
    b += i == 10 ? fmt::format("X{}", i < 20 ? "\n" : "") : fmt::format("L{}{}", i, i < 20 ? "\n" : "");
  }
  const auto rows = diff(a, b).rows;
  ASSERT_EQ(rows.size(), 21u);
  const auto c = nc_diff::collapse(rows);
  EXPECT_EQ(tags(c), (std::vector<std::string>{"skip7", "equal", "equal", "equal", "change", "equal", "equal",
                                               "equal", "skip7"}));
  EXPECT_EQ(c[1].ln, 8u);
  EXPECT_EQ(tags(nc_diff::collapse(diff("A\nB", "A\nB").rows)), std::vector<std::string>{"skip2"});
  EXPECT_TRUE(nc_diff::collapse({}).empty());
  const auto j = nc_diff::to_json(c);
  EXPECT_EQ(j[0].dump(), R"j({"tag":"skip","n":7})j");
  EXPECT_EQ(j[4]["lseg"].dump(), R"j([[true,"L10"]])j");
  EXPECT_TRUE(j[1]["ln"].is_number_integer());
}

TEST(NcDiff, JsonOfInsertAndSummary) {
  const auto j = nc_diff::to_json(diff("A", "A\nB"));
  EXPECT_EQ(j["rows"][1].dump(), R"j({"tag":"ins","ln":null,"l":"","rn":2,"r":"B"})j");
  EXPECT_EQ(j["summary"].dump(),
            R"j({"same":1,"changed":0,"added":1,"removed":0,"identical":false,"only_blocks":false,"a_lines":1,"b_lines":2})j");
}

TEST(NcDiff, RepetitiveProgramsAnswerAMessage) {
  std::string a, b;
  for (int i = 0; i < 10000; ++i) {
    a += i % 3 ? std::string("G0 Z50\n") : fmt::format("G1 X{}\n", i);
    b += i % 3 ? std::string("G0 Z50\n") : fmt::format("G1 Y{}\n", i);
  }
  try {
    diff(a, b);
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("Vergleich zu aufwendig"), std::string::npos);
  }
}

TEST(NcExport, FileNameAndBody) {
  const auto [name, body] = nc_export::export_file("G0 X0\nM30\n\n", "fanuc", std::nullopt);
  EXPECT_EQ(name, "programm.nc");
  EXPECT_EQ(body, "%\r\nG0 X0\r\nM30\r\n%\r\n");
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      // code, dialect, name, file name
      {"%\nO0042 (TEST)\nG0 X0", "fanuc", nullptr, "O0042.nc"},
      {"G0", "fanuc", "Welle Ø20 / Seite 1", "Welle_20_Seite_1.nc"},
      {"G0", " Siemens ", "Größe", "Groesse.mpf"},
      {"G0", "heidenhain", "_.x._", "x.h"},
      {"G0", "OKUMA", "a_ b", "a__b.min"},
      {"G0", "xyz", "???", "programm.nc"},
      {"o 12345678", nullptr, nullptr, "O123456.nc"},
  };
  for (const auto& [code, dialect, given, want] : cases) {
    const auto d = dialect ? std::optional<std::string_view>(dialect) : std::nullopt;
    const auto n = given ? std::optional<std::string_view>(given) : std::nullopt;
    EXPECT_EQ(nc_export::export_file(code, d, n).first, want) << code << " " << (given ? given : "");
  }
  EXPECT_EQ(nc_export::filename(std::string(80, 'a'), "fanuc").size(), 63u);
  EXPECT_EQ(nc_export::format_code("  \nG0 X0  \r\n\r\n", "siemens"), "G0 X0\r\n");
  EXPECT_EQ(nc_export::format_code("G0", "xyz"), "G0\r\n");
  EXPECT_EQ(nc_export::format_code(" % \nG0\n%", "haas"), " %\r\nG0\r\n%\r\n");
  EXPECT_EQ(nc_export::format_code("", std::nullopt), "%\r\n");
}

namespace {

// Two versions of a generated program: block numbers, case, white space, comments, text
// outside ASCII and line breaks of every kind, with lines changed, removed and added.
std::pair<std::string, std::string> generated_pair(std::uint64_t seed, std::size_t lines) {
  std::uint64_t s = seed;
  const auto next = [&] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(s >> 33);
  };
  static const char* const spellings[] = {
      "N{} G1 X{}.{} Y{} F800", "n{} g1 x{}.{} y{}", " / N{}  G0\tX{}.{}   Y{} ", "N{} G1 X{}.{} (SCHRUPPEN) Y{}",
      "G1 X{}.{} Y{} ; N{}",    "N{} T{} M6 (WERKZEUG Ø{})", "N{} G1 X{}.{} Y{} (ÄNDERUNG)", "N{}G2X{}.{}Y{}R5",
  };
  static const char* const breaks[] = {"\n", "\n", "\n", "\r\n", "\r"};
  std::string a, b;
  for (std::size_t n = 0; n < lines; ++n) {
    const std::uint32_t v = next();
    const auto line = fmt::format(fmt::runtime(spellings[v % 8]), n % 300, v % 97, v % 1000, v % 13);
    const char* br = breaks[next() % 5];
    a += line + br;
    switch (next() % 50) {
      case 0: b += fmt::format("N{} G1 X{} Y{}{}", n % 300, v % 89, v % 7, br); break;  // changed
      case 1: break;                                                                       // removed
      case 2: b += line + br + "G4 P500" + br; break;                                     // added
      case 4: b += line + " (GEÄNDERT)" + br; break;  // a comment only
      case 3: b += fmt::format(fmt::runtime(spellings[(v + 1) % 8]), n % 300 + 1, v % 97, v % 1000, v % 13) + br; break;
      default: b += line + br;
    }
  }
  return {a, b};
}

std::uint64_t digest(const nc_diff::Comparison& c) {
  tdata::Fnv1a h;
  const auto text = [&](std::string_view t) {  // with a closing NUL, as the digests were taken
    h.bytes(t);
    h.bytes("", 1);
  };
  const auto number = [&](std::size_t v) { h.number(v); };
  for (const auto& r : c.rows) {
    text(r.tag);
    number(r.ln.value_or(0));
    text(r.l);
    number(r.rn.value_or(0));
    text(r.r);
    for (const auto* side : {&r.lseg, &r.rseg}) {
      number(side->size());
      for (const auto& seg : *side) {
        h.bytes(&seg.changed, 1);
        text(seg.text);
      }
    }
  }
  const auto& s = c.summary;
  for (std::size_t v : {s.same, s.changed, s.added, s.removed, s.a_lines, s.b_lines}) number(v);
  h.bytes(&s.identical, 1);
  h.bytes(&s.only_blocks, 1);
  return h.value;
}

// The comparison as text, a row a line, so that a failure can name the first row that
// differs: tag, line numbers, both lines and their word segments (changed ones in [ ]),
// tab-separated, and the summary last.
std::string rendered(const nc_diff::Comparison& c) {
  std::string out;
  const auto segments = [&](const std::vector<WordSegment>& side) {
    out += '\t';
    for (const auto& seg : side) {
      if (seg.changed) out += '[';
      out += seg.text;
      if (seg.changed) out += ']';
    }
  };
  for (const auto& r : c.rows) {
    out += fmt::format("{}\t{}\t{}\t{}\t{}", r.tag, r.ln.value_or(0), r.l, r.rn.value_or(0), r.r);
    segments(r.lseg);
    segments(r.rseg);
    out += '\n';
  }
  const auto& s = c.summary;
  out += fmt::format("summary\t{} {} {} {} {} {} {:d} {:d}\n", s.same, s.changed, s.added, s.removed, s.a_lines,
                     s.b_lines, s.identical, s.only_blocks);
  return out;
}

}  // namespace

// Rows, word segments and summary of a generated pair under four sets of switches, pinned as
// the comparison has always answered them: by a digest and, to show where a change is, as
// text in tests/data/nc_diff. A comparison changed on purpose gets new digests and files:
// WERKKALK_WRITE_NC_DIFF=1 tests/test_nc --gtest_filter='NcDiff.GeneratedPairComparedAsEver'
TEST(NcDiff, GeneratedPairComparedAsEver) {
  const auto [a, b] = generated_pair(7, 3000);
  const struct {
    nc_diff::Switches sw;
    std::size_t rows;
    std::uint64_t digest;
    const char* file;
  } cases[] = {
      {{}, 3054, 8770249565864741563ull, "default.tsv"},
      {{true, true, true, true}, 3054, 16675835465346432376ull, "all.tsv"},
      {{false, false, false, false}, 3054, 9792837710572256557ull, "none.tsv"},
      {{true, false, false, true}, 3054, 8052484289588701801ull, "blocks_ws.tsv"},
  };
  const bool write = std::getenv("WERKKALK_WRITE_NC_DIFF") != nullptr;
  for (const auto& c : cases) {
    const auto cmp = diff(a, b, c.sw);
    const std::string diff = tdata::difference_from_file(std::string("nc_diff/") + c.file, rendered(cmp), write);
    EXPECT_EQ(cmp.rows.size(), c.rows) << c.file;
    EXPECT_EQ(digest(cmp), c.digest) << c.file << " " << diff;
    EXPECT_TRUE(diff.empty()) << diff;
  }
}
