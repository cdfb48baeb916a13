// Template parser: cuts the source into text, {{ output }}, {% statements %} and {# comments #},
// then parses expressions by recursive descent with Jinja's precedence.
#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "template/ast.hpp"

namespace werkkalk::tmpl {

namespace {

struct Segment {
  enum class Kind { Text, Output, Statement };
  Kind kind;
  std::string text;
  int line;
};

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int count_lines(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

// Splits the source; handles "-" whitespace control and {% raw %} blocks.
std::vector<Segment> segment(const std::string& name, std::string_view src) {
  std::vector<Segment> out;
  std::size_t pos = 0;
  int line = 1;
  bool strip_next = false;
  auto push_text = [&](std::string_view t) {
    if (strip_next) {
      while (!t.empty() && is_ws(t.front())) t.remove_prefix(1);
      strip_next = false;
    }
    if (!t.empty()) out.push_back({Segment::Kind::Text, std::string(t), line});
  };
  while (pos < src.size()) {
    std::size_t open = src.find('{', pos);
    while (open != std::string_view::npos && open + 1 < src.size() && src[open + 1] != '{' && src[open + 1] != '%' &&
           src[open + 1] != '#')
      open = src.find('{', open + 1);
    if (open == std::string_view::npos || open + 1 >= src.size()) {
      push_text(src.substr(pos));
      break;
    }
    const char kind = src[open + 1];
    const std::string_view close_tag = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
    std::string_view text = src.substr(pos, open - pos);
    std::size_t inner_start = open + 2;
    if (inner_start < src.size() && src[inner_start] == '-') {
      while (!text.empty() && is_ws(text.back())) text.remove_suffix(1);
      ++inner_start;
    }
    const int text_line = line;
    push_text(text);
    line = text_line + count_lines(src.substr(pos, open - pos));
    const std::size_t close = src.find(close_tag, inner_start);
    if (close == std::string_view::npos) throw TemplateError(name, line, "unclosed tag");
    std::size_t inner_end = close;
    if (inner_end > inner_start && src[inner_end - 1] == '-') {
      --inner_end;
      strip_next = true;
    }
    const std::string_view inner = src.substr(inner_start, inner_end - inner_start);
    const int tag_line = line;
    line += count_lines(src.substr(open, close + 2 - open));
    pos = close + 2;
    if (kind == '#') continue;
    if (kind == '{') {
      out.push_back({Segment::Kind::Output, std::string(inner), tag_line});
      continue;
    }
    if (trim(inner) == "raw") {
      // Everything up to {% endraw %} is text.
      std::size_t search = pos;
      for (;;) {
        const std::size_t o = src.find("{%", search);
        if (o == std::string_view::npos) throw TemplateError(name, tag_line, "unclosed raw block");
        const std::size_t c = src.find("%}", o);
        if (c == std::string_view::npos) throw TemplateError(name, tag_line, "unclosed raw block");
        std::string_view body = src.substr(o + 2, c - o - 2);
        bool lstrip = !body.empty() && body.front() == '-';
        if (lstrip) body.remove_prefix(1);
        bool rstrip = !body.empty() && body.back() == '-';
        if (rstrip) body.remove_suffix(1);
        if (trim(body) == "endraw") {
          std::string_view raw = src.substr(pos, o - pos);
          if (lstrip)
            while (!raw.empty() && is_ws(raw.back())) raw.remove_suffix(1);
          push_text(raw);
          line += count_lines(src.substr(pos, c + 2 - pos));
          pos = c + 2;
          strip_next = rstrip;
          break;
        }
        search = c + 2;
      }
      continue;
    }
    out.push_back({Segment::Kind::Statement, std::string(inner), tag_line});
  }
  return out;
}

// ---- expression tokens ----

struct Token {
  enum class Kind { Name, String, Int, Float, Op, End };
  Kind kind;
  std::string text;
};

std::vector<Token> tokenize(const std::string& tname, int line, std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (is_ws(c)) {
      ++i;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      out.push_back({Token::Kind::Name, std::string(s.substr(i, j - i))});
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      bool is_float = false;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
        is_float = true;
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          is_float = true;
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      std::string num;
      for (char d : s.substr(i, j - i))
        if (d != '_') num += d;
      out.push_back({is_float ? Token::Kind::Float : Token::Kind::Int, num});
      i = j;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::string val;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) throw TemplateError(tname, line, "unclosed string literal");
        if (s[j] == c) break;
        if (s[j] == '\\' && j + 1 < s.size()) {
          ++j;
          switch (s[j]) {
            case 'n': val += '\n'; break;
            case 't': val += '\t'; break;
            case 'r': val += '\r'; break;
            default: val += s[j];
          }
          continue;
        }
        val += s[j];
      }
      out.push_back({Token::Kind::String, val});
      i = j + 1;
      continue;
    }
    static const char* const OPS[] = {"//", "**", "==", "!=", "<=", ">=", "(", ")", "[", "]", "{", "}", ".", ",",
                                      ":",  "|",  "~",  "+",  "-",  "*",  "/", "%", "<", ">", "="};
    bool found = false;
    for (const char* op : OPS) {
      const std::string_view o(op);
      if (s.substr(i, o.size()) == o) {
        out.push_back({Token::Kind::Op, std::string(o)});
        i += o.size();
        found = true;
        break;
      }
    }
    if (!found) throw TemplateError(tname, line, std::string("unexpected character '") + c + "'");
  }
  out.push_back({Token::Kind::End, ""});
  return out;
}

