// What a client may name as a store folder, and when two spellings name
// the same folder.
//
// A folder is a prefix that file names are appended to ("<folder>User.scl",
// "<folder>VellmarkLock"). It is empty (bare names in the server's working
// directory) or an absolute path; a relative one would be resolved against
// the server's working directory, which no client knows. A control
// character (a NUL above all, which the system would read as the end of
// the name) could make the file names point elsewhere, so it is refused.
#pragma once

#include <string>

#include "platform/remote_exception.h"

namespace vellmark {

// A folder a client may not use; travels under its own class name.
class EInvalidStorePath : public platform::EROException {
 public:
  using platform::EROException::EROException;
  std::string ClassName() const override { return "EInvalidStorePath"; }
};

// Raises EInvalidStorePath naming the folder and what is wrong with it.
void CheckStoreFolder(const std::u16string& folder);
// The folder with repeated separators and "." steps removed; what follows
// the last separator (the start of every file name) is kept, as is an
// empty or relative folder. ".." is left alone: through a symbolic link it
// need not lead back.
std::u16string FolderKey(const std::u16string& folder);

}  // namespace vellmark
