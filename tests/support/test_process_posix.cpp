// Running programs from the tests: POSIX.
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_util.h"

extern char** environ;

namespace seal::test {

namespace {
// Reads until end of file or a read error, then closes the descriptor, so each pipe end given to
// Drain is used up by that one call.
std::string Drain(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, size_t(n));
  }
  ::close(fd);
  return s;
}
}  // namespace

RunResult Run(const std::vector<std::string>& argv, const std::string& input) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // File actions run in order in the child. The pipe ends are first duplicated onto descriptors 0,
  // 1 and 2, and only then are all six originals closed, so the child keeps just its standard
  // streams.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
    posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // posix_spawnp looks argv[0] up on PATH; no shell is involved.
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent has already closed the child's ends, so out and err reach end of file once no
  // process holds their write ends.
  RunResult r;
  // A failed spawn closes the parent's three ends and is reported as exit code 127 with empty
  // output.
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    r.exitCode = 127;
    return r;
  }
  // Input is written on its own thread, and standard error is read on another, while this thread
  // reads standard output. Done one after another, a child blocked on a full pipe could wait
  // forever on a parent blocked on a different one.
  std::thread writer([&] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(in[1]);
  });
  std::string errText;
  std::thread errReader([&] { errText = Drain(err[0]); });
  r.out = Drain(out[0]);
  errReader.join();
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  r.err = errText;
  // A child killed by a signal reports 128 plus the signal number, so signal 9 gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Checks each ':'-separated PATH entry for an executable file of that name.
bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

PausedChild::PausedChild(const Body& body) {
  int ready[2], go[2];
  // The ready pipe carries one byte from child to parent when the body pauses. The go pipe carries
  // nothing: the parent releases the child by closing it.
  if (pipe(ready) || pipe(go)) throw std::runtime_error("pipe failed");
  m_pid = fork();
  if (m_pid < 0) throw std::runtime_error("fork failed");
  if (m_pid == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    int code = 0;
    try {
      body([&] {
        char c = 'r';
        // The pause writes one byte, then blocks until the parent closes its end of go and read
        // returns 0. A failed write or read ends the child with code 4.
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) < 0) _exit(4);
      });
    } catch (...) {
      code = 3;
    }
    // _exit skips the destructors and atexit handlers that the forked copy of the test program
    // would otherwise run a second time.
    _exit(code);
  }
  ::close(ready[1]);
  ::close(go[0]);
  m_ready = ready[0];
  m_go = go[1];
  char c;
  (void)!::read(m_ready, &c, 1);  // the pause, or end of file when the child ended first
}

int PausedChild::Release() {
  if (m_pid > 0) {
    ::close(m_go);  // end of file releases the pause
    ::close(m_ready);
    int status = 0;
    waitpid(m_pid, &status, 0);
    // A child ended by a signal gives -1. Setting m_pid to -1 makes later calls, including the
    // destructor's, just return the stored status.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
  }
  return m_status;
}

PausedChild::~PausedChild() { Release(); }

}  // namespace seal::test
#endif
