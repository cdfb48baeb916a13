// Rendering: walks the parsed template with a stack of variable frames over the context.
#include <charconv>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>

#include "calc/common/numbers.hpp"
#include "template/builtins.hpp"
#include "template/environment.hpp"

namespace werkkalk::tmpl {

namespace {

constexpr int MAX_DEPTH = 32;  // nested includes and super() calls

const Value UNDEFINED;
using Slot = std::optional<Value>;
const Name* const SUPER = intern("super");
const Name* const LOOP = intern("loop");

// Whether two values render alike wherever a template uses them. Lists and mappings are
// immutable and compared by identity; an entry of the memo holds its values, so no other value
// can take the address of one while the entry lives.
bool same_value(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::None: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::Int: return a.as_int() == b.as_int();
    case Value::Kind::Double: {
      const double x = a.as_double();
      const double y = b.as_double();
      return std::memcmp(&x, &y, sizeof x) == 0;  // -0.0 and 0.0 print differently
    }
    case Value::Kind::String:
    case Value::Kind::Markup: return a.text() == b.text();
    case Value::Kind::List: return a.list_ptr() == b.list_ptr();
    case Value::Kind::Map: return a.map_ptr() == b.map_ptr();
    case Value::Kind::Callable: return false;
  }
  return false;
}

std::uint64_t value_print(const Value& v) {
  std::uint64_t h = static_cast<std::uint64_t>(v.kind()) * 0x9E3779B97F4A7C15ull;
  switch (v.kind()) {
    case Value::Kind::Bool: return h ^ v.as_bool();
    case Value::Kind::Int: return h ^ static_cast<std::uint64_t>(v.as_int());
    case Value::Kind::Double: {
      const double d = v.as_double();
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return h ^ bits;
    }
    case Value::Kind::String:
    case Value::Kind::Markup: return h ^ std::hash<std::string>{}(v.text());
    case Value::Kind::List: return h ^ reinterpret_cast<std::uintptr_t>(v.list_ptr().get());
    case Value::Kind::Map: return h ^ reinterpret_cast<std::uintptr_t>(v.map_ptr().get());
    default: return h;
  }
}

// Whether a callable can be reached from `v` (a table holding one may give other output each time).
bool holds_callable(const Value& v) {
  if (v.is_callable()) return true;
  if (v.is_list()) {
    for (const Value& e : v.list())
      if (holds_callable(e)) return true;
  } else if (v.is_map()) {
    for (const auto& [k, e] : v.map())
      if (holds_callable(e)) return true;
  }
  return false;
}

// Output of includes and loops that read only shared tables and plain values (the material
// list of a language, the navigation), per thread. An output is kept once the same node with
// the same values has come twice, so values made for one request fill no room. Bounded: when
// full, what was not taken since the last time goes (all of it when that is not enough).
class RenderMemo {
 public:
  static constexpr std::size_t MAX_KEY = 8;  // names a node may read and still be kept
  using Key = std::span<const Value* const>;

  const std::string* find(const Node* n, Key key) {
    const auto it = by_node_.find(n);
    if (it == by_node_.end()) return nullptr;
    for (Entry& e : it->second) {
      if (e.key.size() != key.size()) continue;
      bool same = true;
      for (std::size_t i = 0; same && i < key.size(); ++i) same = same_value(e.key[i], *key[i]);
      if (!same) continue;
      e.used = true;
      return &e.out;
    }
    return nullptr;
  }

