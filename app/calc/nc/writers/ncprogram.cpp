/*
 * Building blocks shared by the NC writers. Lines collects program lines into one text with a line
 * cap and optional block numbers, and the begin, end and tool-change helpers push fixed framing
 * blocks into it. Free texts pass through safe_text and, for ISO controls, iso_text before they
 * reach a comment or a program name. Heidenhain wraps a Lines with its own counter, so begin must
 * run first to set the name that end repeats. pass_count and pass_depth split a depth into bounded
 * passes, and require_finite and require_values reject inputs before any writer formats them.
 */
#include "calc/nc/writers/ncprogram.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/shared/ncwords.hpp"

namespace werkkalk::ncprogram {

void Lines::push(std::string_view line) {
  // The check comes before anything is appended, so the line that would pass the cap is never
  // written and the text holds at most MAX_LINES lines.
  if (count_ >= MAX_LINES)
    throw ValueError("Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen.");
  // Numbering is active only after number_from, and the counter advances once per pushed line:
  // number_from(10) followed by two pushes gives "10 …" and "11 …".
  if (next_no_) {
    text_ += std::to_string((*next_no_)++);
    text_ += ' ';
  }
  text_ += line;
  text_ += '\n';
  ++count_;
}

void Lines::append(const std::vector<std::string>& more) {
  for (const auto& l : more) push(l);
}

// Drops the line feed that push puts after the last line; an empty list gives "".
std::string Lines::join() const { return text_.empty() ? std::string() : text_.substr(0, text_.size() - 1); }

// Resets count_ but keeps next_no_, so block numbering carries on after a take.
std::string Lines::take() {
  std::string out = std::move(text_);
  if (!out.empty()) out.pop_back();
  text_.clear();
  count_ = 0;
  return out;
}

std::string o_number(std::optional<std::int64_t> program_no, std::int64_t default_no) {
  // Absent and 0 both select default_no, so o_number(std::nullopt, 1) and o_number(0, 1) give the
  // same word.
  std::int64_t no = program_no.value_or(0);
  if (no < 0) throw ValueError("Programmnummer darf nicht negativ sein");
  if (no == 0) no = default_no;
  return fmt::format("O{}", ncwords::padded_int_word(no, 4));
}

std::string safe_text(std::string_view text, std::string_view delimiters) {
  std::string out;
  out.reserve(text.size());
  // Whole characters, not bytes: dropping a control byte must not join the bytes around it
  // into a line separator (E2 0A 80 A8 would become U+2028).
  for (const char32_t cp : text::decode(text)) {
    // A tab (0x09) falls in C0 and is dropped as well, so "a\tb" becomes "ab".
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) continue;  // C0, DEL, C1 (U+0085 among them)
    if (cp == 0x2028 || cp == 0x2029) continue;
    // The cp < 0x80 guard keeps the narrowing cast from matching a higher code point by its low
    // byte: U+0128 would otherwise match "(" (0x28).
    if (cp < 0x80 && delimiters.find(static_cast<char>(cp)) != std::string_view::npos) continue;
    text::append_utf8(out, cp);
  }
  return out;
}

// Only the seven German letters are listed; the capital ẞ (U+1E9E) is spelled by sign_spelling.
std::string_view umlaut_spelling(char32_t c) {
  switch (c) {
    case U'ä': return "ae";
    case U'ö': return "oe";
    case U'ü': return "ue";
    case U'ß': return "ss";
    case U'Ä': return "Ae";
    case U'Ö': return "Oe";
    case U'Ü': return "Ue";
    default: return {};
  }
}

namespace {

bool upper_ascii(char32_t c) { return c >= 'A' && c <= 'Z'; }

// Spelling of the few other characters our own texts use.
std::string_view sign_spelling(char32_t c) {
  switch (c) {
    case U'\u2010': case U'\u2011': case U'\u2012': case U'\u2013': case U'\u2014': case U'\u2015':
    case U'\u2212': return "-";
    case U'Ø': case U'ø': case U'\u2300': return "D";
    case U'×': return "x";
    case U'\u1E9E': return "SS";
    case U'°': return " GRAD";
    case U'µ': case U'\u03BC': return "u";
    case U'²': return "2";
    case U'³': return "3";
    case U'·': return ".";
    case U'…': return "...";
    case U'\u201E': case U'\u201C': case U'\u201D': case U'«': case U'»': return "\"";
    case U'\u201A': case U'\u2018': case U'\u2019': return "'";
    case U'\u00A0': case U'\u202F': case U'\u2009': return " ";
    default: return {};
  }
}

}  // namespace

