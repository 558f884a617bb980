#include "workbench/server_link.h"

#include <windows.h>
// After windows.h, which they need.
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <pugixml.hpp>

#include "engine/packet_codec.h"
#include "winhttp_parts.h"
#include "winsupport/security.h"
#include "winsupport/win.h"

namespace seal::workbench {
namespace {

constexpr wchar_t kHeaders[] =
    L"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
    L"Accept-Language: en, zh, cn\r\n";
constexpr DWORD kBlockSize = 16 * 1024;
constexpr wchar_t kSuiteKey[] = L"SOFTWARE\\VQT\\For Office V1.0";

using winhttp::UniqueInternet;

// A failed step: why the request was not reached.
struct ENotReached {
  std::string why;
};
[[noreturn]] void NotReached(const char* step) {
  throw ENotReached{std::string(step) + " failed (" + std::to_string(GetLastError()) + ")"};
}

winhttp::TTarget CrackUrl(const std::wstring& url) {
  std::optional<winhttp::TTarget> target = winhttp::CrackUrl(url);
  if (!target) NotReached("Reading the address");
  return std::move(*target);
}

std::wstring Resolve(const std::wstring& base, const std::wstring& location) {
  std::optional<std::wstring> out = winhttp::CombineUrl(base, location);
  if (!out) throw ENotReached{"Invalid redirection"};
  return std::move(*out);
}

std::string ReadBody(HINTERNET request, uint64_t maxBytes) {
  std::string body;
  char block[kBlockSize];
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request, block, kBlockSize, &got)) NotReached("Receiving the body");
    if (got == 0) return body;
    if (body.size() + got > maxBytes) throw ENotReached{"Reply over the bound"};
    body.append(block, got);
  }
}

bool IsBase64Character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' ||
         c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

pugi::xml_document LoadReply(std::string_view body) {
  pugi::xml_document document;
  // Bytes go through unconverted: names travel as Base64, the seal file's are converted below.
  const pugi::xml_parse_result parsed =
      document.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) throw EServerReplyError(std::string("Invalid XML: ") + parsed.description());
  if (!document.document_element()) throw EServerReplyError("Invalid XML: no root element");
  return document;
}

std::string Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string DecodedAttribute(const pugi::xml_node& node, const char* name) {
  return DecodeBase64(node.attribute(name).value());
}

// Whether the seal file says it is UTF-8: a byte-order mark or the declaration's encoding.
bool DeclaredUtf8(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return true;
  if (text.substr(0, 5) != "<?xml") return false;
  std::string declaration(text.substr(0, std::min(text.find("?>"), size_t(200))));
  std::transform(declaration.begin(), declaration.end(), declaration.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return declaration.find("utf-8") != std::string::npos;
}

}  // namespace

std::string ServerBaseUrl(const std::optional<std::string>& onlineUrl) {
  if (!onlineUrl) return kDefaultServerBase;
  const std::string& value = *onlineUrl;
  size_t schemeLength = 0;
  if (winhttp::StartsWithNoCase(value, "http://")) schemeLength = 7;
  if (winhttp::StartsWithNoCase(value, "https://")) schemeLength = 8;
  if (schemeLength == 0) return {};
  const size_t hostEnd = value.find('/', schemeLength);
  // Without a path the value names the server itself.
  if (hostEnd == std::string::npos) return value + "/";
  const size_t segmentEnd = value.find('/', hostEnd + 1);
  if (segmentEnd == std::string::npos) return value.substr(0, hostEnd + 1);
  return value.substr(0, segmentEnd + 1);
}

