// SPDX-License-Identifier: MIT
// The argument and environment arrays of a program to start, built before
// the fork so that the child only has to call exec. Shared by run_child and
// LiveChild.
#ifndef TESMOR_SUPPORT_CHILD_EXEC_H
#define TESMOR_SUPPORT_CHILD_EXEC_H

#include <string>
#include <vector>

extern char** environ;

namespace tesmor_support {

class ChildExec {
 public:
  // `extra_env` entries (NAME=value) replace the caller's entries of the
  // same name or are added.
  ChildExec(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env)
      : args_storage_(argv) {
    for (char** e = environ; *e != nullptr; ++e) env_storage_.emplace_back(*e);
    for (const std::string& extra : extra_env) {
      const std::string name = extra.substr(0, extra.find('=') + 1);
      std::erase_if(env_storage_, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env_storage_.push_back(extra);
    }
    for (std::string& a : args_storage_) args_.push_back(a.data());
    args_.push_back(nullptr);
    for (std::string& e : env_storage_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ChildExec(const ChildExec&) = delete;
  ChildExec& operator=(const ChildExec&) = delete;

  char* const* argv() const { return args_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_storage_;
  std::vector<std::string> env_storage_;
  std::vector<char*> args_;
  std::vector<char*> envp_;
};

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_CHILD_EXEC_H
