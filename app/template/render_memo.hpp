#pragma once
// Output of includes and loops that read only shared tables and plain values (the material
// list of a language, the navigation), per thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/bounded_memo.hpp"
#include "template/ast.hpp"

namespace werkkalk::tmpl {

/// Keyed by the node and the values of the names it reads (see Environment::memo_names). An
/// output is kept the second time the same node comes with the same values, and only while
/// the lists and mappings among them live on from the first time: a table made for one request
/// has died by the next, and one made anew may take its address. A value that holds a callable
/// is never part of a kept key, as a callable may give other output each time.
/// BM_RenderPage50KBChecked renders its navigation from here.
class RenderMemo {
 public:
  static constexpr std::size_t MAX_KEY = 8;  // names a node may read and still be kept
  static constexpr std::size_t MAX_OUTPUT = 256 * 1024;
  static constexpr memo::Limits LIMITS{256, 4 * 1024 * 1024};
  using Key = std::span<const Value* const>;

  /// The output kept for `n` of the environment with this serial with these values, or nullptr.
  const std::string* find(std::uint64_t serial, const Node* n, Key key);
  /// Offers the output `n` rendered with these values.
  void offer(std::uint64_t serial, const Node* n, Key key, std::string_view out);
  /// The outputs kept now.
  std::size_t size() const { return kept_.size(); }

 private:
  // Kept under the print of node and values; the node and values themselves are kept too, so
  // that two keys of one print never pass for each other, and the tables among the values
  // cannot die and leave their address to another while the entry lives.
  struct Kept {
    std::uint64_t serial;
    const Node* node;
    std::vector<Value> values;
    std::string out;
  };
  // What lists and mappings a key held at its first sighting.
  using Tables = std::vector<std::weak_ptr<const void>>;

  memo::Bounded<std::uint64_t, Kept> kept_{LIMITS};
  memo::Sightings<Tables> sightings_{10};
};

/// The memo of the calling thread.
RenderMemo& render_memo();

}  // namespace werkkalk::tmpl