class ExprParser {
 public:
  ExprParser(const std::string& tname, int line, std::string_view src)
      : tname_(tname), line_(line), toks_(tokenize(tname, line, src)) {}

  ExprPtr expression() { return conditional(); }
  /// An expression without a trailing `if … else …` (the iterable of a for loop).
  ExprPtr expression_no_cond() { return or_expr(); }

  bool at_end() const { return peek().kind == Token::Kind::End; }
  const Token& peek(std::size_t ahead = 0) const {
    return toks_[std::min(pos_ + ahead, toks_.size() - 1)];
  }
  bool peek_op(std::string_view op) const { return peek().kind == Token::Kind::Op && peek().text == op; }
  bool peek_name(std::string_view n) const { return peek().kind == Token::Kind::Name && peek().text == n; }
  bool accept_op(std::string_view op) {
    if (!peek_op(op)) return false;
    ++pos_;
    return true;
  }
  bool accept_name(std::string_view n) {
    if (!peek_name(n)) return false;
    ++pos_;
    return true;
  }
  void expect_op(std::string_view op) {
    if (!accept_op(op)) fail("expected '" + std::string(op) + "'");
  }
  std::string expect_identifier() {
    if (peek().kind != Token::Kind::Name) fail("expected a name");
    return toks_[pos_++].text;
  }
  std::string expect_string() {
    if (peek().kind != Token::Kind::String) fail("expected a string");
    return toks_[pos_++].text;
  }
  void expect_end() {
    if (!at_end()) fail("unexpected '" + peek().text + "'");
  }
  [[noreturn]] void fail(const std::string& msg) const { throw TemplateError(tname_, line_, msg); }

