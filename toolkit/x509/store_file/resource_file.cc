/*
 * Holds one image in memory and tells others when it is replaced from a file or when its holder is
 * destroyed. SetFileName is the path that loads a file and calls the listeners, while ReadImage
 * replaces the bytes without calling them. Loaded ends the reading state and passes the stored
 * name through SetFileName again.
 */
#include "toolkit/x509/store_file/resource_file.h"

#include <algorithm>

#include "toolkit/x509/cert/cert_fields.h"

namespace halvex {

TResourceFile::~TResourceFile() {
  // A watcher may unwatch (or watch others) while told: work on a copy.
  const auto watchers = std::move(FWatchers);
  for (const auto& [owner, gone] : watchers) gone();
}

void TResourceFile::EnsureImage() {
  if (!FImage) FImage = std::make_unique<MemoryStream>();
}

void TResourceFile::SetFileName(const std::string& name) {
  FFileName = name;
  if (name.empty()) return;
  // From here on HasImage is true even if no file gets read; the image is then empty unless there
  // already was one.
  EnsureImage();
  std::string bytes;
  bool exists = false;
  if (FDesigning && !FReading) {
    try {
      bytes = ReadFileBytes(name);
      exists = true;
    } catch (const Exception&) {
      // A missing or unreadable file: handled as at run time.
    }
  }
  if (exists) {
    // Pointers handed out earlier by Image() dangle once the old stream is replaced.
    FImage = std::make_unique<MemoryStream>(bytes);
    FLoadTime = LocalNow();
    // Newest listener first; a listener may unregister while told.
    const std::vector<TLoadNotifyInfo> listeners = FListeners;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) it->Callback(it->Data, *this);
  } else {
    FFileName.clear();
  }
  // Listeners share this one stream and may have moved its position.
  if (FImage) FImage->Seek(0, SeekOrigin::Begin);
}

MemoryStream* TResourceFile::Image() {
  if (!FImage) return nullptr;
  FImage->Seek(0, SeekOrigin::Begin);
  return FImage.get();
}

void TResourceFile::RegisterListener(const void* Owner, TLoadNotify Callback, void* Data) {
  FListeners.push_back({Callback, Data, Owner});
}

void TResourceFile::UnregisterListener(const void* Owner, TLoadNotify Callback, void* Data) {
  for (auto it = FListeners.rbegin(); it != FListeners.rend(); ++it) {
    if (it->Owner == Owner && it->Callback == Callback && it->Data == Data) {
      // A reverse iterator's base() lies one past its element: for a match at index 1, it.base()
      // is index 2 and std::next(it).base() is index 1, the entry to erase.
      FListeners.erase(std::next(it).base());
      return;
    }
  }
}

void TResourceFile::WatchDestruction(const void* Owner, std::function<void()> gone) {
  FWatchers.emplace_back(Owner, std::move(gone));
}

void TResourceFile::UnwatchDestruction(const void* Owner) {
  FWatchers.erase(std::remove_if(FWatchers.begin(), FWatchers.end(),
                                 [Owner](const auto& w) { return w.first == Owner; }),
                  FWatchers.end());
}

void TResourceFile::ReadImage(Stream& stream) {
  // A design-time component with a file takes its image from the file.
  if (FDesigning && !FFileName.empty()) return;
  const std::int64_t left = stream.Size() - stream.Position();
  // A position past the end makes left negative, which would turn into a huge size if converted
  // unclamped.
  std::string bytes(std::size_t(std::max<std::int64_t>(left, 0)), '\0');
  bytes.resize(stream.Read(bytes.data(), bytes.size()));
  FImage = std::make_unique<MemoryStream>(bytes);
}

void TResourceFile::WriteImage(Stream& stream) const {
  if (!FImage) return;
  const std::string_view bytes = FImage->View();
  stream.Write(bytes.data(), bytes.size());
}

void TResourceFile::Loaded() {
  // Must come before SetFileName, which does not read the file while FReading is set.
  FReading = false;
  SetFileName(std::string(FFileName));
}

}  // namespace halvex
