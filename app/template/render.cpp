// Rendering: walks the parsed template with a stack of variable frames over the context.
#include <charconv>
#include <deque>
#include <memory>
#include <optional>

#include "calc/common/numbers.hpp"
#include "template/builtins.hpp"
#include "template/environment.hpp"
#include "template/render_memo.hpp"

namespace werkkalk::tmpl {

namespace {

constexpr int MAX_DEPTH = Environment::MAX_DEPTH;

const Value UNDEFINED;
using Slot = std::optional<Value>;

// Expressions are evaluated to references wherever the value already lives (the context, a
// variable, a literal, an entry of a mapping or list); only computed values go into the
// caller's scratch slot, which costs nothing while it stays empty (BM_RenderPage50KB).
// Variables are only appended within a frame and copied values sit in a deque, so a reference
// stays valid until its frame ends, which no expression outlives.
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
    // The chain is worked out once by check() (BM_RenderChildPageChecked against …Unchecked).
    Environment::Chain made;
    const Environment::Chain* chain = env_.chain(&t);
    if (!chain) {
      made = env_.chain_from(t);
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
    return ctx_.find(name->text, name->hash);  // hash worked out once per name (BM_RenderPage50KB)
  }

  void render_body(const Body& body, std::string& out, int depth) {
    for (const Node& n : body) {
      // The commonest nodes, text and a value found in place, without a call
      // (BM_RenderLoopWithoutRecord; through exec() it took half as long again).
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
      case Value::Kind::Int: {  // no text made (render_ms of BM_TranslateHtml1MB)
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
        bind_own(n.targets[0], tmp && &v == &*tmp ? std::move(*tmp) : v);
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
    if (const std::string* known = render_memo().find(env_.serial(), &n, key)) {
      out += *known;
      return;
    }
    const std::size_t start = out.size();
    render();
    render_memo().offer(env_.serial(), &n, key, std::string_view(out).substr(start));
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

  // `x.items()` of a mapping, looped with two names: the entries are walked in place
  // (BM_RenderItemsInPlace against BM_RenderItemsAsList).
  const Map* items_in_place(const Node& n, Slot& holder) {
    if (n.targets.size() != 2 || n.cond) return nullptr;
    const Expr& e = *n.expr;
    if (e.kind != Expr::Kind::Call || e.args.size() != 1 || !e.kwargs.empty()) return nullptr;
    const Expr& callee = *e.args[0];
    if (callee.kind != Expr::Kind::Attr || callee.name->text != "items") return nullptr;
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
        bind_own(n.targets[0], Value(k));
        bind_ref(n.targets[1], v);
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
  // unless something still holds the previous one (BM_RenderLoopWithRecord: twice as slow with
  // a mapping made each round). A loop whose body cannot read it binds none
  // (BM_RenderLoopWithoutRecord).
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
    if (n.targets.size() == 1) return bind_ref(n.targets[0], item);
    if (!item.is_list() || item.list().size() != n.targets.size())
      fail(n.line, "cannot unpack " + item.repr() + " into " + std::to_string(n.targets.size()) + " names");
    for (std::size_t i = 0; i < n.targets.size(); ++i) bind_ref(n.targets[i], item.list()[i]);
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
      const Value* v = lookup(e.name);
      return v ? v : &UNDEFINED;
    }
    if (e.kind != Expr::Kind::Attr) return nullptr;
    const Value* obj = ref(*e.args[0]);
    if (!obj) return nullptr;
    const Value* v = obj->is_map() ? obj->map().find(e.name->text, e.name->hash) : nullptr;
    return v ? v : &UNDEFINED;
  }

  const Value& eval(const Expr& e, Slot& tmp) {
    switch (e.kind) {
      case Expr::Kind::Literal: return e.value;
      case Expr::Kind::Name: {
        const Value* v = lookup(e.name);
        return v ? *v : UNDEFINED;
      }
      case Expr::Kind::Attr: {
        if (const Value* v = ref(e)) return *v;
        Slot t;
        const Value& obj = eval(*e.args[0], t);
        return keep(obj, t, obj.is_map() ? obj.map().find(e.name->text, e.name->hash) : nullptr, tmp);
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
        if (e.name->text == "safe" && in.is_markup() && e.args.size() == 1 && e.kwargs.empty()) return keep(in, t, &in, tmp);
        Args a = args_of(e, 1);
        try {
          return tmp.emplace(apply_filter(e.name->text, in, a));
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
      case Expr::Kind::Test: {
        Args a = args_of(e, 1);
        Slot t;
        try {
          return tmp.emplace(Value(apply_test(e.name->text, eval(*e.args[0], t), a) != e.negate));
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
          return tmp.emplace(binary_op(e.name->text, lv, eval(*e.args[1], r)));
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
    if (callee.kind == Expr::Kind::Name && callee.name == SUPER) {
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
      f = member(obj, callee.name->text);
      if (!f) {
        Args a = args_of(e, 1);
        try {
          return call_method(obj, callee.name->text, a);
        } catch (const BuiltinError& err) {
          fail(e.line, err.what());
        }
      }
    } else {
      f = &eval(callee, t);
    }
    if (!f->is_callable()) fail(e.line, "'" + callee.name->text + "' is not callable");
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
