#pragma once
// A test key in the current user's "My" store, as a seal key's provider keeps it: the private key
// in a key container of a named provider (a signature key, not exportable), the certificate in
// "My" bound to it. Each key gets a container of its own, and both go again with the object, so
// no test sees another's key. Tests using it share the store: give them CTest's RESOURCE_LOCK
// my_store.
#include <string>

namespace seal::test {

class MyStoreKey {
 public:
  // Imports the key and certificate of a PKCS#12 file under a new container of provider. Keys
  // that an earlier, interrupted run left behind are removed first. Throws std::runtime_error
  // when the import fails (nothing is left behind then).
  MyStoreKey(const std::string& pfx, const std::string& password, const std::string& provider);
  ~MyStoreKey();
  MyStoreKey(const MyStoreKey&) = delete;
  MyStoreKey& operator=(const MyStoreKey&) = delete;

  const std::string& CertificateDer() const { return m_certificate; }
  const std::string& Container() const { return m_container; }
  const std::string& Provider() const { return m_provider; }

  // Certificates in "My" bound to a container of this helper (for tests of the clean-up).
  static int CountInStore();

 private:
  std::string m_certificate;
  std::string m_container;
  std::string m_provider;
  unsigned long m_providerType = 0;
};

}  // namespace seal::test
