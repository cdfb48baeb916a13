#include "routes/nc_tool_pages.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/shared/nc_text.hpp"
#include "calc/nc/readers/gcode_lint.hpp"
#include "calc/nc/readers/gcode_parser.hpp"
#include "calc/nc/readers/gcode_plot.hpp"
#include "calc/nc/readers/gcode_words.hpp"
#include "calc/nc/readers/nc_cycles.hpp"
#include "calc/nc/readers/nc_diff.hpp"
#include "calc/nc/readers/nc_time.hpp"
#include "calc/nc/formats/stepanalyse.hpp"
#include "http/query.hpp"
#include "routes/core.hpp"
#include "routes/routes.hpp"
#include "template/environment.hpp"

namespace werkkalk::routes {

namespace {

using Opt = std::optional<double>;
using tmpl::Value;
using gcode_parser::Segment;

const char* const LINT_TOO_LARGE = "Programm größer als 1 MB.";
const char* const STEP_TOO_LARGE = "STEP-Daten zu groß — höchstens 30 MB je Datei, bitte Baugruppe zerlegen.";
const char* const STEP_MISSING = "Keine STEP-Daten empfangen — Datei auswählen.";
const char* const BOTH_SIDES = "Beide Seiten brauchen ein Programm — links das alte, rechts das neue.";
const char* const NO_NC_TEXT = "Das sieht nicht nach einer NC-Textdatei aus.";
const char* const PLAIN_TEXT_TIME =
    "Heidenhain-Klartext: die Zeitschätzung liest nur ISO-G-Code — für dieses Programm keine Zeit.";
const char* const PROGRAM_LABEL = "NC-Programm";

Value opt_text(const std::optional<std::string>& s) { return s ? Value(*s) : Value::none(); }

Value text_list(const std::vector<std::string>& items) { return Value(tmpl::List(items.begin(), items.end())); }

// Blank: nothing but white space. Looks only as far as the first other character, so a 30 MB
// text costs nothing here.
bool blank(std::string_view s) {
  const auto other = std::find_if(s.begin(), s.end(), [](char c) { return c != ' ' && (c < '\t' || c > '\r'); });
  if (other == s.end()) return true;
  if (static_cast<unsigned char>(*other) < 0x80) return false;
  return text::strip(s.substr(static_cast<std::size_t>(other - s.begin()))).empty();
}

// A file that is no program text: a PDF, or anything holding NUL bytes (pictures, archives,
// word-processor files), which no NC text does.
bool no_nc_text(std::string_view s) { return s.starts_with("%PDF-") || s.find('\0') != std::string_view::npos; }

// A posted text: the form field, or a file part of that name when the browser sent a file.
std::string_view posted_text(const http::Request& req, std::string_view name) {
  if (const std::string* v = req.form.get(name)) return *v;
  for (const http::UploadedFile& file : req.files)
    if (file.name == name) return file.content;
  return {};
}

// Renders a page whose own keys are translated, then puts back the user's texts untranslated:
// a program line that happens to read like a German label must stay as written.
http::Response render_with_user_data(const http::Request& req, std::string_view template_name,
                                     std::string_view active, const tmpl::Map& own, tmpl::Map user) {
  tmpl::Map ctx = page_context(req, active, own);
  for (auto& [k, v] : user) ctx.set(k, std::move(v));
  return render(template_name, ctx);
}

// ---------------------------------------------------------------------------------------------
// /simulator

struct SimDemo {
  std::string_view key;
  std::string_view text;
};
constexpr SimDemo SIM_DEMOS[] = {
    {"bhc",
     "%\nO0001 (BHC DEMO)\nG21 G90 G54 G17\nG00 Z50\nT1 M06\nG00 X50 Y0\nS2000 M03\nG43 H1 Z2\n"
     "G99 G81 X50 Y0 Z-10 R2 F200\nX0 Y50\nX-50 Y0\nX0 Y-50\nX35.36 Y35.36\nX-35.36 Y35.36\nX-35.36 Y-35.36\n"
     "X35.36 Y-35.36\nG80\nG00 Z50\nM30\n%"},
    {"square",
     "%\nO0002 (KONTUR DEMO)\nG21 G90 G54 G17\nG00 Z20\nT1 M06\nG00 X-30 Y-30\nS3000 M03\nG43 H1 Z2\n"
     "G01 Z-3 F100\nG01 X30 Y-30 F500\nG01 X30 Y30\nG02 X-30 Y30 I-30 J0\nG01 X-30 Y-30\nG00 Z20\nM30\n%"},
    {"helix",
     "%\nO0003 (HELIX BHC)\nG21 G90 G54 G17\nG00 Z30\nT2 M06\nG00 X0 Y0\nS3000 M03\nG43 H2 Z2\n"
     "G99 G83 X20 Y20 Z-25 Q3 R2 F150\nX-20 Y20\nX-20 Y-20\nX20 Y-20\nG80\nG00 Z30\nM30\n%"},
};

// The machine checks of the simulator, each a number or none.
struct Checks {
  Opt z_safe, travel_x, travel_y, travel_z;
};

Checks parse_checks(const http::Params& p) {
  return {read_float(p.get("z_safe")), read_float(p.get("travel_x")), read_float(p.get("travel_y")),
          read_float(p.get("travel_z"))};
}

Value checks_value(const Checks& c) {
  const auto shown = [](const Opt& v) { return Value(v ? num::fmt_g(*v) : std::string()); };
  return Value(tmpl::Map{{"z_safe", shown(c.z_safe)},
                         {"travel_x", shown(c.travel_x)},
                         {"travel_y", shown(c.travel_y)},
                         {"travel_z", shown(c.travel_z)}});
}

struct SimOutcome {
  Value result = Value::none();
  Value svg = Value::none();
  Value sim_data = Value::none();
  std::optional<std::string> error;
  std::vector<std::string> warnings;
  std::string undrawn;  // the cycles run and not drawn with their runs ("CYCLE81 ×3"), "" for none
  // The holes drilled where a G28 or G30 left X or Y, which are not drawn, one text per code.
  std::vector<std::string> reference_holes;
  bool is_lathe = false;
  bool turning = false;  // a lathe program: its cycle row counts turning cycles
};

std::string joined_lines(const std::set<std::uint32_t>& lines) {
  std::string out;
  for (std::uint32_t l : lines) {
    if (!out.empty()) out += ", ";
    out += std::to_string(l);
  }
  return out;
}

// Largest minus smallest start and end value on each axis; 0 without segments.
std::array<double, 3> spans(const std::vector<Segment>& segments) {
  if (segments.empty()) return {0, 0, 0};
  std::array<double, 3> lo{segments[0].x1, segments[0].y1, segments[0].z1}, hi = lo;
  for (const Segment& s : segments) {
    for (const std::array<double, 3> p : {std::array<double, 3>{s.x1, s.y1, s.z1}, std::array<double, 3>{s.x2, s.y2, s.z2}}) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
      }
    }
  }
  return {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
}

// A coordinate at the plot's precision: at most four decimals (0.1 µm, 0.0001 in), trailing
// zeros dropped. Values too large for that print shortest; nothing non-finite reaches here, but
// it would print as null.
void put_coord(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  if (std::fabs(v) >= 1e15) {
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    return;
  }
  // Most coordinates: ten-thousandths rounded from the product are those of the exact value
  // unless the product lies near a half, where the exact value decides.
  if (std::fabs(v) < 1e6) {
    const double scaled = v * 10000.0;
    const double n = std::nearbyint(scaled);
    if (std::fabs(std::fabs(scaled - n) - 0.5) > 1e-5) {
      auto units = static_cast<std::int64_t>(n);
      if (units < 0) {
        out += '-';
        units = -units;
      }
      char* end = std::to_chars(buf, buf + sizeof buf, units / 10000).ptr;
      if (const auto frac = static_cast<int>(units % 10000); frac != 0) {
        char digits[5] = {'.', static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
                          static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10)};
        std::size_t len = 5;
        while (digits[len - 1] == '0') --len;
        std::memcpy(end, digits, len);
        end += len;
      }
      out.append(buf, end);
      return;
    }
  }
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4).ptr;
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  if (text == "-0") text = "0";
  out += text;
}