std::optional<std::string> ReadOnlineUrl() {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSuiteKey, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const win::UniqueKey key(opened);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key.Get(), L"OnlineURL", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::string();
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = DWORD(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.Get(), L"OnlineURL", nullptr, &type,
                       reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
    return std::string();
  value.resize(wcsnlen(value.c_str(), size / sizeof(wchar_t)));
  return win::Ansi(value);
}

std::string PercentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string LoginQuery(const std::string& loginName, const std::string& password) {
  std::string encoded = PercentEncode(password);
  std::string query = "IsUserValidServlet?u=" + PercentEncode(loginName) + ";" + encoded;
  Wipe(encoded);
  return query;
}

std::string SealListQuery(const std::string& loginName, int32_t sealType) {
  return "SealInfoServlet?loginname=" + PercentEncode(loginName) +
         "&sealType=" + std::to_string(sealType);
}

std::string CertificateQuery(const std::string& sealCode, const std::string& loginName,
                             int32_t sealType) {
  if (sealType == 7) return "PFXSealServlet?action=7&loginname=" + PercentEncode(loginName);
  return "PFXSealServlet?sealcode=" + PercentEncode(sealCode) +
         "&loginname=" + PercentEncode(loginName) +
         "&filename=&sealtype=" + std::to_string(sealType);
}

std::string FormBoardQuery() { return "PDFInfoServlet?formId="; }

void WriteServerFile(const std::string& path, std::string_view bytes, bool ownerOnly) {
  const std::wstring wide = win::Wide(path);
  // The descriptor points into the user's SID, which must outlive the creation.
  std::optional<win::CurrentUser> user;
  std::optional<win::OwnerOnlySecurity> security;
  if (ownerOnly) {
    // A new file takes its access from creation; an old one in the way is removed first.
    DeleteFileW(wide.c_str());
    user.emplace();
    security.emplace(*user);
  }
  win::UniqueFile file(
      CreateFileW(wide.c_str(), GENERIC_WRITE, 0, security ? security->Attributes() : nullptr,
                  ownerOnly ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) win::ThrowLastError("CreateFile");
  for (size_t at = 0; at < bytes.size();) {
    const DWORD want = DWORD(std::min<size_t>(bytes.size() - at, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.Get(), bytes.data() + at, want, &written, nullptr) || written != want)
      win::ThrowLastError("WriteFile");
    at += want;
  }
}

void Wipe(std::string& secret) {
  if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size());
  secret.clear();
}

void Wipe(std::wstring& secret) {
  if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
  secret.clear();
}

TServerLink::TServerLink(TServerSettings settings) : m_settings(settings) {}

TServerLink::~TServerLink() {
  if (m_session) WinHttpCloseHandle(static_cast<HINTERNET>(m_session));
}

void TServerLink::SetSettings(const TServerSettings& settings) {
  const bool same = settings.TimeoutMs == m_settings.TimeoutMs &&
                    settings.MinimumTlsVersion == m_settings.MinimumTlsVersion;
  m_settings = settings;
  if (same) return;
  // The next request opens a session with the new timeouts.
  if (m_session) WinHttpCloseHandle(static_cast<HINTERNET>(m_session));
  m_session = nullptr;
}

void* TServerLink::OpenSession() {
  if (m_session) return m_session;
  const char* failedStep = "";
  UniqueInternet session = winhttp::OpenSession(m_settings.MinimumTlsVersion, failedStep);
  if (!session) NotReached(failedStep);
  const int timeout = int(std::min<uint32_t>(m_settings.TimeoutMs, INT32_MAX));
  if (!WinHttpSetTimeouts(session.Get(), timeout, timeout, timeout, timeout))
    NotReached("Setting the timeouts");
  m_session = session.Release();
  return m_session;
}

TServerReply TServerLink::Get(const std::string& url) {
  TServerReply reply;
  std::wstring address = win::Wide(url);
  try {
    const HINTERNET session = static_cast<HINTERNET>(OpenSession());
    bool secureSoFar = false;
    for (int redirections = 0;; ++redirections) {
      winhttp::TTarget target = CrackUrl(address);
      // A redirection never takes a request that began over TLS back to plain HTTP.
      if (secureSoFar && !target.secure) throw ENotReached{"Redirection away from HTTPS"};
      secureSoFar = target.secure;
      const UniqueInternet connection(WinHttpConnect(session, target.host.c_str(), target.port, 0));
      if (!connection) NotReached("Connecting");
      const UniqueInternet request(WinHttpOpenRequest(
          connection.Get(), L"GET", target.path.c_str(), L"HTTP/1.0", WINHTTP_NO_REFERER,
          WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
      Wipe(target.path);
      if (!request) NotReached("Opening the request");
      DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
      // The wait for the response's headers has a timeout of its own, 90 s unless set.
      DWORD timeout = m_settings.TimeoutMs;
      if (!WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled,
                            sizeof disabled) ||
          !WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout,
                            sizeof timeout))
        NotReached("Setting the request options");
      if (!WinHttpSendRequest(request.Get(), kHeaders, DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        NotReached("Sending the request");
      if (!WinHttpReceiveResponse(request.Get(), nullptr)) NotReached("Receiving the response");
      DWORD status = 0, size = sizeof status;
      if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX))
        NotReached("Reading the status");
      std::optional<std::wstring> location;
      if (winhttp::IsRedirection(status) && redirections < winhttp::kMaxRedirections)
        location = winhttp::QueryText(request.Get(), WINHTTP_QUERY_LOCATION);
      if (location) {
        std::wstring next = Resolve(address, *location);
        Wipe(address);
        address = std::move(next);
        continue;
      }
      reply.Reached = true;
      reply.Status = int(status);
      if (status == 200) reply.Body = ReadBody(request.Get(), m_settings.MaxBodyBytes);
      break;
    }
  } catch (const ENotReached& failure) {
    reply = TServerReply{};
    reply.Failure = failure.why;
  }
  Wipe(address);
  return reply;
}

std::string DecodeBase64(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), IsBase64Character))
    throw EServerReplyError("Invalid Base64 data");
  return engine::DecodeStream(text);
}

