#pragma once
// Operators, filters, tests and methods of template values (Python/Jinja semantics).
#include <stdexcept>
#include <string>
#include <string_view>

#include "template/value.hpp"

namespace werkkalk::tmpl {

/// A value that an operation cannot take; the renderer adds template name and line.
class BuiltinError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The items a loop or a list filter goes through: a list's, a mapping's keys, a text's
/// characters; none for undefined and None; BuiltinError for anything else.
List as_list(const Value& v);

Value apply_filter(std::string_view name, const Value& input, const Args& args);
bool apply_test(std::string_view name, const Value& input, const Args& args);
Value binary_op(std::string_view op, const Value& left, const Value& right);
/// obj.name: a mapping's entry; undefined for anything else.
Value attribute(const Value& obj, std::string_view name);
/// The same without a copy: the entry inside `obj`, or nullptr (undefined).
const Value* member(const Value& obj, std::string_view name);
/// obj[key]: list by position (negative from the end), mapping by key; nullptr when absent.
const Value* element(const Value& obj, const Value& key);
/// Methods of mappings (items, keys, values, get) and texts (startswith, upper, split, …).
Value call_method(const Value& obj, std::string_view name, const Args& args);

}  // namespace werkkalk::tmpl