 private:
  ExprPtr make(Expr::Kind k) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->line = line_;
    return e;
  }

  ExprPtr conditional() {
    ExprPtr value = or_expr();
    if (peek_name("if")) {
      ++pos_;
      ExprPtr test = or_expr();
      ExprPtr other;
      if (accept_name("else")) {
        other = conditional();
      } else {
        other = make(Expr::Kind::Literal);
      }
      auto e = make(Expr::Kind::Cond);
      e->args.push_back(std::move(test));
      e->args.push_back(std::move(value));
      e->args.push_back(std::move(other));
      return e;
    }
    return value;
  }

  ExprPtr or_expr() {
    ExprPtr left = and_expr();
    while (accept_name("or")) {
      auto e = make(Expr::Kind::Or);
      e->args.push_back(std::move(left));
      e->args.push_back(and_expr());
      left = std::move(e);
    }
    return left;
  }

  ExprPtr and_expr() {
    ExprPtr left = not_expr();
    while (accept_name("and")) {
      auto e = make(Expr::Kind::And);
      e->args.push_back(std::move(left));
      e->args.push_back(not_expr());
      left = std::move(e);
    }
    return left;
  }

  ExprPtr not_expr() {
    if (accept_name("not")) {
      auto e = make(Expr::Kind::Not);
      e->args.push_back(not_expr());
      return e;
    }
    return compare();
  }

  ExprPtr compare() {
    ExprPtr left = additive();
    for (;;) {
      std::string op;
      if (peek().kind == Token::Kind::Op &&
          (peek().text == "==" || peek().text == "!=" || peek().text == "<" || peek().text == ">" ||
           peek().text == "<=" || peek().text == ">=")) {
        op = toks_[pos_++].text;
      } else if (peek_name("in")) {
        ++pos_;
        op = "in";
      } else if (peek_name("not") && peek(1).kind == Token::Kind::Name && peek(1).text == "in") {
        pos_ += 2;
        op = "not in";
      } else {
        return left;
      }
      auto e = make(Expr::Kind::Binary);
      e->name = op;
      e->args.push_back(std::move(left));
      e->args.push_back(additive());
      left = std::move(e);
    }
  }

  ExprPtr binary_chain(ExprPtr (ExprParser::*next)(), std::initializer_list<std::string_view> ops) {
    ExprPtr left = (this->*next)();
    for (;;) {
      std::string op;
      for (std::string_view o : ops) {
        if (peek_op(o)) op = std::string(o);
      }
      if (op.empty()) return left;
      ++pos_;
      auto e = make(Expr::Kind::Binary);
      e->name = op;
      e->args.push_back(std::move(left));
      e->args.push_back((this->*next)());
      left = std::move(e);
    }
  }

  ExprPtr additive() { return binary_chain(&ExprParser::concat, {"+", "-"}); }
  ExprPtr concat() { return binary_chain(&ExprParser::multiplicative, {"~"}); }
  ExprPtr multiplicative() { return binary_chain(&ExprParser::unary, {"*", "/", "//", "%"}); }

  ExprPtr unary() {
    if (accept_op("-")) {
      auto e = make(Expr::Kind::Neg);
      e->args.push_back(unary());
      return e;
    }
    if (accept_op("+")) return unary();
    return filtered(postfix(primary()));
  }

  void call_args(Expr& e) {
    // After "(": positional and name=value arguments up to ")".
    while (!accept_op(")")) {
      if (peek().kind == Token::Kind::Name && peek(1).kind == Token::Kind::Op && peek(1).text == "=") {
        std::string key = toks_[pos_].text;
        pos_ += 2;
        e.kwargs.emplace_back(std::move(key), expression());
      } else {
        if (!e.kwargs.empty()) fail("positional argument after keyword argument");
        e.args.push_back(expression());
      }
      if (!peek_op(")")) expect_op(",");
    }
  }

  ExprPtr postfix(ExprPtr e) {
    for (;;) {
      if (accept_op(".")) {
        auto a = make(Expr::Kind::Attr);
        if (peek().kind == Token::Kind::Int) {
          a->kind = Expr::Kind::Index;
          a->args.push_back(std::move(e));
          auto lit = make(Expr::Kind::Literal);
          lit->value = Value(std::stoll(toks_[pos_++].text));
          a->args.push_back(std::move(lit));
          e = std::move(a);
          continue;
        }
        a->name = expect_identifier();
        a->args.push_back(std::move(e));
        e = std::move(a);
      } else if (accept_op("[")) {
        auto a = make(Expr::Kind::Index);
        a->args.push_back(std::move(e));
        a->args.push_back(expression());
        expect_op("]");
        e = std::move(a);
      } else if (accept_op("(")) {
        auto c = make(Expr::Kind::Call);
        c->args.push_back(std::move(e));
        call_args(*c);
        e = std::move(c);
      } else {
        return e;
      }
    }
  }

  ExprPtr filtered(ExprPtr e) {
    for (;;) {
      if (accept_op("|")) {
        auto f = make(Expr::Kind::Filter);
        f->name = expect_identifier();
        if (!known_filter(f->name)) fail("unknown filter '" + f->name + "'");
        f->args.push_back(std::move(e));
        if (accept_op("(")) call_args(*f);
        e = std::move(f);
      } else if (accept_name("is")) {
        auto t = make(Expr::Kind::Test);
        t->negate = accept_name("not");
        t->name = expect_identifier();
        if (!known_test(t->name)) fail("unknown test '" + t->name + "'");
        t->args.push_back(std::move(e));
        if (accept_op("(")) {
          call_args(*t);
        } else if (peek().kind == Token::Kind::Int || peek().kind == Token::Kind::String ||
                   peek().kind == Token::Kind::Float) {
          t->args.push_back(primary());
        }
        e = std::move(t);
      } else {
        return e;
      }
    }
  }

  ExprPtr primary() {
    const Token& t = peek();
    switch (t.kind) {
      case Token::Kind::String: {
        auto e = make(Expr::Kind::Literal);
        std::string s = toks_[pos_++].text;
        // Adjacent string literals join, as in Python.
        while (peek().kind == Token::Kind::String) s += toks_[pos_++].text;
        e->value = Value(std::move(s));
        return e;
      }
      case Token::Kind::Int: {
        auto e = make(Expr::Kind::Literal);
        try {
          e->value = Value(std::stoll(t.text));
        } catch (const std::exception&) {
          fail("integer literal out of range");
        }
        ++pos_;
        return e;
      }
      case Token::Kind::Float: {
        auto e = make(Expr::Kind::Literal);
        e->value = Value(std::stod(t.text));
        ++pos_;
        return e;
      }
      case Token::Kind::Name: {
        const std::string n = toks_[pos_++].text;
        auto e = make(Expr::Kind::Literal);
        if (n == "true" || n == "True") {
          e->value = Value(true);
        } else if (n == "false" || n == "False") {
          e->value = Value(false);
        } else if (n == "none" || n == "None") {
          e->value = Value::none();
        } else {
          e->kind = Expr::Kind::Name;
          e->name = n;
        }
        return e;
      }
      case Token::Kind::Op: {
        if (accept_op("(")) {
          ExprPtr first = expression();
          if (accept_op(")")) return first;
          auto l = make(Expr::Kind::ListLit);  // a tuple renders like a list
          l->args.push_back(std::move(first));
          while (accept_op(",")) {
            if (peek_op(")")) break;
            l->args.push_back(expression());
          }
          expect_op(")");
          return constant_list(std::move(l));
        }
        if (accept_op("[")) {
          auto l = make(Expr::Kind::ListLit);
          while (!accept_op("]")) {
            l->args.push_back(expression());
            if (!peek_op("]")) expect_op(",");
          }
          return constant_list(std::move(l));
        }
        if (accept_op("{")) {
          auto m = make(Expr::Kind::MapLit);
          while (!accept_op("}")) {
            m->args.push_back(expression());
            expect_op(":");
            m->args.push_back(expression());
            if (!peek_op("}")) expect_op(",");
          }
          return m;
        }
        fail("unexpected '" + t.text + "'");
      }
      case Token::Kind::End: fail("unexpected end of expression");
    }
    fail("unexpected token");
  }

  // A list of literals is one value, made once: a page's column table is then the same table
  // on every request, and what reads only it can be kept.
  static ExprPtr constant_list(ExprPtr l) {
    List items;
    items.reserve(l->args.size());
    for (const ExprPtr& a : l->args) {
      if (a->kind != Expr::Kind::Literal) return l;
      items.push_back(a->value);
    }
    l->kind = Expr::Kind::Literal;
    l->value = Value(std::move(items));
    l->args.clear();
    return l;
  }

  const std::string& tname_;
  int line_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
};

