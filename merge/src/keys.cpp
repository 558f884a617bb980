/*
 * Loads signing material into a CertificateStore, either from a PKCS#12 file or from separate
 * certificate and private-key files, and turns crypto failures into messages that name the file.
 * The loaded store then supplies the signer's common name through its signing index. A free
 * signature field name is chosen from every name the document already uses.
 */
#include "keys.h"

#include <set>
#include <stdexcept>

#include "engine/certificate.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace seal::merge {
namespace {

// The reason OpenSSL gives, without the name of the function that failed.
std::string Reason(const std::exception& e) {
  // Keeps the text after the first ": ", so "func: reason" becomes "reason". Text without ": " is
  // returned whole.
  std::string text = e.what();
  const size_t colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// Only RSA, RSA-PSS and EC keys pass. The message names the algorithm and the key file.
void CheckKeyType(const engine::Key& key, const std::string& path) {
  const std::string algorithm = engine::KeyAlgorithm(key);
  if (algorithm == "RSA" || algorithm == "RSA-PSS" || algorithm == "EC") return;
  throw std::runtime_error("unsupported key type " + algorithm + " in " + path +
                           " (RSA and EC keys are supported)");
}

}  // namespace

engine::CertificateStore LoadKey(const KeySource& key) {
  engine::CertificateStore store;
  std::string keyFile;
  // A PKCS#12 path takes precedence. The key and certificate paths are used only when it is empty.
  if (!key.p12Path.empty()) {
    keyFile = key.p12Path;
    const std::string bytes = platform::ReadWholeFile(key.p12Path);
    try {
      store.LoadPkcs12(bytes, key.password);
    } catch (const engine::ECryptoError& e) {
      const std::string why = Reason(e);
      // A MAC verification failure is reported as a password problem, worded by whether a password
      // was given.
      if (why.find("mac verify") != std::string::npos)
        throw std::runtime_error(
            (key.password.empty() ? "a password is needed for " : "wrong password for ") +
            key.p12Path);
      throw std::runtime_error(key.p12Path + " is not a PKCS#12 file (" + why + ")");
    }
  } else {
    keyFile = key.keyPath;
    if (key.certPath.empty())
      throw std::runtime_error("a private key needs its certificate (--cert)");
    std::vector<engine::CertificatePtr> certs;
    try {
      certs = engine::LoadCertificates(platform::ReadWholeFile(key.certPath));
    } catch (const engine::ECryptoError&) {
    }
    // Certificate load errors are swallowed, so unreadable and empty files both produce this one
    // message.
    if (certs.empty())
      throw std::runtime_error(key.certPath + " holds no certificate (PEM or DER expected)");
    for (auto& c : certs) store.Add(std::move(c));
    const std::string bytes = platform::ReadWholeFile(key.keyPath);
    engine::KeyPtr pkey;
    try {
      pkey = engine::LoadPrivateKey(bytes, key.password);
    } catch (const engine::ECryptoError&) {
      // "ENCRYPTED" in the key bytes, as in the header of an encrypted PEM key, turns a load
      // failure into a password message.
      const bool encrypted = bytes.find("ENCRYPTED") != std::string::npos;
      throw std::runtime_error(
          encrypted ? (key.password.empty() ? "a password is needed for " : "wrong password for ") +
                          key.keyPath
                    : key.keyPath + " is not a private key (PEM or DER expected)");
    }
    try {
      store.SetPrivateKey(std::move(pkey));
    } catch (const engine::ECryptoError&) {
      throw std::runtime_error("no certificate in " + key.certPath +
                               " matches the private key in " + key.keyPath);
    }
  }
  // The store can still lack a signing index after loading; the message then names the certificate
  // file or the PKCS#12 file.
  if (store.SigningIndex() < 0)
    throw std::runtime_error("no certificate in " + (key.p12Path.empty() ? key.certPath : keyFile) +
                             " matches the private key");
  CheckKeyType(*store.PrivateKey(size_t(store.SigningIndex())), keyFile);
  return store;
}

std::string SignerCommonName(const engine::CertificateStore& store) {
  const int index = store.SigningIndex();
  if (index < 0) return {};
  try {
    const std::string name =
        engine::DescribeCertificate(store.Certificate(size_t(index))).commonName;
    // A non-empty name is converted from UTF-8 to the system code page. Conversion failures land
    // in the catch below.
    return name.empty() ? std::string() : platform::Utf8ToAnsi(name);
  } catch (const std::exception&) {
    return {};  // unreadable or not expressible in the code page: the default name stands
  }
}

std::string FreeFieldName(const engine::TElPDFDocument& doc) {
  // Collects field names from signatures, seal records and empty signature fields into one set for
  // FreeSignatureName.
  std::set<std::string> used(doc.SignatureFieldNames().begin(), doc.SignatureFieldNames().end());
  for (const auto& r : doc.SealRecords()) used.insert(r.fieldName);
  for (const auto& f : doc.EmptySignatureFields()) used.insert(f.fieldName);
  return engine::FreeSignatureName(used);
}

}  // namespace seal::merge
