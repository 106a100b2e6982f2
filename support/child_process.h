// SPDX-License-Identifier: MIT
// Runs a program as a child process, without a shell, and collects what it
// wrote and how it ended. Arguments pass as they are: nothing is quoted or
// expanded, so any byte string reaches the program unchanged.
#ifndef TESMOR_SUPPORT_CHILD_PROCESS_H
#define TESMOR_SUPPORT_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace tesmor_support {

// Where a standard stream of the child goes.
enum class Stream {
  kCaptured,  // a pipe read into ChildResult (stdout, stderr) or fed from `input` (stdin)
  kClosed,    // the descriptor is closed in the child
  kFile,      // the file named in the matching *_path (opened for writing, or reading for stdin)
};

struct ChildOptions {
  std::string working_dir;             // empty: the caller's
  std::vector<std::string> extra_env;  // NAME=value entries added to the caller's environment
  Stream in = Stream::kCaptured;
  Stream out = Stream::kCaptured;
  Stream err = Stream::kCaptured;
  std::string input;     // written to a captured standard input, which is then closed
  std::string in_path;   // for Stream::kFile
  std::string out_path;  // for Stream::kFile, e.g. "/dev/full"
  std::string err_path;  // for Stream::kFile
};

struct ChildResult {
  bool started = false;  // false: the program could not be run at all
  bool exited = false;   // true: it exited; false: a signal ended it
  int status = -1;       // exit status, when it exited
  int signal = 0;        // the ending signal, when it did not
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up on PATH when it holds no slash) with argv.
ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_CHILD_PROCESS_H
