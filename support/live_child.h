// SPDX-License-Identifier: MIT
// A program running beside the caller, talked to while it runs: lines
// written to its standard input, lines read from its standard output with a
// time limit. For what run_child (child_process.h), which waits for the end,
// cannot test: answers that must come while the input is still open, a
// window that must be driven while it is up, a server that says when it is
// ready. Arguments pass without a shell.
#ifndef TESMOR_SUPPORT_LIVE_CHILD_H
#define TESMOR_SUPPORT_LIVE_CHILD_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace tesmor_support {

class LiveChild {
 public:
  // Starts argv[0] (looked up on PATH when it holds no slash) with
  // `extra_env` (NAME=value entries) added to the environment. Standard
  // error stays the caller's.
  explicit LiveChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& extra_env = {});
  // Ends a child still running with SIGKILL.
  ~LiveChild();
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;

  bool started() const { return pid_ > 0; }

  // Writes `text` to its standard input; false if it could not be written.
  bool send(const std::string& text);
  // Closes its standard input, so that it reads the end.
  void close_input();

  // The next line of its output without the newline, waiting at most
  // `seconds` in all; false on the time limit or the end of its output.
  bool read_line(std::string& line, double seconds = 20.0);

  // Waits for it to end: its exit status, or -1 if a signal ended it.
  int wait_exit();

  // Asks it to end with SIGTERM, so that it can clean up, and waits.
  void terminate();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_LIVE_CHILD_H