  void offer(const Node* n, Key key, std::string_view out) {
    if (out.size() > MAX_OUTPUT) return;
    std::uint64_t print = reinterpret_cast<std::uintptr_t>(n);
    for (const Value* v : key) print = (print ^ value_print(*v)) * 0xff51afd7ed558ccdull;
    // Kept the second time only if the lists and mappings of the first time still live: a table
    // made for one request has died by the next, and one made anew may take its address.
    // The slot comes from the product's high bits: its low bits follow only the low bits of the
    // node's address, so nodes a multiple of a page apart would share one. Two ways per slot, so
    // two nodes that still meet in one do not push each other out on every request.
    // The first way holds the print met last; a new print takes the place of the older one.
    Seen* way = &seen_[(print >> (64 - SEEN_BITS)) * 2];
    if (way[0].print != print) std::swap(way[0], way[1]);
    Seen& seen = way[0];
    bool alive = seen.print == print;
    for (std::size_t i = 0; alive && i < seen.tables.size(); ++i) alive = !seen.tables[i].expired();
    if (!alive) {
      seen.print = print;
      seen.tables.clear();
      for (const Value* v : key) {
        if (v->is_list()) seen.tables.emplace_back(v->list_ptr());
        if (v->is_map()) seen.tables.emplace_back(v->map_ptr());
      }
      return;
    }
    for (const Value* v : key)
      if (holds_callable(*v)) return;
    if (entries_ >= MAX_ENTRIES || bytes_ + out.size() > MAX_BYTES) make_room();
    std::vector<Value> kept;
    kept.reserve(key.size());
    for (const Value* v : key) kept.push_back(*v);
    by_node_[n].push_back({std::move(kept), std::string(out), true});
    ++entries_;
    bytes_ += out.size();
  }

 private:
  struct Entry {
    std::vector<Value> key;
    std::string out;
    bool used;
  };

  void make_room() {
    for (auto it = by_node_.begin(); it != by_node_.end();) {
      std::erase_if(it->second, [this](const Entry& e) {
        if (e.used) return false;
        bytes_ -= e.out.size();
        --entries_;
        return true;
      });
      for (Entry& e : it->second) e.used = false;
      it = it->second.empty() ? by_node_.erase(it) : std::next(it);
    }
    if (entries_ > MAX_ENTRIES / 2 || bytes_ > MAX_BYTES / 2) {
      by_node_.clear();
      entries_ = 0;
      bytes_ = 0;
    }
  }

  static constexpr std::size_t MAX_ENTRIES = 256;
  static constexpr std::size_t MAX_OUTPUT = 256 * 1024;
  static constexpr std::size_t MAX_BYTES = 4 * 1024 * 1024;
  static constexpr unsigned SEEN_BITS = 10;
  std::unordered_map<const Node*, std::vector<Entry>> by_node_;
  std::size_t entries_ = 0;
  std::size_t bytes_ = 0;
  struct Seen {
    std::uint64_t print = 0;
    std::vector<std::weak_ptr<const void>> tables;
  };
  std::vector<Seen> seen_ = std::vector<Seen>(std::size_t{2} << SEEN_BITS);
};

RenderMemo& render_memo() {
  thread_local RenderMemo memo;
  return memo;
}

Environment::Chain chain_of(const Environment& env, const Template& t) {
  Environment::Chain c{&t, {}};
  std::size_t length = 1;
  for (const auto& [name, defs] : t.own_blocks) c.blocks[name].push_back(defs.front());
  while (!c.root->parent.empty()) {
    const Template* p = env.find(c.root->parent);
    if (!p) throw TemplateError(c.root->name, 1, "unknown parent template '" + c.root->parent + "'");
    if (length++ > MAX_DEPTH) throw TemplateError(t.name, 1, "templates nest too deep");
    c.root = p;
    for (const auto& [name, defs] : p->own_blocks) c.blocks[name].push_back(defs.front());
  }
  return c;
}

// Expressions are evaluated to references wherever the value already lives (the context, a
// variable, a literal, an entry of a mapping or list); only computed values go into the
// caller's scratch slot, which costs nothing while it stays empty. Variables are only appended within a frame and copied values sit in a
// deque, so a reference stays valid until its frame ends, which no expression outlives.
class Renderer {
 public:
  Renderer(const Environment& env, const Map& ctx) : env_(env), ctx_(ctx) { frame_starts_.push_back({0, 0}); }

