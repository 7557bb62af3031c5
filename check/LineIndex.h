// The index of the lines --suggest keeps, by their text: a flat table of
// (hash, line number) slots probed in order, half empty at most. A look-up
// that finds nothing (most, in a log of distinct lines) reads one or two
// slots of eight bytes and no text; one that finds its line compares the
// text once. Entry point: CLineIndex. Cost: O(line length) to hash, O(1)
// slots per look-up on average; 16 bytes or less per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class CLineIndex {
 public:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  static std::size_t HashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

  // The number given with `text` to Insert, NONE when none; textOf(n) is
  // the text of number n.
  template <class TTextOf>
  std::size_t Find(std::string_view text, std::size_t nHash, TTextOf&& textOf) const {
    if (m_slots.empty()) return NONE;
    const std::size_t nMask = m_slots.size() - 1;
    const std::uint32_t nShort = static_cast<std::uint32_t>(nHash);
    for (std::size_t nAt = nShort & nMask;; nAt = (nAt + 1) & nMask) {
      const CSlot& slot = m_slots[nAt];
      if (slot.m_nNumber == 0) return NONE;
      if (slot.m_nHash == nShort && textOf(slot.m_nNumber - 1) == text) return slot.m_nNumber - 1;
    }
  }

  // Adds number nNumber (below 2^32 - 1) for a text of hash nHash not in the index.
  void Insert(std::size_t nHash, std::size_t nNumber) {
    if (2 * (m_nUsed + 1) > m_slots.size()) Grow();
    const std::uint32_t nShort = static_cast<std::uint32_t>(nHash);
    Place(CSlot{nShort, static_cast<std::uint32_t>(nNumber + 1)}, nShort);
    ++m_nUsed;
  }

 private:
  struct CSlot {
    std::uint32_t m_nHash;    // the low bits of the text's hash
    std::uint32_t m_nNumber;  // the number + 1; 0: empty
  };
  void Place(CSlot slot, std::size_t nHash) {
    const std::size_t nMask = m_slots.size() - 1;
    std::size_t nAt = nHash & nMask;
    while (m_slots[nAt].m_nNumber != 0) nAt = (nAt + 1) & nMask;
    m_slots[nAt] = slot;
  }
  // Twice the slots. The full hash is not kept: a slot's place is found
  // again from its 32 bits, so the table holds at most 2^32 slots.
  void Grow() {
    std::vector<CSlot> old(m_slots.empty() ? 512 : 2 * m_slots.size(), CSlot{0, 0});
    old.swap(m_slots);
    for (const CSlot& slot : old) {
      if (slot.m_nNumber != 0) Place(slot, slot.m_nHash);
    }
  }

  std::vector<CSlot> m_slots;
  std::size_t m_nUsed = 0;
};