class Parser {
 public:
  Parser(std::string name, std::vector<Segment> segs) : name_(std::move(name)), segs_(std::move(segs)) {}

  std::unique_ptr<Template> run() {
    auto t = std::make_unique<Template>();
    t->name = name_;
    std::string end;
    t->body = body({}, end, &t->parent);
    return t;
  }

 private:
  static std::string first_word(std::string_view s, std::string_view& rest) {
    s = trim(s);
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    rest = s.substr(i);
    return std::string(s.substr(0, i));
  }

  // Parses nodes until one of `ends` (returned in `end`); at top level `ends` is empty.
  Body body(const std::set<std::string>& ends, std::string& end, std::string* parent = nullptr) {
    Body out;
    while (pos_ < segs_.size()) {
      const Segment& seg = segs_[pos_++];
      if (seg.kind == Segment::Kind::Text) {
        Node n;
        n.kind = Node::Kind::Text;
        n.line = seg.line;
        n.text = seg.text;
        out.push_back(std::move(n));
        continue;
      }
      if (seg.kind == Segment::Kind::Output) {
        ExprParser p(name_, seg.line, seg.text);
        Node n;
        n.kind = Node::Kind::Output;
        n.line = seg.line;
        n.expr = p.expression();
        p.expect_end();
        out.push_back(std::move(n));
        continue;
      }
      std::string_view rest;
      const std::string word = first_word(seg.text, rest);
      if (ends.count(word)) {
        end = word;
        end_rest_ = std::string(rest);
        end_line_ = seg.line;
        return out;
      }
      ExprParser p(name_, seg.line, rest);
      Node n;
      n.line = seg.line;
      if (word == "if") {
        n.kind = Node::Kind::If;
        ExprPtr cond = p.expression();
        p.expect_end();
        std::string e;
        Body b = body({"elif", "else", "endif"}, e);
        n.branches.emplace_back(std::move(cond), std::move(b));
        while (e == "elif") {
          ExprParser q(name_, end_line_, end_rest_);
          ExprPtr c = q.expression();
          q.expect_end();
          Body bb = body({"elif", "else", "endif"}, e);
          n.branches.emplace_back(std::move(c), std::move(bb));
        }
        if (e == "else") n.else_body = body({"endif"}, e);
        if (e != "endif") fail(seg.line, "missing endif");
      } else if (word == "for") {
        n.kind = Node::Kind::For;
        n.targets.push_back(p.expect_identifier());
        while (p.accept_op(",")) n.targets.push_back(p.expect_identifier());
        if (!p.accept_name("in")) p.fail("expected 'in'");
        n.expr = p.expression_no_cond();
        if (p.accept_name("if")) n.cond = p.expression();
        p.expect_end();
        std::string e;
        n.body = body({"else", "endfor"}, e);
        if (e == "else") n.else_body = body({"endfor"}, e);
        if (e != "endfor") fail(seg.line, "missing endfor");
      } else if (word == "set") {
        n.kind = Node::Kind::Set;
        n.targets.push_back(p.expect_identifier());
        p.expect_op("=");
        n.expr = p.expression();
        p.expect_end();
      } else if (word == "block") {
        n.kind = Node::Kind::Block;
        n.text = p.expect_identifier();
        p.expect_end();
        std::string e;
        n.body = body({"endblock"}, e);
        if (e != "endblock") fail(seg.line, "missing endblock");
      } else if (word == "include") {
        n.kind = Node::Kind::Include;
        n.text = p.expect_string();
        p.expect_end();
      } else if (word == "extends") {
        if (!parent || !parent->empty()) fail(seg.line, "extends only once, at top level");
        *parent = p.expect_string();
        p.expect_end();
        continue;
      } else {
        fail(seg.line, word.empty() ? "empty statement" : "unknown statement '" + word + "'");
      }
      out.push_back(std::move(n));
    }
    if (!ends.empty()) fail(segs_.empty() ? 1 : segs_.back().line, "unexpected end of template, expected " + *ends.rbegin());
    return out;
  }