  void render_template(const Template& t, std::string& out, int depth) {
    if (depth > MAX_DEPTH) throw TemplateError(t.name, 1, "templates nest too deep");
    if (t.parent.empty()) {
      // An include without a parent keeps the current blocks of the page it is part of.
      const Template* saved = current_;
      current_ = &t;
      if (!blocks_) blocks_ = &t.own_blocks;
      render_body(t.body, out, depth);
      current_ = saved;
      return;
    }
    // Inheritance: the most derived definition of each block wins; top-level `set`s of the
    // child run first, its text outside blocks is not shown.
    Environment::Chain made;
    const Environment::Chain* chain = env_.chain(&t);
    if (!chain) {
      made = chain_of(env_, t);
      chain = &made;
    }
    const BlockTable* saved_blocks = blocks_;
    blocks_ = &chain->blocks;
    for (const Node& n : t.body) {
      if (n.kind == Node::Kind::Set) exec(n, out, depth);
    }
    const Template* saved = current_;
    current_ = chain->root;
    render_body(chain->root->body, out, depth);
    current_ = saved;
    blocks_ = saved_blocks;
  }

 private:
  struct Var {
    const Name* name;
    const Value* value;  // outlives the frame, or lies in `owned_`
  };

  [[noreturn]] void fail(int line, const std::string& msg) const {
    throw TemplateError(current_ ? current_->name : std::string("?"), line, msg);
  }

  void push_frame() { frame_starts_.push_back({vars_.size(), owned_.size()}); }
  void pop_frame() {
    vars_.resize(frame_starts_.back().first);
    owned_.resize(frame_starts_.back().second);
    frame_starts_.pop_back();
  }
  // A new binding shadows an older one of the same name; nothing is overwritten, so references
  // handed out earlier stay valid.
  void bind_ref(const Name* name, const Value& v) { vars_.push_back({name, &v}); }
  void bind_own(const Name* name, Value v) {
    owned_.push_back(std::move(v));
    vars_.push_back({name, &owned_.back()});
  }

