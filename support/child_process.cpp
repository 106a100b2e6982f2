// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "child_exec.h"

namespace tesmor_support {
namespace {

// Runs one child to its end and gathers its output and way of ending. The exec arrays and the
// needed pipes are made before the fork; the child then points its three standard streams through
// place_stream and execs, while the parent closes the child's pipe ends, loops on poll over its
// own, and finally reaps the child. A descriptor of -1 means there is nothing to close or poll, so
// cleanup after a partial failure and the poll loop can both skip it.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  bool open() {
    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the new program, which would otherwise
    // hold the write end of its own standard input and never read its end.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
  }
  void close_both() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
    read_end = write_end = -1;
  }
};

// In the child: points descriptor `fd` where `how` says. Only calls that are
// safe between fork and exec.
bool place_stream(int fd, Stream how, const Pipe& pipe, const char* path, bool for_reading) {
  switch (how) {
    case Stream::kCaptured:
      // dup2 onto another number gives a copy without close-on-exec, so the stream survives exec
      // while the original does not.
      return dup2(for_reading ? pipe.read_end : pipe.write_end, fd) == fd;
    case Stream::kClosed:
      close(fd);
      return true;
    case Stream::kFile: {
      const int file =
          for_reading ? open(path, O_RDONLY) : open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) return false;
      // open returns the lowest free number, which is `fd` itself if that was closed; closing
      // `file` here would undo the work.
      if (file == fd) return true;
      const bool ok = dup2(file, fd) == fd;
      close(file);
      return ok;
    }
  }
  return false;
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildResult result;
  if (argv.empty()) return result;

  const ChildExec exec(argv, options.extra_env);

  Pipe in, out, err;
  if ((options.in == Stream::kCaptured && !in.open()) ||
      (options.out == Stream::kCaptured && !out.open()) ||
      (options.err == Stream::kCaptured && !err.open())) {
    in.close_both();
    out.close_both();
    err.close_both();
    return result;
  }

  const pid_t pid = fork();
  if (pid < 0) {
    in.close_both();
    out.close_both();
    err.close_both();
    return result;
  }
  if (pid == 0) {
    if (!place_stream(0, options.in, in, options.in_path.c_str(), true) ||
        !place_stream(1, options.out, out, options.out_path.c_str(), false) ||
        !place_stream(2, options.err, err, options.err_path.c_str(), false)) {
      _exit(126);
    }
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
    execvpe(exec.argv()[0], exec.argv(), exec.envp());
    // Reached only when exec fails. The parent then reports started as true with status 127;
    // failed set-up gives 126.
    _exit(127);
  }
  result.started = true;

  // In the parent: feed standard input and drain both outputs together, so
  // that neither side can block on a full pipe.
  if (in.read_end >= 0) close(in.read_end);
  // While the parent holds a write end, reading that pipe never reports the end, and the loop
  // below would not finish.
  if (out.write_end >= 0) close(out.write_end);
  if (err.write_end >= 0) close(err.write_end);
  int in_fd = in.write_end;
  if (in_fd >= 0 && options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  std::size_t written = 0;
  int out_fd = out.read_end, err_fd = err.read_end;
  // A child that exits without reading its input must not kill us by SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  // Set after the fork, because an ignored signal stays ignored across exec.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  char buf[65536];
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      // poll also reports hang-ups and errors unasked; the read or write below then meets the end
      // or the failure and closes the descriptor.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t n =
            write(in_fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 || written == options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (fds[i].fd == out_fd ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);

  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(raw);
  // Exit code 3 gives status 3 and signal 0; death by SIGKILL gives status -1 and signal 9.
  result.status = result.exited ? WEXITSTATUS(raw) : -1;
  result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return result;
}

}  // namespace tesmor_support
