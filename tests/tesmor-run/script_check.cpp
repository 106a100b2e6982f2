// SPDX-License-Identifier: MIT
// Runs one script file through tesmor-run and compares everything the run
// gives with what the file itself says it must give:
//
//   #> TEXT    a line of standard output, in order ("#>" alone: an empty line)
//   #! TEXT    a line of standard error, in order
//   #: args A B ...   options put before the script's name (split at spaces);
//                     a -m among them replaces the built module
//   #: status N       the exit status (0 when not given)
//   #: stdin          the script is fed through standard input as "-"
//   #: script NAME    NAME is given as the script instead of this file,
//                     which then only describes the run (a missing script)
//
// To tesmor-run all of these are comments, so a script file doubles as its
// own test and keeps its line numbers. The script runs in its own folder,
// given by its bare name, so that messages name it as "NAME:LINE".
//
// Usage: tesmor_script_check TESMOR_RUN MODULE SCRIPT
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

struct Expectations {
  std::vector<std::string> args;
  int status = 0;
  bool through_stdin = false;
  std::string script_name;  // empty: the file itself
  std::string out;
  std::string err;
};

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The rest of a "#x" line: empty, or what follows its one separating space.
std::string text_after_marker(const std::string& line) {
  return line.size() > 2 ? line.substr(line[2] == ' ' ? 3 : 2) : std::string();
}

bool read_expectations(const std::string& text, Expectations* e, std::string* problem) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (starts_with(line, "#>")) {
      e->out += text_after_marker(line) + "\n";
    } else if (starts_with(line, "#!")) {
      e->err += text_after_marker(line) + "\n";
    } else if (starts_with(line, "#: ")) {
      std::istringstream words(line.substr(3));
      std::string key, word;
      words >> key;
      if (key == "args") {
        while (words >> word) e->args.push_back(word);
      } else if (key == "status") {
        if (!(words >> e->status)) {
          *problem = "bad status line: " + line;
          return false;
        }
      } else if (key == "stdin") {
        e->through_stdin = true;
      } else if (key == "script") {
        if (!(words >> e->script_name)) {
          *problem = "bad script line: " + line;
          return false;
        }
      } else {
        *problem = "unknown directive: " + line;
        return false;
      }
    }
  }
  return true;
}

void show_difference(const char* what, const std::string& expected, const std::string& got) {
  std::cerr << "--- expected " << what << ":\n" << expected << "--- got " << what << ":\n" << got;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tesmor_script_check TESMOR_RUN MODULE SCRIPT\n";
    return 2;
  }
  const std::filesystem::path script = std::filesystem::absolute(argv[3]);
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::cerr << script.filename().string() << ": cannot be read\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();

  Expectations expected;
  std::string problem;
  if (!read_expectations(text.str(), &expected, &problem)) {
    std::cerr << script.filename().string() << ": " << problem << "\n";
    return 2;
  }

  // The script runs in its own folder: the programs' paths must not depend on ours.
  const std::string run = std::filesystem::absolute(argv[1]).string();
  const std::string module = std::filesystem::absolute(argv[2]).string();
  // The built module, unless the file names a module of its own.
  std::vector<std::string> command = {run};
  const auto& a = expected.args;
  if (std::find(a.begin(), a.end(), "-m") == a.end() &&
      std::find(a.begin(), a.end(), "--module") == a.end()) {
    command.insert(command.end(), {"-m", module});
  }
  command.insert(command.end(), expected.args.begin(), expected.args.end());
  tesmor_support::ChildOptions options;
  options.working_dir = script.parent_path().string();
  if (expected.through_stdin) {
    command.push_back("-");
    options.input = text.str();
  } else {
    command.push_back(expected.script_name.empty() ? script.filename().string()
                                                   : expected.script_name);
    options.in = tesmor_support::Stream::kFile;
    options.in_path = "/dev/null";
  }
  const tesmor_support::ChildResult got = tesmor_support::run_child(command, options);

  bool ok = true;
  if (!got.started || !got.exited) {
    std::cerr << "tesmor-run did not run to an exit (signal " << got.signal << ")\n";
    ok = false;
  } else if (got.status != expected.status) {
    std::cerr << "exit status " << got.status << ", expected " << expected.status << "\n";
    ok = false;
  }
  if (got.out != expected.out) {
    show_difference("standard output", expected.out, got.out);
    ok = false;
  }
  if (got.err != expected.err) {
    show_difference("standard error", expected.err, got.err);
    ok = false;
  }
  if (ok) std::cout << script.filename().string() << ": output as expected\n";
  return ok ? 0 : 1;
}
