#include "keys.h"

#include <openssl/x509.h>

#include <set>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/file.h"

namespace seal::merge {
engine::CertificateStore LoadKey(const KeySource& key) {
  engine::CertificateStore store;
  if (!key.p12Path.empty()) {
    store.LoadPkcs12(platform::ReadWholeFile(key.p12Path), key.password);
  } else {
    if (key.certPath.empty())
      throw std::runtime_error("a private key needs its certificate (--cert)");
    auto certs = engine::LoadCertificates(platform::ReadWholeFile(key.certPath));
    if (certs.empty()) throw std::runtime_error("no certificate in " + key.certPath);
    for (auto& c : certs) store.Add(std::move(c));
    store.SetPrivateKey(engine::LoadPrivateKey(platform::ReadWholeFile(key.keyPath), key.password));
  }
  if (store.SigningIndex() < 0) throw std::runtime_error("No signing certificate found");
  return store;
}

std::string SignerCommonName(const engine::CertificateStore& store) {
  const int index = store.SigningIndex();
  if (index < 0) return {};
  X509_NAME* subject = X509_get_subject_name(store.Certificate(size_t(index)));
  const int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (at < 0) return {};
  unsigned char* utf8 = nullptr;
  const int n =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
  if (n < 0) return {};
  std::string name(reinterpret_cast<char*>(utf8), size_t(n));
  OPENSSL_free(utf8);
  try {
    return platform::Utf8ToAnsi(name);
  } catch (const std::exception&) {
    return {};  // not expressible in the code page: the engine's default name stands
  }
}

std::string FreeFieldName(const engine::TElPDFDocument& doc) {
  std::set<std::string> used(doc.SignatureFieldNames().begin(), doc.SignatureFieldNames().end());
  for (const auto& r : doc.SealRecords()) used.insert(r.fieldName);
  for (const auto& f : doc.EmptySignatureFields()) used.insert(f.fieldName);
  return engine::FreeSignatureName(used);
}

}  // namespace seal::merge
