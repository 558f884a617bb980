#include "signing_fixture.h"

#include <filesystem>

#include "engine/document.h"
#include "engine/security_handler.h"
#include "platform/file.h"
#include "test_pki.h"

namespace seal::test {

void CopySample(const std::string& path) {
  std::filesystem::copy_file(std::string(SEAL_SOURCE_DIR) + "/examples/sample.pdf", path,
                             std::filesystem::copy_options::overwrite_existing);
}

void SignPdf(const std::string& path, const SignOptions& o) {
  engine::TElPDFPublicKeySecurityHandler handler;
  handler.CertStorage() = TestStore(o.signer);
  handler.SubFilterSetting = o.subFilter;
  handler.Digest = o.digest;
  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  engine::TElPDFDocument doc;
  doc.Open(file);
  engine::TElPDFSignature& sig = doc.Signature(doc.AddSignature());
  sig.kind = engine::EntryKind::Signature;
  sig.handler = &handler;
  sig.certificationLevel = o.certification ? 1 : 0;
  sig.mdpPermissions = 2;
  sig.operationKind = o.operationKind;
  sig.signerName = o.signerName;
  sig.reason = o.reason;
  sig.hexStrings = o.hexStrings;
  sig.invisible = true;
  sig.signingTime = {2024, 5, 6, 7, 8, 9};
  doc.Close(true);
}

void AppendPlainUpdate(const std::string& path) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  engine::TPDFFile pdf;
  pdf.Open(file);
  engine::TPDFObject* root = pdf.Trailer().Find("Root");
  pdf.MarkChanged(root->As<engine::TPDFRef>()->Resolve());
  pdf.SaveIncremental();
}

std::string Pem(const std::string& der, const std::string& label) {
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (size_t i = 0; i < der.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(der[i])) << 16;
    if (i + 1 < der.size()) v |= uint32_t(uint8_t(der[i + 1])) << 8;
    if (i + 2 < der.size()) v |= uint8_t(der[i + 2]);
    b64 += kB64[(v >> 18) & 63];
    b64 += kB64[(v >> 12) & 63];
    b64 += i + 1 < der.size() ? kB64[(v >> 6) & 63] : '=';
    b64 += i + 2 < der.size() ? kB64[v & 63] : '=';
  }
  std::string out = "-----BEGIN " + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

}  // namespace seal::test
