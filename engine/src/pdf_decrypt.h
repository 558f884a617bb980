#pragma once
// Reading encrypted files with the standard security handler (revisions 2 to 6): the file key
// comes from the user or the owner password, then strings and stream data are decrypted as
// their objects are loaded.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/pdf_objects.h"

namespace seal::engine {

class TPDFDecryptor {
 public:
  enum class Method : uint8_t { Identity, RC4, AESV2, AESV3 };

  // Reads the encryption dictionary and takes the password as user password, else as owner
  // password. Fails with "Unsupported security handler: %s", "Unsupported encryption: V %d, R
  // %d", "Invalid encryption dictionary", "Invalid password" or, for revision 6, "Invalid
  // permissions: Perms does not match P".
  TPDFDecryptor(const TPDFDictionary& encrypt, std::string_view fileId, std::string_view password);

  // Decrypts the strings of an object just read from the file, except a signature's Contents
  // (signers leave it clear), and marks its stream so that its data is decrypted when read.
  void DecryptObject(TPDFIndirect& object) const;
  // A value of a dictionary of that object built after it was read (a lazily read dictionary).
  void DecryptMember(const TPDFDictionary& dict, std::string_view key, TPDFObject& value,
                     TPDFObjectId id) const;
  // Data of a marked stream as the file holds it, decrypted.
  std::string DecryptStream(const TPDFStream& stream, TPDFObjectId id, std::string data) const;

  // Whether the password given was the owner password.
  bool IsOwner() const { return m_owner; }

 private:
  void DecryptValue(TPDFObject& value, TPDFObjectId id, int depth) const;
  std::string Crypt(Method method, TPDFObjectId id, std::string_view data) const;
  void ReadCryptFilters(const TPDFDictionary& encrypt);
  bool AuthenticateUser(std::string_view password);
  bool AuthenticateOwner(std::string_view password);
  bool AuthenticateAes256(std::string_view password, bool owner);
  void CheckPermissions(std::string_view perms) const;

  int m_revision = 0;
  size_t m_keyLength = 0;  // bytes
  std::string m_key;
  std::string m_o, m_u, m_oe, m_ue, m_id;
  uint32_t m_p = 0;
  bool m_encryptMetadata = true;
  bool m_owner = false;
  Method m_strings = Method::RC4, m_streams = Method::RC4, m_files = Method::RC4;
  std::map<std::string, Method, std::less<>> m_filters;  // named crypt filters (/CF)
};

}  // namespace seal::engine
