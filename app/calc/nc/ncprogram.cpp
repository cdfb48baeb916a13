/*
 * Shared building blocks for generated NC programs: a capped line collector, program number and
 * comment text helpers, and begin and end blocks for Fanuc, Siemens and Heidenhain. All output
 * goes through Lines::push, so the line limit holds however lines arrive. Heidenhain numbers each
 * line() block from its counter, while raw() adds unnumbered lines. begin() must run before end(),
 * which repeats the stored name.
 */
#include "calc/nc/ncprogram.hpp"

#include <fmt/format.h>

#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/nc/ncwords.hpp"

namespace werkkalk::ncprogram {

void Lines::push(std::string line) {
  // Checked before adding, so the collector never holds more than MAX_LINES lines.
  if (lines_.size() >= MAX_LINES)
    throw ValueError("Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen.");
  lines_.push_back(std::move(line));
}

void Lines::append(const std::vector<std::string>& more) {
  for (const auto& l : more) push(l);
}

std::string Lines::join() const {
  std::string out;
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines_[k];
  }
  return out;
}

std::string o_number(std::optional<std::int64_t> program_no, std::int64_t default_no) {
  std::int64_t no = program_no.value_or(0);
  if (no < 0) throw ValueError("Programmnummer darf nicht negativ sein");
  // A missing number and 0 both select default_no; only negatives are rejected.
  if (no == 0) no = default_no;
  return fmt::format("O{}", ncwords::padded_int_word(no, 4));
}

std::string safe_text(std::string_view text, std::string_view delimiters) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    // Control bytes and DEL go. Delimiters are compared byte by byte, so only ASCII delimiters
    // take effect.
    if (c < 0x20 || c == 0x7F) continue;
    if (delimiters.find(static_cast<char>(c)) != std::string_view::npos) continue;
    // U+0085 (C2 85), U+2028 and U+2029 (E2 80 A8/A9) break lines in some editors.
    if (c == 0xC2 && k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) == 0x85) {
      ++k;
      continue;
    }
    if (c == 0xE2 && k + 2 < text.size() && static_cast<unsigned char>(text[k + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[k + 2]) == 0xA8 || static_cast<unsigned char>(text[k + 2]) == 0xA9)) {
      k += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

void fanuc_begin(Lines& out, const std::string& o_word, std::string_view title) {
  out.push("%");
  // Parentheses are removed from the title so it cannot end the comment early.
  out.push(o_word + " (" + safe_text(title, "()") + ")");
}

void fanuc_end(Lines& out) {
  out.push("M30");
  out.push("%");
}

void siemens_begin(Lines& out, std::string_view name, std::string_view title) {
  out.push("; " + safe_text(name, ";") + " — " + safe_text(title, ";"));
}

void Heidenhain::begin(std::string_view name) {
  // Semicolons and blanks are removed so the name stays one word in BEGIN PGM and END PGM.
  name_ = safe_text(name, "; ");
  line("BEGIN PGM " + name_ + " MM");
}

void Heidenhain::line(std::string_view text) { out_.push(std::to_string(no_++) + " " + std::string(text)); }

void Heidenhain::raw(std::string text) { out_.push(std::move(text)); }

void Heidenhain::cycle(std::string_view header, const std::vector<QParam>& params) {
  line(std::string(header) + " ~");
  for (std::size_t k = 0; k < params.size(); ++k) {
    const auto& p = params[k];
    // Parameter lines are unnumbered continuations; each one but the last ends with " ~" to carry
    // the block on.
    out_.push("  " + p.q + "=" + p.value + "    ;" + p.label + (k + 1 < params.size() ? " ~" : ""));
  }
}

void Heidenhain::end() { line("END PGM " + name_ + " MM"); }

std::int64_t pass_count(double depth, double step, const std::string& message) {
  // The negated comparisons also reject NaN; an infinite or NaN quotient fails the pass limit
  // below.
  if (!(depth > 0) || !(step > 0)) throw ValueError(message);
  const double q = depth / step;
  if (!(q <= static_cast<double>(MAX_PASSES)))
    throw ValueError(fmt::format("Zu viele Durchgänge (mehr als {}) — bitte Zustellung vergrößern.", MAX_PASSES));
  // A quotient that lands a hair above a whole number (2.1 / 0.3 = 7.000000000000001) needs no
  // extra pass: the last pass is clamped to the full depth anyway.
  const auto n = static_cast<std::int64_t>(std::ceil(q - 1e-9));
  // Depth 1 with step 0.3 gives q = 3.33 and 4 passes. A quotient at or below 1e-9 rounds to 0 and
  // is raised to one pass.
  return n < 1 ? 1 : n;
}

void require_finite(std::initializer_list<double> values) {
  for (const double v : values)
    if (!std::isfinite(v)) throw ValueError("Ungültige Eingabe: alle Werte müssen endliche Zahlen sein");
}

}  // namespace werkkalk::ncprogram
