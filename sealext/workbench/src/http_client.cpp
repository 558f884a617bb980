/*
 * Moves documents over HTTP and HTTPS: WinHTTP does HTTPS GET and POST and plain-HTTP POST, and
 * the URL moniker service does plain-HTTP downloads. Each public call opens a session with the
 * configured TLS floor and describes its request in a TRequest. Exchange connects, sends the
 * headers and body, and follows redirections itself, returning a TResponse that keeps the
 * connection and request handles open. ReadBody then streams the body to a sink under the byte
 * bound. DownloadUrlToFile instead watches URLDownloadToFileW through TDownloadWatch and deletes
 * the target on any doubt. Failures throw TransferError, mostly through Fail, which adds the
 * system error code.
 */
#include "workbench/http_client.h"

#include <windows.h>
// After windows.h, which they need.
#include <urlmon.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "winhttp_parts.h"
#include "winsupport/win.h"

namespace seal::workbench {
namespace {

using winhttp::UniqueInternet;

// Header blocks are CRLF-terminated and null-terminated, because Exchange passes them with length
// -1 and WinHTTP reads up to the terminator.
constexpr wchar_t kOctetStream[] = L"Content-Type: application/octet-stream\r\n";
constexpr wchar_t kUploadHeaders[] =
    L"Content-Type: application/octet-stream\r\n"
    L"Accept-Language: en, zh, cn\r\n"
    L"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
// Buffer size for both SendBody and ReadBody, so the memory used does not depend on the document's
// size.
constexpr DWORD kBlockSize = 64 * 1024;

// The default argument is evaluated at the call site, so the code belongs to the API call that
// just failed, before any string is built.
[[noreturn]] void Fail(const std::string& step, DWORD error = GetLastError()) {
  throw TransferError(step + " failed (" + std::to_string(error) + ")");
}

// With the number flag, WinHTTP writes the status straight into a DWORD.
DWORD QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    Fail("Reading the status");
  return status;
}

// The announced body length; 64 bits, which the number form of the query lacks.
std::optional<uint64_t> QueryContentLength(HINTERNET request) {
  // No header means no announced length, so ReadBody skips its length checks.
  const std::optional<std::wstring> text =
      winhttp::QueryText(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!text) return std::nullopt;
  uint64_t value = 0;
  // Nineteen digits always fit in 64 bits, while twenty could overflow. An empty value, a sign or
  // a space is rejected rather than being read as zero.
  if (text->empty() || text->size() > 19) throw TransferError("Invalid Content-Length");
  for (wchar_t c : *text) {
    if (c < L'0' || c > L'9') throw TransferError("Invalid Content-Length");
    value = value * 10 + uint64_t(c - L'0');
  }
  return value;
}

UniqueInternet OpenSession(const TTransferLimits& limits) {
  const char* failedStep = "";
  UniqueInternet session = winhttp::OpenSession(limits.MinimumTlsVersion, failedStep);
  if (!session) Fail(failedStep);
  return session;
}

winhttp::TTarget CrackUrl(const std::wstring& url) {
  std::optional<winhttp::TTarget> target = winhttp::CrackUrl(url);
  if (!target) Fail("Reading the address");
  return std::move(*target);
}

// A body sent from an open file, from its start (again after a redirection).
struct TBody {
  // Borrowed handle: the caller's UniqueFile owns it and outlives Exchange.
  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t size = 0;
};

void SendBody(HINTERNET request, const TBody& body) {
  // Rewinding on every send lets a 307 or 308 redirection resend the whole body.
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(body.file, start, nullptr, FILE_BEGIN)) Fail("Reading the document");
  std::vector<char> block(kBlockSize);
  for (uint64_t left = body.size; left > 0;) {
    const DWORD want = DWORD(std::min<uint64_t>(left, kBlockSize));
    DWORD got = 0;
    // If the file shrank after BodyOf measured it, this fails rather than sending fewer bytes than
    // the announced length.
    if (!ReadFile(body.file, block.data(), want, &got, nullptr) || got != want)
      Fail("Reading the document");
    DWORD written = 0;
    if (!WinHttpWriteData(request, block.data(), got, &written) || written != got)
      Fail("Sending the body");
    left -= got;
  }
}