void put_int(std::string& out, std::int64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The animation's data as JSON that may stand inside <script>. The segments go as parallel
// arrays of numbers, not objects, so a 50,000-move program is about 1 MB instead of 10:
//   kind    0 rapid, 1 feed, 2 arc_cw, 3 arc_ccw, 4 drill, one per segment
//   line    the source line, as the difference from the segment before (the first from 0)
//   end     x2, y2, z2 of each segment
//   start   segment index, x1, y1 for each segment that does not start where the one before
//           ended (always the first)
//   centre  cx, cy of each arc, in order
//   danger  indices of the flagged rapids
// The program text goes through the script-safe writer.
std::string sim_json(const std::vector<Segment>& segments, const gcode_plot::Box& box,
                     const std::set<std::uint32_t>& flagged, std::string_view code, bool lathe) {
  std::string out;
  out.reserve(segments.size() * 32 + code.size() * 11 / 10 + 256);
  const auto array = [&](const char* name, auto&& each) {
    out += name;
    out += ":[";
    const std::size_t open = out.size();
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::size_t before = out.size();
      if (before > open) out += ',';
      if (!each(segments[i], i)) out.resize(before);
    }
    out += ']';
  };
  const auto arc = [](const Segment& s) { return s.kind == gcode_parser::Kind::arc_cw || s.kind == gcode_parser::Kind::arc_ccw; };
  array("{\"kind\"", [&](const Segment& s, std::size_t) {
    put_int(out, static_cast<int>(s.kind));
    return true;
  });
  std::uint32_t last_line = 0;
  array(",\"line\"", [&](const Segment& s, std::size_t) {
    put_int(out, static_cast<std::int64_t>(s.line) - last_line);
    last_line = s.line;
    return true;
  });
  array(",\"end\"", [&](const Segment& s, std::size_t) {
    put_coord(out, s.x2);
    out += ',';
    put_coord(out, s.y2);
    out += ',';
    put_coord(out, s.z2);
    return true;
  });
  array(",\"start\"", [&](const Segment& s, std::size_t i) {
    if (i > 0 && s.x1 == segments[i - 1].x2 && s.y1 == segments[i - 1].y2) return false;
    put_int(out, static_cast<std::int64_t>(i));
    out += ',';
    put_coord(out, s.x1);
    out += ',';
    put_coord(out, s.y1);
    return true;
  });
  array(",\"centre\"", [&](const Segment& s, std::size_t) {
    if (!arc(s)) return false;
    put_coord(out, s.cx);
    out += ',';
    put_coord(out, s.cy);
    return true;
  });
  array(",\"danger\"", [&](const Segment& s, std::size_t i) {
    if (s.kind != gcode_parser::Kind::rapid || flagged.count(s.line) == 0) return false;
    put_int(out, static_cast<std::int64_t>(i));
    return true;
  });
  // Ends at the machine's reference: the status line names the reference, not the height the
  // drawing puts it at, and a retract there gets its mark.
  array(",\"zref\"", [&](const Segment& s, std::size_t i) {
    if ((s.at_ref & gcode_parser::ref_bit(2, true)) == 0) return false;
    put_int(out, static_cast<std::int64_t>(i));
    return true;
  });
  array(",\"retract\"", [&](const Segment& s, std::size_t i) {
    if (!gcode_parser::ends_at_reference(s)) return false;
    put_int(out, static_cast<std::int64_t>(i));
    return true;
  });
  out += ",\"bbox\":[";
  for (std::size_t k = 0; k < box.size(); ++k) {
    if (k) out += ',';
    put_coord(out, box[k]);
  }
  out += "],\"code\":";
  tmpl::append_script_safe_json(out, code);
  out += lathe ? ",\"lathe\":true}" : ",\"lathe\":false}";
  return out;
}

