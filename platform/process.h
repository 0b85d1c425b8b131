// Small process and time helpers: module file names, file tests, sleeping,
// tick counts, thread ids, idle priority, memory locking, environment
// settings and operating-system randomness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vellmark::platform {

// Full path of the shared object or program that contains address (the
// module file name); empty when unknown.
std::string ModuleFileName(const void* address);
// Full path of the running program.
std::string ExecutableFileName();
// The folder part of a path, with its trailing '/' ("" for a bare name).
std::string FolderOf(const std::string& path);

bool FileExists(const std::string& path);
// Creates an empty file, or empties an existing one; raises
// halvex::Exception with the file-system error.
void CreateEmptyFile(const std::string& path);
// Deletes a file; false when it could not be deleted.
bool RemoveFile(const std::string& path);
// Makes path the process's working directory; raises halvex::Exception
// with the file-system error.
void SetWorkingDirectory(const std::string& path);

void SleepMs(std::uint32_t milliseconds);
// Milliseconds from a steady clock (a tick count).
std::uint64_t TickCount();

std::uint64_t CurrentThreadId();
int CurrentProcessId();
// Best effort: lowers the calling thread to idle priority.
void SetIdlePriority();
// Best effort: keeps a range in physical memory (mlock); false if refused.
bool LockMemory(const void* address, std::size_t size);
void UnlockMemory(const void* address, std::size_t size);

// A positive integer setting from the environment, or nullopt when unset
// or not a positive number.
std::optional<std::uint64_t> EnvironmentNumber(const char* name);

// Fills a buffer from the operating system's random source; raises
// halvex::Exception when it is unavailable.
void OsRandomBytes(void* buffer, std::size_t size);

}  // namespace vellmark::platform