struct TRequest {
  const wchar_t* method = L"GET";
  const wchar_t* version = nullptr;  // HTTP/1.1
  bool keepAlive = true;             // false: no Connection header, the server closes
  const wchar_t* headers = nullptr;
  std::optional<TBody> body;
  // Checked on every hop, so a redirection to plain HTTP also fails.
  bool secureOnly = false;
};

struct TResponse {
  UniqueInternet connection, request;
  DWORD status = 0;
  std::optional<uint64_t> contentLength;
};

// Sends the request and reads the response's headers, following redirections ourselves so
// that their number and their targets stay under our control.
TResponse Exchange(HINTERNET session, std::wstring url, TRequest wanted) {
  // Each hop gets a new connection and request. The returned TResponse keeps them so that ReadBody
  // reads from the same request.
  for (int redirections = 0;; ++redirections) {
    const winhttp::TTarget target = CrackUrl(url);
    if (wanted.secureOnly && !target.secure) throw TransferError("Not an HTTPS address");
    TResponse r;
    r.connection.Reset(WinHttpConnect(session, target.host.c_str(), target.port, 0));
    if (!r.connection) Fail("Connecting");
    r.request.Reset(WinHttpOpenRequest(
        r.connection.Get(), wanted.method, target.path.c_str(), wanted.version, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!r.request) Fail("Opening the request");
    // With WinHTTP's own redirects turned off, the 3xx answer reaches the code below.
    DWORD disabled =
        WINHTTP_DISABLE_REDIRECTS | (wanted.keepAlive ? 0 : WINHTTP_DISABLE_KEEP_ALIVE);
    if (!WinHttpSetOption(r.request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled,
                          sizeof disabled))
      Fail("Setting the request options");
    const uint64_t bodySize = wanted.body ? wanted.body->size : 0;
    // WinHttpSendRequest takes the total length as a DWORD, so larger bodies are refused before
    // anything is sent.
    if (bodySize > MAXDWORD) throw TransferError("Document too large to send");
    if (!WinHttpSendRequest(
            r.request.Get(), wanted.headers ? wanted.headers : WINHTTP_NO_ADDITIONAL_HEADERS,
            wanted.headers ? DWORD(-1) : 0, WINHTTP_NO_REQUEST_DATA, 0, DWORD(bodySize), 0))
      Fail("Sending the request");
    if (bodySize) SendBody(r.request.Get(), *wanted.body);
    if (!WinHttpReceiveResponse(r.request.Get(), nullptr)) Fail("Receiving the response");
    r.status = QueryStatus(r.request.Get());
    std::optional<std::wstring> location;
    // A 3xx without Location is returned as final. RequireSuccess then rejects it, while
    // HttpPostFile hands back the status.
    if (winhttp::IsRedirection(r.status))
      location = winhttp::QueryText(r.request.Get(), WINHTTP_QUERY_LOCATION);
    if (!location) {
      r.contentLength = QueryContentLength(r.request.Get());
      return r;
    }
    // The first request runs with redirections at 0. With kMaxRedirections at 3, the fourth
    // redirect answer throws, so at most three are followed.
    if (redirections == winhttp::kMaxRedirections) throw TransferError("Too many redirections");
    // A relative Location is resolved against the address that answered, not the first one.
    std::optional<std::wstring> next = winhttp::CombineUrl(url, *location);
    if (!next) throw TransferError("Invalid redirection");
    url = std::move(*next);
    // As browsers do: only 307 and 308 repeat the request as it was.
    if (r.status != 307 && r.status != 308) {
      // The extra headers are kept, so a POST turned into a GET still carries its Content-Type
      // line.
      wanted.method = L"GET";
      wanted.body.reset();
    }
  }
}

void RequireSuccess(const TResponse& r) {
  if (r.status < 200 || r.status > 299)
    throw TransferError("HTTP status " + std::to_string(r.status));
}

// Reads the whole body into sink; a body over the bound or shorter than announced fails.
template <class Sink>
uint64_t ReadBody(const TResponse& r, uint64_t maxBytes, Sink&& sink) {
  // An announced length over the bound fails before any data is read. Without one, the bound is
  // enforced as blocks arrive.
  if (r.contentLength && *r.contentLength > maxBytes)
    throw TransferError("Body over the transfer bound");
  std::vector<char> block(kBlockSize);
  uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(r.request.Get(), block.data(), kBlockSize, &got))
      Fail("Receiving the body");
    if (got == 0) break;
    // Checked before the sink runs, so nothing past the bound is written. With a 100 KiB bound,
    // the second 64 KiB block brings the total to 128 KiB and throws unwritten.
    total += got;
    if (total > maxBytes) throw TransferError("Body over the transfer bound");
    sink(block.data(), got);
  }
  // Any mismatch with the announced length fails, not only a shortfall.
  if (r.contentLength && total != *r.contentLength)
    throw TransferError("Body shorter than announced");
  return total;
}

