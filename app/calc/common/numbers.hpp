#pragma once
// Rounding, number texts and checked conversions, with the semantics of the Python reference:
// rounding works on the exact binary value (2.675 -> 2.67), texts never depend on the locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace werkkalk::num {

/// Rounds to `places` decimals, ties to even on the stored double; -0.0 stays -0.0,
/// nan and inf come back unchanged. Never fails.
double round_to(double x, int places);

/// Rounds to `places` decimals, ties away from zero on the stored double. Never fails.
double round_half_away(double x, int places);

/// Short general form, C `%g`: 6 significant digits, no trailing zeros, exponent below 1e-4
/// and from 1e6 ("1e+06"); "nan", "inf", "-inf". Never fails.
std::string fmt_g(double x);

/// Fixed form with `places` decimals ("2.67", "-0.00"). Never fails.
std::string fmt_fixed(double x, int places);
/// The same text appended to `out`: drawings write thousands per request.
void append_fixed(std::string& out, double x, int places);

/// Shortest round-trip text: "1401.0", "0.0001", "1e-05", "1e+16", "-0.0", "nan", "inf".
std::string fmt_repr(double x);
/// The same text appended to `out`.
void append_repr(std::string& out, double x);

/// Signed short general form: "+0", "+1.5", "-2".
std::string fmt_signed_g(double x);

/// Signed fixed form: "+0.000", "-1.250".
std::string fmt_signed_fixed(double x, int places);

/// Whole number as text, for counts that went through a checked conversion.
std::string fmt_int(std::int64_t n);

/// True for a finite double that converts to int64 without overflow after `op`.
bool fits_int64(double x);

/// Checked double -> integer conversions. Each throws ValueError(`message`) when x is nan,
/// infinite or outside the int64 range, so a huge ratio never becomes undefined behaviour.
/// trunc: toward zero (Python int()); round: ties to even (Python round()).
std::int64_t trunc_int(double x, std::string_view message = {});
std::int64_t floor_int(double x, std::string_view message = {});
std::int64_t ceil_int(double x, std::string_view message = {});
std::int64_t round_int(double x, std::string_view message = {});

/// The message a checked conversion uses when the caller gives none.
inline constexpr std::string_view CONVERSION_MESSAGE = "Wert ist zu groß oder keine gültige Zahl.";

}  // namespace werkkalk::num
