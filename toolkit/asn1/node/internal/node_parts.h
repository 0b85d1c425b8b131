// The parts of a node that live outside its 48 bytes: the item array of a
// constructed node, the retained encoding of a ReadOnly tree and the extra
// record of the few nodes that need more. Internal to the ASN.1 engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace halvex {

class TASN1Struct;

// A complete encoding held in memory, shared by every node of a ReadOnly
// tree whose contents or source span point into it. The nodes that keep it
// alive are its holders (the node that read it, a node that outlived its
// owner); the others find it through their owners. A newer encoding of
// the same node keeps the one before alive, since unchanged descendants
// still point into it. It is wiped when the last holder lets go.
class TRetained {
 public:
  // A new encoding of size octets (plus a zero octet) with one reference.
  static TRetained* Create(std::size_t size);
  static TRetained* Create(const void* octets, std::size_t size);
  TRetained(const TRetained&) = delete;
  TRetained& operator=(const TRetained&) = delete;

  void Retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Drop() noexcept;
  const std::uint8_t* data() const noexcept { return bytes_; }
  std::uint8_t* data() noexcept { return bytes_; }
  std::size_t size() const noexcept { return size_; }
  // Keeps previous alive as long as this encoding (takes a reference).
  void KeepPrevious(TRetained* previous) noexcept;

 private:
  explicit TRetained(std::size_t size) noexcept : size_(size) {}
  ~TRetained() = default;

  std::atomic<std::int32_t> refs_{1};
  std::size_t size_;
  TRetained* previous_ = nullptr;
  std::uint8_t* bytes_ = nullptr;
};

// What some nodes need beyond their 48 bytes.
struct TNodeExtra {
  // Span start of a node whose spare word holds this record, and the
  // span length when it is not header + Length (indefinite lengths).
  const std::uint8_t* span_start = nullptr;
  std::uint32_t span_length = 0;
  std::uint32_t node_count = 0;
  // The value carried inside the contents (counted).
  TASN1Struct* encapsulated = nullptr;
  // The encoding this node holds for its tree (counted).
  TRetained* retained = nullptr;
  // Private copies of shared CHOICE alternatives: index -> node (counted).
  std::vector<std::pair<std::int32_t, TASN1Struct*>> own_alternatives;
  // The identifier and length octets of a writable node as read, when
  // they were not in DER's form.
  std::uint8_t header[12] = {};
  bool header_stored = false;
};

}  // namespace halvex
