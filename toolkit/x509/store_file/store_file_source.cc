// TX509TrustedCertificates: the image sources SCLFileName (a file) and
// SCLFile (a TResourceFile), and the end of reading a saved form.
#include "toolkit/x509/catalogue/certificate_collection.h"
#include "toolkit/x509/store/trusted_certificates.h"
#include "toolkit/x509/store_file/resource_file.h"

namespace halvex {

void TX509TrustedCertificates::SetSCLFileName(const std::string& name) {
  if (name == FSCLFileName) return;
  FSCLFileName = name;
  if (name.empty() || Loading()) return;
  try {
    LoadFromFile(name);
    SetSCLFile(nullptr);
    SetCertSource(nullptr);
  } catch (const std::exception&) {
    // A setter reports nothing: the name is dropped, the contents stay.
    FSCLFileName.clear();
  }
}

void TX509TrustedCertificates::LeaveResource() noexcept {
  if (FSCLFile == nullptr) return;
  FSCLFile->UnregisterListener(this, &ResourceTookImage, this);
  FSCLFile->UnwatchDestruction(this);
  FSCLFile = nullptr;
}

void TX509TrustedCertificates::SetSCLFile(TResourceFile* resource) {
  if (resource == FSCLFile) return;
  LeaveResource();
  // None only leaves the old component: nothing is loaded, nothing wiped.
  if (resource == nullptr) return;
  FSCLFile = resource;
  resource->WatchDestruction(this, [this] {
    FSCLFile = nullptr;  // the component is going: no unregistering from it
  });
  resource->RegisterListener(this, &ResourceTookImage, this);
  if (Loading() || !resource->HasImage()) return;
  LoadFromResource(*resource);
  if (FSCLFile != nullptr) {
    FSCLFileName.clear();
    SetCertSource(nullptr);
  }
}

void TX509TrustedCertificates::LoadFromResource(TResourceFile& resource) {
  MemoryStream* image = resource.Image();
  if (image == nullptr) return;
  try {
    LoadFromStream(*image);
  } catch (const std::exception&) {
    // Absorbed: the component is dropped, the contents stay.
    LeaveResource();
  }
}

void TX509TrustedCertificates::ResourceTookImage(void* store, TResourceFile& resource) {
  auto* self = static_cast<TX509TrustedCertificates*>(store);
  // Only the store's own component counts.
  if (&resource == self->FSCLFile) self->LoadFromResource(resource);
}

void TX509TrustedCertificates::BeginLoading() {
  SetLoading(true);
  FCertList->BeginLoading();
}

void TX509TrustedCertificates::Loaded() {
  SetLoading(false);
  // The catalogue read from the form stays through the load (it is still
  // loading) and is bound by the refresh at its end.
  try {
    if (!FSCLFileName.empty())
      LoadFromFile(FSCLFileName);
    else if (FSCLFile != nullptr && FSCLFile->HasImage())
      LoadFromResource(*FSCLFile);
  } catch (...) {
    FCertList->EndLoading();
    throw;
  }
  FCertList->EndLoading();
}

}  // namespace halvex
