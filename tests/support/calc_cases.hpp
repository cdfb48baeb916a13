#pragma once
// Table-driven calculator tests. A case file under tests/data/ holds one case per line,
// tab-separated:
//
//   function <TAB> args <TAB> kind <TAB> expected
//
// args is a JSON array of positional arguments (null = no value; "nan", "inf", "-inf" stand
// for the non-finite doubles JSON cannot write). kind is one of
//   all    the whole result, key order included, equals the JSON in `expected`
//   has    every key of the JSON object in `expected` is present with exactly that value
//   lacks  none of the keys in the JSON array `expected` is present
//   error  the call raises ValueError with exactly the text in `expected`
// Values compare by their JSON text, so 6 and 6.0 differ and every bit of a double counts.
// Lines starting with '#' are comments; a failure names file:line.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "calc/common/errors.hpp"
#include "calc/common/result.hpp"
#include "support/tsv.hpp"

namespace werkkalk::tdata {

using Args = nlohmann::ordered_json;
using Dispatch = std::map<std::string, std::function<Result(const Args&)>>;

inline bool has_arg(const Args& a, std::size_t i) { return i < a.size() && !a[i].is_null(); }

/// A number argument; the strings "nan", "inf", "-inf" give the non-finite doubles.
inline double num_arg(const Args& a, std::size_t i) {
  const auto& v = a.at(i);
  if (v.is_string()) {
    const auto s = v.get<std::string>();
    if (s == "nan") return NAN;
    if (s == "inf") return INFINITY;
    if (s == "-inf") return -INFINITY;
    throw std::runtime_error("bad number argument " + s);
  }
  return v.get<double>();
}

inline std::optional<double> opt_arg(const Args& a, std::size_t i) {
  if (!has_arg(a, i)) return std::nullopt;
  return num_arg(a, i);
}

inline int int_arg(const Args& a, std::size_t i) { return a.at(i).get<int>(); }
inline std::string str_arg(const Args& a, std::size_t i) { return a.at(i).get<std::string>(); }

/// Runs every case of `relative` (under tests/data) against `dispatch`.
inline void run_case_file(const std::string& relative, const Dispatch& dispatch) {
  std::istringstream in(read_file(data_path(relative)));
  std::string line;
  int lineno = 0;
  int cases = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = relative + ":" + std::to_string(lineno);
    const auto cells = split_tabs(line);
    if (cells.size() != 4) {
      ADD_FAILURE() << where << ": expected 4 tab-separated cells, got " << cells.size();
      continue;
    }
    const auto& [fn, args_text, kind, expected] = std::tie(cells[0], cells[1], cells[2], cells[3]);
    const auto it = dispatch.find(fn);
    if (it == dispatch.end()) {
      ADD_FAILURE() << where << ": unknown function " << fn;
      continue;
    }
    ++cases;
    const auto args = Args::parse(args_text);
    Result got;
    try {
      got = it->second(args);
    } catch (const ValueError& e) {
      if (kind == "error") {
        EXPECT_EQ(std::string(e.what()), expected) << where;
      } else {
        ADD_FAILURE() << where << ": " << fn << args_text << " raised '" << e.what() << "'";
      }
      continue;
    }
    if (kind == "error") {
      ADD_FAILURE() << where << ": " << fn << args_text << " gave " << got.dump() << ", expected error '"
                    << expected << "'";
    } else if (kind == "all") {
      EXPECT_EQ(got.dump(), Result::parse(expected).dump()) << where;
    } else if (kind == "has") {
      const auto want = Result::parse(expected);
      for (const auto& [key, value] : want.items()) {
        if (!got.contains(key)) {
          ADD_FAILURE() << where << ": key '" << key << "' missing in " << got.dump();
        } else {
          EXPECT_EQ(got[key].dump(), value.dump()) << where << " key '" << key << "'";
        }
      }
    } else if (kind == "lacks") {
      for (const auto& key : Result::parse(expected)) {
        EXPECT_FALSE(got.contains(key.get<std::string>())) << where << " key " << key.dump();
      }
    } else {
      ADD_FAILURE() << where << ": unknown kind " << kind;
    }
  }
  EXPECT_GT(cases, 0) << relative << " holds no cases";
}

}  // namespace werkkalk::tdata