  [[noreturn]] void fail(int line, const std::string& msg) { throw TemplateError(name_, line, msg); }

  std::string name_;
  std::vector<Segment> segs_;
  std::size_t pos_ = 0;
  std::string end_rest_;
  int end_line_ = 0;
};

void collect_blocks(const Body& body, std::map<std::string, const Node*>& blocks, const std::string& name) {
  for (const Node& n : body) {
    if (n.kind == Node::Kind::Block) {
      if (!blocks.emplace(n.text, &n).second) throw TemplateError(name, n.line, "block '" + n.text + "' defined twice");
      collect_blocks(n.body, blocks, name);
    }
    for (const auto& br : n.branches) collect_blocks(br.second, blocks, name);
    if (n.kind != Node::Kind::Block) collect_blocks(n.body, blocks, name);
    collect_blocks(n.else_body, blocks, name);
  }
}

// Whether an expression reads `name` or calls `super` (which renders what a parent block reads).
bool reads(const Expr& e, std::string_view name) {
  if (e.kind == Expr::Kind::Name && (e.name == name || e.name == "super")) return true;
  for (const auto& a : e.args)
    if (reads(*a, name)) return true;
  for (const auto& [k, a] : e.kwargs)
    if (reads(*a, name)) return true;
  return false;
}

