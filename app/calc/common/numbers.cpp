#include "calc/common/numbers.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "calc/common/errors.hpp"

namespace werkkalk::num {

namespace {

double parse(const std::string& text) {
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Decimals beyond what a double can hold leave the value unchanged (as Python's round does).
constexpr int kMaxPlaces = 330;

}  // namespace

double round_to(double x, int places) {
  if (!std::isfinite(x) || places > kMaxPlaces) return x;
  // From 2^52 on every double is a whole number, which rounding to decimals leaves as it is: its
  // text (three hundred digits for 1e300, written out exactly) is never needed.
  if (places >= 0 && std::fabs(x) >= 0x1p52) return x;
  if (places < 0) {
    // Round to tens, hundreds, ...: scale by an exact power of ten where possible.
    const double scale = std::pow(10.0, -places);
    if (!std::isfinite(scale)) return std::copysign(0.0, x);
    const double scaled = x / scale;
    const double r = std::nearbyint(scaled) * scale;
    return std::isfinite(r) ? std::copysign(r, x) : x;
  }
  // Fast path without text. y = x · 10^places rounds the exact product monotonically, and
  // every half n ± 0.5 below 2^52 is a double, so y strictly inside (n − 0.5, n + 0.5) puts the
  // exact product there too: n is its rounding, and n / 10^places (both exact, one correctly
  // rounded division) is the double nearest to the decimal that the text path parses. Only y
  // on a half itself, or beyond 2^52, needs the text.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (places <= 22) {
    const double p = kPow10[places];
    const double y = x * p;
    if (std::fabs(y) < 0x1p52) {
      const double n = std::nearbyint(y);
      if (std::fabs(y - n) < 0.5) return std::copysign(n / p, x);
    }
  }
  // The correctly rounded decimal of the exact binary value; printf and fmt round ties to even.
  const double r = parse(fmt::format("{:.{}f}", x, places));
  return std::copysign(r, x);
}

double round_half_away(double x, int places) {
  if (!std::isfinite(x) || places > kMaxPlaces || places < 0) return x;
  // Decide on the exact decimal expansion of the stored double (at most 1074 decimals),
  // then carry the last kept digit up by hand: no x * 10^n that could itself round.
  const std::string exact = fmt::format("{:.{}f}", std::fabs(x), 1074);
  const auto dot = exact.find('.');
  std::string kept = exact.substr(0, places == 0 ? dot : dot + 1 + static_cast<std::size_t>(places));
  if (exact[dot + 1 + static_cast<std::size_t>(places)] >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0; --i) {
      if (kept[static_cast<std::size_t>(i)] == '.') continue;
      if (kept[static_cast<std::size_t>(i)] == '9') {
        kept[static_cast<std::size_t>(i)] = '0';
      } else {
        ++kept[static_cast<std::size_t>(i)];
        break;
      }
    }
    if (i < 0) kept.insert(kept.begin(), '1');
  }
  return std::copysign(parse(kept), x);
}

std::string fmt_g(double x) {
  if (std::isnan(x)) return "nan";
  return fmt::format("{:g}", x);
}

std::string fmt_fixed(double x, int places) {
  std::string out;
  append_fixed(out, x, places);
  return out;
}

void append_fixed(std::string& out, double x, int places) {
  if (std::isnan(x)) {
    out += "nan";
    return;
  }
  if (places < 0) places = 0;
  // Up to four places and below 1e9 scaled: the rounded product gives the digits of the exact
  // value unless the product lies near a half, where the exact value decides below.
  static constexpr double SCALE[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  static constexpr std::int64_t WHOLE[] = {1, 10, 100, 1000, 10000};
  if (places <= 4) {
    const double scaled = std::fabs(x) * SCALE[places];
    if (scaled < 1e9) {
      const double n = std::nearbyint(scaled);
      if (std::fabs(std::fabs(scaled - n) - 0.5) > 1e-6) {
        char buf[24];
        char* end = buf;
        if (std::signbit(x)) *end++ = '-';
        const auto units = static_cast<std::int64_t>(n);
        end = std::to_chars(end, buf + sizeof buf, units / WHOLE[places]).ptr;
        if (places > 0) {
          *end++ = '.';
          auto frac = units % WHOLE[places];
          for (int k = places - 1; k >= 0; --k) {
            end[k] = static_cast<char>('0' + frac % 10);
            frac /= 10;
          }
          end += places;
        }
        out.append(buf, end);
        return;
      }
    }
  }
  // Correctly rounded as "{:.Nf}" is, without a format string to read each time.
  char buf[512];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, places);
  if (res.ec == std::errc()) {
    out.append(buf, res.ptr);
    return;
  }
  out += fmt::format("{:.{}f}", x, places);
}

std::string fmt_repr(double x) {
  std::string out;
  append_repr(out, x);
  return out;
}

void append_repr(std::string& text, double x) {
  if (std::isnan(x)) {
    text += "nan";
    return;
  }
  if (std::isinf(x)) {
    text += x > 0 ? "inf" : "-inf";
    return;
  }
  // Values of at most four places (most of what pages show): when the ten-thousandths give the
  // value back, they are its shortest digits, as no two such decimals lie within a step of the
  // doubles below 1e9.
  if (std::fabs(x) < 1e9) {
    const double units = std::nearbyint(x * 10000.0);
    if (units != 0 && units / 10000.0 == x) {
      char buf[32];
      char* end = buf;
      auto whole = static_cast<std::int64_t>(units);
      if (whole < 0) {
        *end++ = '-';
        whole = -whole;
      }
      end = std::to_chars(end, buf + sizeof buf, whole / 10000).ptr;
      *end++ = '.';
      const auto frac = static_cast<int>(whole % 10000);
      if (frac == 0) {
        *end++ = '0';
      } else {
        const char digits[4] = {static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
                                static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10)};
        std::size_t len = 4;
        while (digits[len - 1] == '0') --len;
        std::memcpy(end, digits, len);
        end += len;
      }
      text.append(buf, end);
      return;
    }
  }
  // Shortest round-trip digits, laid out as Python's repr does, in stack buffers: drawings and
  // answers write thousands of these per request.
  char sci[32];
  const char* const end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
  // sci = [-]d[.ddd]e±XX
  const char* p = sci;
  char out[48];
  std::size_t n = 0;
  if (*p == '-') out[n++] = *p++;
  char digits[24];
  std::size_t count = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int magnitude = 0;
  for (const char* e = p + 2; e < end; ++e) magnitude = magnitude * 10 + (*e - '0');
  const int exponent = p[1] == '-' ? -magnitude : magnitude;
  const int decpt = exponent + 1;  // value = 0.digits * 10^decpt
  const auto put = [&](const char* s, std::size_t k) {
    std::memcpy(out + n, s, k);
    n += k;
  };
  const auto zeros = [&](int k) {
    for (; k > 0; --k) out[n++] = '0';
  };
  if (decpt > -4 && decpt <= 16) {
    const auto point = static_cast<std::size_t>(decpt > 0 ? decpt : 0);
    if (decpt <= 0) {
      put("0.", 2);
      zeros(-decpt);
      put(digits, count);
    } else if (point >= count) {
      put(digits, count);
      zeros(static_cast<int>(point - count));
      put(".0", 2);
    } else {
      put(digits, point);
      out[n++] = '.';
      put(digits + point, count - point);
    }
  } else {
    out[n++] = digits[0];
    if (count > 1) {
      out[n++] = '.';
      put(digits + 1, count - 1);
    }
    out[n++] = 'e';
    out[n++] = exponent < 0 ? '-' : '+';
    if (magnitude < 10) out[n++] = '0';
    n = static_cast<std::size_t>(std::to_chars(out + n, out + sizeof out, magnitude).ptr - out);
  }
  text.append(out, n);
}

std::string fmt_signed_g(double x) {
  if (std::isnan(x)) return "nan";
  return fmt::format("{:+g}", x);
}

std::string fmt_signed_fixed(double x, int places) {
  if (std::isnan(x)) return "nan";
  if (places < 0) places = 0;
  return fmt::format("{:+.{}f}", x, places);
}

std::string fmt_int(std::int64_t n) { return fmt::format("{}", n); }

bool fits_int64(double x) {
  // 2^63 is exactly representable; everything strictly below it fits.
  return std::isfinite(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0;
}

namespace {

std::int64_t checked(double x, std::string_view message) {
  if (!fits_int64(x)) {
    throw ValueError(std::string(message.empty() ? CONVERSION_MESSAGE : message));
  }
  return static_cast<std::int64_t>(x);
}

}  // namespace

std::int64_t trunc_int(double x, std::string_view message) { return checked(std::trunc(x), message); }
std::int64_t floor_int(double x, std::string_view message) { return checked(std::floor(x), message); }
std::int64_t ceil_int(double x, std::string_view message) { return checked(std::ceil(x), message); }
std::int64_t round_int(double x, std::string_view message) {
  return checked(std::nearbyint(x), message);
}

}  // namespace werkkalk::num
