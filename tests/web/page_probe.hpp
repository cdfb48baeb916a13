#pragma once
// Calculator pages through the whole application, and what the tests read back from a page:
// a result cell, a form input's value, the message, whether a result is shown.
#include <filesystem>
#include <string>
#include <utility>

#include "application.hpp"
#include "http/message.hpp"

namespace werkkalk::page_probe {

inline const http::App& app() {
  static const http::App a = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  return a;
}

inline http::Response get(const std::string& target, http::Headers headers = {}) {
  http::Request r = http::Request::make("GET", target, std::move(headers));
  return app().answer_copied(r);
}

/// The text of the element marked data-key="key" up to its first tag, or "<none>".
inline std::string cell(const std::string& body, const std::string& key) {
  const std::string mark = "data-key=\"" + key + "\">";
  const auto at = body.find(mark);
  if (at == std::string::npos) return "<none>";
  const auto start = at + mark.size();
  return body.substr(start, body.find('<', start) - start);
}

/// The value attribute of the form input `name`, or "<none>".
inline std::string input_value(const std::string& body, const std::string& name) {
  const std::string mark = "name=\"" + name + "\"";
  const auto at = body.find(mark);
  if (at == std::string::npos) return "<none>";
  const auto v = body.find("value=\"", at);
  const auto end = body.find('>', at);
  if (v == std::string::npos || v > end) return "<none>";
  return body.substr(v + 7, body.find('"', v + 7) - v - 7);
}

/// The message shown in place of the result, or "".
inline std::string error_text(const std::string& body) {
  const std::string mark = "id=\"error\">";
  const auto at = body.find(mark);
  if (at == std::string::npos) return "";
  const auto start = at + mark.size();
  return body.substr(start, body.find('<', start) - start);
}

inline bool has_result(const std::string& body) { return body.find("id=\"result\"") != std::string::npos; }

}  // namespace werkkalk::page_probe
