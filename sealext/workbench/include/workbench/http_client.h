#pragma once
// Document transfers by URL: WinHTTP for HTTPS and for uploads, the system's URL download
// service for plain-HTTP downloads. Every body a server sends is bounded, so a hostile server
// can fill neither the disk nor the memory.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace seal::workbench {

// A transfer that did not complete. The text names the step for logs and tests; the operations
// show their own messages.
class TransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TTransferLimits {
  uint64_t MaxBodyBytes = uint64_t(1024) << 20;  // larger bodies are refused
  uint16_t MinimumTlsVersion = 0x0303;           // oldest TLS offered, as TLS numbers it
};

// Whether the URL's text begins with "https", in any case.
bool IsHttpsUrl(const std::string& url);

// HTTPS GET; the body goes into targetPath (created or emptied) and its size is returned. The
// server's certificate must chain to the system's trusted roots. Throws TransferError when
// nothing answers, TLS fails, the status is not 2xx, or the body is over the bound or shorter
// than announced. A redirection may lead to HTTPS addresses only, at most 5 times.
uint64_t HttpsGetToFile(const std::string& url, const std::string& targetPath,
                        const TTransferLimits& limits);

// HTTPS POST of the file bodyPath as "application/octet-stream"; returns the response body.
// Failures as for HttpsGetToFile.
std::string HttpsPostFile(const std::string& url, const std::string& bodyPath,
                          const TTransferLimits& limits);

// HTTP/1.0 POST of the file bodyPath as "application/octet-stream" with the upload's headers,
// following at most 5 redirections; returns the final status. Throws TransferError when nothing
// answers or the exchange breaks off.
int HttpPostFile(const std::string& url, const std::string& bodyPath,
                 const TTransferLimits& limits);

// Whether the URL names a plain-HTTP address: the download service reaches nothing else (no
// local files, shares or other protocol handlers).
bool IsPlainHttpUrl(const std::string& url);

// Downloads a plain-HTTP URL into targetPath through URLDownloadToFileW, stopping once the body
// passes maxBytes. False when the download failed, was cut short or was too large; the target
// is then gone.
bool DownloadUrlToFile(const std::string& url, const std::string& targetPath, uint64_t maxBytes);

}  // namespace seal::workbench
