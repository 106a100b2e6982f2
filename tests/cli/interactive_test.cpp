// SPDX-License-Identifier: MIT
// tesmor-run driven line by line through pipes, as a program that writes a
// call and waits for its answer before it writes the next: each answer must
// arrive while standard input is still open.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

class PipedHost {
 public:
  PipedHost() {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[0]);
      close(to_child[1]);
      close(from_child[0]);
      close(from_child[1]);
      execl(TESMOR_RUN_PATH, TESMOR_RUN_PATH, "-m", TESMOR_MODULE_PATH, "-", nullptr);
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~PipedHost() {
    close_input();
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0 && in_ >= 0 && out_ >= 0; }

  bool send(const std::string& line) {
    return write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // One line of output, waiting at most `seconds` for it; empty if none came.
  std::string read_line(int seconds) {
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, seconds * 1000) != 1 || read(out_, &c, 1) != 1) return "";
      line.push_back(c);
    }
    return line;
  }

  int wait_status() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

TEST(InteractiveHost, EachAnswerArrivesBeforeTheNextCall) {
  PipedHost host;
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.send("tesmor.getraws(100, 45, 2)\n"));
  EXPECT_EQ(host.read_line(30), "2\n");
  ASSERT_TRUE(host.send("x, y = tesmor.stereo(45, 0, 0, 0, 90, 400, 300)\n"));
  EXPECT_EQ(host.read_line(30), "800 300\n");
  ASSERT_TRUE(host.send("tesmor.getraws(x, 45, 2)\n"));
  EXPECT_EQ(host.read_line(30), "9\n");
  host.close_input();
  EXPECT_EQ(host.wait_status(), 0);
}

}  // namespace
