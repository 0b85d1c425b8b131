// TResourceFile: a component that carries one complete store image as
// bytes (what a form stores as its binary property "Image"), so a store
// can be bound to an image compiled into a program instead of a file.
//
// At design time, setting FileName copies the file into the image, stamps
// LoadTime and tells every listener, newest first; at run time FileName is
// cleared and the image that came with the component stays. A store bound
// to the component (its SCLFile) is a listener and reloads when told.
//
//   TResourceFile resource;
//   resource.ReadImage(saved);                 // the image as the form stored it
//   store.SetSCLFile(&resource);               // the store loads it
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/util/date_time.h"
#include "toolkit/util/stream.h"

namespace halvex {

class TResourceFile;

// A listener's callback: Data as registered, the component that took a
// new image.
using TLoadNotify = void (*)(void* Data, TResourceFile& Sender);

struct TLoadNotifyInfo {
  TLoadNotify Callback = nullptr;
  void* Data = nullptr;
  const void* Owner = nullptr;
};

class TResourceFile {
 public:
  TResourceFile() = default;
  TResourceFile(const TResourceFile&) = delete;
  TResourceFile& operator=(const TResourceFile&) = delete;
  // Tells whoever watches it (the stores bound to it) that it goes.
  ~TResourceFile();

  // The file the image was taken from at design time (empty at run time).
  const std::string& FileName() const noexcept { return FFileName; }
  void SetFileName(const std::string& name);
  // When the image was taken from the file; writable only while the
  // component is being read from its form.
  TDateTime LoadTime() const noexcept { return FLoadTime; }
  void SetLoadTime(TDateTime time) noexcept {
    if (FReading) FLoadTime = time;
  }
  // The image positioned at 0, or none.
  MemoryStream* Image();
  bool HasImage() const noexcept { return FImage != nullptr; }

  void RegisterListener(const void* Owner, TLoadNotify Callback, void* Data);
  // Removes the most recently added listener matching all three.
  void UnregisterListener(const void* Owner, TLoadNotify Callback, void* Data);
  std::size_t ListenerCount() const noexcept { return FListeners.size(); }

  // Destruction watch: gone(self) runs when the component is destroyed.
  void WatchDestruction(const void* Owner, std::function<void()> gone);
  void UnwatchDestruction(const void* Owner);

  // Design mode (a development environment edits the component) or run
  // time (the default).
  bool Designing() const noexcept { return FDesigning; }
  void SetDesigning(bool designing) noexcept { FDesigning = designing; }

  // The form streaming: reading starts with BeginReading, then the
  // "Image" property (ReadImage: the stream's remaining bytes), and ends
  // with Loaded (FileName is set again to its own value). WriteImage writes
  // the whole image.
  void BeginReading() noexcept { FReading = true; }
  bool Reading() const noexcept { return FReading; }
  void ReadImage(Stream& stream);
  void WriteImage(Stream& stream) const;
  void Loaded();

 private:
  void EnsureImage();

  std::string FFileName;
  TDateTime FLoadTime = 0;
  std::unique_ptr<MemoryStream> FImage;
  std::vector<TLoadNotifyInfo> FListeners;
  std::vector<std::pair<const void*, std::function<void()>>> FWatchers;
  bool FDesigning = false;
  bool FReading = false;
};

}  // namespace halvex