win::UniqueFile OpenForReading(const std::string& path) {
  // Others may read the document during the upload but not write it.
  win::UniqueFile file(CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) Fail("Opening the document");
  return file;
}

TBody BodyOf(const win::UniqueFile& file) {
  LARGE_INTEGER size{};
  // The size is read once here, and SendBody and Exchange rely on it for the whole exchange.
  if (!GetFileSizeEx(file.Get(), &size)) Fail("Reading the document");
  return {file.Get(), uint64_t(size.QuadPart)};
}

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A missing file reads as size 0, so this value alone cannot show that nothing was downloaded.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Watches a download: stops it once it passes the bound, remembers the announced length and
// the server's status (the service saves an error page as readily as a document). Lives on the
// caller's stack for one call, so reference counts do not matter.
class TDownloadWatch final : public IBindStatusCallback, public IHttpNegotiate {
 public:
  explicit TDownloadWatch(uint64_t maxBytes) : m_max(maxBytes) {}
  bool TooLarge() const { return m_tooLarge; }
  uint64_t Announced() const { return m_announced; }
  DWORD Status() const { return m_status; }  // 0 when the server sent none

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Handing out IHttpNegotiate is what lets the service call OnResponse with the status.
    if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
      *out = static_cast<IBindStatusCallback*>(this);
      return S_OK;
    }
    if (iid == IID_IHttpNegotiate) {
      *out = static_cast<IHttpNegotiate*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG status,
                                       LPCWSTR) override {
    // Only download-data notifications carry byte counts. Other statuses, such as connecting, pass
    // through.
    if (status != BINDSTATUS_BEGINDOWNLOADDATA && status != BINDSTATUS_DOWNLOADINGDATA &&
        status != BINDSTATUS_ENDDOWNLOADDATA)
      return S_OK;
    // progressMax is 0 when the server announced no length, which turns off the length check in
    // DownloadUrlToFile.
    m_announced = progressMax;
    if (progress > m_max || progressMax > m_max) {
      m_tooLarge = true;
      // Aborting makes URLDownloadToFileW fail, and TooLarge records why.
      return E_ABORT;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO*) override {
    // A document changed on the server must not come from an older cached copy.
    *flags |= BINDF_GETNEWESTVERSION | BINDF_PRAGMA_NO_CACHE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD,
                                                 LPWSTR* additionalHeaders) override {
    *additionalHeaders = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnResponse(DWORD status, LPCWSTR, LPCWSTR,
                                       LPWSTR* additionalHeaders) override {
    // The service may pass a null out-pointer here, hence the check.
    if (additionalHeaders) *additionalHeaders = nullptr;
    m_status = status;
    return S_OK;
  }

 private:
  uint64_t m_max;
  uint64_t m_announced = 0;
  DWORD m_status = 0;
  bool m_tooLarge = false;
};

}  // namespace

