// Seal-list requests against the seal-server double on the loopback address: N requests in a
// row through the workbench's server link, none may fail, and the link's time per request
// against a bare WinHTTP GET of the same address in the same run (alternating batches, so both
// see the same server and machine).
//   python3 outside/seal_server/seal_server.py start FOLDER   (FOLDER/server.json: a user's seals)
//   server_requests.exe URL [N]
// URL: the double's seal list, e.g. http://127.0.0.1:PORT/zepweb/SealInfoServlet?loginname=...
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timing.h"
#include "winsupport/win.h"
#include "workbench/server_link.h"

namespace {

// The same exchange with nothing of ours around it: one session, then per request a
// connection, the request, its status and its body.
bool BareGet(HINTERNET session, const std::wstring& host, INTERNET_PORT port,
             const std::wstring& path) {
  HINTERNET connection = WinHttpConnect(session, host.c_str(), port, 0);
  HINTERNET request = connection
                          ? WinHttpOpenRequest(connection, L"GET", path.c_str(), L"HTTP/1.0",
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                          : nullptr;
  bool ok = request &&
            WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                               0, 0, 0) &&
            WinHttpReceiveResponse(request, nullptr);
  DWORD status = 0, size = sizeof status;
  ok = ok &&
       WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) &&
       status == 200;
  std::string body;
  char block[16384];
  for (DWORD got = 1; ok && got;) {
    ok = WinHttpReadData(request, block, sizeof block, &got);
    body.append(block, got);
  }
  if (request) WinHttpCloseHandle(request);
  if (connection) WinHttpCloseHandle(connection);
  return ok && !body.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: server_requests URL [N]\n");
    return 2;
  }
  const std::string url = argv[1];
  const int count = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;
  const std::wstring wide = seal::win::Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return 2;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);

  seal::workbench::TServerLink link;
  int failures = 0, bareFailures = 0;
  std::vector<double> linkTimes, bareTimes;
  constexpr int kBatch = 50;
  for (int done = 0; done < count; done += kBatch) {
    const int n = std::min(kBatch, count - done);
    linkTimes.push_back(Millis([&] {
                          for (int i = 0; i < n; ++i) {
                            const auto reply = link.Get(url);
                            if (!reply.Body || reply.Body->empty()) ++failures;
                          }
                        }) /
                        n);
    bareTimes.push_back(Millis([&] {
                          for (int i = 0; i < n; ++i)
                            if (!BareGet(session, host, parts.nPort, path)) ++bareFailures;
                        }) /
                        n);
  }
  WinHttpCloseHandle(session);
  const double linkMs = Median(linkTimes), bareMs = Median(bareTimes);
  std::printf("requests: %d through the link, %d failed; %d bare, %d failed\n", count, failures,
              count, bareFailures);
  std::printf(
      "per request (median of batches of %d): link %.3f ms, bare WinHTTP %.3f ms, "
      "ratio %.2f (bound 1.50)\n",
      kBatch, linkMs, bareMs, linkMs / bareMs);
  return failures == 0 && linkMs <= 1.5 * bareMs ? 0 : 1;
}
