// SPDX-License-Identifier: MIT
#include "live_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "child_exec.h"

namespace tesmor_support {

// Keeps a child running between two pipes, one feeding its standard input and one carrying its
// standard output back. The constructor leaves all members at -1 when it cannot fork, and send,
// read_line and the waiting methods then fail or return at once. Output gathers in buffer_, from
// which read_line hands out one line at a time. Whichever method reaps the child resets pid_, so
// the destructor does not signal a process id that may belong to another process by then.
LiveChild::LiveChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& extra_env) {
  if (argv.empty()) return;
  const ChildExec exec(argv, extra_env);

  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    if (dup2(to_child[0], 0) != 0 || dup2(from_child[1], 1) != 1) _exit(126);
    execvpe(exec.argv()[0], exec.argv(), exec.envp());
    _exit(127);
  }
  // Both child ends are closed before fork's result is checked, as neither outcome needs them
  // here. Keeping from_child[1] would hide the end of the output from read_line.
  close(to_child[0]);
  close(from_child[1]);
  if (pid_ < 0) {
    close(to_child[1]);
    close(from_child[0]);
    return;
  }
  in_ = to_child[1];
  out_ = from_child[0];
}

LiveChild::~LiveChild() {
  close_input();
  if (out_ >= 0) close(out_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaping after the kill leaves no zombie behind.
    waitpid(pid_, nullptr, 0);
  }
}

bool LiveChild::send(const std::string& text) {
  if (in_ < 0) return false;
  // A child that has gone must not end the caller by SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::size_t written = 0;
  // A write may take only part of the text, so the loop resumes at the first unsent byte.
  while (written < text.size()) {
    const ssize_t n = write(in_, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  return written == text.size();
}

void LiveChild::close_input() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool LiveChild::read_line(std::string& line, double seconds) {
  // The deadline is fixed once, so output arriving in many small pieces cannot extend the wait;
  // 0.5 seconds becomes 500 ms.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already received is returned
    // even with no time left. From "ab\ncd" the caller gets "ab", and "cd" stays for the next
    // call.
    const std::size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    // Text after the last newline is not returned at the end of output; it stays in buffer_.
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

int LiveChild::wait_exit() {
  // A child that reads until its input ends would otherwise never exit.
  close_input();
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void LiveChild::terminate() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace tesmor_support
