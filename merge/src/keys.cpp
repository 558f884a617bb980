#include "keys.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace seal::merge {
namespace {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

engine::CertificateStore LoadKey(const KeySource& key) {
  engine::CertificateStore store;
  if (!key.p12Path.empty()) {
    store.LoadPkcs12(ReadAll(key.p12Path), key.password);
  } else {
    if (key.certPath.empty()) throw std::runtime_error("a private key needs its certificate (--cert)");
    auto certs = engine::LoadCertificates(ReadAll(key.certPath));
    if (certs.empty()) throw std::runtime_error("no certificate in " + key.certPath);
    for (auto& c : certs) store.Add(std::move(c));
    store.SetPrivateKey(engine::LoadPrivateKey(ReadAll(key.keyPath), key.password));
  }
  if (store.SigningIndex() < 0) throw std::runtime_error("No signing certificate found");
  return store;
}

}  // namespace seal::merge