bool ParseLoginReply(std::string_view body) {
  const pugi::xml_document document = LoadReply(body);
  return Trimmed(document.document_element().child_value()) == "0";
}

std::vector<TServerSeal> ParseSealList(std::string_view body) {
  const pugi::xml_document document = LoadReply(body);
  std::vector<TServerSeal> seals;
  for (const pugi::xml_node seal : document.document_element().children("Seal")) {
    TServerSeal entry{seal.attribute("Code").value(), DecodedAttribute(seal, "Name")};
    if (!entry.Name.empty()) seals.push_back(std::move(entry));
  }
  return seals;
}

TServerCertificate ParseCertificateReply(std::string_view body) {
  const pugi::xml_document document = LoadReply(body);
  const pugi::xml_node root = document.document_element();
  TServerCertificate certificate;
  certificate.Password = root.attribute("CertPwd").value();
  if (const pugi::xml_node image = root.child("SealImg"))
    certificate.PackedImage = DecodeBase64(image.child_value());
  if (const pugi::xml_node pfx = root.child("PFX"))
    certificate.Pfx = DecodeBase64(pfx.child_value());
  return certificate;
}

TFormInformation ParseFormInformation(std::string_view body) {
  const pugi::xml_document document = LoadReply(body);
  const pugi::xml_node root = document.document_element();
  TFormInformation info;
  info.formId = DecodedAttribute(root, "formId");
  info.idNumber = DecodedAttribute(root, "idNumber");
  info.clientName = DecodedAttribute(root, "clientName");
  info.clientTel = DecodedAttribute(root, "clientTel");
  info.createTime = DecodedAttribute(root, "createTime");
  info.business = DecodedAttribute(root, "business");
  info.product = DecodedAttribute(root, "product");
  info.name = DecodedAttribute(root, "name");
  return info;
}

std::vector<TSealFileEntry> ParseSealFile(std::string_view text) {
  const bool utf8 = DeclaredUtf8(text);
  const pugi::xml_document document = LoadReply(text);
  const auto ansi = [utf8](const char* value) {
    return utf8 ? win::Ansi(win::WideFromUtf8(value)) : std::string(value);
  };
  std::vector<TSealFileEntry> entries;
  for (const pugi::xml_node key : document.document_element().children("SealKey")) {
    TSealFileEntry entry;
    entry.Code = ansi(key.attribute("SealCode").value());
    entry.Name = ansi(key.attribute("SealName").value());
    entry.Type = key.attribute("SealType").as_int(0);
    entry.ImageText = key.child("Image").child_value();
    entry.PfxText = key.child("PFX").child_value();
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace seal::workbench
