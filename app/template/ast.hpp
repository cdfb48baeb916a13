#pragma once
// The parsed form of a template: parsed once at start, rendered many times.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "template/value.hpp"

namespace werkkalk::tmpl {

/// A variable or attribute name as the renderer meets it: one object per distinct text, so
/// names compare by address, with its hash for mapping look-ups worked out once.
struct Name {
  std::string text;
  std::size_t hash;
};
/// The one Name of that text, made on first use and kept for the process.
const Name* intern(std::string_view text);
/// The names the renderer gives a meaning of its own.
inline const Name* const SUPER = intern("super");
inline const Name* const LOOP = intern("loop");

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum class Kind {
    Literal,   // value
    Name,      // name
    Attr,      // args[0].name
    Index,     // args[0][args[1]]
    Call,      // args[0](args[1..], kwargs)
    Filter,    // args[0] | name(args[1..], kwargs)
    Test,      // args[0] is [not] name(args[1..]); negate
    Not,       // not args[0]
    Neg,       // -args[0]
    Binary,    // args[0] op args[1]
    And,
    Or,
    Cond,      // args[1] if args[0] else args[2]
    ListLit,   // [args...]
    MapLit,    // {kwargs...} (keys as expressions in args pairs)
  };
  Kind kind = Kind::Literal;
  int line = 0;
  Value value;
  const Name* name = intern("");  // name, attribute, filter, test or operator
  bool negate = false;
  std::vector<ExprPtr> args;
  std::vector<std::pair<std::string, ExprPtr>> kwargs;
};

struct Node;
using Body = std::vector<Node>;

struct Node {
  enum class Kind { Text, Output, If, For, Set, Block, Include, Super };
  Kind kind = Kind::Text;
  int line = 0;
  std::string text;                 // Text; Block and Include name
  ExprPtr expr;                     // Output, For iterable, Set value, For filter in `cond`
  ExprPtr cond;                     // For: optional `if` filter
  std::vector<std::pair<ExprPtr, Body>> branches;  // If: condition, body (elif chain)
  Body body;                        // For, Block
  Body else_body;                   // If else, For else
  std::vector<const Name*> targets; // For loop names, Set name
  bool reads_loop = true;           // For: whether its body may read `loop`
};

struct Template;
/// A block's definitions from the most derived template to the root of an `extends` chain.
struct BlockDef {
  const Node* node;
  const Template* owner;
};
using BlockTable = std::map<std::string, std::vector<BlockDef>, std::less<>>;

struct Template {
  std::string name;
  std::string parent;  // from `extends`, empty when none
  Body body;
  std::map<std::string, const Node*> blocks;  // every block of this template by name
  BlockTable own_blocks;                      // the same as a table of one definition each
};

}  // namespace werkkalk::tmpl

#include <stdexcept>

namespace werkkalk::tmpl {

/// A template that cannot be parsed or rendered; the message names the template and line.
class TemplateError : public std::runtime_error {
 public:
  TemplateError(const std::string& template_name, int line, const std::string& message)
      : std::runtime_error(template_name + ":" + std::to_string(line) + ": " + message) {}
};

/// Parses one template; throws TemplateError with its name and line.
std::unique_ptr<Template> parse_template(std::string name, std::string_view source);

/// Whether a filter or test name is known (checked while parsing, so typos fail at start).
bool known_filter(std::string_view name);
bool known_test(std::string_view name);

}  // namespace werkkalk::tmpl
