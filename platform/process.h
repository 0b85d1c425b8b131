// Small process and time helpers: module file names, file tests, sleeping,
// tick counts, thread and process ids, idle priority, memory locking,
// descriptor limits, environment settings and operating-system randomness.
//
// File helpers refuse a path holding a NUL byte (the system would read it
// as a shorter name): FileExists and RemoveFile give false, the others
// raise.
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
// The file name of the program called name on this system ("Vellmark";
// "Vellmark.exe" on Windows).
std::string ProgramFileName(const std::string& name);

bool FileExists(const std::string& path);
// Creates an empty file, or empties an existing one; raises
// halvex::Exception with the file-system error.
void CreateEmptyFile(const std::string& path);
// Creates a file holding content only when no file (or link) of that name
// exists, in one atomic step: of two callers at once exactly one gets
// true. False when the name exists; other failures raise.
bool CreateFileExclusive(const std::string& path, const std::string& content);
// Up to max_bytes of a file, without following a final symbolic link;
// nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max_bytes);
// Deletes a file; false when it could not be deleted.
bool RemoveFile(const std::string& path);
// Makes path the process's working directory; raises halvex::Exception
// with the file-system error.
void SetWorkingDirectory(const std::string& path);
// The process's working directory, ending with '/' (empty when unknown).
std::string WorkingDirectory();

void SleepMs(std::uint32_t milliseconds);
// Milliseconds from a steady clock (a tick count).
std::uint64_t TickCount();

std::uint64_t CurrentThreadId();
int CurrentProcessId();

// A process told apart from a later one that reuses its id: the id and
// the process's start time (clock ticks since boot).
struct ProcessIdentity {
  int pid = 0;
  std::uint64_t start = 0;
  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};
// The identity of a running process; nullopt when there is none (or only
// its exit status is left).
std::optional<ProcessIdentity> IdentifyProcess(int pid);
ProcessIdentity CurrentProcess();
// Whether that very process still runs.
bool IsRunning(const ProcessIdentity& process);

// Raises the soft limit on open descriptors to the hard limit (a server
// holding many clients needs it) and returns the limit now in force.
std::uint64_t RaiseDescriptorLimit();
// The soft limit on open descriptors, and how many are open now.
std::uint64_t DescriptorLimit();
std::size_t OpenDescriptorCount();
// A write to a socket or pipe whose reader has gone then fails with an
// error instead of ending the process.
void IgnoreBrokenPipes();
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
