/*
 * Runs a command through /bin/sh in a forked child whose standard input is /dev/null and whose two
 * outputs go to pipes. The parent polls both pipes until each reaches end of file, then waits for
 * the child and records its exit code. A failure before the child starts returns status -1 and
 * empty text.
 */
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace fieldpot::testsupport {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execInChild(const std::string& command, const std::string& dir, int out, int err) {
  const int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
    // 127 is the exit code the shell uses for a command it cannot run, so a failed setup shows as
    // status 127 rather than -1.
    _exit(127);
  }
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

ProgramResult runProgram(const std::string& command, const std::string& dir) {
  ProgramResult result{{}, {}, -1};
  int out[2];
  int err[2];
  // O_CLOEXEC closes the original pipe ends at exec; the copies dup2 makes on 1 and 2 lack the
  // flag, so they survive.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) execInChild(command, dir, out[1], err[1]);
  // The parent must drop its write ends, or read would never return 0 and the loop below would
  // never end.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  // Both pipes at once: a program that fills one while we wait on the other
  // would otherwise block for ever.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closes whatever pipe is still open when poll fails with an error other than EINTR.
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace fieldpot::testsupport
