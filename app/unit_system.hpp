#pragma once
// The unit system: metric inside every calculation, inch for display when the user chooses it.
// The choice travels with each request (query `unit`, cookie `brisvel_unit`); nothing is stored.
#include <optional>
#include <string>
#include <string_view>

#include "http/app.hpp"
#include "http/message.hpp"
#include "template/value.hpp"

namespace werkkalk::unit_system {

inline constexpr const char* DEFAULT_UNIT = "metric";

inline constexpr double MM_PER_IN = 25.4;
inline constexpr double MMIN_TO_SFM = 3.280839895;
inline constexpr double LB_PER_KG = 2.2046226218;
inline constexpr double IN2_PER_MM2 = 0.0015500031000062;
inline constexpr double IN3_PER_CM3 = 0.06102374409473229;
inline constexpr double LBFT_PER_KGM = 0.6719689362;
inline constexpr double UIN_PER_UM = 39.3700787;
inline constexpr double DELTA_F_PER_K = 1.8;

/// "imperial" exactly when the query's `unit` (else the cookie) is "imperial", else "metric";
/// a non-empty query value decides alone.
std::string get_unit(const http::Request& req);
/// Keeps a unit chosen in the query (a non-empty `unit`) in the `brisvel_unit` cookie of the answer.
void keep_unit_choice(const http::Request& req, http::Response& res);
/// The middleware that keeps the unit choice of every answer (keep_unit_choice).
http::Response unit_middleware(http::Request& req, const http::Next& next);
/// The current page's relative address with every `unit` pair replaced by one at the end.
std::string switch_unit_url(const http::Request& req, std::string_view unit);

/// Inch input to metric (× 25.4 mm, µin ÷ 39.3700787, °F difference ÷ 1.8); metric unchanged.
std::optional<double> to_mm(std::optional<double> v, std::string_view unit);
std::optional<double> to_um(std::optional<double> v, std::string_view unit);
std::optional<double> to_delta_k(std::optional<double> v, std::string_view unit);

/// Fixed-point text with `dec` decimals, ties to even on the stored double, "-0.00" kept.
std::string num_text(double x, int dec);

/// A display value: a metric number, a text that reads as one, empty text or nothing ("—").
using Shown = tmpl::Value;
std::string fmt_len(const Shown& v, std::string_view unit, std::optional<int> dec = std::nullopt);
std::string fmt_speed(const Shown& v, std::string_view unit, std::optional<int> dec = std::nullopt);
std::string fmt_feed(const Shown& v, std::string_view unit, std::optional<int> dec = std::nullopt);
std::string fmt_mass(const Shown& v, std::string_view unit, std::optional<int> dec = std::nullopt);
std::string fmt_area(const Shown& v, std::string_view unit, std::optional<int> dec = std::nullopt);
std::string fmt_volume(const Shown& v, std::string_view unit, std::optional<int> dec = std::nullopt);
std::string fmt_mass_per_len(const Shown& v, std::string_view unit, std::optional<int> dec = std::nullopt);
std::string fmt_roughness(const Shown& v, std::string_view unit, std::optional<int> dec = std::nullopt);
std::string fmt_dt(const Shown& v, std::string_view unit, std::optional<int> dec = std::nullopt);

std::string len_unit(std::string_view unit);
std::string speed_unit(std::string_view unit);
std::string dt_unit(std::string_view unit);
std::string rough_unit(std::string_view unit);

/// `unit_urls` of the unit keys: "metric" and "imperial" -> switch_unit_url of the request.
tmpl::Value unit_urls(const http::Request& req);
/// The unit keys of every page context: current_unit, supported_units, unit_urls, len_u,
/// speed_u, dt_u, rough_u and the formatters flen … fdt (callables of a value and optional dec).
tmpl::Map unit_context(const http::Request& req, std::string_view unit);

}  // namespace werkkalk::unit_system
