/*
 * Builds expression trees by recursive descent, one method per precedence level from loosest to
 * tightest: conditional, or, and, not, comparisons, + and -, ~, * / // %, unary sign, then filters
 * and tests over postfix access over a primary. Each level takes its operands from the next
 * tighter one, which fixes how tightly operators bind. Every node is made through make() and
 * carries the tag's line. Operator and variable names are interned, and lists of literals are
 * folded into one constant value.
 */
#include "template/parse_expr.hpp"

#include <algorithm>
#include <memory>

namespace werkkalk::tmpl {

ExprPtr ExprParser::make(Expr::Kind k) {
  auto e = std::make_unique<Expr>();
  e->kind = k;
  e->line = line_;
  return e;
}

// "a if b else c" becomes a Cond whose args are test b, value a and other c. With no else, the
// other branch is a Literal left as constructed, and the recursive else makes "a if b else c if d
// else e" nest rightward.
ExprPtr ExprParser::conditional() {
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

ExprPtr ExprParser::or_expr() { return word_chain(&ExprParser::and_expr, "or", Expr::Kind::Or); }
ExprPtr ExprParser::and_expr() { return word_chain(&ExprParser::not_expr, "and", Expr::Kind::And); }

ExprPtr ExprParser::word_chain(ExprPtr (ExprParser::*next)(), std::string_view word, Expr::Kind kind) {
  ExprPtr left = (this->*next)();
  while (accept_name(word)) {
    auto e = make(kind);
    e->args.push_back(std::move(left));
    e->args.push_back((this->*next)());
    left = std::move(e);
  }
  return left;
}

// Sits above comparisons, so "not a == b" is Not(a == b); repeated "not" nests.
ExprPtr ExprParser::not_expr() {
  if (accept_name("not")) {
    auto e = make(Expr::Kind::Not);
    e->args.push_back(not_expr());
    return e;
  }
  return compare();
}

// Comparisons chain left to right as plain binary nodes: "a < b < c" is (a < b) < c. The operator
// text, including "in" and "not in", is stored interned in name.
ExprPtr ExprParser::compare() {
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
    e->name = intern(op);
    e->args.push_back(std::move(left));
    e->args.push_back(additive());
    left = std::move(e);
  }
}

// All listed operators are checked at each step; lexing keeps "//" one token, so at most one
// matches. Left-associative: "a - b - c" is (a - b) - c.
ExprPtr ExprParser::binary_chain(ExprPtr (ExprParser::*next)(), std::initializer_list<std::string_view> ops) {
  ExprPtr left = (this->*next)();
  for (;;) {
    std::string op;
    for (std::string_view o : ops) {
      if (peek_op(o)) op = std::string(o);
    }
    if (op.empty()) return left;
    ++pos_;
    auto e = make(Expr::Kind::Binary);
    e->name = intern(op);
    e->args.push_back(std::move(left));
    e->args.push_back((this->*next)());
    left = std::move(e);
  }
}

// Filters and tests bind to the postfix result before any sign or binary operator: "-x|f" is Neg
// of f applied to x, and in "a ~ b|f" only b is filtered. A leading "+" is dropped.
ExprPtr ExprParser::unary() {
  if (accept_op("-")) {
    auto e = make(Expr::Kind::Neg);
    e->args.push_back(unary());
    return e;
  }
  if (accept_op("+")) return unary();
  return filtered(postfix(primary()));
}

// A trailing comma is accepted, as in "f(1,)": after each argument only a ',' or the ')' may
// follow, and the loop then tests for ')' again.
void ExprParser::call_args(Expr& e) {
  // After "(": positional and name=value arguments up to ")".
  while (!accept_op(")")) {
    // A name followed by "=" starts a keyword argument; "==" is a single token, so "f(a == b)"
    // stays positional.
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

ExprPtr ExprParser::postfix(ExprPtr e) {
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
      a->name = intern(expect_identifier());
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

// Filter names are checked against known_filter here, so an unknown filter fails when the template
// is parsed. Filters chain left to right, each wrapping the previous result as its first argument.
ExprPtr ExprParser::filtered(ExprPtr e) {
  for (;;) {
    if (accept_op("|")) {
      auto f = make(Expr::Kind::Filter);
      const std::string name = expect_identifier();
      if (!known_filter(name)) fail("unknown filter '" + name + "'");
      f->name = intern(name);
      f->args.push_back(std::move(e));
      if (accept_op("(")) call_args(*f);
      e = std::move(f);
    } else if (accept_name("is")) {
      auto t = make(Expr::Kind::Test);
      t->negate = accept_name("not");
      const std::string name = expect_identifier();
      if (!known_test(name)) fail("unknown test '" + name + "'");
      t->name = intern(name);
      t->args.push_back(std::move(e));
      // A test takes its arguments in parentheses, or one number or string literal written
      // directly after its name.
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

ExprPtr ExprParser::primary() {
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
      // A literal outside the range of long long makes stoll throw; it becomes a TemplateError
      // naming the tag.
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
        e->name = intern(n);
      }
      return e;
    }
    case Token::Kind::Op: {
      // "(x)" only groups and returns x itself. A comma makes a tuple, "(x,)" or "(x, y)", built
      // as a list and folded if constant.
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
ExprPtr ExprParser::constant_list(ExprPtr l) {
  // The first non-literal item leaves the node as it was: "[1, x]" stays a ListLit. Inner lists
  // fold before the outer one is built, so "[[1], [2]]" folds completely.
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

}  // namespace werkkalk::tmpl
