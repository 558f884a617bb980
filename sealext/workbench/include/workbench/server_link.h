#pragma once
// The seal server link: the base address from the suite key, the GET requests of the four
// servlets and the readers of their XML replies, and the local seal file. Replies are small;
// every body is bounded, so a hostile server can fill no memory.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace seal::workbench {

// A reply or seal file that cannot be read: the text is shown after the operation's message.
class EServerReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The built-in base when the suite key cannot be opened.
constexpr char kDefaultServerBase[] = "http://localhost:8080/zepweb/";

// The base of every request from the OnlineURL value: the value up to and including the "/"
// that ends the first path segment after the host (http:// and https:// alike, each after its
// own scheme prefix). nullopt (no key) gives the default; a value of any other scheme gives
// empty, which no request reaches.
std::string ServerBaseUrl(const std::optional<std::string>& onlineUrl);
// OnlineURL under the suite key; nullopt when the key cannot be opened, empty when the value
// is missing.
std::optional<std::string> ReadOnlineUrl();

// Query values with every byte outside A-Z a-z 0-9 - _ . ~ as %XX (ANSI bytes as they are).
std::string PercentEncode(std::string_view value);

// Servlet and query of each request, to be appended to the base.
std::string LoginQuery(const std::string& loginName, const std::string& password);
std::string SealListQuery(const std::string& loginName, int32_t sealType);
std::string CertificateQuery(const std::string& sealCode, const std::string& loginName,
                             int32_t sealType);
std::string FormBoardQuery();

// Writes bytes to path, replacing the file. ownerOnly: the file is created anew readable by
// the current user alone (a PFX). Throws win::WinError.
void WriteServerFile(const std::string& path, std::string_view bytes, bool ownerOnly);

// Overwrites the text's bytes before it is emptied: secrets are not left in freed memory.
void Wipe(std::string& secret);
void Wipe(std::wstring& secret);

struct TServerSettings {
  uint32_t TimeoutMs = 30000;           // each of resolving, connecting, sending and receiving
  uint64_t MaxBodyBytes = 64u << 20;    // larger replies are refused
  uint16_t MinimumTlsVersion = 0x0303;  // oldest TLS offered
};

// What one request came to.
struct TServerReply {
  bool Reached = false;  // a response came (false: nothing answered, timed out, TLS failed)
  int Status = 0;
  std::optional<std::string> Body;  // only on status 200
  std::string Failure;              // why it was not reached, for logs and tests
};

// Synchronous HTTP/1.0 GETs with the server link's headers, following at most 5 redirections;
// HTTPS verifies the server's certificate. The session is opened on first use and kept.
class TServerLink {
 public:
  explicit TServerLink(TServerSettings settings = {});
  ~TServerLink();
  TServerLink(const TServerLink&) = delete;
  TServerLink& operator=(const TServerLink&) = delete;

  const TServerSettings& Settings() const { return m_settings; }
  void SetSettings(const TServerSettings& settings);
  // Never throws for network failures; they come back as an unreached reply.
  TServerReply Get(const std::string& url);

 private:
  void* OpenSession();
  TServerSettings m_settings;
  void* m_session = nullptr;  // HINTERNET
};

// Readers of the replies; each throws EServerReplyError for text that is not the expected XML.
// The root element's trimmed text is "0".
bool ParseLoginReply(std::string_view body);

struct TServerSeal {
  std::string Code, Name;  // the name decoded from Base64
};
// The Seal children with a non-empty name, in order; Message children are ignored.
std::vector<TServerSeal> ParseSealList(std::string_view body);

struct TServerCertificate {
  std::string Password;                    // CertPwd, empty when missing
  std::optional<std::string> PackedImage;  // SealImg decoded, still packed
  std::optional<std::string> Pfx;
};
TServerCertificate ParseCertificateReply(std::string_view body);

struct TFormInformation {
  std::string formId, idNumber, clientName, clientTel, createTime, business, product, name;
};
// Attributes decoded from Base64; missing ones are empty.
TFormInformation ParseFormInformation(std::string_view body);

// One SealKey of the local seal file; its picture and PFX stay Base64 until they are used.
struct TSealFileEntry {
  std::string Code, Name;
  int32_t Type = 0;  // 0 when not an integer
  std::string ImageText, PfxText;
};
// The file's SealKey entries in order. Names of a file in UTF-8 (a byte-order mark or its
// declaration says so) come back in the ANSI code page.
std::vector<TSealFileEntry> ParseSealFile(std::string_view text);

// Base64 of the packet codec, refusing text with characters outside its alphabet, "=" and
// white space: such a reply is damaged, not noisy.
std::string DecodeBase64(std::string_view text);

}  // namespace seal::workbench
