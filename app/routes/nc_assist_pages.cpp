#include "routes/nc_assist_pages.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/result.hpp"
#include "calc/common/text.hpp"
#include "calc/core/cutting.hpp"
#include "calc/nc/cad/writer.hpp"
#include "calc/nc/formats/dxf_read.hpp"
#include "calc/nc/readers/nc_assist.hpp"
#include "calc/nc/readers/nc_tools.hpp"
#include "calc/nc/readers/reference.hpp"
#include "calc/nc/writers/nc_export.hpp"
#include "http/query.hpp"
#include "routes/core.hpp"
#include "routes/material_groups.hpp"
#include "routes/store_pages.hpp"

namespace werkkalk::routes {

namespace {

const char* const BODY_TOO_LARGE = "Anfrage größer als 10 MB.";
const char* const DXF_TOO_LARGE = "DXF größer als 5 MB.";
const char* const NO_PROGRAM = "Kein Programm-Text.";
const char* const EDITS_NOT_OBJECT = "edits muss ein Objekt sein.";
const char* const D_MISSING = "Werkzeug-Ø fehlt oder ist ≤ 0.";
const char* const JOB_UNREADABLE = "Auftrag konnte nicht verarbeitet werden.";

/// A request that the interface refuses: its German message and status.
struct Refusal {
  std::string message;
  int status = 400;
};

/// An answer with the interfaces' header set; its texts stay German (the page scripts show them
/// in the page's language).
http::Response answer(const http::Request& req, const nlohmann::ordered_json& body, int status = 200) {
  http::Response res = http::Response::json(body, status);
  add_json_headers(req, res);
  return res;
}

http::Response refuse(const http::Request& req, std::string_view message, int status = 400) {
  return answer(req, {{"error", message}}, status);
}

/// The body as a JSON object; an empty or null body counts as the empty object. Bodies are
/// refused as the store interfaces refuse them, checked on the raw bytes before anything is
/// parsed (the size while the body arrived).
Result object_body(const http::Request& req) {
  if (const auto refused = json_body_refusal(req.body)) throw Refusal{std::string(*refused)};
  if (text::strip(req.body).empty()) return Result::object();
  // Malformed text, and numbers beyond the double range, are discarded by the parser.
  Result body = parse_json_body(req.body);
  if (body.is_discarded()) throw Refusal{BODY_NOT_JSON};
  if (body.is_null()) return Result::object();
  if (!body.is_object()) throw Refusal{BODY_NOT_OBJECT};
  return body;
}

/// A text member that may be absent (none), else as member_text reads it.
std::optional<std::string> optional_text(const Result& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  return member_text(body, key);
}

/// Runs one interface: refusals and calculator failures become their JSON answers, anything
/// else that goes wrong a 400 rather than a server error.
template <typename F>
http::Response guarded(const http::Request& req, F&& body, std::string_view fallback = JOB_UNREADABLE) {
  try {
    return body();
  } catch (const Refusal& r) {
    return refuse(req, r.message, r.status);
  } catch (const ValueError& e) {
    return refuse(req, e.what());
  } catch (const std::exception&) {
    return refuse(req, fallback);
  }
}

// ---------------------------------------------------------------------------------------------
// Pages

// What the explainer answers for the page's script to show: made once.
const tmpl::Value& explainer_texts() {
  static const tmpl::Value texts = [] {
    tmpl::List out;
    for (auto& t : nc_assist::shown_texts()) out.emplace_back(std::move(t));
    return tmpl::Value(std::make_shared<const tmpl::List>(std::move(out)));
  }();
  return texts;
}

http::Response nc_assistent_page(http::Request& req) {
  tmpl::List controls;
  for (auto& c : reference::controls()) controls.emplace_back(std::move(c));
  return render_page(req, "calc/nc_assistent.html", "/nc-assistent",
                     tmpl::Map{{"controls", tmpl::Value(std::move(controls))},
                               {"assist_api_base", api_base()},
                               {"page_messages", explainer_texts()}});
}

http::Response cnc_cad_page(http::Request& req) {
  const std::string base = api_base();
  return render_page(req, "calc/cnc_cad.html", "/cnc-cad",
                     tmpl::Map{{"cadnc_api_base", base}, {"cut_api_base", base}, {"cut_groups", material_groups()}});
}

// ---------------------------------------------------------------------------------------------
// /api/nc/

http::Response nc_export(http::Request& req) {
  return guarded(req, [&] {
    const Result body = object_body(req);
    const std::string code = member_text(body, "code");
    if (text::strip(code).empty()) throw Refusal{NO_PROGRAM};
    auto [name, bytes] = nc_export::export_file(code, optional_text(body, "dialect"), optional_text(body, "name"));
    http::Response res = http::Response::text(std::move(bytes), "application/octet-stream");
    add_json_headers(req, res);
    // The name holds only letters, digits, ".", "_" and "-", so it needs no quoting beyond the quotes.
    res.headers.set("content-disposition", "attachment; filename=\"" + name + "\"");
    res.headers.set("access-control-expose-headers", "Content-Disposition");
    return res;
  });
}

http::Response nc_tools_list(http::Request& req) {
  return guarded(req, [&] {
    const Result body = object_body(req);
    return answer(req, {{"tools", nc_tools::to_json(nc_tools::extract(member_text(body, "code")))}});
  });
}

/// The 1-based line to explain: 1 when absent, null, the number 0 or the empty text; any other
/// number cut to its integer part, a text must spell a whole number, nothing beyond 64 bits.
/// Lines outside the program are the explainer's to refuse.
std::int64_t line_member(const Result& body) {
  const auto it = body.find("line");
  if (it == body.end() || it->is_null()) return 1;
  if (it->is_number() && it->get<double>() == 0) return 1;
  if (it->is_string() && it->get_ref<const std::string&>().empty()) return 1;
  return whole_part(*it, "line");
}

http::Response nc_explain(http::Request& req) {
  return guarded(req, [&] {
    const Result body = object_body(req);
    const std::string code = member_text(body, "code");
    const std::int64_t line = line_member(body);
    std::string control = member_text(body, "control");
    if (control.empty()) control = "Fanuc";
    return answer(req, nc_assist::explain(code, line, control));
  });
}

http::Response nc_apply(http::Request& req) {
  return guarded(req, [&] {
    const Result body = object_body(req);
    const auto it = body.find("edits");
    std::vector<std::pair<std::string, std::string>> edits;
    if (it != body.end() && !it->is_null()) {
      if (!it->is_object()) throw Refusal{EDITS_NOT_OBJECT};
      // A value is a text or a number; null counts as empty and is skipped.
      for (const auto& item : it->items()) edits.emplace_back(item.key(), member_text(*it, item.key()));
    }
    return answer(req, {{"line", nc_assist::apply_edits(member_text(body, "line"), edits)}});
  });
}

http::Response nc_cutting(http::Request& req) {
  return guarded(req, [&] {
    const std::string op = req.query.get_or("op", "milling");
    if (op != "milling" && op != "drilling" && op != "turning") throw Refusal{"Unbekanntes Verfahren: " + op};
    const std::optional<double> d = read_float(req.query.get("d"));
    if (!d || !(*d > 0)) throw Refusal{D_MISSING};
    cutting::SuggestInput in;
    in.material_id = req.query.get_or("material", "");
    in.operation = op;
    in.d = *d;
    in.tool = req.query.get_or("tool", "carbide") == "hss" ? "hss" : "carbide";
    // Teeth beyond any cutter (over 1e15) read as missing, like any unreadable number.
    const std::int64_t z = read_int(req.query.get("z"), 4).value_or(4);
    in.z = z == 0 ? 4 : std::max<std::int64_t>(1, z);
    const std::optional<double> n_max = read_float(req.query.get("n_max"));
    if (n_max && *n_max != 0) in.n_max = *n_max;
    return answer(req, cutting::suggest(in));
  });
}

// ---------------------------------------------------------------------------------------------
// /api/cadnc/

http::Response cadnc_dxf(http::Request& req) {
  Result paths;
  try {
    paths = dxf_read::drawing_from_dxf(text::repair_utf8(req.body));
  } catch (const std::exception& e) {
    return refuse(req, std::string("DXF nicht lesbar: ") + e.what());
  }
  // Refused as the turned-part page refuses it, not answered as an empty drawing "loaded".
  if (paths["paths"].empty()) return refuse(req, dxf_read::NO_GEOMETRY);
  std::size_t count = 0;
  for (const auto& path : paths["paths"])
    if (path.size() > 1) count += path.size() - 1;
  if (count > CADNC_MAX_LINES) {
    return refuse(req, "DXF nicht lesbar: mehr als " + num::fmt_int(CADNC_MAX_LINES) +
                           " Linien — Zeichnung vereinfachen oder in Teilen laden.");
  }
  const auto r4 = [](const Result& v) { return num::round_to(v.get<double>(), 4); };
  Result entities = Result::array();
  for (const auto& path : paths["paths"]) {
    for (std::size_t i = 1; i < path.size(); ++i) {
      const Result& a = path[i - 1];
      const Result& b = path[i];
      entities.push_back(
          {{"type", "line"}, {"x1", r4(a[0])}, {"y1", r4(a[1])}, {"x2", r4(b[0])}, {"y2", r4(b[1])}});
    }
  }
  // The drawing as drawn, arcs as arcs, for the program: the lines above are its picture. An
  // outline of ARCs alone runs counter-clockwise whichever way it was drawn, so it is given the
  // way the writer gives an outline without one, a round boss then cut on its island's side.
  Result contour = Result::array();
  for (const auto& piece : paths["pieces"]) {
    Result e = piece;
    for (auto& [key, value] : e.items())
      if (value.is_number()) value = r4(value);
    contour.push_back(std::move(e));
  }
  contour = cadnc::with_ways(contour, paths["wayless"].get<std::vector<std::size_t>>());
  return answer(req, {{"entities", std::move(entities)},
                      {"drills", Result::array()},
                      {"warnings", paths.value("warnings", Result::array())},
                      {"contour", std::move(contour)},
                      {"contour_warnings", paths.value("piece_warnings", Result::array())}});
}

http::Response cadnc_generate(http::Request& req) {
  return guarded(req, [&] { return answer(req, {{"code", cadnc::generate(object_body(req))}}); });
}

// Where each outline starts and which way the program runs it, for the page to mark before the
// user picks G41 or G42: the writer's own chaining, not a second rule in the script.
http::Response cadnc_outlines(http::Request& req) {
  return guarded(req, [&] { return answer(req, {{"outlines", cadnc::outlines(object_body(req))}}); });
}

}  // namespace

void register_nc_assist_pages(http::Router& r) {
  // The two pages are made from their address, language and unit alone: kept once rendered.
  r.get("/nc-assistent", nc_assistent_page).cached();
  r.get("/cnc-cad", cnc_cad_page).cached();
  // Bodies above their limit are refused while they arrive, with the interfaces' header set. The
  // interfaces that read a pasted program or drawing, or write one, are heavy.
  const auto too_large = [](const char* message) {
    return [message](const http::Request& req) { return refuse(req, message, 413); };
  };
  r.post("/api/nc/export", nc_export).body_limit(NC_JSON_LIMIT, too_large(BODY_TOO_LARGE)).heavy();
  r.post("/api/nc/tools", nc_tools_list).body_limit(NC_JSON_LIMIT, too_large(BODY_TOO_LARGE)).heavy();
  r.post("/api/nc/explain", nc_explain).body_limit(NC_JSON_LIMIT, too_large(BODY_TOO_LARGE)).heavy();
  r.post("/api/nc/apply", nc_apply).body_limit(NC_JSON_LIMIT, too_large(BODY_TOO_LARGE)).heavy();
  r.get("/api/nc/cutting", nc_cutting);
  r.post("/api/cadnc/dxf", cadnc_dxf).body_limit(CADNC_DXF_LIMIT, too_large(DXF_TOO_LARGE)).heavy();
  r.post("/api/cadnc/generate", cadnc_generate).body_limit(NC_JSON_LIMIT, too_large(BODY_TOO_LARGE)).heavy();
  r.post("/api/cadnc/outlines", cadnc_outlines).body_limit(NC_JSON_LIMIT, too_large(BODY_TOO_LARGE)).heavy();
}

}  // namespace werkkalk::routes
