#include "keys.h"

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
  try {
    const std::string name = engine::CertificateCommonName(store.Certificate(size_t(index)));
    return name.empty() ? std::string() : platform::Utf8ToAnsi(name);
  } catch (const std::exception&) {
    return {};  // unreadable or not expressible in the code page: the default name stands
  }
}

std::string FreeFieldName(const engine::TElPDFDocument& doc) {
  std::set<std::string> used(doc.SignatureFieldNames().begin(), doc.SignatureFieldNames().end());
  for (const auto& r : doc.SealRecords()) used.insert(r.fieldName);
  for (const auto& f : doc.EmptySignatureFields()) used.insert(f.fieldName);
  return engine::FreeSignatureName(used);
}

}  // namespace seal::merge
