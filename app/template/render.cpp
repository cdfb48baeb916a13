// Rendering: walks the parsed template with a stack of variable frames over the context.
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "template/builtins.hpp"
#include "template/environment.hpp"

namespace werkkalk::tmpl {

namespace {

constexpr int MAX_DEPTH = 32;  // nested includes and super() calls

class Renderer {
 public:
  Renderer(const Environment& env, const Map& ctx) : env_(env), ctx_(ctx) { frames_.emplace_back(); }

  void render_template(const Template& t, std::string& out, int depth) {
    if (depth > MAX_DEPTH) throw TemplateError(t.name, 1, "templates nest too deep");
    if (t.parent.empty()) {
      // An include without a parent keeps the current blocks of the page it is part of.
      const Template* saved = current_;
      current_ = &t;
      if (chains_.empty()) add_chain(t);
      render_body(t.body, out, depth);
      current_ = saved;
      return;
    }
    // Inheritance: the most derived definition of each block wins; top-level `set`s of the
    // child run first, its text outside blocks is not shown.
    std::vector<const Template*> chain{&t};
    while (!chain.back()->parent.empty()) {
      const Template* p = env_.find(chain.back()->parent);
      if (!p) throw TemplateError(chain.back()->name, 1, "unknown parent template '" + chain.back()->parent + "'");
      if (chain.size() > MAX_DEPTH) throw TemplateError(t.name, 1, "templates nest too deep");
      chain.push_back(p);
    }
    auto saved_chains = chains_;
    chains_.clear();
    for (const Template* c : chain) add_chain(*c);
    for (const Node& n : t.body) {
      if (n.kind == Node::Kind::Set) exec(n, out, depth, t);
    }
    const Template* saved = current_;
    current_ = chain.back();
    render_body(chain.back()->body, out, depth);
    current_ = saved;
    chains_ = std::move(saved_chains);
  }

 private:
  struct BlockDef {
    const Node* node;
    const Template* owner;
  };

  void add_chain(const Template& t) {
    for (const auto& [name, node] : t.blocks) chains_[name].push_back({node, &t});
  }

  [[noreturn]] void fail(int line, const std::string& msg) const {
    throw TemplateError(current_ ? current_->name : std::string("?"), line, msg);
  }

  void render_body(const Body& body, std::string& out, int depth) {
    for (const Node& n : body) exec(n, out, depth, *current_);
  }

  void exec(const Node& n, std::string& out, int depth, const Template& owner) {
    switch (n.kind) {
      case Node::Kind::Text: out += n.text; return;
      case Node::Kind::Output: {
        const Value v = eval(*n.expr);
        if (v.is_markup()) {
          out += v.text();
        } else if (v.is_string()) {
          append_escaped(out, v.text());
        } else if (!v.is_undefined()) {
          append_escaped(out, v.str());
        }
        return;
      }
      case Node::Kind::If: {
        for (const auto& [cond, body] : n.branches) {
          if (eval(*cond).truthy()) return render_body(body, out, depth);
        }
        return render_body(n.else_body, out, depth);
      }
      case Node::Kind::For: return exec_for(n, out, depth);
      case Node::Kind::Set: frames_.back()[n.targets[0]] = eval(*n.expr); return;
      case Node::Kind::Block: {
        auto it = chains_.find(n.text);
        if (it == chains_.end() || it->second.empty()) return render_body(n.body, out, depth);
        return render_block(n.text, 0, out, depth);
      }
      case Node::Kind::Include: {
        const Template* inc = env_.find(n.text);
        if (!inc) fail(n.line, "unknown template '" + n.text + "'");
        if (inc->parent.empty()) {
          const Template* saved = current_;
          current_ = inc;
          // Blocks inside an include render their own content.
          auto saved_chains = chains_;
          chains_.clear();
          add_chain(*inc);
          render_body(inc->body, out, depth + 1);
          chains_ = std::move(saved_chains);
          current_ = saved;
        } else {
          render_template(*inc, out, depth + 1);
        }
        return;
      }
      case Node::Kind::Super: return;
    }
    (void)owner;
  }

