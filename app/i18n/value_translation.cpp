// Value translation: the texts inside template values (tables, navigation, hub records), and
// the memo of the localized forms of tables that outlive a request.
#include "i18n/value_translation.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>

#include "calc/common/bounded_memo.hpp"
#include "i18n/table.hpp"
#include "i18n/text_lookup.hpp"
#include "i18n/text_translation.hpp"

namespace werkkalk::i18n {

namespace {

tmpl::Value translate_fields(const tmpl::Value& record, std::initializer_list<std::string_view> fields,
                             std::string_view lang, bool absent_as_empty) {
  if (!record.is_map()) return record;
  tmpl::Map out;
  out.reserve(record.map().size() + fields.size());
  for (const auto& [k, v] : record.map()) {
    bool field = false;
    for (std::string_view f : fields) field = field || k == f;
    out.push(k, field && v.is_text() ? tmpl::Value(tr(v.text(), lang)) : v);
  }
  if (absent_as_empty) {
    for (std::string_view f : fields) {
      if (!out.find(f)) out.push(std::string(f), tmpl::Value(std::string()));
    }
  }
  return tmpl::Value(std::move(out));
}

// Localized forms of lists and mappings (navigation, material and option tables) per language,
// so a page does not translate the same table on every request. An entry is named by its
// source's address and holds the source weakly: while the source lives, no other value can
// have that address, and once it is gone the entry is stale and made anew. Each thread keeps
// its own, so look-ups take no lock; a table made for one request only leaves a stale entry,
// which is swept when the cache grows past its bound.
class LocalizedCache {
 public:
  enum Kind { VALUE, NAV, NAV_GROUPS };

  template <class Make>
  tmpl::Value get(const tmpl::Value& source, int li, Kind kind, const Make& make) {
    std::shared_ptr<const void> owner;
    if (source.is_list()) {
      owner = source.list_ptr();
    } else if (source.is_map()) {
      owner = source.map_ptr();
    }
    if (!owner || li <= 0) return make();
    const Key key{owner.get(), li * 4 + kind};
    if (const Entry* e = table_.find(key); e && !e->source.expired()) return e->localized;
    // Made before the table is touched: making it localizes the source's members through this
    // same cache, which may grow or sweep it.
    tmpl::Value localized = make();
    if (table_.size() >= LIMITS.entries) table_.drop_if([](const Entry& e) { return e.source.expired(); });
    table_.keep(key, Entry{owner, localized}, Table::NODE);
    return localized;
  }

 private:
  // Bounded in entries: the tables worth keeping are the application's few long-lived ones.
  static constexpr memo::Limits LIMITS{1024, std::numeric_limits<std::size_t>::max()};
  struct Key {
    const void* id;
    int slot;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>{}(k.id) * 31 + static_cast<std::size_t>(k.slot);
    }
  };
  struct Entry {
    std::weak_ptr<const void> source;
    tmpl::Value localized;
  };

  using Table = memo::Bounded<Key, Entry, KeyHash>;
  Table table_{LIMITS};
};

LocalizedCache& localized_cache() {
  thread_local LocalizedCache cache;
  return cache;
}

// A list or mapping held beyond this request (a table), and large enough to be worth keeping.
bool shared_table(const tmpl::Value& v) {
  if (v.is_list()) return v.list().size() >= 2 && v.list_ptr().use_count() > 1;
  if (v.is_map()) return v.map().size() >= 2 && v.map_ptr().use_count() > 1;
  return false;
}

tmpl::Value map_list(const tmpl::Value& list, const std::function<tmpl::Value(const tmpl::Value&)>& f) {
  if (!list.is_list()) return list;
  tmpl::List out;
  out.reserve(list.list().size());
  for (const tmpl::Value& v : list.list()) out.push_back(f(v));
  return tmpl::Value(std::move(out));
}

// A record with its text `fields` translated and, in its list `items`, each record's `label`
// and `desc`: a navigation group, a hub.
tmpl::Value translate_with_items(const tmpl::Value& record, std::initializer_list<std::string_view> fields,
                                 std::string_view items, std::string_view lang) {
  if (!record.is_map()) return record;
  tmpl::Map out;
  for (const auto& [k, v] : record.map()) {
    bool field = false;
    for (std::string_view f : fields) field = field || k == f;
    if (field && v.is_text()) {
      out.push(k, tmpl::Value(tr(v.text(), lang)));
    } else if (k == items) {
      out.push(k, map_list(v, [&](const tmpl::Value& item) {
                 return translate_fields(item, {"label", "desc"}, lang, false);
               }));
    } else {
      out.push(k, v);
    }
  }
  return tmpl::Value(std::move(out));
}

tmpl::Value localize_in(const tmpl::Value& value, int li);

tmpl::Value localize_uncached(const tmpl::Value& value, int li) {
  if (value.is_string()) return tmpl::Value(translate_text_in(value.text(), li));
  if (value.is_map()) {
    tmpl::Map out;
    out.reserve(value.map().size());
    for (const auto& [k, v] : value.map()) out.push(k, localize_in(v, li));
    return tmpl::Value(std::move(out));
  }
  if (value.is_list()) return map_list(value, [&](const tmpl::Value& v) { return localize_in(v, li); });
  return value;
}

// localize_value below German, by language index.
tmpl::Value localize_in(const tmpl::Value& value, int li) {
  if (shared_table(value)) {
    return localized_cache().get(value, li, LocalizedCache::VALUE, [&] { return localize_uncached(value, li); });
  }
  return localize_uncached(value, li);
}

}  // namespace

tmpl::Value localize_value(const tmpl::Value& value, std::string_view lang) {
  if (lang == DEFAULT_LANG) return value;
  return localize_in(value, catalog().lang_index(lang));
}

tmpl::Value localize_nav(const tmpl::Value& entries, std::string_view lang) {
  if (lang == DEFAULT_LANG) return entries;
  return localized_cache().get(entries, catalog().lang_index(lang), LocalizedCache::NAV, [&] {
    return map_list(entries, [&](const tmpl::Value& e) { return translate_fields(e, {"label", "desc"}, lang, true); });
  });
}

tmpl::Value localize_nav_groups(const tmpl::Value& groups, std::string_view lang) {
  if (lang == DEFAULT_LANG) return groups;
  return localized_cache().get(groups, catalog().lang_index(lang), LocalizedCache::NAV_GROUPS, [&] {
    return map_list(groups, [&](const tmpl::Value& g) { return translate_with_items(g, {"name"}, "items", lang); });
  });
}

tmpl::Value localize_hub(const tmpl::Value& hub, std::string_view lang) {
  if (lang == DEFAULT_LANG) return hub;
  return translate_with_items(hub, {"label", "subtitle"}, "tiles", lang);
}

}  // namespace werkkalk::i18n