// Whether rendering `body` may read `loop`: by name, or through an include or a block, whose
// text may be another template's.
bool reads_loop(const Body& body) {
  for (const Node& n : body) {
    if (n.kind == Node::Kind::Include || n.kind == Node::Kind::Block || n.kind == Node::Kind::Super) return true;
    if ((n.expr && reads(*n.expr, "loop")) || (n.cond && reads(*n.cond, "loop"))) return true;
    for (const auto& [cond, b] : n.branches)
      if (reads(*cond, "loop") || reads_loop(b)) return true;
    if (reads_loop(n.body) || reads_loop(n.else_body)) return true;
  }
  return false;
}

void resolve(Expr& e) {
  if (e.kind == Expr::Kind::Name || e.kind == Expr::Kind::Attr) e.key = intern(e.name);
  for (auto& a : e.args) resolve(*a);
  for (auto& [k, a] : e.kwargs) resolve(*a);
}

// Interns the names a body reads and binds, and notes which loops may read their record.
void resolve(Body& body) {
  for (Node& n : body) {
    if (n.expr) resolve(*n.expr);
    if (n.cond) resolve(*n.cond);
    for (auto& [cond, b] : n.branches) {
      resolve(*cond);
      resolve(b);
    }
    for (const std::string& t : n.targets) n.target_keys.push_back(intern(t));
    if (n.kind == Node::Kind::For) n.reads_loop = reads_loop(n.body);
    resolve(n.body);
    resolve(n.else_body);
  }
}

}  // namespace

const Name* intern(std::string_view text) {
  static std::mutex mutex;
  static std::unordered_map<std::string_view, std::unique_ptr<Name>> names;
  const std::lock_guard lock(mutex);
  auto it = names.find(text);
  if (it == names.end()) {
    auto n = std::make_unique<Name>(Name{std::string(text), Map::hash(text)});
    const std::string_view key = n->text;
    it = names.emplace(key, std::move(n)).first;
  }
  return it->second.get();
}

std::unique_ptr<Template> parse_template(std::string name, std::string_view source) {
  auto segs = segment(name, source);
  Parser p(name, std::move(segs));
  auto t = p.run();
  resolve(t->body);
  collect_blocks(t->body, t->blocks, t->name);
  for (const auto& [block, node] : t->blocks) t->own_blocks[block].push_back({node, t.get()});
  return t;
}

}  // namespace werkkalk::tmpl
