/*
 * Produces signed and incrementally updated test documents by driving the engine directly.
 * CopySample puts the bundled example at a path. SignPdf opens that file for writing and adds one
 * invisible signature, set up from SignOptions with keys from the test PKI. AppendPlainUpdate
 * marks only the catalog as changed and saves incrementally. Because both write updates onto the
 * existing file, calling them one after another stacks revisions, for example a signature followed
 * by a plain update.
 */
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
  // The signing key and certificate come from TestStore, so o.signer picks which generated test
  // identity signs.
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
  // A fixed signing time instead of the clock, so tests can rely on the value the signature
  // records.
  sig.signingTime = {2024, 5, 6, 7, 8, 9};
  // The handler assigned above is a local object, so Close has to run here, while sig.handler
  // still points at live storage.
  doc.Close(true);
}

void AppendPlainUpdate(const std::string& path) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  engine::TPDFFile pdf;
  pdf.Open(file);
  engine::TPDFObject* root = pdf.Trailer().Find("Root");
  // The catalog is found by resolving the trailer's /Root reference; marking it changed gives
  // SaveIncremental something to write.
  pdf.MarkChanged(root->As<engine::TPDFRef>()->Resolve());
  pdf.SaveIncremental();
}

}  // namespace seal::test
