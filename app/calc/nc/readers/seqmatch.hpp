#pragma once
// Sequence matcher over lists of items compared for equality only: the longest matching block
// first (ties to the earliest start in the first list, then in the second), then the same on
// both sides, touching blocks joined, no item treated as junk however often it occurs. Gives
// exactly the blocks and operations of Python's difflib.SequenceMatcher(None, a, b,
// autojunk=False), in time near linear for lists that mostly agree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace werkkalk::seqmatch {

struct Block {
  std::size_t a, b, size;
  bool operator==(const Block&) const = default;
};

enum class Op { equal, replace, erase, insert };  // "equal", "replace", "delete", "insert"

struct Opcode {
  Op op;
  std::size_t i1, i2, j1, j2;
  bool operator==(const Opcode&) const = default;
};

std::string_view op_name(Op op);

/// Work left before a comparison gives up: one unit per inner step of the block search.
struct Budget {
  std::uint64_t steps;
};

/// The German message of a comparison that would take too long.
inline constexpr std::string_view TOO_MUCH_WORK =
    "Vergleich zu aufwendig: die Programme haben zu viele gleiche Zeilen an verschiedenen Stellen. "
    "Bitte kleinere Abschnitte vergleichen.";

/// Matching blocks of two id lists, ending with the marker (len a, len b, 0).
/// Throws ValueError(TOO_MUCH_WORK) when the budget runs out.
std::vector<Block> matching_blocks(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                   Budget& budget);

/// The operations that turn a into b.
std::vector<Opcode> opcodes(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                            Budget& budget);

/// Numbers the texts of both lists alike: equal texts get equal ids.
void to_ids(const std::vector<std::string>& a, const std::vector<std::string>& b, std::vector<std::uint32_t>& ia,
            std::vector<std::uint32_t>& ib);
void to_ids(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
            std::vector<std::uint32_t>& ia, std::vector<std::uint32_t>& ib);

}  // namespace werkkalk::seqmatch