SimOutcome simulate(std::string_view code, const Checks& checks) {
  SimOutcome out;
  if (code.empty()) return out;
  try {
    const gcode_parser::ParseResult parsed = gcode_parser::parse(code);
    out.is_lathe = parsed.is_lathe;
    std::set<std::uint32_t> flagged;
    // A lathe's Z is the spindle's axis: its rapids run across at Z2 in front of the part, and
    // a safe height says nothing about them.
    if (checks.z_safe && !parsed.is_lathe) {
      flagged = gcode_parser::danger_lines(parsed, *checks.z_safe);
      if (!flagged.empty()) {
        out.warnings.push_back("Eilgang unter sicherem Z (" + num::fmt_g(*checks.z_safe) + " mm) in Code-Zeile " +
                               joined_lines(flagged) + " — Kollisionsgefahr, Sätze prüfen (rot markiert).");
      }
    }
    const std::array<double, 3> span = spans(parsed.segments);
    const std::array<std::pair<const char*, Opt>, 3> travel{
        {{"X", checks.travel_x}, {"Y", checks.travel_y}, {"Z", checks.travel_z}}};
    for (int k = 0; k < 3; ++k) {
      const Opt t = travel[k].second;
      if (t && *t != 0 && span[k] > *t + 1e-9) {
        out.warnings.push_back("Programm braucht " + num::fmt_fixed(span[k], 1) + " mm in " + travel[k].first +
                               " — Verfahrweg der Maschine (" + num::fmt_g(*t) + " mm) überschritten.");
      }
    }
    gcode_plot::PlotOptions opt;
    opt.danger_lines = flagged;
    std::vector<Segment> lathe_plot;
    gcode_plot::Box box = parsed.bbox;
    const std::vector<Segment>* plot = &parsed.segments;
    if (parsed.is_lathe && !parsed.segments.empty()) {
      std::tie(lathe_plot, box) = gcode_plot::lathe_segments(parsed.segments);
      plot = &lathe_plot;
      opt.axis_labels = {"Z", "X/2"};
    }
    out.svg = Value(tmpl::Markup{gcode_plot::svg(*plot, box, opt)});
    out.sim_data = Value(tmpl::Markup{sim_json(*plot, box, flagged, code, parsed.is_lathe)});
    // The segments go to the animation's data, not through the template.
    out.result = Value::from_json(gcode_parser::to_json(parsed, false));
    // As the cycle time names the cycles it leaves out, the drawing names those it shows no hole
    // for, in the row that counts the cycles it drew.
    out.undrawn = nc_cycles::runs_text(gcode_parser::undrawn_cycles(code));
    for (const auto& [g, n] : parsed.reference_holes) {
      // G53 goes to a position in machine coordinates, G28 and G30 to a reference point.
      if (g == 53 || g == 153) {
        out.reference_holes.push_back(
            n == 1 ? fmt::format("1 Bohrung nach G{} an der Maschinenposition nicht dargestellt", g)
                   : fmt::format("{} Bohrungen nach G{} an der Maschinenposition nicht dargestellt", n, g));
        continue;
      }
      out.reference_holes.push_back(n == 1 ? fmt::format("1 Bohrung nach G{} am Referenzpunkt nicht dargestellt", g)
                                           : fmt::format("{} Bohrungen nach G{} am Referenzpunkt nicht dargestellt", n, g));
    }
    // Named by the program's kind, as every tool decides it, even where nothing is drawn.
    out.turning = gcode_words::lathe_program(code);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

// A browser takes seconds to parse a textarea of a megabyte as it arrives piece by piece; above
// this size the page's script fills the box from the animation data at once, and a copy of the
// box stands inside <noscript> (raw text to a scripted page, cheap to pass over).
constexpr std::size_t CODE_BY_SCRIPT = PROGRAM_BOX_BYTES;

// The size of a posted program as its box held it: a form sends every line end as CR LF, and a
// program within the limit in the box (and in the check, which gets it with LF) is not refused
// for that.
std::size_t box_size(std::string_view sent) {
  std::size_t pairs = 0;
  for (std::size_t at = sent.find("\r\n"); at != std::string_view::npos; at = sent.find("\r\n", at + 2)) ++pairs;
  return sent.size() - pairs;
}

// The simulator with a refusal of what was posted and none of it echoed.
http::Response simulator_refused(const http::Request& req, const char* message, int status) {
  http::Response res = render_with_user_data(req, "calc/simulator.html", "/simulator",
                                             tmpl::Map{{"result", Value::none()},
                                                       {"svg_markup", Value::none()},
                                                       {"error", Value(message)},
                                                       {"check_warnings", text_list({})},
                                                       {"undrawn", Value(std::string())},
                                                       {"reference_holes", text_list({})},
                                                       {"is_lathe", false},
                                                       {"turning", false},
                                                       {"posted", true},
                                                       {"code_by_script", false},
                                                       {"checks", checks_value(parse_checks(req.form))},
                                                       {"programs_api_base", api_base()}},
                                             tmpl::Map{{"code", Value(std::string())}, {"sim_data", Value::none()}});
  res.status = status;
  return res;
}

http::Response simulator_page(http::Request& req) {
  const bool posted = req.method == "POST";
  std::string code;
  if (posted) {
    const std::string_view sent = posted_text(req, "code");
    if (box_size(sent) > SIM_PROGRAM_LIMIT) return simulator_refused(req, LINT_TOO_LARGE, 413);
    if (no_nc_text(sent)) return simulator_refused(req, NO_NC_TEXT, 200);
    code = text::repair_utf8(sent);
  } else {
    const std::string demo = req.query.get_or("demo", "");
    for (const SimDemo& d : SIM_DEMOS)
      if (d.key == demo) code = d.text;
  }
  const Checks checks = parse_checks(posted ? req.form : req.query);
  SimOutcome out = simulate(code, checks);
  const bool by_script = !out.sim_data.is_none() && code.size() > CODE_BY_SCRIPT;
  return render_with_user_data(req, "calc/simulator.html", "/simulator",
                               tmpl::Map{{"result", out.result},
                                         {"svg_markup", out.svg},
                                         {"error", opt_text(out.error)},
                                         {"check_warnings", text_list(out.warnings)},
                                         {"undrawn", Value(std::move(out.undrawn))},
                                         {"reference_holes", text_list(out.reference_holes)},
                                         {"is_lathe", out.is_lathe},
                                         {"turning", out.turning},
                                         {"posted", posted},
                                         {"code_by_script", by_script},
                                         {"checks", checks_value(checks)},
                                         {"programs_api_base", api_base()}},
                               tmpl::Map{{"code", Value(std::move(code))}, {"sim_data", out.sim_data}});
}

http::Response simulator_lint(http::Request& req) {
  const std::string code = text::repair_utf8(req.body);
  return http::Response::json({{"diags", gcode_lint::to_json(gcode_lint::lint(code))}});
}

// ---------------------------------------------------------------------------------------------
// /nc-zeit

// A negative batch, time or rate would turn into negative minutes and costs.
void require_not_negative(const Opt& v, const char* message) {
  if (v && *v < 0) throw ValueError(message);
}

nlohmann::ordered_json nc_cost(double cycle_min, const http::Params& f) {
  const Opt rate = read_float(f.get("rate"));
  if (!rate || !(*rate > 0)) return nullptr;
  const Opt setup_in = read_float(f.get("setup")), qty_in = read_float(f.get("qty")),
            mat_in = read_float(f.get("matcost"));
  require_not_negative(setup_in, "Rüstzeit darf nicht negativ sein.");
  require_not_negative(qty_in, "Losgröße darf nicht negativ sein.");
  require_not_negative(mat_in, "Materialkosten dürfen nicht negativ sein.");
  const double setup = setup_in.value_or(0.0), matcost = mat_in.value_or(0.0);
  std::int64_t qty = qty_in ? num::trunc_int(*qty_in, "Losgröße ist zu groß.") : 1;
  if (qty == 0) qty = 1;
  const double machine = cycle_min / 60 * *rate;
  const double setup_total = setup / 60 * *rate;
  const double setup_per = setup_total / static_cast<double>(qty);
  const double per_part = machine + setup_per + matcost;
  const double total = per_part * static_cast<double>(qty);
  nlohmann::ordered_json c;
  c["rate"] = *rate;
  c["setup_min"] = setup;
  c["qty"] = qty;
  c["matcost"] = matcost;
  c["machine_eur"] = num::round_to(machine, 2);
  c["setup_per_eur"] = num::round_to(setup_per, 2);
  c["setup_total_eur"] = num::round_to(setup_total, 2);
  c["per_part_eur"] = num::round_to(per_part, 2);
  c["total_eur"] = num::round_to(total, 2);
  return c;
}

// The answer shows a program up to this size whole; of a larger one only its first lines, with a
// word on how many it has, so the result does not wait behind the box.
constexpr std::size_t CODE_ECHOED = PROGRAM_BOX_BYTES;

http::Response nc_zeit_page(http::Request& req) {
  const http::Params& f = req.form;
  const std::string_view code = posted_text(req, "code");
  const Opt rapid_in = read_float(f.get("rapid"));
  const double rapid = rapid_in && *rapid_in != 0 ? *rapid_in : 10000.0;
  const Opt tc_in = read_float(f.get("tc"));
  const double tc = tc_in.value_or(6.0);
  Value result = Value::none(), cost = Value::none(), missing = Value::none(), format_note = Value::none();
  std::optional<std::string> error;
  const bool readable = !no_nc_text(code);
  if (req.method == "POST" && blank(code)) {
    missing = text_list({PROGRAM_LABEL});
  } else if (!readable) {
    error = NO_NC_TEXT;
  } else if (gcode_words::plain_text_program(code)) {  // the estimate reads no plain text
    format_note = Value(PLAIN_TEXT_TIME);
  } else if (!blank(code)) {
    try {
      require_not_negative(rapid, "Eilgang-Geschwindigkeit darf nicht negativ sein.");
      require_not_negative(tc, "Werkzeugwechselzeit darf nicht negativ sein.");
      const nc_time::TimeEstimate t = nc_time::estimate(code, rapid, tc);
      nlohmann::ordered_json r = nc_time::to_json(t);
      r["total_hms"] = nc_time::fmt_hms(t.total_min);
      const nlohmann::ordered_json c = nc_cost(t.total_min, f);
      result = Value::from_json(r);
      if (!c.is_null()) cost = Value::from_json(c);
    } catch (const std::exception& e) {
      error = e.what();
      result = Value::none();
    }
  }
  const std::string_view shown = readable ? nc_text::head_lines(code, CODE_ECHOED) : std::string_view();
  Value partial = Value::none();
  if (shown.size() < code.size() && readable) {
    partial = Value(shortened_note(shown, code, "für eine neue Schätzung die Datei erneut laden."));
  }
  tmpl::Map user{{"code", Value(text::repair_utf8(shown))}};
  for (const char* k : {"rate", "setup", "qty", "matcost"}) user.set(k, Value(f.get_or(k, "")));
  http::Response page = render_with_user_data(req, "calc/nc_zeit.html", "/nc-zeit",
                                              tmpl::Map{{"result", result},
                                                        {"cost", cost},
                                                        {"error", opt_text(error)},
                                                        {"missing", missing},
                                                        {"format_note", format_note},
                                                        {"code_partial", partial},
                                                        {"rapid", num::fmt_g(rapid)},
                                                        {"tc", num::fmt_g(tc)}},
                                              std::move(user));
  std::vector<std::string> unread;
  for (const char* k : {"rapid", "tc", "rate", "setup", "qty", "matcost"})
    if (not_a_number(f.get(k))) unread.emplace_back(k);
  report_unreadable(page, unread);
  return page;
}

// ---------------------------------------------------------------------------------------------
// /nc-vergleich

http::Response nc_vergleich_page(http::Request& req) {
  const http::Params& f = req.form;
  const bool posted = !f.empty();
  const auto option = [&](const char* key, bool fallback) {
    if (!posted) return fallback;
    const std::string* v = f.get(key);
    return v && !v->empty();
  };
  nc_diff::Switches sw;
  sw.ignore_blocks = option("ig_blocks", true);
  sw.ignore_case = option("ig_case", true);
  sw.ignore_ws = option("ig_ws", true);
  sw.ignore_comments = option("ig_com", false);
  const bool only = option("only", true);
  const std::string a = f.get_or("a", ""), b = f.get_or("b", "");
  Value result = Value::none();
  std::optional<std::string> error;
  const bool a_blank = blank(a), b_blank = blank(b);
  if (!a_blank && !b_blank) {
    try {
      nc_diff::Comparison c = nc_diff::diff(a, b, sw);
      if (only) c.rows = nc_diff::collapse(c.rows, 3);
      result = Value::from_json(nc_diff::to_json(c));
    } catch (const std::exception& e) {
      error = e.what();
    }
  } else if (posted && a_blank != b_blank) {
    error = BOTH_SIDES;
  }
  return render_with_user_data(req, "calc/nc_vergleich.html", "/nc-vergleich",
                               tmpl::Map{{"ig_blocks", sw.ignore_blocks},
                                         {"ig_case", sw.ignore_case},
                                         {"ig_ws", sw.ignore_ws},
                                         {"ig_com", sw.ignore_comments},
                                         {"only", only},
                                         {"error", opt_text(error)},
                                         {"progs_api_base", api_base()}},
                               tmpl::Map{{"a", a},
                                         {"b", b},
                                         {"a_name", f.get_or("a_name", "")},
                                         {"b_name", f.get_or("b_name", "")},
                                         {"result", result}});
}

// ---------------------------------------------------------------------------------------------
// /werkzeugbedarf

http::Response werkzeugbedarf_page(http::Request& req) {
  Value result = Value::none();
  std::optional<std::string> error;
  if (req.method == "POST") {
    const std::string_view text = posted_text(req, "step_text");
    if (blank(text)) {
      error = STEP_MISSING;
    } else {
      try {
        result = Value::from_json(stepanalyse::analyse(text));
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
  }
  return render_with_user_data(req, "calc/werkzeugbedarf.html", "/werkzeugbedarf",
                               tmpl::Map{{"result", result}, {"error", opt_text(error)}},
                               tmpl::Map{{"filename", req.form.get_or("filename", "")}});
}

// A STEP text above the cap is refused while it arrives: the page shows why.
http::Response werkzeugbedarf_too_large(const http::Request& req) {
  http::Response res = render_with_user_data(req, "calc/werkzeugbedarf.html", "/werkzeugbedarf",
                                             tmpl::Map{{"result", Value::none()}, {"error", Value(STEP_TOO_LARGE)}},
                                             tmpl::Map{{"filename", Value(std::string())}});
  res.status = 413;
  return res;
}

}  // namespace

void register_nc_tool_pages(http::Router& r) {
  // The GET pages are worked out from their address, language and unit alone: kept once
  // rendered. What is posted is worked out every time, and its work grows with the program: heavy.
  r.get("/simulator", simulator_page).cached();
  r.post("/simulator", simulator_page)
      .body_limit(SIM_BODY_LIMIT, [](const http::Request& req) { return simulator_refused(req, LINT_TOO_LARGE, 413); })
      .heavy();
  r.post("/simulator/lint", simulator_lint)
      .body_limit(LINT_BODY_LIMIT, [](const http::Request&) { return http::Response::error(LINT_TOO_LARGE, 413); })
      .heavy();
  r.get("/nc-zeit", nc_zeit_page).cached();
  r.post("/nc-zeit", nc_zeit_page).heavy();
  r.get("/nc-vergleich", nc_vergleich_page).cached();
  r.post("/nc-vergleich", nc_vergleich_page).heavy();
  r.get("/werkzeugbedarf", werkzeugbedarf_page).cached();
  r.post("/werkzeugbedarf", werkzeugbedarf_page).body_limit(STEP_BODY_LIMIT, werkzeugbedarf_too_large).heavy();
}

}  // namespace werkkalk::routes
