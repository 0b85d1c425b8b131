/*
 * Opens the seed file once, exclusively, in the constructor and keeps that handle for every later
 * read and write at offset 0.
 */
#include "toolkit/random/yarrow_seed_file.h"

namespace halvex {

TSeedFile::TSeedFile(const std::string& path) {
  // Created when missing but never truncated: racing a holder of the file
  // cannot erase its seed.
  os::FileOptions options;
  options.write = true;
  options.creation = os::FileCreation::OpenOrCreate;
  options.permissions = 0600;
  options.exclusive = true;
  options.private_file = true;
  try {
    FFile = std::make_unique<os::OsFile>(path, options);
  } catch (const os::EFileOpenFailed& e) {
    if (e.InUse()) throw ESeedFileInUse("Seed file \"" + path + "\" is in use by another process");
    throw EFOpenError("Cannot open file \"" + path + "\". " + e.what());
  }
}

TSeedFile::~TSeedFile() = default;

bool TSeedFile::ReadSeed(std::uint8_t* seed) {
  // A newly created file has size 0 and gives false here, as would one of 31 bytes; a failed read
  // of a long enough file throws instead.
  if (FFile->Size() < static_cast<std::int64_t>(kSeedFileBytes)) return false;
  if (!FFile->ReadAt(0, seed, kSeedFileBytes)) throw EReadError();
  return true;
}

void TSeedFile::WriteSeed(const std::uint8_t* seed) {
  if (!FFile->WriteAt(0, seed, kSeedFileBytes)) throw EWriteError();
}

}  // namespace halvex
