#pragma once
// The template environment: every template below one folder, parsed once at start and rendered
// from its parsed form. Autoescape is always on; only Markup values are inserted as they are.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "template/ast.hpp"
#include "template/value.hpp"

namespace werkkalk::tmpl {

class Environment {
 public:
  static constexpr int MAX_DEPTH = 32;  // nested includes, super() calls and parent templates

  Environment() = default;
  /// Parses every file below `dir` (names relative to it, "calc/drehzahl.html").
  /// Throws TemplateError for a template that does not parse, or a missing parent/include.
  explicit Environment(const std::filesystem::path& dir);

  /// Adds or replaces one template from source (tests, generated pages).
  void add(std::string name, std::string_view source);
  bool has(std::string_view name) const { return templates_.count(name) != 0; }
  /// Checks that every extends and include names an existing template, and notes which
  /// templates an include may take from the render memo (see `memo_names`).
  void check() const;

  /// Renders a template with the context; throws TemplateError naming template and line.
  std::string render(std::string_view name, const Map& context) const;

  const Template* find(std::string_view name) const;

  /// The names an include or a loop reads, through its includes, when its output depends on
  /// nothing else (no `set`, `super`, `loop` or block in it, no parent template included): such
  /// a node is rendered once for the same values under these names and taken from a memo
  /// afterwards. Nullptr for any other node, and for every node before check().
  const std::vector<const Name*>* memo_names(const Node* n) const;
  /// Names the templates as check() last saw them, unique in the process: a memo keyed by a
  /// node's address keys by this too, as the nodes of a template replaced or of an environment
  /// gone may leave their addresses to new ones.
  std::uint64_t serial() const { return serial_; }

  /// What a template that extends another renders from: the root of its chain and the most
  /// derived definitions of every block. Nullptr for a template without a parent, and for
  /// every template before check().
  struct Chain {
    const Template* root;
    BlockTable blocks;
  };
  const Chain* chain(const Template* t) const;
  /// Works the chain of `t` out (what chain() holds after check()); throws TemplateError for
  /// a missing parent or a chain too deep.
  Chain chain_from(const Template& t) const;

 private:
  std::map<std::string, std::unique_ptr<Template>, std::less<>> templates_;
  mutable std::unordered_map<const Node*, std::vector<const Name*>> memo_names_;
  mutable std::unordered_map<const Template*, Chain> chains_;
  mutable std::uint64_t serial_ = 0;
};

/// Converts a template value to JSON (callables and undefined become null).
nlohmann::ordered_json to_json(const Value& v);
/// JSON text that is safe inside <script>: < > & ' U+2028 U+2029 escaped.
std::string script_safe_json(const nlohmann::ordered_json& j);
/// The same for one text, appended: what script_safe_json gives for it as a JSON string.
void append_script_safe_json(std::string& out, std::string_view text);

}  // namespace werkkalk::tmpl
