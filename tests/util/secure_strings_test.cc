/*
 * Checks a string list that can be kept sorted and that wipes its texts before their memory is
 * freed. The earlier tests build lists and compare texts, objects, positions, capacities, events
 * and error messages with fixed values; sorting and the duplicates mode decide where a new text
 * lands or whether it is refused. The last two work as a pair: one searches freed heap blocks for
 * a known secret, the other shows that the search can find it.
 */
#include "toolkit/util/secure_strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "freed_block_watch.h"

namespace halvex {
namespace {

std::vector<std::string> Texts(const TSecureStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
  return out;
}

TEST(TSecureStrings, CapacityGrowsByFourThenSixteenThenAQuarter) {
  TSecureStrings list;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    list.Add("x");
    if (capacities.empty() || capacities.back() != list.Capacity()) {
      capacities.push_back(list.Capacity());
    }
  }
  // From 4 and 8 the step is 4, from 12 to 60 it is 16, and from 76 on it is a quarter rounded
  // down: 76 + 19 = 95, then 95 + 23 = 118, which holds the last of the 100 texts.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  // The capacity may come down to the count itself, 100, but no lower.
  list.SetCapacity(100);
  EXPECT_EQ(list.Capacity(), 100);
  try {
    list.SetCapacity(99);
    ADD_FAILURE() << "capacity below the count accepted";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "List capacity out of bounds (99)");
  }
}

TEST(TSecureStrings, UnsortedListKeepsInsertionOrderAndObjects) {
  TSecureStrings list;
  int one = 1, two = 2;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.AddObject("a", &one), 1);
  list.Insert(0, "c");
  // An index equal to the count, here 3, is allowed and appends.
  list.InsertObject(3, "b", &two);  // unsorted lists take duplicates
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"c", "b", "a", "b"}));
  EXPECT_EQ(list.GetObject(2), &one);
  EXPECT_EQ(list.IndexOf("B"), 1) << "first match, ignoring case";
  EXPECT_EQ(list.IndexOf("z"), -1);
  // The list goes from c, b, a, b to a, b, c, b, and each object moves with its text.
  list.Exchange(0, 2);
  list.Put(1, "replaced");
  list.PutObject(0, &two);
  list.Delete(3);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "replaced", "c"}));
  EXPECT_EQ(list.GetObject(0), &two);
  EXPECT_EQ(list.GetObject(2), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(TSecureStrings, SortingIgnoresCaseAndFindSettlesOnTheFirstEqual) {
  TSecureStrings list;
  for (const char* t : {"pear", "Apple", "banana", "apple", "Cherry", "BANANA"}) list.Add(t);
  list.SetSorted(true);
  // Equal texts keep their relative order.
  EXPECT_EQ(Texts(list),
            (std::vector<std::string>{"Apple", "apple", "banana", "BANANA", "Cherry", "pear"}));
  struct Case {
    const char* text;
    bool found;
    int index;
  } cases[] = {
      {"APPLE", true, 0},     {"Banana", true, 2},     {"cherry", true, 4},    {"pear", true, 5},
      {"aardvark", false, 0}, {"blueberry", false, 4}, {"zucchini", false, 6}, {"", false, 0},
  };
  // When nothing matches, index is where the text would be inserted: "blueberry" goes after both
  // bananas, at 4, and "zucchini" at 6, the count.
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(list.Find(c.text, index), c.found) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
  EXPECT_EQ(list.IndexOf("BaNaNa"), 2);
  EXPECT_EQ(list.Add("apricot"), 2) << "a sorted list places new texts in order";
}

TEST(TSecureStrings, DuplicatesModeDecidesWhatASortedAddDoes) {
  struct Case {
    TDuplicates mode;
    int count_after;
    bool raises;
  } cases[] = {
      {TDuplicates::dupIgnore, 2, false},
      {TDuplicates::dupAccept, 3, false},
      {TDuplicates::dupError, 2, true},
  };
  for (const Case& c : cases) {
    TSecureStrings list;
    list.SetSorted(true);
    list.SetDuplicates(c.mode);
    list.Add("k");
    list.Add("m");
    if (c.raises) {
      try {
        list.Add("K");
        ADD_FAILURE() << "no error";
      } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "String list does not allow duplicates");
      }
    } else {
      // Under dupIgnore 0 is the place of the existing "k"; under dupAccept the new "K" goes in at
      // 0, ahead of it.
      EXPECT_EQ(list.Add("K"), 0);
    }
    EXPECT_EQ(list.Count(), c.count_after) << static_cast<int>(c.mode);
  }
}

