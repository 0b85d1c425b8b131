// A set of pointers spread over 256 buckets, and the same guarded by a lock.
//
// THashList answers "is this pointer held?" quickly for large sets, such as
// the live-node set of the ASN.1 node pool. A pointer's bucket is the
// exclusive-or of its address octets. Indexes are global: a pointer's index
// is its position counted across the buckets in bucket order, so index
// order is stable only while the list is unchanged.
//
// TThreadHashList is a THashList plus a re-entrant lock: Lock() returns the
// list, Unlock() gives it back, and the caller holds the lock in between
// (TThreadHashList::Guard does this for a scope).
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

namespace halvex {

class THashList {
 public:
  static constexpr std::size_t kBucketCount = 256;

  THashList() = default;
  THashList(const THashList&) = delete;
  THashList& operator=(const THashList&) = delete;

  // Appends to the pointer's bucket (duplicates are kept); returns the new
  // entry's global index.
  int Add(void* item);
  // Global index of the first occurrence, or -1.
  int IndexOf(const void* item) const;
  // Whether the pointer is held: IndexOf(item) >= 0, searching its bucket
  // only.
  bool Contains(const void* item) const;
  // Removes the first occurrence; returns the index it had, or -1.
  int Remove(const void* item);
  int Count() const;
  // Raises EListError "List index out of bounds (%d)" outside 0..Count()-1.
  void* Item(int index) const;
  void* First() const { return Item(0); }
  void Clear();

  // Sum of the bucket capacities; cached until the list next changes shape.
  int Capacity() const;
  // Growing gives every bucket (n - Capacity()) / 256 more room; shrinking
  // sets every bucket to n / 256 entries unless it holds more.
  void SetCapacity(int n);

  static std::size_t BucketOf(const void* item) noexcept;

 private:
  using Bucket = std::vector<void*>;
  [[noreturn]] static void IndexError(int index);

  std::array<Bucket, kBucketCount> buckets_;
  mutable int cached_capacity_ = 0;  // 0: not cached
};

class TThreadHashList {
 public:
  TThreadHashList() = default;
  TThreadHashList(const TThreadHashList&) = delete;
  TThreadHashList& operator=(const TThreadHashList&) = delete;
  // Takes the lock and empties the list before the lock goes away, so no
  // other thread is inside while it is destroyed.
  ~TThreadHashList();

  THashList& Lock();
  void Unlock();

  // Holds the lock for a scope.
  class Guard {
   public:
    explicit Guard(TThreadHashList& owner) : owner_(owner), list_(owner.Lock()) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { owner_.Unlock(); }
    THashList& List() noexcept { return list_; }
    THashList* operator->() noexcept { return &list_; }

   private:
    TThreadHashList& owner_;
    THashList& list_;
  };

 private:
  // Re-entrant, as a critical section is: a thread holding the lock may
  // take it again.
  std::recursive_mutex lock_;
  THashList list_;
};

}  // namespace halvex
