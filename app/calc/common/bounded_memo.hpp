#pragma once
// What the server keeps between requests to spare work: one bounded table, one admission rule.
// Every memo, per thread or shared, is a Bounded table with its own limits; what each one holds
// is listed in the README's "What the server keeps" section.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace werkkalk::memo {

/// The limits of one table: it never holds more entries or counts more bytes than these.
struct Limits {
  std::size_t entries = 0;
  std::size_t bytes = 0;
};

/// A table of values with a bound on entries and counted bytes. The caller says what an entry
/// costs (its node, key and heap blocks), so the bound is one of memory, not of entries alone.
/// Room is made in one way for every memo: the entries not taken since they were kept or since
/// room was last made go; when the rest still fill more than half of either bound, or leave no
/// room for the new entry, everything goes.
///
/// find() may run on several threads at once as long as no keep() runs (the answer table's
/// readers under a shared lock): it only marks the entry as taken, atomically.
template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class Bounded {
 public:
  explicit Bounded(Limits limits) : limits_(limits) {}

  /// The value kept under `key`, marked as taken; nullptr when there is none. Valid until the
  /// next keep() or clear().
  Value* find(const Key& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    it->second.taken.store(true, std::memory_order_relaxed);
    return &it->second.value;
  }

  /// Keeps `value` under `key`, replacing what was there, as `bytes` bytes. Room is made first
  /// when the table would pass a bound; the entries that go are moved to `dropped` when given,
  /// so the caller can free them later (outside a lock). A value that alone passes the byte
  /// bound is not kept, and what was under its key goes: returns nullptr.
  Value* keep(Key key, Value value, std::size_t bytes, std::vector<Value>* dropped = nullptr) {
    drop(key);
    if (bytes > limits_.bytes) return nullptr;
    if (entries_.size() >= limits_.entries || bytes_ + bytes > limits_.bytes) make_room(bytes, dropped);
    const auto [it, fresh] = entries_.try_emplace(std::move(key), std::move(value), bytes);
    bytes_ += bytes;
    return &it->second.value;
  }

  /// Drops the entry under `key`, if there is one.
  void drop(const Key& key) {
    if (const auto it = entries_.find(key); it != entries_.end()) {
      bytes_ -= it->second.bytes;
      entries_.erase(it);
    }
  }

  /// Drops every entry for which `stale(value)` holds (a value whose source has gone).
  template <class Stale>
  void drop_if(const Stale& stale) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (stale(it->second.value)) {
        bytes_ -= it->second.bytes;
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void clear() {
    entries_.clear();
    bytes_ = 0;
  }

  std::size_t size() const { return entries_.size(); }
  /// The bytes counted for what the table holds now.
  std::size_t bytes() const { return bytes_; }
  const Limits& limits() const { return limits_; }

  /// What a table node costs beside its key's and value's heap blocks: the node with its link
  /// and hash, and its bucket.
  static constexpr std::size_t NODE = sizeof(std::pair<const Key, Value>) + 4 * sizeof(void*);

 private:
  struct Entry {
    Entry(Value v, std::size_t b) : value(std::move(v)), bytes(b) {}
    Value value;
    std::size_t bytes;
    std::atomic<bool> taken{false};
  };

  void make_room(std::size_t incoming, std::vector<Value>* dropped) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.taken.exchange(false, std::memory_order_relaxed)) {
        ++it;
        continue;
      }
      bytes_ -= it->second.bytes;
      if (dropped) dropped->push_back(std::move(it->second.value));
      it = entries_.erase(it);
    }
    if (entries_.size() > limits_.entries / 2 || bytes_ > limits_.bytes / 2 || bytes_ + incoming > limits_.bytes) {
      if (dropped) {
        for (auto& [key, e] : entries_) dropped->push_back(std::move(e.value));
      }
      clear();
    }
  }

  Limits limits_;
  std::unordered_map<Key, Entry, Hash, Equal> entries_;
  std::size_t bytes_ = 0;
};

/// The admission rule of the memos: a thing is kept the second time it comes, so the many
/// things a page shows once (numbers, names, a table made for one request) fill no room.
/// Remembers the prints of recent offers in 2^bits buckets of two, the newer first, so two
/// prints that meet in a bucket both get their second sighting. `Extra` is kept beside a print
/// (what must still hold at the second sighting).
template <class Extra = std::nullptr_t>
class Sightings {
 public:
  struct Slot {
    std::uint64_t print = 0;
    Extra extra{};
  };

  explicit Sightings(unsigned bits) : bits_(bits), slots_(std::size_t{2} << bits) {}

  /// The slot of `print` and whether it was sighted before. When it was not, the bucket's older
  /// slot is given to it (cleared, `extra` left for the caller to fill) and moved first.
  std::pair<Slot&, bool> sight(std::uint64_t print) {
    // Fibonacci hashing: the bucket follows every bit of the print, not only its low bits.
    Slot* way = &slots_[((print * 0x9E3779B97F4A7C15ull) >> (64 - bits_)) * 2];
    if (way[0].print == print) return {way[0], true};
    std::swap(way[0], way[1]);
    if (way[0].print == print) return {way[0], true};
    way[0] = Slot{print, Extra{}};
    return {way[0], false};
  }

  /// Whether `print` was sighted before; records it when not.
  bool again(std::uint64_t print) { return sight(print).second; }

 private:
  unsigned bits_;
  std::vector<Slot> slots_;
};

}  // namespace werkkalk::memo
