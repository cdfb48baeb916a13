#pragma once
// Copies of a constant German list in every page language, made once at first use and read
// without locks afterwards.
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/table.hpp"

namespace werkkalk::routes {

template <class T>
using ByLanguage = std::map<std::string, std::vector<T>, std::less<>>;

/// `copy` (item, language code) of every item, per language but German.
template <class T, class Copy>
ByLanguage<T> in_each_language(const std::vector<T>& german, Copy copy) {
  ByLanguage<T> out;
  for (const auto& l : i18n::catalog().supported_langs()) {
    if (l.code == i18n::DEFAULT_LANG) continue;
    auto& items = out[l.code];
    for (const auto& item : german) items.push_back(copy(item, l.code));
  }
  return out;
}

/// The copy in `lang`; empty for German and for a language there is none of.
template <class T>
std::span<const T> in_language(const ByLanguage<T>& lists, std::string_view lang) {
  const auto it = lists.find(lang);
  if (it == lists.end()) return {};
  return it->second;
}

}  // namespace werkkalk::routes
