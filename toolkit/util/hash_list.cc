/*
 * Keeps pointers in 256 vectors chosen by address, so a lookup scans one bucket instead of the
 * whole list. Global indexes are not stored: they are recomputed by adding up the sizes of the
 * buckets in front. The locked variant hands out the same list between Lock and Unlock.
 */
#include "toolkit/util/hash_list.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/util/list_errors.h"

namespace halvex {

std::size_t THashList::BucketOf(const void* item) noexcept {
  // Exclusive-or of every octet of the address (four on a 32-bit machine).
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(item);
  std::uint8_t bucket = 0;
  for (std::size_t i = 0; i < sizeof address; ++i) {
    // Address 0x1234 lands in bucket 0x12 ^ 0x34 = 0x26.
    bucket ^= static_cast<std::uint8_t>(address >> (8 * i));
  }
  return bucket;
}

void THashList::IndexError(int index) {
  throw EListError(FormatMessage("List index out of bounds (%d)", index));
}

int THashList::Add(void* item) {
  std::size_t b = BucketOf(item);
  int before = 0;
  // The sum includes the item's own bucket and is taken before the append, so it equals the new
  // entry's index; entries in later buckets move up by one.
  for (std::size_t i = 0; i <= b; ++i) before += static_cast<int>(buckets_[i].size());
  buckets_[b].push_back(item);
  cached_capacity_ = 0;
  return before;
}

int THashList::IndexOf(const void* item) const {
  std::size_t b = BucketOf(item);
  const Bucket& bucket = buckets_[b];
  auto it = std::find(bucket.begin(), bucket.end(), item);
  if (it == bucket.end()) return -1;
  int index = static_cast<int>(it - bucket.begin());
  for (std::size_t i = 0; i < b; ++i) index += static_cast<int>(buckets_[i].size());
  return index;
}

bool THashList::Contains(const void* item) const {
  const Bucket& bucket = buckets_[BucketOf(item)];
  return std::find(bucket.begin(), bucket.end(), item) != bucket.end();
}

int THashList::Remove(const void* item) {
  int index = IndexOf(item);
  if (index < 0) return -1;
  Bucket& bucket = buckets_[BucketOf(item)];
  // Erasing leaves a vector's capacity alone, so the cached total stays valid.
  bucket.erase(std::find(bucket.begin(), bucket.end(), item));
  return index;
}

int THashList::Count() const {
  int count = 0;
  for (const Bucket& bucket : buckets_) count += static_cast<int>(bucket.size());
  return count;
}

void* THashList::Item(int index) const {
  if (index >= 0) {
    int left = index;
    for (const Bucket& bucket : buckets_) {
      int n = static_cast<int>(bucket.size());
      if (left < n) return bucket[static_cast<std::size_t>(left)];
      left -= n;
    }
  }
  IndexError(index);
}

void THashList::Clear() {
  // Swapping with an empty vector releases the storage, which clear() would keep.
  for (Bucket& bucket : buckets_) Bucket().swap(bucket);
  cached_capacity_ = 0;
}

int THashList::Capacity() const {
  if (cached_capacity_ == 0) {
    int total = 0;
    for (const Bucket& bucket : buckets_) total += static_cast<int>(bucket.capacity());
    cached_capacity_ = total;
  }
  return cached_capacity_;
}

void THashList::SetCapacity(int n) {
  int current = Capacity();
  if (n < 0 || n == current) return;
  if (n > current) {
    // The division rounds down, so asking for fewer than 256 extra entries adds no room; 1000 more
    // gives each bucket 3.
    std::size_t step = static_cast<std::size_t>(n - current) / kBucketCount;
    for (Bucket& bucket : buckets_) bucket.reserve(bucket.capacity() + step);
  } else {
    std::size_t each = static_cast<std::size_t>(n) / kBucketCount;
    for (Bucket& bucket : buckets_) {
      if (bucket.capacity() == std::max(each, bucket.size())) continue;
      // reserve() cannot shrink a vector, so a smaller one is filled and swapped in.
      Bucket resized;
      resized.reserve(std::max(each, bucket.size()));
      resized.assign(bucket.begin(), bucket.end());
      bucket.swap(resized);
    }
  }
  cached_capacity_ = 0;
}

TThreadHashList::~TThreadHashList() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  list_.Clear();
}

// The reference may be used only until the matching Unlock, which the same thread must call once
// for each Lock.
THashList& TThreadHashList::Lock() {
  lock_.lock();
  return list_;
}

void TThreadHashList::Unlock() { lock_.unlock(); }

}  // namespace halvex
