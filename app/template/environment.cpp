// The environment's templates, their checks, and what it works out once for rendering: the
// chains of templates that extend others, and the names that memoized nodes read.
#include "template/environment.hpp"

#include <atomic>

#include <fstream>
#include <iterator>
#include <set>

#include "template/walk.hpp"

namespace werkkalk::tmpl {

namespace {


void check_includes(const Environment& env, const Template& t, const Body& body) {
  for (const Node& n : body) {
    if (n.kind == Node::Kind::Include && !env.has(n.text))
      throw TemplateError(t.name, n.line, "unknown template '" + n.text + "'");
    for_each_body(n, [&](const Body& b) { check_includes(env, t, b); });
  }
}

// The names a node reads, through its includes. An include's text is read once per kind of
// place (inside a loop of the node or not): `included` holds those read so far.
struct ReadNames {
  const Environment& env;
  std::set<const Name*> names;
  std::set<std::pair<const Template*, bool>> included;

  // False when the output may depend on more than the values of the names: a block may be
  // replaced by a derived template, `super` is bound by where the body stands, and so are
  // `loop` and a `set` outside a loop of the node itself (a loop's body has a scope per round,
  // its `loop` is its own).
  bool body(const Body& b, bool in_loop) {
    for (const Node& n : b)
      if (!node(n, in_loop)) return false;
    return true;
  }

  bool expr(const Expr& e, bool in_loop) {
    if (e.kind == Expr::Kind::Name) {
      if (e.name == SUPER || (e.name == LOOP && !in_loop)) return false;
      if (e.name != LOOP) names.insert(e.name);  // a loop's own record is no input
    }
    return for_each_operand(e, [&](const Expr& a) { return expr(a, in_loop); });
  }

  bool node(const Node& n, bool in_loop) {
    switch (n.kind) {
      case Node::Kind::Set:
        if (!in_loop) return false;
        break;
      case Node::Kind::Super:
      case Node::Kind::Block: return false;
      case Node::Kind::Include: {
        const Template* inc = env.find(n.text);
        if (!inc || !inc->parent.empty()) return false;
        // Blocks of an include render their own content.
        for (const Node& m : inc->body)
          if (m.kind == Node::Kind::Block && !body(m.body, in_loop)) return false;
        if (included.insert({inc, in_loop}).second) {
          for (const Node& m : inc->body)
            if (m.kind != Node::Kind::Block && !node(m, in_loop)) return false;
        }
        return true;
      }
      default: break;
    }
    return for_each_expr(n, [&](const Expr& e) { return expr(e, in_loop); }) &&
           for_each_body(n, [&](const Body& b) { return body(b, in_loop || (n.kind == Node::Kind::For && &b == &n.body)); });
  }
};

void note_memo_nodes(const Environment& env, const Body& body,
                     std::unordered_map<const Node*, std::vector<const Name*>>& out) {
  for (const Node& n : body) {
    if (n.kind == Node::Kind::For || n.kind == Node::Kind::Include) {
      ReadNames read{env, {}, {}};
      if (read.node(n, false)) out[&n].assign(read.names.begin(), read.names.end());
    }
    for_each_body(n, [&](const Body& b) { note_memo_nodes(env, b, out); });
  }
}

}  // namespace

Environment::Chain Environment::chain_from(const Template& t) const {
  Chain c{&t, {}};
  std::size_t length = 1;
  for (const auto& [name, defs] : t.own_blocks) c.blocks[name].push_back(defs.front());
  while (!c.root->parent.empty()) {
    const Template* p = find(c.root->parent);
    if (!p) throw TemplateError(c.root->name, 1, "unknown parent template '" + c.root->parent + "'");
    if (length++ > MAX_DEPTH) throw TemplateError(t.name, 1, "templates nest too deep");
    c.root = p;
    for (const auto& [name, defs] : p->own_blocks) c.blocks[name].push_back(defs.front());
  }
  return c;
}

Environment::Environment(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), dir).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    add(name, src);
  }
  check();
}

void Environment::add(std::string name, std::string_view source) {
  auto t = parse_template(name, source);
  memo_names_.clear();  // what a node reads may go through the template replaced
  chains_.clear();
  templates_[std::move(name)] = std::move(t);
}

const Template* Environment::find(std::string_view name) const {
  auto it = templates_.find(name);
  return it == templates_.end() ? nullptr : it->second.get();
}

void Environment::check() const {
  for (const auto& [name, t] : templates_) {
    if (!t->parent.empty() && !has(t->parent)) throw TemplateError(name, 1, "unknown parent template '" + t->parent + "'");
    check_includes(*this, *t, t->body);
  }
  static std::atomic<std::uint64_t> checked{0};
  serial_ = ++checked;
  memo_names_.clear();
  for (const auto& [name, t] : templates_) note_memo_nodes(*this, t->body, memo_names_);
  chains_.clear();
  for (const auto& [name, t] : templates_) {
    if (t->parent.empty()) continue;
    try {
      chains_.emplace(t.get(), chain_from(*t));
    } catch (const TemplateError&) {
      // A chain too deep fails where the template is rendered.
    }
  }
}

const Environment::Chain* Environment::chain(const Template* t) const {
  if (chains_.empty()) return nullptr;
  auto it = chains_.find(t);
  return it == chains_.end() ? nullptr : &it->second;
}

const std::vector<const Name*>* Environment::memo_names(const Node* n) const {
  if (memo_names_.empty()) return nullptr;
  auto it = memo_names_.find(n);
  return it == memo_names_.end() ? nullptr : &it->second;
}

}  // namespace werkkalk::tmpl