TEST(TSecureStrings, ErrorsCarryTheListTexts) {
  TSecureStrings list;
  list.Add("one");
  list.Add("two");
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* message;
  } cases[] = {
      {"Get(-1)", [&] { list.Get(-1); }, "List index out of bounds (-1)"},
      {"Get(2)", [&] { list.Get(2); }, "List index out of bounds (2)"},
      {"Put(5)", [&] { list.Put(5, "x"); }, "List index out of bounds (5)"},
      {"Delete(2)", [&] { list.Delete(2); }, "List index out of bounds (2)"},
      {"GetObject(-3)", [&] { list.GetObject(-3); }, "List index out of bounds (-3)"},
      {"PutObject(9)", [&] { list.PutObject(9, nullptr); }, "List index out of bounds (9)"},
      {"Exchange(0, 7)", [&] { list.Exchange(0, 7); }, "List index out of bounds (7)"},
      {"Insert(3)", [&] { list.Insert(3, "x"); }, "List index out of bounds (3)"},
      {"Put on sorted",
       [&] {
         // Sorting stays on for the next case, which relies on it, so the order of these two
         // matters. "one" and "two" are already in order, so turning it on moves nothing.
         list.SetSorted(true);
         list.Put(0, "x");
       },
       "Operation not allowed on sorted list"},
      {"Insert on sorted", [&] { list.Insert(0, "x"); }, "Operation not allowed on sorted list"},
  };
  for (const Case& c : cases) {
    try {
      c.action();
      ADD_FAILURE() << c.what << " did not raise";
    } catch (const EStringListError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"one", "two"}));
}

TEST(TSecureStrings, ChangeEventsWaitForTheOutermostEndUpdate) {
  TSecureStrings list;
  int changing = 0, changed = 0;
  list.OnChanging = [&](TSecureStrings& sender) {
    EXPECT_EQ(&sender, &list);
    ++changing;
  };
  list.OnChange = [&](TSecureStrings&) { ++changed; };
  list.Add("a");
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("b");
  list.Delete(0);
  list.EndUpdate();
  // The inner EndUpdate leaves one update open, so the add and the delete stay unreported until
  // the outer one reports them together.
  EXPECT_EQ(changed, 1);
  list.EndUpdate();
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 2);
}

// Every heap block the list gives up is searched for the secret as it is
// freed. The same work on a plain vector of strings shows the search finds
// unwiped texts.
constexpr std::string_view kSecret = "TopSecret-";

// The text takes 44 characters, too long for the short-string buffer inside a usual std::string,
// so a stored copy lives in a heap block that the watch can search.
void Secret(char (&buffer)[64], int i) {
  std::snprintf(buffer, sizeof buffer, "TopSecret-%04d-long-enough-for-a-heap-buffer", i);
}

TEST(TSecureStrings, NoFreedBlockStillHoldsAText) {
  // Declared before the list so that it is still watching when the list is destroyed.
  testing::FreedBlockWatch watch(kSecret);
  {
    TSecureStrings list;
    char text[64];
    for (int i = 0; i < 200; ++i) {  // grows the entry array many times
      Secret(text, i);
      list.Add(text);
    }
    for (int i = 0; i < 50; ++i) {
      Secret(text, 1000 + i);
      list.Put(i, text);
    }
    for (int i = 0; i < 50; ++i) list.Delete(list.Count() - 1);
    list.Exchange(0, 1);
    list.SetSorted(true);
    for (int i = 0; i < 20; ++i) {
      Secret(text, 2000 + i);
      list.Add(text);
    }
    list.SetCapacity(list.Count());
    list.Clear();
    for (int i = 0; i < 30; ++i) {
      Secret(text, 3000 + i);
      list.Add(text);
    }
  }  // destroyed holding texts
  // The list took in 200 + 50 + 20 + 30 = 300 texts; asking for more frees than that keeps the
  // zero below from passing merely because nothing was watched.
  EXPECT_GT(watch.BlocksFreed(), 300);
  EXPECT_EQ(watch.BlocksFreedWithNeedle(), 0);
}

TEST(TSecureStrings, TheFreedBlockSearchSeesUnwipedStrings) {
  testing::FreedBlockWatch watch(kSecret);
  {
    std::vector<std::string> plain;
    char text[64];
    for (int i = 0; i < 10; ++i) {
      Secret(text, i);
      plain.emplace_back(text);
    }
  }
  // Each of the ten strings releases its own buffer with the text still in it, so fewer than ten
  // hits would mean that the search misses some.
  EXPECT_GE(watch.BlocksFreedWithNeedle(), 10);
}

}  // namespace
}  // namespace halvex
