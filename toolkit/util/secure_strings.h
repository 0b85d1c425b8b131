// A string list that wipes its texts.
//
// TSecureStrings is the class library's string list (texts with an
// attached object pointer, optional sorting, a duplicates mode) for lists
// that hold secrets. It keeps its own copy of every text and wipes that
// copy when the entry is deleted, replaced, cleared or destroyed; when the
// entry array grows or shrinks, the old array is wiped before it is freed.
//
// Sorting and searching compare texts case-insensitively. A sorted list
// keeps its order: Add places a text by Find, and Put, Insert raise
// EStringListError "Operation not allowed on sorted list". Indexes out of
// range raise EStringListError "List index out of bounds (%d)".
//
// Objects are not owned: the list stores and returns the pointers only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/util/list_errors.h"
#include "toolkit/util/wiping_allocator.h"

namespace halvex {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TSecureStrings {
 public:
  // Called with the list as sender, outside BeginUpdate/EndUpdate pairs:
  // OnChanging before a change, OnChange after it.
  using TNotifyEvent = std::function<void(TSecureStrings& sender)>;

  TSecureStrings() = default;
  TSecureStrings(const TSecureStrings&) = delete;
  TSecureStrings& operator=(const TSecureStrings&) = delete;
  ~TSecureStrings() = default;  // entries wipe themselves as they go

  int Count() const noexcept { return static_cast<int>(entries_.size()); }
  int Capacity() const noexcept { return static_cast<int>(entries_.capacity()); }
  // Raises "List capacity out of bounds (%d)" below Count().
  void SetCapacity(int capacity);

  // Returns the index the text went to; on a sorted list with dupIgnore, the
  // index of the equal text already held.
  int Add(std::string_view text) { return AddObject(text, nullptr); }
  int AddObject(std::string_view text, void* object);
  void Insert(int index, std::string_view text) { InsertObject(index, text, nullptr); }
  void InsertObject(int index, std::string_view text, void* object);
  void Delete(int index);
  void Clear();
  void Exchange(int index1, int index2);

  // The returned copy is the caller's to wipe.
  std::string Get(int index) const;
  // Valid until the list next changes.
  std::string_view View(int index) const;
  void Put(int index, std::string_view text);
  void* GetObject(int index) const;
  void PutObject(int index, void* object);

  // Index of the first text equal to text ignoring case, or -1.
  int IndexOf(std::string_view text) const;
  // Binary search of a sorted list: true when found, index set to the match
  // (the first of equals unless duplicates are accepted) or to the place
  // where text would go.
  bool Find(std::string_view text, int& index) const;
  void Sort();

  bool Sorted() const noexcept { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) noexcept { duplicates_ = duplicates; }

  void BeginUpdate() noexcept { ++update_count_; }
  void EndUpdate();
  int UpdateCount() const noexcept { return update_count_; }
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  // Case-insensitive comparison used for sorting and searching: <0, 0, >0.
  static int CompareStrings(std::string_view a, std::string_view b) noexcept;

 private:
  using Text = std::vector<char, WipingAllocator<char>>;
  struct Entry {
    Text text;
    void* object = nullptr;
  };

  void CheckIndex(int index) const;
  void Grow();
  void Reallocate(std::size_t capacity);
  void InsertItem(int index, std::string_view text, void* object);
  void Changing();
  void Changed();
  static Text MakeText(std::string_view text);
  static std::string_view ViewOf(const Text& text) noexcept { return {text.data(), text.size()}; }

  std::vector<Entry, WipingAllocator<Entry>> entries_;
  bool sorted_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
  int update_count_ = 0;
};

}  // namespace halvex
