#include "server/store_folder.h"

#include "platform/text.h"

namespace vellmark {

void CheckStoreFolder(const std::u16string& folder) {
  for (char16_t c : folder) {
    if (c < 0x20 || c == 0x7F) {
      throw EInvalidStorePath("Store folder \"" +
                              platform::Utf16ToUtf8(folder.substr(0, folder.find(c))) +
                              "...\" holds a control character");
    }
  }
  if (!folder.empty() && folder.front() != u'/') {
    throw EInvalidStorePath("Store folder \"" + platform::Utf16ToUtf8(folder) +
                            "\" is not an absolute path");
  }
}

std::u16string FolderKey(const std::u16string& folder) {
  if (folder.empty() || folder.front() != u'/') return folder;
  // Up to the last separator the folder names directories; what follows it
  // is the start of each file name and stays as given.
  std::size_t last = folder.rfind(u'/');
  std::u16string key;
  std::size_t pos = 1;
  while (pos <= last) {
    std::size_t next = folder.find(u'/', pos);
    std::u16string step = folder.substr(pos, next - pos);
    if (!step.empty() && step != u".") key += u'/' + step;
    pos = next + 1;
  }
  return key + u'/' + folder.substr(last + 1);
}

}  // namespace vellmark
