// TResourceFile: the image taken from a file at design time and kept at
// run time, the listeners, the form streaming of "Image".
#include "toolkit/x509/store_file/resource_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace halvex {
namespace {

struct TCalls {
  std::vector<int> Order;
};

// data points at a pair of the shared record and this listener's number, so Order shows which
// registrations fired and in what sequence. The pairs live on the test's stack and must outlast
// the SetFileName calls.
void Note(void* data, TResourceFile&) {
  auto* calls = static_cast<std::pair<TCalls*, int>*>(data);
  calls->first->Order.push_back(calls->second);
}

std::string TempFile(const std::string& name, const std::string& bytes) {
  const auto path =
      std::filesystem::temp_directory_path() /
      ("resource_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       "_" + name);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed out.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST(ResourceFile, RunTimeClearsTheFileNameAndKeepsTheImageFromTheForm) {
  TResourceFile resource;
  resource.BeginReading();
  MemoryStream form(std::string("skip") + "IMAGE");
  // Moves past "skip", so the result "IMAGE" proves that reading starts at the stream's position
  // and not at its beginning.
  form.Seek(4, SeekOrigin::Begin);
  resource.ReadImage(form);  // the remaining bytes
  resource.Loaded();
  const std::string file = TempFile("runtime", "FROM FILE");
  TCalls calls;
  std::pair<TCalls*, int> one{&calls, 1};
  resource.RegisterListener(&calls, Note, &one);
  // The file exists and holds other bytes than the form did, so an image wrongly taken from it
  // would show up as "FROM FILE" below.
  resource.SetFileName(file);
  EXPECT_EQ(resource.FileName(), "");
  ASSERT_NE(resource.Image(), nullptr);
  EXPECT_EQ(resource.Image()->ToString(), "IMAGE");
  EXPECT_EQ(resource.Image()->Position(), 0);
  EXPECT_TRUE(calls.Order.empty());
  MemoryStream written;
  resource.WriteImage(written);
  EXPECT_EQ(written.ToString(), "IMAGE");
  std::filesystem::remove(file);
}

TEST(ResourceFile, DesignTimeTakesTheFileAndTellsListenersNewestFirst) {
  TResourceFile resource;
  resource.SetDesigning(true);
  TCalls calls;
  std::pair<TCalls*, int> one{&calls, 1}, two{&calls, 2}, three{&calls, 3};
  resource.RegisterListener(&calls, Note, &one);
  resource.RegisterListener(&calls, Note, &two);
  resource.RegisterListener(&calls, Note, &three);
  resource.RegisterListener(&calls, Note, &two);
  // The registrations are now 1, 2, 3, 2. Dropping the last leaves 1, 2, 3, told newest first as
  // 3, 2, 1; dropping the older 2 instead would give 2, 3, 1.
  resource.UnregisterListener(&calls, Note, &two);  // the newest of the two
  // Callback and data equal those of listener 1, but the first argument is &one where &calls was
  // registered, so listener 1 has to stay.
  resource.UnregisterListener(&one, Note, &one);    // matches none
  const std::string file = TempFile("design", "FROM FILE");
  resource.SetFileName(file);
  EXPECT_EQ(resource.FileName(), file);
  EXPECT_EQ(resource.Image()->ToString(), "FROM FILE");
  EXPECT_GT(resource.LoadTime(), 0);
  EXPECT_EQ(calls.Order, (std::vector<int>{3, 2, 1}));
  // A missing file: the name is cleared, the image kept.
  resource.SetFileName(file + ".missing");
  EXPECT_EQ(resource.FileName(), "");
  EXPECT_EQ(resource.Image()->ToString(), "FROM FILE");
  // LoadTime is written only while reading the form.
  resource.SetLoadTime(1);
  EXPECT_NE(resource.LoadTime(), 1);
  std::filesystem::remove(file);
}

TEST(ResourceFile, DestructionTellsItsWatchers) {
  int gone = 0;
  {
    TResourceFile resource;
    EXPECT_FALSE(resource.HasImage());
    EXPECT_EQ(resource.Image(), nullptr);
    resource.WatchDestruction(&gone, [&] { ++gone; });
    // Adds 10 so that a watcher that still fired after being removed would be visible: gone would
    // end as 11, not 1.
    resource.WatchDestruction(&resource, [&] { gone += 10; });
    resource.UnwatchDestruction(&resource);
  }
  EXPECT_EQ(gone, 1);
}

}  // namespace
}  // namespace halvex