  void render_block(const std::string& name, std::size_t level, std::string& out, int depth) {
    if (depth > MAX_DEPTH) fail(0, "blocks nest too deep");
    const auto& defs = chains_.at(name);
    const BlockDef& d = defs[level];
    const Template* saved = current_;
    current_ = d.owner;
    block_stack_.push_back({name, level});
    render_body(d.node->body, out, depth + 1);
    block_stack_.pop_back();
    current_ = saved;
  }

  void exec_for(const Node& n, std::string& out, int depth) {
    const Value seq = eval(*n.expr);
    List items;
    const List* list = nullptr;
    if (seq.is_list()) {
      list = &seq.list();
    } else if (seq.is_map()) {
      for (const auto& [k, v] : seq.map()) items.push_back(Value(k));
      list = &items;
    } else if (seq.is_text()) {
      for (char32_t cp : text::decode(seq.text())) {
        std::string s;
        text::append_utf8(s, cp);
        items.push_back(Value(std::move(s)));
      }
      list = &items;
    } else if (seq.is_undefined() || seq.is_none()) {
      list = &items;
    } else {
      fail(n.line, "cannot loop over " + seq.repr());
    }
    List filtered;
    if (n.cond) {
      for (const Value& item : *list) {
        frames_.emplace_back();
        bind(n, item);
        if (eval(*n.cond).truthy()) filtered.push_back(item);
        frames_.pop_back();
      }
      list = &filtered;
    }
    if (list->empty()) return render_body(n.else_body, out, depth);
    const std::int64_t len = static_cast<std::int64_t>(list->size());
    for (std::int64_t i = 0; i < len; ++i) {
      frames_.emplace_back();
      bind(n, (*list)[static_cast<std::size_t>(i)]);
      Map loop;
      loop.push("index", Value(static_cast<long long>(i + 1)));
      loop.push("index0", Value(static_cast<long long>(i)));
      loop.push("revindex", Value(static_cast<long long>(len - i)));
      loop.push("revindex0", Value(static_cast<long long>(len - i - 1)));
      loop.push("first", Value(i == 0));
      loop.push("last", Value(i == len - 1));
      loop.push("length", Value(static_cast<long long>(len)));
      frames_.back()["loop"] = Value(std::move(loop));
      render_body(n.body, out, depth);
      frames_.pop_back();
    }
  }

  void bind(const Node& n, const Value& item) {
    auto& f = frames_.back();
    if (n.targets.size() == 1) {
      f[n.targets[0]] = item;
      return;
    }
    if (!item.is_list() || item.list().size() != n.targets.size())
      fail(n.line, "cannot unpack " + item.repr() + " into " + std::to_string(n.targets.size()) + " names");
    for (std::size_t i = 0; i < n.targets.size(); ++i) f[n.targets[i]] = item.list()[i];
  }

  Value lookup(const std::string& name) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      auto f = it->find(name);
      if (f != it->end()) return f->second;
    }
    if (const Value* v = ctx_.find(name)) return *v;
    return Value();
  }

