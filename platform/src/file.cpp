/*
 * Holds the test-only budget of bytes that the backends may write, read through WriteAllowance,
 * and reads a whole file through File.
 */
#include "platform/file.h"

#include <atomic>

#include "backend.h"

namespace seal::platform {
namespace {

// Failure injection for tests; -1 means off.
std::atomic<int64_t> g_failLimit{-1};
std::atomic<int64_t> g_written{0};

}  // namespace

size_t detail::WriteAllowance(size_t n) {
  const int64_t limit = g_failLimit.load();
  if (limit < 0) return n;
  // The full n is counted even when only part of it is allowed. With limit 100 and 90 already
  // counted, n = 20 allows 10, and every later call gets 0.
  const int64_t before = g_written.fetch_add(static_cast<int64_t>(n));
  const int64_t room = limit - before;
  if (room >= static_cast<int64_t>(n)) return n;
  return room > 0 ? static_cast<size_t>(room) : 0;
}

void InjectWriteFailureAfter(int64_t bytes) {
  g_written.store(0);
  g_failLimit.store(bytes < 0 ? -1 : bytes);
}

std::string ReadWholeFile(const std::string& path) {
  File f = File::Open(path, OpenMode::ReadOnly);
  std::string bytes(size_t(f.Size()), '\0');
  // The string shrinks to what ReadAt actually returned if the file got shorter after Size was
  // read.
  bytes.resize(f.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace seal::platform