// Only the prefix is tested. Exchange's secureOnly check on the parsed scheme still refuses
// anything that is not HTTPS.
bool IsHttpsUrl(const std::string& url) { return winhttp::StartsWithNoCase(url, "https"); }

bool IsPlainHttpUrl(const std::string& url) { return winhttp::StartsWithNoCase(url, "http://"); }

// Returns the number of body bytes written, so an empty body yields 0.
uint64_t HttpsGetToFile(const std::string& url, const std::string& targetPath,
                        const TTransferLimits& limits) {
  const UniqueInternet session = OpenSession(limits);
  TRequest request;
  request.secureOnly = true;
  const TResponse response = Exchange(session.Get(), win::Wide(url), request);
  RequireSuccess(response);
  // The target is created only after a 2xx status. CREATE_ALWAYS truncates an existing file, and a
  // body failing in ReadBody leaves a partial file behind.
  win::UniqueFile target(CreateFileW(win::Wide(targetPath).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target) Fail("Creating the document");
  return ReadBody(response, limits.MaxBodyBytes, [&](const char* data, DWORD size) {
    DWORD written = 0;
    if (!WriteFile(target.Get(), data, size, &written, nullptr) || written != size)
      Fail("Writing the document");
  });
}

std::string HttpsPostFile(const std::string& url, const std::string& bodyPath,
                          const TTransferLimits& limits) {
  const win::UniqueFile file = OpenForReading(bodyPath);
  const UniqueInternet session = OpenSession(limits);
  TRequest request;
  request.method = L"POST";
  request.headers = kOctetStream;
  request.body = BodyOf(file);
  request.secureOnly = true;
  const TResponse response = Exchange(session.Get(), win::Wide(url), request);
  RequireSuccess(response);
  std::string body;
  // A 2xx reply with an empty body yields an empty string.
  ReadBody(response, limits.MaxBodyBytes,
           [&](const char* data, DWORD size) { body.append(data, size); });
  return body;
}

int HttpPostFile(const std::string& url, const std::string& bodyPath,
                 const TTransferLimits& limits) {
  const win::UniqueFile file = OpenForReading(bodyPath);
  const UniqueInternet session = OpenSession(limits);
  TRequest request;
  request.method = L"POST";
  // HTTP/1.0 without keep-alive: the server closes the connection after answering.
  request.version = L"HTTP/1.0";
  request.keepAlive = false;
  request.headers = kUploadHeaders;
  request.body = BodyOf(file);
  const TResponse response = Exchange(session.Get(), win::Wide(url), request);
  // The answer's body means nothing to the upload, but it is read to the end: a reply cut
  // short is no completed request.
  ReadBody(response, limits.MaxBodyBytes, [](const char*, DWORD) {});
  // The status is returned unchecked, and the caller decides what counts as success.
  return int(response.status);
}

bool DownloadUrlToFile(const std::string& url, const std::string& targetPath, uint64_t maxBytes) {
  // HTTPS addresses go through HttpsGetToFile, not this path.
  if (!IsPlainHttpUrl(url)) return false;
  const std::wstring target = win::Wide(targetPath);
  TDownloadWatch watch(maxBytes);
  const HRESULT hr = URLDownloadToFileW(nullptr, win::Wide(url).c_str(), target.c_str(), 0, &watch);
  const uint64_t size = FileSize(target);
  // The service reports an error page or a body cut short as a success: the status and the
  // announced length tell.
  const bool refused = watch.Status() != 0 && (watch.Status() < 200 || watch.Status() > 299);
  // Deleting on every failure keeps an error page or a truncated body from being left at the
  // target.
  if (FAILED(hr) || refused || watch.TooLarge() || size > maxBytes ||
      (watch.Announced() && size != watch.Announced())) {
    DeleteFileW(target.c_str());
    return false;
  }
  return true;
}

}  // namespace seal::workbench