  const Value* lookup(const Name* name) const {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->name == name) return it->value;
    }
    return ctx_.find(name->text, name->hash);
  }

  void render_body(const Body& body, std::string& out, int depth) {
    for (const Node& n : body) {
      // The commonest nodes, text and a value found in place, without a call.
      if (n.kind == Node::Kind::Text) {
        out += n.text;
      } else if (const Value* v = n.kind == Node::Kind::Output ? ref(*n.expr) : nullptr) {
        append_value(out, *v);
      } else {
        exec(n, out, depth);
      }
    }
  }

  static void append_value(std::string& out, const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Markup: out += v.text(); return;
      case Value::Kind::String: append_escaped(out, v.text()); return;
      case Value::Kind::Undefined: return;
      case Value::Kind::Int: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
        out.append(buf, r.ptr);
        return;
      }
      default: append_escaped(out, v.str());
    }
  }

  void exec(const Node& n, std::string& out, int depth) {
    switch (n.kind) {
      case Node::Kind::Text: out += n.text; return;
      case Node::Kind::Output: {
        Slot tmp;
        append_value(out, eval(*n.expr, tmp));
        return;
      }
      case Node::Kind::If: {
        for (const auto& [cond, body] : n.branches) {
          Slot tmp;
          if (eval(*cond, tmp).truthy()) return render_body(body, out, depth);
        }
        return render_body(n.else_body, out, depth);
      }
      case Node::Kind::For: return memoized(n, out, [&] { exec_for(n, out, depth); });
      case Node::Kind::Set: {
        Slot tmp;
        const Value& v = eval(*n.expr, tmp);
        bind_own(n.target_keys[0], tmp && &v == &*tmp ? std::move(*tmp) : v);
        return;
      }
      case Node::Kind::Block: {
        auto it = blocks_->find(n.text);
        if (it == blocks_->end() || it->second.empty()) return render_body(n.body, out, depth);
        return render_block(n.text, it->second, 0, out, depth);
      }
      case Node::Kind::Include: {
        const Template* inc = env_.find(n.text);
        if (!inc) fail(n.line, "unknown template '" + n.text + "'");
        if (inc->parent.empty()) {
          memoized(n, out, [&] {
            // Blocks inside an include render their own content.
            const Template* saved = current_;
            const BlockTable* saved_blocks = blocks_;
            current_ = inc;
            blocks_ = &inc->own_blocks;
            render_body(inc->body, out, depth + 1);
            blocks_ = saved_blocks;
            current_ = saved;
          });
        } else {
          render_template(*inc, out, depth + 1);
        }
        return;
      }
      case Node::Kind::Super: return;
    }
  }

  // Renders node `n` by `render`, or takes its output from the memo when the node reads only
  // values that may be compared there: none of them a callable (it may hold state of its own)
  // or the running loop's record (reused in place).
  template <class Render>
  void memoized(const Node& n, std::string& out, const Render& render) {
    const std::vector<const Name*>* names = env_.memo_names(&n);
    if (!names || names->size() > RenderMemo::MAX_KEY) return render();
    // The values are compared where they live: lookups point into the context or into frames
    // older than the node, which stay put while it renders.
    const Value* values[RenderMemo::MAX_KEY];
    std::size_t count = 0;
    for (const Name* name : *names) {
      const Value* v = lookup(name);
      if (!v) v = &UNDEFINED;
      if (v->is_callable() || (v->is_map() && v->map_ptr().get() == loop_.get())) return render();
      values[count++] = v;
    }
    const RenderMemo::Key key(values, count);
    if (const std::string* known = render_memo().find(&n, key)) {
      out += *known;
      return;
    }
    const std::size_t start = out.size();
    render();
    render_memo().offer(&n, key, std::string_view(out).substr(start));
  }

  void render_block(std::string_view name, const std::vector<BlockDef>& defs, std::size_t level, std::string& out,
                    int depth) {
    if (depth > MAX_DEPTH) fail(0, "blocks nest too deep");
    const BlockDef& d = defs[level];
    const Template* saved = current_;
    current_ = d.owner;
    block_stack_.push_back({name, &defs, level});
    render_body(d.node->body, out, depth + 1);
    block_stack_.pop_back();
    current_ = saved;
  }

  // `x.items()` of a mapping, looped with two names: the entries are walked in place.
  const Map* items_in_place(const Node& n, Slot& holder) {
    if (n.targets.size() != 2 || n.cond) return nullptr;
    const Expr& e = *n.expr;
    if (e.kind != Expr::Kind::Call || e.args.size() != 1 || !e.kwargs.empty()) return nullptr;
    const Expr& callee = *e.args[0];
    if (callee.kind != Expr::Kind::Attr || callee.name != "items") return nullptr;
    const Value& obj = eval(*callee.args[0], holder);
    if (!obj.is_map() || obj.map().find("items")) return nullptr;
    return &obj.map();
  }

  void exec_for(const Node& n, std::string& out, int depth) {
    Slot holder;
    if (const Map* m = items_in_place(n, holder)) {
      if (m->empty()) return render_body(n.else_body, out, depth);
      const std::size_t len = m->size();
      std::size_t i = 0;
      for (const auto& [k, v] : *m) {
        push_frame();
        bind_own(n.target_keys[0], Value(k));
        bind_ref(n.target_keys[1], v);
        if (n.reads_loop) bind_loop(i, len);
        ++i;
        render_body(n.body, out, depth);
        pop_frame();
      }
      return;
    }
    Slot tmp;
    const Value& seq = eval(*n.expr, tmp);
    List items;
    const List* list = nullptr;
    if (seq.is_list()) {
      list = &seq.list();
    } else if (seq.is_map() || seq.is_text() || seq.is_undefined() || seq.is_none()) {
      items = as_list(seq);
      list = &items;
    } else {
      fail(n.line, "cannot loop over " + seq.repr());
    }
    std::vector<const Value*> filtered;
    if (n.cond) {
      for (const Value& item : *list) {
        push_frame();
        bind(n, item);
        Slot c;
        if (eval(*n.cond, c).truthy()) filtered.push_back(&item);
        pop_frame();
      }
    } else {
      filtered.reserve(list->size());
      for (const Value& item : *list) filtered.push_back(&item);
    }
    if (filtered.empty()) return render_body(n.else_body, out, depth);
    const std::size_t len = filtered.size();
    for (std::size_t i = 0; i < len; ++i) {
      push_frame();
      bind(n, *filtered[i]);
      if (n.reads_loop) bind_loop(i, len);
      render_body(n.body, out, depth);
      pop_frame();
    }
  }

  // `loop` of the current iteration. Its mapping is reused from one iteration to the next
  // unless something still holds the previous one.
  void bind_loop(std::size_t i, std::size_t len) {
    const auto ll = [](std::size_t x) { return Value(static_cast<long long>(x)); };
    if (!loop_ || loop_.use_count() > 1) {
      Map m;
      m.reserve(7);
      for (const char* key : {"index", "index0", "revindex", "revindex0", "first", "last", "length"})
        m.push(key, Value());
      loop_ = std::make_shared<Map>(std::move(m));
    }
    Map& m = *loop_;
    m.value_at(0) = ll(i + 1);
    m.value_at(1) = ll(i);
    m.value_at(2) = ll(len - i);
    m.value_at(3) = ll(len - i - 1);
    m.value_at(4) = Value(i == 0);
    m.value_at(5) = Value(i + 1 == len);
    m.value_at(6) = ll(len);
    bind_own(LOOP, Value(std::shared_ptr<const Map>(loop_)));
  }

  void bind(const Node& n, const Value& item) {
    if (n.targets.size() == 1) return bind_ref(n.target_keys[0], item);
    if (!item.is_list() || item.list().size() != n.targets.size())
      fail(n.line, "cannot unpack " + item.repr() + " into " + std::to_string(n.targets.size()) + " names");
    for (std::size_t i = 0; i < n.targets.size(); ++i) bind_ref(n.target_keys[i], item.list()[i]);
  }

  // `found` lies inside `obj`; when `obj` is the scratch value `t` of this step, it dies with
  // the step, so the entry is copied into the caller's scratch value.
  static const Value& keep(const Value& obj, const Slot& t, const Value* found, Slot& tmp) {
    if (!found) return UNDEFINED;
    if (!t || &obj != &*t) return *found;
    return tmp.emplace(*found);
  }

  // Where the value of a name, or of attributes of one, lives: found without the general
  // evaluation, which most outputs and attributes need not go through. Nullptr for any other
  // expression.
  const Value* ref(const Expr& e) const {
    if (e.kind == Expr::Kind::Name) {
      const Value* v = lookup(e.key);
      return v ? v : &UNDEFINED;
    }
    if (e.kind != Expr::Kind::Attr) return nullptr;
    const Value* obj = ref(*e.args[0]);
    if (!obj) return nullptr;
    const Value* v = obj->is_map() ? obj->map().find(e.key->text, e.key->hash) : nullptr;
    return v ? v : &UNDEFINED;
  }

  const Value& eval(const Expr& e, Slot& tmp) {
    switch (e.kind) {
      case Expr::Kind::Literal: return e.value;
      case Expr::Kind::Name: {
        const Value* v = lookup(e.key);
        return v ? *v : UNDEFINED;
      }
      case Expr::Kind::Attr: {
        if (const Value* v = ref(e)) return *v;
        Slot t;
        const Value& obj = eval(*e.args[0], t);
        return keep(obj, t, obj.is_map() ? obj.map().find(e.key->text, e.key->hash) : nullptr, tmp);
      }
      case Expr::Kind::Index: {
        Slot t;
        Slot k;
        const Value& obj = eval(*e.args[0], t);
        return keep(obj, t, element(obj, eval(*e.args[1], k)), tmp);
      }
      case Expr::Kind::Call: return tmp.emplace(call(e));
      case Expr::Kind::Filter: {
        Slot t;
        const Value& in = eval(*e.args[0], t);
        // Markup marked safe again stays where it is.
        if (e.name == "safe" && in.is_markup() && e.args.size() == 1 && e.kwargs.empty()) return keep(in, t, &in, tmp);
        Args a = args_of(e, 1);
        try {
          return tmp.emplace(apply_filter(e.name, in, a));
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
      case Expr::Kind::Test: {
        Args a = args_of(e, 1);
        Slot t;
        try {
          return tmp.emplace(Value(apply_test(e.name, eval(*e.args[0], t), a) != e.negate));
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
      case Expr::Kind::Not: {
        Slot t;
        return tmp.emplace(Value(!eval(*e.args[0], t).truthy()));
      }
      case Expr::Kind::Neg: {
        Slot t;
        const Value& v = eval(*e.args[0], t);
        if (v.is_int()) return tmp.emplace(Value(static_cast<long long>(-v.as_int())));
        if (v.is_number()) return tmp.emplace(Value(-v.as_double()));
        fail(e.line, "cannot negate " + v.repr());
      }
      case Expr::Kind::And: {
        const Value& l = eval(*e.args[0], tmp);
        return l.truthy() ? eval(*e.args[1], tmp) : l;
      }
      case Expr::Kind::Or: {
        const Value& l = eval(*e.args[0], tmp);
        return l.truthy() ? l : eval(*e.args[1], tmp);
      }
      case Expr::Kind::Cond: {
        Slot c;
        return eval(*e.args[0], c).truthy() ? eval(*e.args[1], tmp) : eval(*e.args[2], tmp);
      }
      case Expr::Kind::Binary: {
        Slot l;
        Slot r;
        try {
          const Value& lv = eval(*e.args[0], l);
          return tmp.emplace(binary_op(e.name, lv, eval(*e.args[1], r)));
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
      case Expr::Kind::ListLit: {
        List list;
        list.reserve(e.args.size());
        for (const auto& a : e.args) {
          Slot t;
          list.push_back(eval(*a, t));
        }
        return tmp.emplace(Value(std::move(list)));
      }
      case Expr::Kind::MapLit: {
        Map m;
        for (std::size_t i = 0; i + 1 < e.args.size(); i += 2) {
          Slot k;
          Slot v;
          m.set(eval(*e.args[i], k).str(), eval(*e.args[i + 1], v));
        }
        return tmp.emplace(Value(std::move(m)));
      }
    }
    return UNDEFINED;
  }

  Args args_of(const Expr& e, std::size_t first) {
    Args a;
    a.pos.reserve(e.args.size() - std::min(first, e.args.size()));
    for (std::size_t i = first; i < e.args.size(); ++i) {
      Slot t;
      a.pos.push_back(eval(*e.args[i], t));
    }
    for (const auto& [k, v] : e.kwargs) {
      Slot t;
      a.kw.emplace_back(k, eval(*v, t));
    }
    return a;
  }

  Value call(const Expr& e) {
    const Expr& callee = *e.args[0];
    if (callee.kind == Expr::Kind::Name && callee.key == SUPER) {
      const Value* own = lookup(SUPER);
      if (!own || !own->is_callable()) {
        if (block_stack_.empty()) fail(e.line, "super() outside a block");
        const BlockFrame b = block_stack_.back();
        if (b.level + 1 >= b.defs->size()) fail(e.line, "no parent block '" + std::string(b.name) + "'");
        std::string out;
        render_block(b.name, *b.defs, b.level + 1, out, static_cast<int>(block_stack_.size()));
        return Value(Markup{std::move(out)});
      }
    }
    Slot t;
    const Value* f = nullptr;
    if (callee.kind == Expr::Kind::Attr) {
      const Value& obj = eval(*callee.args[0], t);
      f = member(obj, callee.name);
      if (!f) {
        Args a = args_of(e, 1);
        try {
          return call_method(obj, callee.name, a);
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
    } else {
      f = &eval(callee, t);
    }
    if (!f->is_callable()) fail(e.line, "'" + callee.name + "' is not callable");
    Args a = args_of(e, 1);
    return f->function()(a);
  }

  struct BlockFrame {
    std::string_view name;
    const std::vector<BlockDef>* defs;
    std::size_t level;
  };

  const Environment& env_;
  const Map& ctx_;
  // Names are searched from the newest back, so they sit together; the values bound by copy
  // sit in a deque, which keeps them in place while more are appended.
  std::vector<Var> vars_;
  std::deque<Value> owned_;
  std::vector<std::pair<std::size_t, std::size_t>> frame_starts_;
  std::shared_ptr<Map> loop_;
  const BlockTable* blocks_ = nullptr;
  std::vector<BlockFrame> block_stack_;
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
  memo_names_.clear();  // what a node reads may go through the template replaced
  chains_.clear();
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

// Includes read so far, and whether inside a loop of the node.
using Seen = std::set<std::pair<const Template*, bool>>;

// Collects the names `body` reads, through its includes; false when its output may depend on
// more than their values: a block may be replaced by a derived template, `super` is bound by
// where the body stands, and so are `loop` and a `set` outside a loop of the node itself (a
// loop's body has a scope per round, its `loop` is its own).
bool read_names(const Environment& env, const Body& body, bool in_loop, std::set<std::string>& names,
                Seen& seen);

bool read_names(const Expr& e, bool in_loop, std::set<std::string>& names) {
  if (e.kind == Expr::Kind::Name) {
    if (e.name == "super" || (e.name == "loop" && !in_loop)) return false;
    if (e.name != "loop") names.insert(e.name);  // a loop's own record is no input
  }
  for (const auto& a : e.args)
    if (!read_names(*a, in_loop, names)) return false;
  for (const auto& [k, a] : e.kwargs)
    if (!read_names(*a, in_loop, names)) return false;
  return true;
}

bool read_names(const Environment& env, const Node& n, bool in_loop, std::set<std::string>& names,
                Seen& seen) {
  switch (n.kind) {
    case Node::Kind::Set:
      if (!in_loop) return false;
      break;
    case Node::Kind::Super:
    case Node::Kind::Block: return false;
    case Node::Kind::Include: {
      const Template* inc = env.find(n.text);
      if (!inc || !inc->parent.empty()) return false;
      // Blocks of an include render their own content. Its text is read once per kind of place.
      for (const Node& m : inc->body)
        if (m.kind == Node::Kind::Block && !read_names(env, m.body, in_loop, names, seen)) return false;
      if (seen.insert({inc, in_loop}).second) {
        for (const Node& m : inc->body)
          if (m.kind != Node::Kind::Block && !read_names(env, m, in_loop, names, seen)) return false;
      }
      return true;
    }
    default: break;
  }
  if (n.expr && !read_names(*n.expr, in_loop, names)) return false;
  if (n.cond && !read_names(*n.cond, in_loop, names)) return false;
  for (const auto& [cond, b] : n.branches)
    if (!read_names(*cond, in_loop, names) || !read_names(env, b, in_loop, names, seen)) return false;
  return read_names(env, n.body, in_loop || n.kind == Node::Kind::For, names, seen) &&
         read_names(env, n.else_body, in_loop, names, seen);
}

bool read_names(const Environment& env, const Body& body, bool in_loop, std::set<std::string>& names,
                Seen& seen) {
  for (const Node& n : body)
    if (!read_names(env, n, in_loop, names, seen)) return false;
  return true;
}

void note_memo_nodes(const Environment& env, const Body& body,
                     std::unordered_map<const Node*, std::vector<const Name*>>& out) {
  for (const Node& n : body) {
    if (n.kind == Node::Kind::For || n.kind == Node::Kind::Include) {
      std::set<std::string> names;
      Seen seen;
      if (read_names(env, n, false, names, seen)) {
        std::vector<const Name*>& keys = out[&n];
        for (const std::string& name : names) keys.push_back(intern(name));
      }
    }
    for (const auto& [cond, b] : n.branches) note_memo_nodes(env, b, out);
    note_memo_nodes(env, n.body, out);
    note_memo_nodes(env, n.else_body, out);
  }
}
}  // namespace

void Environment::check() const {
  for (const auto& [name, t] : templates_) {
    if (!t->parent.empty() && !has(t->parent)) throw TemplateError(name, 1, "unknown parent template '" + t->parent + "'");
    check_includes(*this, *t, t->body);
  }
  memo_names_.clear();
  for (const auto& [name, t] : templates_) note_memo_nodes(*this, t->body, memo_names_);
  chains_.clear();
  for (const auto& [name, t] : templates_) {
    if (t->parent.empty()) continue;
    try {
      chains_.emplace(t.get(), chain_of(*this, *t));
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

std::string Environment::render(std::string_view name, const Map& context) const {
  const Template* t = find(name);
  if (!t) throw TemplateError(std::string(name), 0, "no such template");
  Renderer r(*this, context);
  std::string out;
  out.reserve(64 * 1024);
  r.render_template(*t, out, 0);
  return out;
}

}  // namespace werkkalk::tmpl
