#pragma once
// Expressions of a tag by recursive descent, with Jinja's precedence.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "template/ast.hpp"
#include "template/lex.hpp"

namespace werkkalk::tmpl {

/// Parses the expressions of one tag; the statement parser takes its words and names through
/// the accept/expect calls. Errors throw TemplateError with the template's name and the line.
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
  ExprPtr make(Expr::Kind k);
  ExprPtr conditional();
  ExprPtr or_expr();
  ExprPtr and_expr();
  // `next ( word next )*`, left-associative, as `kind` nodes.
  ExprPtr word_chain(ExprPtr (ExprParser::*next)(), std::string_view word, Expr::Kind kind);
  ExprPtr not_expr();
  ExprPtr compare();
  ExprPtr binary_chain(ExprPtr (ExprParser::*next)(), std::initializer_list<std::string_view> ops);

  ExprPtr additive() { return binary_chain(&ExprParser::concat, {"+", "-"}); }
  ExprPtr concat() { return binary_chain(&ExprParser::multiplicative, {"~"}); }
  ExprPtr multiplicative() { return binary_chain(&ExprParser::unary, {"*", "/", "//", "%"}); }
  ExprPtr unary();
  void call_args(Expr& e);
  ExprPtr postfix(ExprPtr e);
  ExprPtr filtered(ExprPtr e);
  ExprPtr primary();

  // A list of literals is one value, made once: a page's column table is then the same table
  // on every request, and what reads only it can be kept.
  static ExprPtr constant_list(ExprPtr l);

  const std::string& tname_;
  int line_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
};

}  // namespace werkkalk::tmpl
