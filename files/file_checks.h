// SPDX-License-Identifier: MIT
// The files a program reads, checked before it trusts them: opened without
// blocking and kept only if they are regular files, so that a FIFO or a
// device never makes the program wait; and told apart by identity, so that
// a second name for a file (a hard or symbolic link, another spelling of
// its path) is recognised.
#ifndef TESMOR_FILE_CHECKS_H
#define TESMOR_FILE_CHECKS_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tesmor_files {

// A file by identity: its device and inode, the same through whatever
// links or spellings name it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Why open_regular_file refused a path.
struct OpenRefusal {
  bool at_open = false;       // open itself failed (no such file, no permission)
  bool is_directory = false;  // the path names a folder
  std::string why;            // the system's message, or "not a regular file"
};

// A regular file open for reading; closes its descriptor when destroyed
// unless it was released. Movable, not copyable.
class RegularFile {
 public:
  RegularFile() = default;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  ~RegularFile();

  bool is_open() const noexcept { return fd_ >= 0; }
  // The descriptor (blocking, close-on-exec), -1 when none is open.
  int fd() const noexcept { return fd_; }
  // Its size in bytes and its identity when it was opened.
  std::uint64_t size_bytes() const noexcept { return size_bytes_; }
  const FileIdentity& identity() const noexcept { return identity_; }
  // Hands the descriptor over: the caller closes it from then on; -1 if
  // none is open.
  int release() noexcept;
  // Closes the descriptor now; nothing if none is open.
  void close() noexcept;

 private:
  friend bool open_regular_file(const std::string& path, RegularFile& file, OpenRefusal& refusal);
  int fd_ = -1;
  std::uint64_t size_bytes_ = 0;
  FileIdentity identity_{};
};

// Opens `path` for reading with O_NONBLOCK (a FIFO or a device does not
// wait in open), O_NOCTTY and O_CLOEXEC, and keeps it only if it is a
// regular file; the descriptor then blocks as usual. True with `file` open
// (a file it held before is closed); false with `file` closed and
// `refusal` saying why.
bool open_regular_file(const std::string& path, RegularFile& file, OpenRefusal& refusal);

// The identity of the file `path` names now, following symbolic links;
// false if it names none.
bool identity_of_path(const std::string& path, FileIdentity& id);

// The identity of the file open on `fd`, if it is a regular file (a pipe,
// terminal or device is nobody's input file); false otherwise.
bool identity_of_regular_file(int fd, FileIdentity& id);

}  // namespace tesmor_files

#endif  // TESMOR_FILE_CHECKS_H
