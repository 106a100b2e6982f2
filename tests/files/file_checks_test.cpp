// SPDX-License-Identifier: MIT
// Opening input files: only regular files are kept, nothing waits in open,
// the descriptor kept blocks and is closed exactly once; identities follow
// links.
#include "file_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace {

using tesmor_files::FileIdentity;
using tesmor_files::OpenRefusal;
using tesmor_files::RegularFile;

// Each test gets a new scratch folder holding a twelve-byte regular file and a FIFO, and opens
// paths with open_regular_file, which fills a RegularFile on success and an OpenRefusal on
// failure. Ownership is checked from outside: the descriptor's number is kept as a plain int, and
// fcntl on that number tells whether it is still open after its owner was moved, destroyed,
// released or refused a new path. Identities are device and inode pairs, taken by path, from the
// open file and from a bare descriptor, and compared with one another.
class FileChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    // The stream is a temporary, so the bytes are flushed and the file closed at the end of this
    // statement, before a test opens it.
    std::ofstream(file_) << "twelve bytes";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0) << std::strerror(errno);
  }
  // Members are initialised in the order declared: folder_ reads scratch_, and the two paths read
  // folder_, so this order must stay.
  tesmor_support::ScratchDir scratch_{"tesmor-file-checks"};
  const std::string folder_ = scratch_.path().string();
  const std::string file_ = folder_ + "/input.txt";
  const std::string fifo_ = folder_ + "/fifo";
};

TEST_F(FileChecksTest, RefusesAllButRegularFilesWithoutWaiting) {
  struct Case {
    const char* reason;
    std::string path;
    // True where the path itself cannot be opened and why is the text of errno; false where the
    // path exists but is the wrong kind of file.
    bool at_open;
    bool is_directory;
    std::string why;
  };
  const Case cases[] = {
      // A blocking open of a FIFO with no writer would wait here for ever.
      {"a FIFO with no writer", fifo_, false, false, "not a regular file"},
      {"a folder", folder_, false, true, "not a regular file"},
      {"a character device", "/dev/null", false, false, "not a regular file"},
      {"a missing file", folder_ + "/missing", true, false, std::strerror(ENOENT)},
      {"a path through a file", file_ + "/below", true, false, std::strerror(ENOTDIR)},
  };
  for (const Case& c : cases) {
    // Both are new for each case, so no state from an earlier refusal can satisfy the checks.
    RegularFile file;
    OpenRefusal refusal;
    EXPECT_FALSE(tesmor_files::open_regular_file(c.path, file, refusal)) << c.reason;
    EXPECT_FALSE(file.is_open()) << c.reason;
    EXPECT_EQ(refusal.at_open, c.at_open) << c.reason;
    EXPECT_EQ(refusal.is_directory, c.is_directory) << c.reason;
    EXPECT_EQ(refusal.why, c.why) << c.reason;
  }
}

TEST_F(FileChecksTest, KeepsARegularFileBlockingWithItsSizeAndIdentity) {
  RegularFile file;
  OpenRefusal refusal;
  ASSERT_TRUE(tesmor_files::open_regular_file(file_, file, refusal)) << refusal.why;
  struct stat info {};
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  EXPECT_EQ(file.size_bytes(), 12u);
  EXPECT_EQ(file.identity(), (FileIdentity{info.st_dev, info.st_ino}));
  // O_NONBLOCK is a status flag, read with F_GETFL; close-on-exec is a descriptor flag, read with
  // F_GETFD.
  EXPECT_EQ(fcntl(file.fd(), F_GETFL) & O_NONBLOCK, 0) << "reads should block as usual";
  EXPECT_NE(fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0) << "a child program must not inherit it";
  // Room for 16 bytes, so a read of 12 ends with the file and not with the buffer.
  char bytes[16] = {};
  EXPECT_EQ(read(file.fd(), bytes, sizeof bytes), 12);
}

TEST_F(FileChecksTest, ClosesItsDescriptorOnceUnlessReleased) {
  int fd = -1;
  {
    RegularFile file;
    OpenRefusal refusal;
    ASSERT_TRUE(tesmor_files::open_regular_file(file_, file, refusal));
    RegularFile moved = std::move(file);
    EXPECT_FALSE(file.is_open()) << "a moved-from file owns nothing";
    fd = moved.fd();
    ASSERT_GE(fd, 0);
  }
  // fcntl gives -1 for a closed descriptor. This must run before the next open, which may be given
  // the same number.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed with the file that owned it";

  RegularFile file;
  OpenRefusal refusal;
  ASSERT_TRUE(tesmor_files::open_regular_file(file_, file, refusal));
  fd = file.release();
  EXPECT_FALSE(file.is_open());
  // Assigning over the file would close a descriptor it still owned, so fd staying open shows that
  // release gave it up.
  file = RegularFile();
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "a released descriptor is the caller's";
  close(fd);

  // A refused path leaves the file closed, even one that held a descriptor.
  ASSERT_TRUE(tesmor_files::open_regular_file(file_, file, refusal));
  // The number is noted first, because the refused open below reuses the same object and must
  // close what it held.
  fd = file.fd();
  EXPECT_FALSE(tesmor_files::open_regular_file(fifo_, file, refusal));
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(FileChecksTest, IdentitiesFollowLinksAndTellFilesApart) {
  const std::string hard = folder_ + "/hard", soft = folder_ + "/soft";
  const std::string other = folder_ + "/other.txt";
  ASSERT_EQ(link(file_.c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink(file_.c_str(), soft.c_str()), 0);
  std::ofstream(other) << "twelve bytes";

  FileIdentity original, through_hard, through_soft, through_spelling, of_other, missing;
  ASSERT_TRUE(tesmor_files::identity_of_path(file_, original));
  ASSERT_TRUE(tesmor_files::identity_of_path(hard, through_hard));
  ASSERT_TRUE(tesmor_files::identity_of_path(soft, through_soft));
  ASSERT_TRUE(tesmor_files::identity_of_path(folder_ + "/./input.txt", through_spelling));
  ASSERT_TRUE(tesmor_files::identity_of_path(other, of_other));
  EXPECT_EQ(through_hard, original);
  EXPECT_EQ(through_soft, original);
  EXPECT_EQ(through_spelling, original);
  EXPECT_NE(of_other, original) << "same contents, another file";
  EXPECT_FALSE(tesmor_files::identity_of_path(folder_ + "/missing", missing));

  // By descriptor: a regular file has one, a pipe is nobody's input file.
  RegularFile file;
  OpenRefusal refusal;
  ASSERT_TRUE(tesmor_files::open_regular_file(soft, file, refusal));
  FileIdentity of_fd;
  ASSERT_TRUE(tesmor_files::identity_of_regular_file(file.fd(), of_fd));
  EXPECT_EQ(of_fd, original);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_FALSE(tesmor_files::identity_of_regular_file(pipe_ends[0], of_fd));
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