  Value eval(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal: return e.value;
      case Expr::Kind::Name: return lookup(e.name);
      case Expr::Kind::Attr: return attribute(eval(*e.args[0]), e.name);
      case Expr::Kind::Index: return index(eval(*e.args[0]), eval(*e.args[1]));
      case Expr::Kind::Call: return call(e);
      case Expr::Kind::Filter: {
        Args a = args_of(e, 1);
        try {
          return apply_filter(e.name, eval(*e.args[0]), a);
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
      case Expr::Kind::Test: {
        Args a = args_of(e, 1);
        try {
          return Value(apply_test(e.name, eval(*e.args[0]), a) != e.negate);
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
      case Expr::Kind::Not: return Value(!eval(*e.args[0]).truthy());
      case Expr::Kind::Neg: {
        const Value v = eval(*e.args[0]);
        if (v.is_int()) return Value(static_cast<long long>(-v.as_int()));
        if (v.is_number()) return Value(-v.as_double());
        fail(e.line, "cannot negate " + v.repr());
      }
      case Expr::Kind::And: {
        Value l = eval(*e.args[0]);
        return l.truthy() ? eval(*e.args[1]) : l;
      }
      case Expr::Kind::Or: {
        Value l = eval(*e.args[0]);
        return l.truthy() ? l : eval(*e.args[1]);
      }
      case Expr::Kind::Cond: return eval(*e.args[0]).truthy() ? eval(*e.args[1]) : eval(*e.args[2]);
      case Expr::Kind::Binary: {
        try {
          return binary_op(e.name, eval(*e.args[0]), eval(*e.args[1]));
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
      case Expr::Kind::ListLit: {
        List l;
        l.reserve(e.args.size());
        for (const auto& a : e.args) l.push_back(eval(*a));
        return Value(std::move(l));
      }
      case Expr::Kind::MapLit: {
        Map m;
        for (std::size_t i = 0; i + 1 < e.args.size(); i += 2) m.set(eval(*e.args[i]).str(), eval(*e.args[i + 1]));
        return Value(std::move(m));
      }
    }
    return Value();
  }

  Args args_of(const Expr& e, std::size_t first) {
    Args a;
    for (std::size_t i = first; i < e.args.size(); ++i) a.pos.push_back(eval(*e.args[i]));
    for (const auto& [k, v] : e.kwargs) a.kw.emplace_back(k, eval(*v));
    return a;
  }

  Value call(const Expr& e) {
    const Expr& callee = *e.args[0];
    if (callee.kind == Expr::Kind::Name && callee.name == "super" && !lookup("super").is_callable()) {
      if (block_stack_.empty()) fail(e.line, "super() outside a block");
      const auto [name, level] = block_stack_.back();
      if (level + 1 >= chains_.at(name).size()) fail(e.line, "no parent block '" + name + "'");
      std::string out;
      render_block(name, level + 1, out, static_cast<int>(block_stack_.size()));
      return Value(Markup{std::move(out)});
    }
    if (callee.kind == Expr::Kind::Attr) {
      const Value obj = eval(*callee.args[0]);
      const bool own_key = obj.is_map() && obj.map().find(callee.name);
      if (!own_key) {
        Args a = args_of(e, 1);
        try {
          return call_method(obj, callee.name, a);
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
    }
    const Value f = eval(callee);
    if (!f.is_callable()) fail(e.line, "'" + (callee.kind == Expr::Kind::Name ? callee.name : callee.name) + "' is not callable");
    Args a = args_of(e, 1);
    return f.function()(a);
  }

  const Environment& env_;
  const Map& ctx_;
  std::vector<std::unordered_map<std::string, Value>> frames_;
  std::map<std::string, std::vector<BlockDef>> chains_;
  std::vector<std::pair<std::string, std::size_t>> block_stack_;
  const Template* current_ = nullptr;
};

}  // namespace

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
  templates_[std::move(name)] = std::move(t);
}

const Template* Environment::find(std::string_view name) const {
  auto it = templates_.find(name);
  return it == templates_.end() ? nullptr : it->second.get();
}

namespace {
void check_includes(const Environment& env, const Template& t, const Body& body) {
  for (const Node& n : body) {
    if (n.kind == Node::Kind::Include && !env.has(n.text))
      throw TemplateError(t.name, n.line, "unknown template '" + n.text + "'");
    for (const auto& br : n.branches) check_includes(env, t, br.second);
    check_includes(env, t, n.body);
    check_includes(env, t, n.else_body);
  }
}
}  // namespace

void Environment::check() const {
  for (const auto& [name, t] : templates_) {
    if (!t->parent.empty() && !has(t->parent)) throw TemplateError(name, 1, "unknown parent template '" + t->parent + "'");
    check_includes(*this, *t, t->body);
  }
}

std::string Environment::render(std::string_view name, const Map& context) const {
  const Template* t = find(name);
  if (!t) throw TemplateError(std::string(name), 0, "no such template");
  Renderer r(*this, context);
  std::string out;
  out.reserve(16384);
  r.render_template(*t, out, 0);
  return out;
}

}  // namespace werkkalk::tmpl
