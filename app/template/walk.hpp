#pragma once
// Walks over a parsed template: the one place that knows which parts of a node or an
// expression hold further nodes and expressions.
#include <type_traits>

#include "template/ast.hpp"

namespace werkkalk::tmpl {

namespace walk_detail {
// `visit(x)`, true unless it answers false.
template <class Visit, class T>
bool go_on(Visit& visit, const T& x) {
  if constexpr (std::is_same_v<std::invoke_result_t<Visit&, const T&>, bool>) {
    return visit(x);
  } else {
    visit(x);
    return true;
  }
}
}  // namespace walk_detail

/// Calls `visit(body)` for each body directly inside `n`, in the order of the source: the
/// branches of an `if`, then the body, then the `else` body. When `visit` answers with a bool,
/// false stops the walk, and the result says whether it went through.
template <class Visit>
bool for_each_body(const Node& n, Visit&& visit) {
  const auto go = [&](const Body& b) { return walk_detail::go_on(visit, b); };
  for (const auto& branch : n.branches)
    if (!go(branch.second)) return false;
  return go(n.body) && go(n.else_body);
}

/// Calls `visit(expr)` for each expression `n` holds directly: its value or iterable, the loop's
/// filter, the conditions of an `if`. A bool answer stops the walk as in for_each_body.
template <class Visit>
bool for_each_expr(const Node& n, Visit&& visit) {
  const auto go = [&](const Expr& e) { return walk_detail::go_on(visit, e); };
  if (n.expr && !go(*n.expr)) return false;
  if (n.cond && !go(*n.cond)) return false;
  for (const auto& branch : n.branches)
    if (!go(*branch.first)) return false;
  return true;
}

/// Calls `visit(operand)` for each expression directly inside `e`: its arguments, then its
/// keyword arguments. A bool answer stops the walk as in for_each_body.
template <class Visit>
bool for_each_operand(const Expr& e, Visit&& visit) {
  const auto go = [&](const Expr& a) { return walk_detail::go_on(visit, a); };
  for (const auto& a : e.args)
    if (!go(*a)) return false;
  for (const auto& [k, a] : e.kwargs)
    if (!go(*a)) return false;
  return true;
}

}  // namespace werkkalk::tmpl
