// add, remove and find: certificate files checked first (nothing of a
// file that is no certificate file is sent), then one line per
// certificate saying what happened to it.
#include <cstdio>
#include <stdexcept>

#include "client/VellmarkCli.h"
#include "toolkit/x509/store/cert_status.h"
#include "tools/vellmarkctl/cert_files.h"
#include "tools/vellmarkctl/command_line.h"
#include "tools/vellmarkctl/commands.h"

namespace vellmark::ctl {

namespace {

// Every file read and checked before the login; each refused one named
// on stderr with what it holds.
std::vector<CertificateFile> ReadFiles(const std::string& command, const Options& o,
                                       std::size_t& refused) {
  // An empty list ends here, so callers can take refused == files.size() to mean that every file
  // was refused.
  if (o.positional.empty()) throw UsageError("no certificate files given");
  std::vector<CertificateFile> files;
  refused = 0;
  for (const auto& path : o.positional) {
    CertificateFile f = ReadCertificateFile(path);
    if (!f.problem.empty()) {
      std::fprintf(stderr, "vellmarkctl %s: %s: %s; nothing of it is sent\n", command.c_str(),
                   path.c_str(), f.problem.c_str());
      ++refused;
    }
    // A refused file is kept too. It holds no certificates, so the callers' loops pass over it
    // while files.size() still counts it.
    files.push_back(std::move(f));
  }
  return files;
}

bool Found(Session& s, const std::string& der) {
  return FindCert(s.get(), der.data(), Length(der)) == 1;
}

}  // namespace

std::string CertificateInFile(const std::string& path, std::size_t index, std::size_t count) {
  if (count == 1) return path;
  return path + ", certificate " + std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string StatusText(int status) {
  // A number outside the known codes is printed as it is; the name lookup is asked only for values
  // within the range.
  if (status < 0 || status >= halvex::kCertStatusCount) return "status " + std::to_string(status);
  const auto code = static_cast<halvex::TCertStatusCode>(status);
  return std::string(halvex::CertStatusName(code)) + " (" + halvex::CertStatusMeaning(code) + ")";
}

// The store's verdict per certificate, "leaf.pem: crcCANotTrusted (no
// trusted issuer)". The login and the calls go over the session's own
// connection, since the library's AddCert gives the verdict to nobody.
int AddCommand(const Args& args) {
  Options o = Parse(args, {"store", "folder"});
  std::size_t refused = 0;
  const std::vector<CertificateFile> files = ReadFiles("add", o, refused);
  // With every file refused there is nothing to send, so no login is made.
  if (refused == files.size()) return kUsage;
  const std::string folder = o.Need("folder");
  if (folder.empty()) throw UsageError("--folder needs a folder");
  Session s;
  if (!s.LogInDirect(o.Need("store"), AbsoluteFolder(folder))) return kVerdict;
  bool not_accepted = false;
  for (const CertificateFile& f : files) {
    for (std::size_t i = 0; i < f.certificates.size(); ++i) {
      // Checked before each certificate, so the command stops between two calls; nothing here
      // takes back what was added by then.
      if (Session::Interrupted()) return kVerdict;
      const std::string name = CertificateInFile(f.path, i, f.certificates.size());
      const int status = s.AddCertDirect(f.certificates[i]);
      // A failed call, unlike a refusal by the store, ends the command: the certificates after it
      // are not sent.
      if (status < 0) {
        s.ExplainFailure();
        std::printf("%s: not added (the call failed)\n", name.c_str());
        return kVerdict;
      }
      std::printf("%s: %s\n", name.c_str(), StatusText(status).c_str());
      not_accepted = not_accepted || status != halvex::crcOK;
    }
  }
  // A refused file outranks the verdicts: kUsage is returned even when the store accepted
  // everything that was sent.
  if (refused != 0) return kUsage;
  return not_accepted ? kVerdict : kOk;
}

void PrintAddVerdicts() {
  std::puts(
      "\nverdicts of add (the server adds every certificate as trusted and takes\n"
      "every key size: a certificate whose issuer the store does not hold is\n"
      "accepted as it is; one whose issuer it holds is verified under it):");
  // The table uses the same names and meanings that StatusText prints, so a new code below
  // kCertStatusCount shows up here unless it is skipped.
  for (int s = 0; s < halvex::kCertStatusCount; ++s) {
    const auto code = static_cast<halvex::TCertStatusCode>(s);
    if (code == halvex::crcTrusted || code == halvex::crcSuperseeded ||
        code == halvex::crcBaseNotFound || code == halvex::crcTooSmallKey)
      continue;  // never add's verdict
    std::printf("  %-26s %s\n", halvex::CertStatusName(code), halvex::CertStatusMeaning(code));
  }
}

// FindCert asks every open store, so a removal is known by the
// certificate being found before and not after it.
int RemoveCommand(const Args& args) {
  Options o = Parse(args, {"store", "folder"});
  std::size_t refused = 0;
  const std::vector<CertificateFile> files = ReadFiles("remove", o, refused);
  if (refused == files.size()) return kUsage;
  const std::string store = o.Need("store");
  Session s;
  if (!LogInFrom(s, o)) return kVerdict;
  std::size_t removed = 0;
  for (const CertificateFile& f : files) {
    for (std::size_t i = 0; i < f.certificates.size(); ++i) {
      if (Session::Interrupted()) return kVerdict;
      const std::string& der = f.certificates[i];
      const std::string name = CertificateInFile(f.path, i, f.certificates.size());
      // This also happens to a certificate given twice: once the first is removed, the second is
      // reported as not in the store.
      if (!Found(s, der)) {
        std::printf("%s: not in store \"%s\" (no open store holds it)\n", name.c_str(),
                    store.c_str());
        continue;
      }
      // The search that follows, not this call, decides what is reported, and a certificate counts
      // as removed only when that search no longer finds it.
      RemoveCert(s.get(), der.data(), Length(der));
      if (Found(s, der)) {
        std::printf(
            "%s: still in an open store: \"%s\" did not hold it, or another store holds it "
            "too\n",
            name.c_str(), store.c_str());
        continue;
      }
      std::printf("%s: removed from store \"%s\"\n", name.c_str(), store.c_str());
      ++removed;
    }
  }
  if (refused != 0) return kUsage;
  // One removal is enough for kOk, whereas add gives kVerdict as soon as one certificate is not
  // accepted.
  return removed != 0 ? kOk : kVerdict;
}

int FindCommand(const Args& args) {
  Options o = Parse(args, {});
  if (o.positional.size() != 1) throw UsageError("give one certificate file");
  CertificateFile f = ReadCertificateFile(o.positional[0]);
  // Here a refused file ends the command with an exception, where add and remove name it and go
  // on. Past this point the file holds at least one certificate, so the first can be taken.
  if (!f.problem.empty()) throw std::runtime_error(f.path + ": " + f.problem);
  Session s;
  const bool found = Found(s, f.certificates[0]);
  // Found gives false for every result but 1, so a miss may also be a call that failed; the
  // session is asked to explain.
  if (!found) s.ExplainFailure();
  std::printf("%s\n", found ? "found: an open store of the server holds it"
                            : "not found: no open store of the server holds it");
  return found ? kOk : kVerdict;
}

}  // namespace vellmark::ctl
