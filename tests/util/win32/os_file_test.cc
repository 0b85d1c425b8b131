// The Win32 side of the toolkit's file seam: a private file (the seed
// file's kind) is given a protected DACL that grants its owner alone, and
// an exclusive holder keeps other holders out while plain reads go on,
// and a reader that denies writers (a store file's reload) shares with
// readers only.
// The test reads the descriptor back. Wine neither keeps a file's DACL
// nor enforces one (it answers with one made from the Unix mode), so
// under Wine that test is skipped: it is for a real Windows.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "toolkit/util/os_file.h"

namespace halvex::os {
namespace {

namespace fs = std::filesystem;

std::string ScratchFile(const char* name) {
  fs::path dir =
      fs::temp_directory_path() / ("halvex-os-file-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(dir);
  return (dir / name).generic_string();
}

std::vector<unsigned char> UserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
  ::CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + ::GetLengthSid(sid));
}

bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

FileOptions PrivateOptions() {
  FileOptions options;
  options.write = true;
  options.creation = FileCreation::OpenOrCreate;
  options.permissions = 0600;
  options.exclusive = true;
  options.private_file = true;
  return options;
}

TEST(Win32OsFile, PrivateFileGetsAProtectedDaclForItsOwnerAlone) {
  const std::string path = ScratchFile("Yarrow.rnd");
  if (UnderWine()) GTEST_SKIP() << "Wine keeps no file DACL";
  {
    OsFile file(path, PrivateOptions());
    ASSERT_TRUE(file.WriteAt(0, "0123456789abcdef0123456789abcdef", 32));
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "inherited entries would let others in";
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
  std::vector<unsigned char> user = UserSid();
  EXPECT_TRUE(::EqualSid(&allowed->SidStart, user.data()));
  ::LocalFree(descriptor);
}

TEST(Win32OsFile, ExclusiveHolderKeepsHoldersOutButNotReaders) {
  const std::string path = ScratchFile("held.rnd");
  OsFile holder(path, PrivateOptions());
  ASSERT_TRUE(holder.WriteAt(0, "seed", 4));
  try {
    OsFile second(path, PrivateOptions());
    ADD_FAILURE() << "a second holder was let in";
  } catch (const EFileOpenFailed& e) {
    EXPECT_TRUE(e.InUse()) << e.what();
  }
  std::ifstream reader(path, std::ios::binary);
  std::ostringstream text;
  text << reader.rdbuf();
  EXPECT_EQ(text.str(), "seed");
}

TEST(Win32OsFile, ReaderThatDeniesWritersSharesWithReadersOnly) {
  const std::string path = ScratchFile("User.scl");
  { std::ofstream(path, std::ios::binary) << "image"; }
  FileOptions deny;
  deny.deny_write = true;
  FileOptions write;
  write.write = true;
  {
    OsFile reader(path, deny);
    OsFile second_reader(path, deny);  // readers admit each other
    EXPECT_THROW(OsFile writer(path, write), EFileOpenFailed);
  }
  {
    OsFile writer(path, write);
    EXPECT_THROW(OsFile reader(path, deny), EFileOpenFailed);
  }
  OsFile reader(path, deny);  // once the writer is gone, reading goes on
}

}  // namespace
}  // namespace halvex::os
