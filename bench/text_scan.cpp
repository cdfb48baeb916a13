// The byte scans of the text helpers, each beside the plain byte-by-byte form of the same work:
// markup escaping of page texts (most hold nothing to escape), and the two ways NC program
// text is cut into lines, and the values of its number words.
#include <benchmark/benchmark.h>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "calc/common/text.hpp"
#include "calc/nc/shared/nc_text.hpp"

using namespace werkkalk;

namespace {

// Texts as a results page escapes them: labels, values with units, now and then a quote or "<".
const std::vector<std::string>& page_texts() {
  // Built once by an immediately invoked lambda: 8,000 texts, four per i. The third text carries a
  // quote and a "<" only when i is a multiple of ten.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 2000; ++i) {
      out.push_back("Schnittgeschwindigkeit " + std::to_string(i));
      out.push_back(std::to_string(i * 0.37) + " mm");
      out.push_back(i % 10 == 0 ? "Vorschub \"fz\" < 0,1 mm" : "Drehzahl n in 1/min");
      // A non-ASCII text of two UTF-8 bytes in every group of four.
      out.push_back("Ø");
    }
    return out;
  }();
  return texts;
}

// Reference form: one switch per byte with the same five replacements as the helper call below.
void escape_plain(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

// PLAIN picks the escape form at compile time through if constexpr, so both benchmarks share the
// loop and the byte count.
template <bool PLAIN>
void BM_MarkupEscape(benchmark::State& state) {
  const auto& texts = page_texts();
  std::string out;
  std::size_t bytes = 0;
  // Input bytes are summed once, outside the timed loop.
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : state) {
    // Clearing instead of building a new string reuses the buffer, so later iterations mostly
    // measure escaping, not growth.
    out.clear();
    for (const auto& t : texts) {
      if constexpr (PLAIN) {
        escape_plain(out, t);
      } else {
        text::append_markup_escaped(out, t, "&#34;", "&#39;");
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MarkupEscape<false>)->Name("BM_MarkupEscape")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkupEscape<true>)->Name("BM_MarkupEscapePlain")->Unit(benchmark::kMicrosecond);

// About 2 MB of NC program with comments, a few umlauts and CR LF line ends.
const std::string& program() {
  static const std::string text = [] {
    std::string out;
    // Lines are added until the text holds at least 2,000,000 bytes. Every 50th line carries a
    // comment with a multi-byte letter.
    for (int i = 0; out.size() < 2'000'000; ++i) {
      out += 'N';
      out += std::to_string(i * 10);
      out += " G1 X";
      out += std::to_string(i % 400);
      out += ".125 Y-";
      out += std::to_string(i % 97);
      out += ".5 F800";
      if (i % 50 == 0) out += " (Schlichten Außenkontur)";
      out += "\r\n";
    }
    return out;
  }();
  return text;
}

std::vector<std::string_view> split_lines_plain(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = nc_text::detail::boundary_at(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    // A break needs a nonzero length from boundary_at, and a byte in 0x0A–0x0D, in 0x1C–0x1E, or
    // at 0x80 or above. Any other byte just advances i by one.
    const bool breaks = len > 0 && ((c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c >= 0x80);
    if (!breaks) {
      ++i;
      continue;
    }
    // The line stops before the break, and i then skips the whole length that boundary_at
    // reported.
    lines.push_back(text.substr(start, i - start));
    i += len;
    start = i;
  }
  // Text after the last break becomes a final line. Text that ends in a break adds no empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string_view> split_lf_plain(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF counts as one break: in "a\r\nb" the loop pushes "a", steps over the LF and starts the
    // next line at "b". Unlike the split above, the push after the loop always runs, so "a\n"
    // gives "a" and an empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

template <std::vector<std::string_view> (*SPLIT)(std::string_view)>
void BM_Split(benchmark::State& state) {
  const std::string& text = program();
  // Checked once before timing against the library form. SPLIT is a template argument, so only the
  // comparison for its own function runs.
  if (SPLIT == split_lines_plain && split_lines_plain(text) != nc_text::split_lines(text)) {
    state.SkipWithError("plain split_lines differs");
  }
  if (SPLIT == split_lf_plain && split_lf_plain(text) != nc_text::split_lf(text)) {
    state.SkipWithError("plain split_lf differs");
  }
  // The vector is built and freed in every iteration, so its allocations are part of the measured
  // time.
  for (auto _ : state) benchmark::DoNotOptimize(SPLIT(text).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Split<nc_text::split_lines>)->Name("BM_SplitLines")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Split<split_lines_plain>)->Name("BM_SplitLinesPlain")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Split<nc_text::split_lf>)->Name("BM_SplitLf")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Split<split_lf_plain>)->Name("BM_SplitLfPlain")->Unit(benchmark::kMicrosecond);

// Number words as NC programs hold them.
const std::vector<std::string>& numbers() {
  static const std::vector<std::string> out = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 10000; ++i) {
      // Three words per i. For example, i = 1234 gives "34.234", "-70.5" and "12340".
      std::string a = std::to_string(i % 400);
      a += '.';
      a += std::to_string(i % 1000);
      std::string b(1, '-');
      b += std::to_string(i % 97);
      b += ".5";
      v.push_back(std::move(a));
      v.push_back(std::move(b));
      v.push_back(std::to_string(i * 10));
    }
    return v;
  }();
  return out;
}

std::optional<double> decimal_value_plain(std::string_view number) {
  // A leading '+' is removed because from_chars does not accept one. Only the error code is
  // checked, so characters after the number do not stop a value being returned.
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  double v = 0.0;
  if (std::from_chars(number.data(), number.data() + number.size(), v).ec != std::errc()) return std::nullopt;
  return v;
}

template <std::optional<double> (*VALUE)(std::string_view)>
void BM_Value(benchmark::State& state) {
  const auto& words = numbers();
  for (const auto& w : words) {
    // Checked word by word before timing; after SkipWithError the library runs no iterations.
    if (VALUE(w) != nc_text::decimal_value(w)) state.SkipWithError("values differ");
  }
  for (auto _ : state) {
    double sum = 0.0;
    // Dereferencing relies on every word having a value, as the check above required.
    for (const auto& w : words) sum += *VALUE(w);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_Value<nc_text::decimal_value>)->Name("BM_DecimalValue")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Value<decimal_value_plain>)->Name("BM_DecimalValuePlain")->Unit(benchmark::kMicrosecond);

}  // namespace
