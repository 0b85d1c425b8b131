/*
 * Holds texts and object pointers in an array of entries whose storage comes from the wiping
 * allocator. A mutator checks its arguments and builds any new text first, then calls Changing,
 * alters the array and calls Changed, so a refused call raises no event. Insertions pass through
 * InsertItem, which enlarges a full array by way of Reallocate. On a sorted list Find serves both
 * lookup and placement, and it depends on the order that SetSorted establishes and AddObject
 * keeps.
 */
#include "toolkit/util/secure_strings.h"

#include <algorithm>
#include <cstddef>

namespace halvex {
namespace {

[[noreturn]] void Error(const char* pattern, int value) {
  throw EStringListError(FormatMessage(pattern, value));
}

unsigned char Fold(char c) noexcept {
  unsigned char u = static_cast<unsigned char>(c);
  // Folds A to Z only, whatever the locale; other bytes compare by their unsigned value.
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

int TSecureStrings::CompareStrings(std::string_view a, std::string_view b) noexcept {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int d = static_cast<int>(Fold(a[i])) - static_cast<int>(Fold(b[i]));
    if (d != 0) return d;
  }
  // With a common prefix the shorter text comes first: "ab" against "ABC" gives -1.
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

TSecureStrings::Text TSecureStrings::MakeText(std::string_view text) {
  return Text(text.begin(), text.end());
}

void TSecureStrings::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) Error("List index out of bounds (%d)", index);
}

void TSecureStrings::Changing() {
  if (update_count_ == 0 && OnChanging) OnChanging(*this);
}

void TSecureStrings::Changed() {
  if (update_count_ == 0 && OnChange) OnChange(*this);
}

void TSecureStrings::EndUpdate() {
  // Pairs may nest, and only the outermost EndUpdate reports, once for the whole batch. A call
  // without a BeginUpdate is ignored, so the count never goes negative.
  if (update_count_ > 0 && --update_count_ == 0) Changed();
}

void TSecureStrings::Reallocate(std::size_t capacity) {
  // A fresh array of exactly this capacity; the entries move (their text
  // buffers change hands, nothing is copied) and the old array is wiped by
  // the allocator as it is freed.
  decltype(entries_) fresh;
  fresh.reserve(capacity);
  for (Entry& entry : entries_) fresh.push_back(std::move(entry));
  entries_.swap(fresh);
}

void TSecureStrings::Grow() {
  const int capacity = Capacity();
  // From empty the capacity runs 4, 8, 12, 28, 44, 60, 76, then grows by a quarter: 76 + 19 = 95.
  const int delta = capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
  Reallocate(static_cast<std::size_t>(capacity + delta));
}

void TSecureStrings::SetCapacity(int capacity) {
  // Lowering the capacity never drops entries; a value below Count() is refused.
  if (capacity < Count()) Error("List capacity out of bounds (%d)", capacity);
  if (capacity != Capacity()) Reallocate(static_cast<std::size_t>(capacity));
}

void TSecureStrings::InsertItem(int index, std::string_view text, void* object) {
  // The text is copied before anything changes, since it may be a view into this very list, which
  // a handler or the growth below could invalidate.
  Entry entry{MakeText(text), object};
  Changing();
  // Growing here leaves insert a free slot, so the vector does not reallocate by its own rule.
  if (entries_.size() == entries_.capacity()) Grow();
  entries_.insert(entries_.begin() + index, std::move(entry));
  Changed();
}

int TSecureStrings::AddObject(std::string_view text, void* object) {
  int index = Count();
  // An unsorted list appends at Count() and never looks at duplicates_. On a sorted one Find
  // replaces index with the match or the insertion place.
  if (sorted_ && Find(text, index)) {
    switch (duplicates_) {
      case TDuplicates::dupIgnore: return index;
      case TDuplicates::dupError: throw EStringListError("String list does not allow duplicates");
      case TDuplicates::dupAccept: break;
    }
  }
  InsertItem(index, text, object);
  return index;
}

void TSecureStrings::InsertObject(int index, std::string_view text, void* object) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // index may equal Count(), which appends.
  if (index < 0 || index > Count()) Error("List index out of bounds (%d)", index);
  InsertItem(index, text, object);
}

void TSecureStrings::Delete(int index) {
  CheckIndex(index);
  Changing();
  // Dropping the text first wipes it; erase then only moves buffer owners.
  Text().swap(entries_[static_cast<std::size_t>(index)].text);
  entries_.erase(entries_.begin() + index);
  Changed();
}

void TSecureStrings::Clear() {
  // An empty list that still has capacity goes on, to give up its array.
  if (entries_.empty() && entries_.capacity() == 0) return;
  Changing();
  decltype(entries_)().swap(entries_);  // every text, then the array, wiped
  Changed();
}

void TSecureStrings::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(entries_[static_cast<std::size_t>(index1)], entries_[static_cast<std::size_t>(index2)]);
  Changed();
}

std::string TSecureStrings::Get(int index) const { return std::string(View(index)); }

std::string_view TSecureStrings::View(int index) const {
  CheckIndex(index);
  return ViewOf(entries_[static_cast<std::size_t>(index)].text);
}

void TSecureStrings::Put(int index, std::string_view text) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  // Copied before the event and the swap, so text may come from View on this list. The entry's
  // object pointer stays as it was.
  Text replacement = MakeText(text);
  Changing();
  // The old buffer is released (and wiped) when replacement goes out of scope.
  entries_[static_cast<std::size_t>(index)].text.swap(replacement);
  Changed();
}

void* TSecureStrings::GetObject(int index) const {
  CheckIndex(index);
  return entries_[static_cast<std::size_t>(index)].object;
}

void TSecureStrings::PutObject(int index, void* object) {
  CheckIndex(index);
  Changing();
  entries_[static_cast<std::size_t>(index)].object = object;
  Changed();
}

int TSecureStrings::IndexOf(std::string_view text) const {
  if (sorted_) {
    int index = -1;
    return Find(text, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(ViewOf(entries_[static_cast<std::size_t>(i)].text), text) == 0) return i;
  }
  return -1;
}

bool TSecureStrings::Find(std::string_view text, int& index) const {
  bool found = false;
  int low = 0;
  int high = Count() - 1;
  while (low <= high) {
    int middle = low + (high - low) / 2;
    int c = CompareStrings(ViewOf(entries_[static_cast<std::size_t>(middle)].text), text);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // With high already at middle - 1, this ends the search at the match. With dupAccept it
        // goes on leftwards to the first equal: for "b" in "b", "B", "b" the result is 0,
        // otherwise 1.
        if (duplicates_ != TDuplicates::dupAccept) low = middle;
      }
    }
  }
  // When nothing matches, low is the first entry greater than text, or Count() if there is none.
  index = low;
  return found;
}

void TSecureStrings::Sort() {
  if (Count() < 2) return;
  Changing();
  // A stable sort keeps texts that differ only in case in their earlier order.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return CompareStrings(ViewOf(a.text), ViewOf(b.text)) < 0;
  });
  Changed();
}

void TSecureStrings::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Sorted before the flag is set, because Find trusts the flag. Turning sorting off leaves the
  // order as it is.
  if (sorted) Sort();
  sorted_ = sorted;
}

}  // namespace halvex