std::string iso_text(std::string_view text) {
  const std::u32string cps = text::decode(text);
  std::string out;
  out.reserve(text.size());
  // The loop walks code points by index because the capitals rule below looks at neighbouring
  // characters.
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const char32_t c = cps[k];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    std::string_view spelled = umlaut_spelling(c);
    if (!spelled.empty()) {
      // Capital umlauts in capitals stay capitals: "GRÖSSE" -> "GROESSE", "Öl" -> "Oel".
      const bool capitals = upper_ascii(c == U'Ä' || c == U'Ö' || c == U'Ü' ? (k + 1 < cps.size() ? cps[k + 1] : 'A')
                                                                           : (k > 0 ? cps[k - 1] : 'a'));
      if (c == U'ß' && capitals) spelled = "SS";
      else if (c != U'ß' && capitals) {
        // spelled[0] is already the capital letter ("Oe" gives "O"), so only the second letter is
        // raised to "E".
        out += static_cast<char>(spelled[0]);
        out += 'E';
        continue;
      }
      out += spelled;
      continue;
    }
    spelled = sign_spelling(c);
    // A code point that is neither an umlaut nor a listed sign becomes a single "?", for example
    // an emoji.
    out += spelled.empty() ? std::string_view("?") : spelled;
  }
  return out;
}

void fanuc_begin(Lines& out, const std::string& o_word, std::string_view title) {
  out.push("%");
  // Parentheses are removed before the ASCII spelling because they delimit the Fanuc comment, and
  // no spelling from iso_text puts one back.
  out.push(o_word + " (" + iso_text(safe_text(title, "()")) + ")");
}

void fanuc_end(Lines& out) {
  out.push("M30");
  out.push("%");
}

void siemens_begin(Lines& out, std::string_view name, std::string_view title) {
  // Only ";" is removed, since everything after "; " is already comment; the " — " separator stays
  // non-ASCII, unlike the Fanuc title.
  out.push("; " + safe_text(name, ";") + " — " + safe_text(title, ";"));
}

void fanuc_tool_change(Lines& out, std::string_view tool_line) {
  // The return to the reference point runs under G91, and G90 then restores absolute mode before
  // the tool block.
  out.push("G91 G28 Z0.");
  out.push("G90");
  out.push(tool_line);
}

void siemens_tool_change(Lines& out, std::string_view tool_line) {
  // Machine Z0 with every frame and the length offset off: the reference point above the table.
  out.push("G0 SUPA Z0 D0");
  out.push(tool_line);
}

void Heidenhain::begin(std::string_view name, std::string_view fallback) {
  // Blanks and ";" are stripped from the name, and the fallback is cleaned the same way.
  name_ = safe_text(name, "; ");
  if (name_.empty()) name_ = safe_text(fallback, "; ");
  line("BEGIN PGM " + name_ + " MM");
}

// Numbers come from no_, not from Lines numbering. raw and the Q lines go straight to out_ and
// leave no_ unchanged.
void Heidenhain::line(std::string_view text) { out_.push(std::to_string(no_++) + " " + std::string(text)); }

void Heidenhain::raw(std::string text) { out_.push(std::move(text)); }

void Heidenhain::cycle(std::string_view header, const std::vector<QParam>& params) {
  line(std::string(header) + " ~");
  for (std::size_t k = 0; k < params.size(); ++k) {
    const auto& p = params[k];
    // Every Q line but the last ends in " ~" to continue the block. With no params only the header
    // line is written, still ending in " ~".
    out_.push("  " + p.q + "=" + p.value + "    ;" + p.label + (k + 1 < params.size() ? " ~" : ""));
  }
}

void Heidenhain::end() { line("END PGM " + name_ + " MM"); }

std::int64_t pass_count(double depth, double step, const std::string& message) {
  // The negated comparisons also refuse NaN, which fails every comparison.
  if (!(depth > 0) || !(step > 0)) throw ValueError(message);
  const double q = depth / step;
  // A NaN or infinite quotient, from a very small step for example, is refused here, before the
  // cast to int64.
  if (!(q <= static_cast<double>(MAX_PASSES)))
    throw ValueError(fmt::format("Zu viele Durchgänge (mehr als {}) — bitte Zustellung vergrößern.", MAX_PASSES));
  // A quotient that lands a hair above a whole number (2.1 / 0.3 = 7.000000000000001) needs no
  // extra pass: the last pass is clamped to the full depth anyway.
  const auto n = static_cast<std::int64_t>(std::ceil(q - 1e-9));
  // A depth below one step still gives one pass: 0.2 / 0.5 = 0.4, which rounds up to 1.
  return n < 1 ? 1 : n;
}

double pass_depth(std::int64_t i, std::int64_t n, double step, double depth) {
  // pass_count may round a quotient a hair above n down to n; the last pass still cuts to depth.
  return i >= n ? depth : std::min(static_cast<double>(i) * step, depth);
}

void require_finite(std::initializer_list<double> values) {
  for (const double v : values)
    if (!std::isfinite(v)) throw ValueError("Ungültige Eingabe: alle Werte müssen endliche Zahlen sein");
}

void require_values(std::initializer_list<double> values) {
  require_finite(values);
  // The finiteness check runs first because NaN > MAX_VALUE is false and would pass the magnitude
  // test.
  for (const double v : values)
    if (std::fabs(v) > MAX_VALUE)
      throw ValueError("Ungültige Eingabe: Werte über 1000000000 (Betrag) passen in kein NC-Programm");
}

}  // namespace werkkalk::ncprogram
