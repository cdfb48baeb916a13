#pragma once
// The template environment: every template below one folder, parsed once at start and rendered
// from its parsed form. Autoescape is always on; only Markup values are inserted as they are.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "template/ast.hpp"
#include "template/value.hpp"

namespace werkkalk::tmpl {

class Environment {
 public:
  Environment() = default;
  /// Parses every file below `dir` (names relative to it, "calc/drehzahl.html").
  /// Throws TemplateError for a template that does not parse, or a missing parent/include.
  explicit Environment(const std::filesystem::path& dir);

  /// Adds or replaces one template from source (tests, generated pages).
  void add(std::string name, std::string_view source);
  bool has(std::string_view name) const { return templates_.count(name) != 0; }
  /// Checks that every extends and include names an existing template.
  void check() const;

  /// Renders a template with the context; throws TemplateError naming template and line.
  std::string render(std::string_view name, const Map& context) const;

  const Template* find(std::string_view name) const;

 private:
  std::map<std::string, std::unique_ptr<Template>, std::less<>> templates_;
};

/// Converts a template value to JSON (callables and undefined become null).
nlohmann::ordered_json to_json(const Value& v);
/// JSON text that is safe inside <script>: < > & ' U+2028 U+2029 escaped.
std::string script_safe_json(const nlohmann::ordered_json& j);

}  // namespace werkkalk::tmpl
