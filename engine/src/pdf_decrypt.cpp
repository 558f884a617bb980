#include "pdf_decrypt.h"

#include <algorithm>
#include <array>

#include "engine/crypto.h"
#include "engine/errors.h"
#include "openssl_util.h"
#include "pdf_parser.h"

namespace seal::engine {

namespace {

using Method = TPDFDecryptor::Method;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, ossl::Free<EVP_CIPHER_CTX_free>>;

// Deeper than the parser ever nests.
constexpr int kMaxDepth = 300;

// Fills passwords up to 32 bytes (the standard handler's padding string).
constexpr std::array<uint8_t, 32> kPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string Padded(std::string_view password) {
  std::string out(password.substr(0, 32));
  for (size_t i = 0; out.size() < 32; ++i) out.push_back(char(kPadding[i]));
  return out;
}

std::string Digest(DigestAlgorithm algorithm, std::string_view data) {
  Hasher h(algorithm);
  h.Update(data);
  return h.Finish();
}

// RC4 is only in OpenSSL 3's legacy provider, which static builds do not load; it is a few lines.
std::string Rc4(std::string_view key, std::string_view data) {
  if (key.empty()) return std::string(data);
  std::array<uint8_t, 256> s;
  for (size_t i = 0; i < 256; ++i) s[i] = uint8_t(i);
  for (size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + uint8_t(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::string out(data);
  size_t i = 0, j = 0;
  for (char& c : out) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    c = char(uint8_t(c) ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

// Each byte of the key XORed with n (the rounds of revisions 3 and 4).
std::string Xor(std::string key, int n) {
  for (char& c : key) c = char(uint8_t(c) ^ uint8_t(n));
  return key;
}

// AES-CBC without padding over whole blocks.
std::string AesCbc(std::string_view key, std::string_view iv, std::string_view data, bool encrypt) {
  const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
  CipherCtxPtr ctx(ossl::Check(EVP_CIPHER_CTX_new(), "EVP_CIPHER_CTX_new"));
  ossl::Check(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, ossl::Bytes(key), ossl::Bytes(iv),
                                encrypt ? 1 : 0),
              "EVP_CipherInit_ex");
  ossl::Check(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), "EVP_CIPHER_CTX_set_padding");
  std::string out(data.size() + 16, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, tail = 0;
  ossl::Check(EVP_CipherUpdate(ctx.get(), p, &n, ossl::Bytes(data), int(data.size())),
              "EVP_CipherUpdate");
  ossl::Check(EVP_CipherFinal_ex(ctx.get(), p + n, &tail), "EVP_CipherFinal_ex");
  out.resize(size_t(n + tail));
  return out;
}

// A string or stream encrypted with AES: the IV, then the blocks. Readers forgive a short last
// block and bad padding, and so do we: the bytes are kept rather than the object lost.
std::string AesDecrypt(std::string_view key, std::string_view data) {
  if (data.size() < 32) return {};
  const size_t blocks = (data.size() - 16) / 16 * 16;
  std::string out = AesCbc(key, data.substr(0, 16), data.substr(16, blocks), false);
  const size_t pad = uint8_t(out.back());
  if (pad >= 1 && pad <= 16 && std::all_of(out.end() - std::ptrdiff_t(pad), out.end(), [&](char c) {
        return uint8_t(c) == pad;
      }))
    out.resize(out.size() - pad);
  return out;
}

// The hash of revision 6: SHA-256, then rounds of AES-128 and SHA-2 chosen by the data, at
// least 64 of them. Revision 5 stops after the first SHA-256.
std::string Aes256Hash(int revision, std::string_view password, std::string_view salt,
                       std::string_view userKey) {
  std::string k =
      Digest(DigestAlgorithm::SHA256, std::string(password).append(salt).append(userKey));
  if (revision < 6) return k;
  for (int round = 0;;) {
    std::string block = std::string(password).append(k).append(userKey);
    std::string k1;
    k1.reserve(block.size() * 64);
    for (int i = 0; i < 64; ++i) k1 += block;
    const std::string e =
        AesCbc(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1, true);
    // The first 16 bytes as a number modulo 3 (256 leaves 1 modulo 3, so: their sum).
    int sum = 0;
    for (size_t i = 0; i < 16; ++i) sum += uint8_t(e[i]);
    static constexpr DigestAlgorithm kNext[] = {DigestAlgorithm::SHA256, DigestAlgorithm::SHA384,
                                                DigestAlgorithm::SHA512};
    k = Digest(kNext[sum % 3], e);
    ++round;
    if (round >= 64 && int(uint8_t(e.back())) <= round - 32) break;
  }
  return k.substr(0, 32);
}

const TPDFName* DirectName(const TPDFDictionary& d, std::string_view key) {
  const TPDFObject* o = d.Find(key);
  return o ? o->As<TPDFName>() : nullptr;
}

// Signature dictionaries keep Contents in clear so that the signed bytes can be checked.
bool IsSignatureDictionary(const TPDFDictionary& d) {
  const TPDFName* type = DirectName(d, "Type");
  return (type && (type->Name() == "Sig" || type->Name() == "DocTimeStamp")) || d.Has("ByteRange");
}

}  // namespace

TPDFDecryptor::TPDFDecryptor(const TPDFDictionary& encrypt, std::string_view fileId,
                             std::string_view password)
    : m_id(fileId) {
  const std::string filter = encrypt.GetName("Filter");
  if (filter != "Standard")
    throw EElPDFError(FormatText("Unsupported security handler: %s", filter));
  const int v = encrypt.GetInt("V", 0);
  m_revision = encrypt.GetInt("R", 0);
  const bool rc4 = (v == 1 || v == 2) && (m_revision == 2 || m_revision == 3);
  if (!rc4 && !(v == 4 && m_revision == 4) && !(v == 5 && (m_revision == 5 || m_revision == 6)))
    throw EElPDFError(FormatText("Unsupported encryption: V %d, R %d", v, m_revision));

  m_o = encrypt.GetString("O");
  m_u = encrypt.GetString("U");
  const size_t hashSize = m_revision >= 5 ? 48 : 32;
  if (m_o.size() < hashSize || m_u.size() < hashSize)
    throw EElPDFError("Invalid encryption dictionary");
  m_o.resize(hashSize);
  m_u.resize(hashSize);
  // Permissions are a 32-bit pattern, written signed or unsigned.
  const double p = encrypt.GetNumber("P", 0);
  m_p = uint32_t(int64_t(p));
  if (const auto* b = DerefAs<TPDFBoolean>(encrypt.Find("EncryptMetadata")))
    m_encryptMetadata = b->Value();

  if (m_revision == 2) {
    m_keyLength = 5;
  } else if (v == 5) {
    m_keyLength = 32;
    m_oe = encrypt.GetString("OE");
    m_ue = encrypt.GetString("UE");
    if (m_oe.size() < 32 || m_ue.size() < 32) throw EElPDFError("Invalid encryption dictionary");
  } else {
    const int bits = encrypt.GetInt("Length", v == 4 ? 128 : 40);
    if (bits < 40 || bits > 128 || bits % 8 != 0)
      throw EElPDFError("Invalid encryption dictionary");
    m_keyLength = size_t(bits / 8);
  }
  if (v >= 4) ReadCryptFilters(encrypt);

  const bool authenticated =
      m_revision >= 5
          ? AuthenticateAes256(password, false) || (m_owner = AuthenticateAes256(password, true))
          : AuthenticateUser(password) || (m_owner = AuthenticateOwner(password));
  if (!authenticated) throw EElPDFError("Invalid password");
  if (m_revision == 6) CheckPermissions(encrypt.GetString("Perms"));
}

void TPDFDecryptor::CheckPermissions(std::string_view perms) const {
  // Perms is the permissions and "adb" (and a metadata flag) encrypted with the file key: a file
  // whose P was changed after encryption does not match it.
  bool ok = perms.size() >= 16;
  if (ok) {
    const std::string plain = AesCbc(m_key, std::string(16, '\0'), perms.substr(0, 16), false);
    uint32_t p = 0;
    for (int i = 3; i >= 0; --i) p = p << 8 | uint8_t(plain[size_t(i)]);
    ok = plain.compare(9, 3, "adb") == 0 && p == m_p;
  }
  if (!ok) throw EElPDFError("Invalid permissions: Perms does not match P");
}

void TPDFDecryptor::ReadCryptFilters(const TPDFDictionary& encrypt) {
  if (const TPDFDictionary* cf = DerefDict(encrypt.Find("CF"))) {
    for (size_t i = 0; i < cf->Count(); ++i) {
      const TPDFDictionary* f = DerefDict(cf->ValueAt(i));
      const std::string cfm = f ? f->GetName("CFM", "None") : std::string();
      if (cfm == "None") {
        m_filters[cf->KeyAt(i)] = Method::Identity;
      } else if (cfm == "V2") {
        m_filters[cf->KeyAt(i)] = Method::RC4;
      } else if (cfm == "AESV2") {
        m_filters[cf->KeyAt(i)] = Method::AESV2;
      } else if (cfm == "AESV3") {
        m_filters[cf->KeyAt(i)] = Method::AESV3;
      }
    }
  }
  auto method = [&](std::string_view key, Method def) {
    if (!encrypt.Has(key)) return def;
    const std::string name = encrypt.GetName(key, "Identity");
    if (name == "Identity") return Method::Identity;
    auto it = m_filters.find(name);
    if (it == m_filters.end()) throw EElPDFError(FormatText("Unsupported crypt filter: %s", name));
    return it->second;
  };
  m_streams = method("StmF", Method::Identity);
  m_strings = method("StrF", Method::Identity);
  m_files = method("EFF", m_streams);
}

bool TPDFDecryptor::AuthenticateUser(std::string_view password) {
  // The file key from the password, the owner entry, the permissions and the file identifier.
  Hasher h(DigestAlgorithm::MD5);
  h.Update(Padded(password));
  h.Update(m_o);
  const char p[4] = {char(m_p & 0xFF), char((m_p >> 8) & 0xFF), char((m_p >> 16) & 0xFF),
                     char((m_p >> 24) & 0xFF)};
  h.Update(p, 4);
  h.Update(m_id);
  if (m_revision >= 4 && !m_encryptMetadata) h.Update("\xFF\xFF\xFF\xFF", 4);
  std::string key = h.Finish();
  if (m_revision >= 3)
    for (int i = 0; i < 50; ++i) key = Digest(DigestAlgorithm::MD5, key.substr(0, m_keyLength));
  key.resize(m_keyLength);

  // The user entry is the padding (revision 2) or a digest of it with the identifier, encrypted
  // with that key.
  bool match = false;
  if (m_revision == 2) {
    match = Rc4(key, Padded({})) == m_u;
  } else {
    std::string x = Rc4(key, Digest(DigestAlgorithm::MD5, Padded({}) + m_id));
    for (int i = 1; i <= 19; ++i) x = Rc4(Xor(key, i), x);
    match = x.compare(0, 16, m_u, 0, 16) == 0;
  }
  if (match) m_key = std::move(key);
  return match;
}

bool TPDFDecryptor::AuthenticateOwner(std::string_view password) {
  // The owner entry is the user password encrypted with a key from the owner password.
  std::string key = Digest(DigestAlgorithm::MD5, Padded(password));
  if (m_revision >= 3)
    for (int i = 0; i < 50; ++i) key = Digest(DigestAlgorithm::MD5, key);
  key.resize(m_keyLength);
  std::string user = m_o;
  if (m_revision == 2) {
    user = Rc4(key, user);
  } else {
    for (int i = 19; i >= 0; --i) user = Rc4(Xor(key, i), user);
  }
  return AuthenticateUser(user);
}

bool TPDFDecryptor::AuthenticateAes256(std::string_view password, bool owner) {
  password = password.substr(0, std::min<size_t>(password.size(), 127));
  const std::string_view entry = owner ? m_o : m_u;
  const std::string_view userKey = owner ? std::string_view(m_u) : std::string_view();
  if (Aes256Hash(m_revision, password, entry.substr(32, 8), userKey) != entry.substr(0, 32))
    return false;
  const std::string k = Aes256Hash(m_revision, password, entry.substr(40, 8), userKey);
  m_key =
      AesCbc(k, std::string(16, '\0'), std::string_view(owner ? m_oe : m_ue).substr(0, 32), false);
  return true;
}

std::string TPDFDecryptor::Crypt(Method method, TPDFObjectId id, std::string_view data) const {
  if (method == Method::Identity) return std::string(data);
  if (method == Method::AESV3) return AesDecrypt(m_key, data);
  // Revisions 2 to 4 derive a key per object from its number and generation.
  std::string k = m_key;
  for (int shift : {0, 8, 16}) k.push_back(char((id.number >> shift) & 0xFF));
  for (int shift : {0, 8}) k.push_back(char((id.generation >> shift) & 0xFF));
  if (method == Method::AESV2) k += "sAlT";
  k = Digest(DigestAlgorithm::MD5, k);
  k.resize(std::min<size_t>(m_keyLength + 5, 16));
  return method == Method::RC4 ? Rc4(k, data) : AesDecrypt(k, data);
}

void TPDFDecryptor::DecryptObject(TPDFIndirect& object) const {
  TPDFObject* value = object.Object();
  if (!value) return;
  if (auto* s = value->As<TPDFStream>()) {
    // Cross-reference streams are never encrypted, their dictionary included.
    const TPDFName* type = DirectName(*s, "Type");
    if (type && type->Name() == "XRef") return;
    s->SetCryptId(object.Id());
  }
  DecryptValue(*value, object.Id(), 0);
}

void TPDFDecryptor::DecryptValue(TPDFObject& value, TPDFObjectId id, int depth) const {
  if (depth > kMaxDepth) return;
  if (auto* s = value.As<TPDFString>()) {
    s->SetPlainBytes(Crypt(m_strings, id, s->Bytes()));
  } else if (auto* a = value.As<TPDFArray>()) {
    for (size_t i = 0; i < a->Count(); ++i) DecryptValue(*a->At(i), id, depth + 1);
  } else if (value.Kind() == ObjKind::Dictionary || value.Kind() == ObjKind::Stream) {
    auto& d = static_cast<TPDFDictionary&>(value);
    // A dictionary still held as text decrypts each value as it is built.
    if (depth == 0 && TPDFParser::DecryptLazy(d)) return;
    const bool signature = IsSignatureDictionary(d);
    for (size_t i = 0; i < d.Count(); ++i)
      if (!(signature && d.KeyAt(i) == "Contents")) DecryptValue(*d.ValueAt(i), id, depth + 1);
  }
}

void TPDFDecryptor::DecryptMember(const TPDFDictionary& dict, std::string_view key,
                                  TPDFObject& value, TPDFObjectId id) const {
  if (key == "Contents" && IsSignatureDictionary(dict)) return;
  DecryptValue(value, id, 1);
}

std::string TPDFDecryptor::DecryptStream(const TPDFStream& stream, TPDFObjectId id,
                                         std::string data) const {
  Method method = m_streams;
  const TPDFName* type = DirectName(stream, "Type");
  // A leading Crypt filter names the crypt filter of this stream.
  TPDFObject* filter = Deref(stream.Find("Filter"));
  TPDFObject* parms = Deref(stream.Find("DecodeParms"));
  if (auto* a = filter ? filter->As<TPDFArray>() : nullptr) {
    filter = a->Count() ? Deref(a->At(0)) : nullptr;
    auto* pa = parms ? parms->As<TPDFArray>() : nullptr;
    if (pa) parms = pa->Count() ? Deref(pa->At(0)) : nullptr;
  }
  const auto* first = filter ? filter->As<TPDFName>() : nullptr;
  if (first && first->Name() == "Crypt") {
    const TPDFDictionary* p = DerefDict(parms);
    const std::string name = p ? p->GetName("Name", "Identity") : "Identity";
    if (name == "Identity") {
      method = Method::Identity;
    } else {
      auto it = m_filters.find(name);
      if (it == m_filters.end())
        throw EElPDFError(FormatText("Unsupported crypt filter: %s", name));
      method = it->second;
    }
  } else if (type && type->Name() == "EmbeddedFile") {
    method = m_files;
  } else if (type && type->Name() == "Metadata" && !m_encryptMetadata) {
    method = Method::Identity;
  }
  if (method == Method::Identity) return data;
  return Crypt(method, id, data);
}

}  // namespace seal::engine
