// The one Name object of each variable or attribute text, for the process.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "template/ast.hpp"

namespace werkkalk::tmpl {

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

}  // namespace werkkalk::tmpl
