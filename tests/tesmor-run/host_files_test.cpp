// SPDX-License-Identifier: MIT
// The files tesmor-run reads and writes, tried as a hostile or careless user
// would: a FIFO named as an input is refused at once, standard output that is
// one of the inputs is refused before anything is written, every output's
// failed write is reported, every byte outside printable ASCII in every
// message is escaped, the permission checks hold for a user who lacks the
// rights (run as nobody when the tests run as root), and memory stays
// bounded on endless input.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tesmor.h"

#include "child_process.h"
#include "png_io.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using tesmor_support::ChildOptions;
using tesmor_support::ChildResult;
using tesmor_support::Stream;

const std::string kGoodLine = "tesmor.getraws(100, 45, 2)\n";

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    std::ofstream(dir_ / "good.tesmor") << kGoodLine;
  }

  // Runs tesmor-run in the scratch folder, ended after 20 s (so that a run
  // that blocks shows as killed, not as a hung test).
  ChildResult run(const std::vector<std::string>& args, ChildOptions options = {}) {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "20", TESMOR_RUN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    options.working_dir = dir_.string();
    if (options.in == Stream::kCaptured && options.input.empty()) {
      options.in = Stream::kFile;
      options.in_path = "/dev/null";
    }
    return tesmor_support::run_child(argv, options);
  }

  std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  tesmor_support::ScratchDir scratch_{"tesmor-files"};
  const fs::path& dir_ = scratch_.path();
};

// A FIFO with no writer would hold open() for ever; each input refuses it.
TEST_F(HostFiles, FifoNamedAsAnInputIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"script", {"fifo"}, "tesmor-run: cannot open script 'fifo': not a regular file\n"},
      {"module",
       {"-m", "./fifo", "good.tesmor"},
       "tesmor-run: cannot load module './fifo': not a regular file\n"},
      {"texture",
       {"-m", TESMOR_MODULE_PATH, "--render", "4x4", "-o", "out.png", "--texture", "fifo",
        "good.tesmor"},
       "tesmor-run: cannot read 'fifo': not a regular file\n"},
      {"a device as the script",
       {"/dev/zero"},
       "tesmor-run: cannot open script '/dev/zero': not a regular file\n"},
  };
  for (const auto& c : cases) {
    const ChildResult r = run(c.args);
    EXPECT_TRUE(r.exited) << c.what << ": killed, so it blocked";
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

// Standard output appended to an input would feed the run its own results or
// damage the module: refused before the script runs. (Truncating
// redirections are the shell's, done before the program starts.)
TEST_F(HostFiles, StandardOutputThatIsAnInputIsRefused) {
  fs::copy_file(TESMOR_MODULE_PATH, dir_ / "libtesmor.so");
  const std::string module_bytes = read(dir_ / "libtesmor.so");
  const struct {
    const char* what;
    std::string command;  // for sh -c, with $0 the host
    std::string err;
  } cases[] = {
      {"the script", "exec \"$0\" good.tesmor >>good.tesmor",
       "tesmor-run: standard output is the same file as the script 'good.tesmor'\n"},
      {"standard input", "exec \"$0\" - <good.tesmor >>good.tesmor",
       "tesmor-run: standard output is the same file as standard input\n"},
      {"the module", "exec \"$0\" -m ./libtesmor.so good.tesmor >>libtesmor.so",
       "tesmor-run: standard output is the same file as the module './libtesmor.so'\n"},
      {"the picture", "exec \"$0\" -m ./libtesmor.so --render 4x4 -o out.png good.tesmor >>out.png",
       "tesmor-run: --output 'out.png' is the same file as standard output\n"},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.working_dir = dir_.string();
    const ChildResult r =
        tesmor_support::run_child({"/bin/sh", "-c", c.command, TESMOR_RUN_PATH}, options);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(read(dir_ / "good.tesmor"), kGoodLine) << c.what;
    EXPECT_EQ(read(dir_ / "libtesmor.so"), module_bytes) << c.what;
  }
  // -q writes nothing to standard output, so it may be any file.
  ChildOptions options;
  options.working_dir = dir_.string();
  const ChildResult quiet = tesmor_support::run_child(
      {"/bin/sh", "-c", "exec \"$0\" -q good.tesmor >>good.tesmor", TESMOR_RUN_PATH}, options);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
}

// Every output that cannot be written is reported once, with its reason,
// and the status is 1: the version and the help, results (one line, or the
// lines after the first failed one under -k), and messages.
TEST_F(HostFiles, EveryFailedWriteIsReported) {
  std::string many_with_errors;
  for (int i = 0; i < 5000; ++i) many_with_errors += kGoodLine + "tesmor.nothing(1)\n";
  std::ofstream(dir_ / "many.tesmor") << many_with_errors;
  std::ofstream(dir_ / "bad.tesmor") << "tesmor.nothing(1)\n";
  const std::string full = "No space left on device";
  const std::string closed = "Bad file descriptor";
  const struct {
    const char* what;
    std::vector<std::string> args;
    Stream out;
    Stream err;
    std::string messages;  // standard error, when it is captured
  } cases[] = {
      {"version, full",
       {"--version"},
       Stream::kFile,
       Stream::kCaptured,
       "tesmor-run: cannot write the version: " + full + "\n"},
      {"version, closed",
       {"--version"},
       Stream::kClosed,
       Stream::kCaptured,
       "tesmor-run: cannot write the version: " + closed + "\n"},
      {"help, closed",
       {"--help"},
       Stream::kClosed,
       Stream::kCaptured,
       "tesmor-run: cannot write the help: " + closed + "\n"},
      {"results after a failed write, -k",
       {"-k", "many.tesmor"},
       Stream::kFile,
       Stream::kCaptured,
       "tesmor-run: cannot write results to standard output: " + full + "\n"},
      {"messages, full", {"bad.tesmor"}, Stream::kCaptured, Stream::kFile, ""},
      {"messages, closed", {"bad.tesmor"}, Stream::kCaptured, Stream::kClosed, ""},
      {"usage message, full", {"--no-such-option"}, Stream::kCaptured, Stream::kFile, ""},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.out = c.out;
    options.out_path = "/dev/full";
    options.err = c.err;
    options.err_path = "/dev/full";
    const ChildResult r = run(c.args, options);
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_NE(r.status, 0) << c.what;
    if (c.args[0] != "--no-such-option") {
      EXPECT_EQ(r.status, 1) << c.what;
    }
    if (c.err == Stream::kCaptured) {
      EXPECT_EQ(r.err, c.messages) << c.what;
    }
  }
}

// The documented rule: every byte outside printable ASCII (0x20 to 0x7e)
// is shown as \xNN, in lower-case hexadecimal.
std::string escaped(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

TEST_F(HostFiles, EveryMessageEscapesEveryControlByte) {
  // Every byte a file name can hold that is not printable ASCII: all but
  // NUL and '/'.
  std::string bytes;
  for (int c = 1; c < 256; ++c) {
    if (c < 0x20 || c >= 0x7f) bytes.push_back(static_cast<char>(c));
  }
  const std::string name = "x" + bytes;
  const std::string e = escaped(name);
  // A string argument holds them all but the newline, which ends the line.
  std::string in_string;
  for (const char c : bytes) {
    if (c != '\n') in_string.push_back(c);
  }
  std::ofstream(dir_ / (name + ".tesmor")) << "tesmor.getraws(\"" + in_string + "\", 45, 2)\n";
  std::ofstream(dir_ / (name + ".empty"));
  std::ofstream(dir_ / (name + ".png")) << "not a picture";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"script line",
       {name + ".tesmor"},
       e + ".tesmor:1: tesmor.getraws: argument 1 must be a number, but the string \"" +
           escaped(in_string.substr(0, 32)) + "...\" was given\n"},
      {"empty script", {name + ".empty"}, e + ".empty: empty script, nothing to run\n"},
      {"missing script",
       {name},
       "tesmor-run: cannot open script '" + e + "': No such file or directory\n"},
      {"module",
       {"-m", "./" + name, "good.tesmor"},
       "tesmor-run: cannot load module './" + e + "': No such file or directory\n"},
      {"texture",
       {"--render", "4x4", "-o", "out.png", "--texture", name + ".png", "good.tesmor"},
       "tesmor-run: cannot read '" + e + ".png': "},
      {"output folder",
       {"--render", "4x4", "-o", name + "/out.png", "good.tesmor"},
       "tesmor-run: cannot write '" + e + "/out.png': No such file or directory\n"},
      {"output is an input",
       {"--render", "4x4", "-o", name + ".tesmor", name + ".tesmor"},
       "tesmor-run: --output '" + e + ".tesmor' is the same file as the script '" + e +
           ".tesmor'\n"},
      {"unknown option", {"--" + name}, "tesmor-run: unknown option '--" + e + "'\n"},
      {"bad option value",
       {"--render", name, "-o", "out.png", "good.tesmor"},
       "tesmor-run: bad value '" + e +
           "' for --render (WxH, W and H whole numbers from 1 to 16384)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (args[0] != "-m" && args[0].rfind("--" + name, 0) != 0) {
      args.insert(args.begin(), {"-m", TESMOR_MODULE_PATH});
    }
    const ChildResult r = run(args);
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_NE(r.status, 0) << c.what;
    // Each message begins as given; the texture's goes on with the reader's reason.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.what;
    for (const unsigned char ch : r.err) {
      EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f))
          << c.what << ": byte " << static_cast<int>(ch) << " reached the terminal";
    }
  }
}

// The checks that can only fail for a user without the rights: run as
// nobody through setpriv when the tests run as root, directly otherwise.
// The host, module and stand-in are copied into the scratch folder in their
// installed layout, so that nobody can run them wherever the build lies.
TEST_F(HostFiles, PermissionChecksHoldForAnUnprivilegedUser) {
  const bool as_root = geteuid() == 0;
  if (as_root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop root";
  const fs::path tree = dir_ / "tree";
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "lib" / "tesmor");
  fs::copy_file(TESMOR_RUN_PATH, tree / "bin" / "tesmor-run");
  fs::copy_file(TESMOR_MODULE_PATH, tree / "lib" / "libtesmor.so.1");
  fs::copy_file(TESMOR_LIBI_PATH, tree / "lib" / "tesmor" / "libi.so.1");
  const fs::path work = dir_ / "work";
  fs::create_directories(work / "read-only");
  std::ofstream(work / "good.tesmor") << kGoodLine;
  std::ofstream(work / "secret.tesmor") << kGoodLine;
  std::ofstream(work / "read-only.png") << "";
  fs::copy_file(TESMOR_MODULE_PATH, work / "libsecret.so");
  const std::vector<uint8_t> white(4 * 4 * 4, 255);
  std::string error;
  ASSERT_TRUE(tesmor_gl::write_png((work / "secret.png").string(), 4, 4, white.data(), error));
  const auto mode = [](const fs::path& p, fs::perms perms) {
    fs::permissions(p, perms, fs::perm_options::replace);
  };
  using P = fs::perms;
  const P rx = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec;
  const P r = P::owner_read | P::owner_write | P::group_read | P::others_read;
  mode(dir_, rx);
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    mode(entry.path(), entry.is_directory() ? rx : r);
  }
  mode(tree / "bin" / "tesmor-run", rx);
  mode(work, rx | P::others_write | P::group_write);  // nobody may create files here
  mode(work / "read-only", rx);                       // but not here
  mode(work / "secret.tesmor", P::owner_read | P::owner_write);
  mode(work / "libsecret.so", P::owner_read | P::owner_write);
  mode(work / "secret.png", P::owner_read | P::owner_write);
  // The owner is root when the tests run as root; as another user the owner
  // bits are that user's, so the secrets are closed to the owner as well.
  if (!as_root) {
    mode(work / "secret.tesmor", P::none);
    mode(work / "libsecret.so", P::none);
    mode(work / "secret.png", P::none);
    mode(work / "read-only", P::owner_read | P::owner_exec | P::others_read | P::others_exec);
    mode(work / "read-only.png", P::owner_read | P::others_read);
  }
  const std::string denied = "Permission denied";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"unreadable script",
       {"secret.tesmor"},
       "tesmor-run: cannot open script 'secret.tesmor': " + denied + "\n"},
      {"unreadable module",
       {"-m", "./libsecret.so", "good.tesmor"},
       "tesmor-run: cannot load module './libsecret.so': " + denied + "\n"},
      {"unreadable texture",
       {"--render", "4x4", "-o", "out.png", "--texture", "secret.png", "good.tesmor"},
       "tesmor-run: cannot read 'secret.png': " + denied + "\n"},
      {"output in a folder that cannot be written",
       {"--render", "4x4", "-o", "read-only/out.png", "good.tesmor"},
       "tesmor-run: cannot write 'read-only/out.png': " + denied + "\n"},
      {"output that cannot be replaced",
       {"--render", "4x4", "-o", "read-only.png", "good.tesmor"},
       "tesmor-run: cannot write 'read-only.png': " + denied + "\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv;
    if (as_root) {
      argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    argv.push_back((tree / "bin" / "tesmor-run").string());
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildOptions options;
    options.working_dir = work.string();
    options.in = Stream::kFile;
    options.in_path = "/dev/null";
    const ChildResult result = tesmor_support::run_child(argv, options);
    EXPECT_EQ(result.status, 2) << c.what << ": " << result.err;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(result.out, "") << c.what << ": the script ran";
  }
  // The same user runs the good script, so the refusals above are the
  // rights' doing.
  std::vector<std::string> argv;
  if (as_root) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  argv.push_back((tree / "bin" / "tesmor-run").string());
  argv.push_back("good.tesmor");
  ChildOptions options;
  options.working_dir = work.string();
  const ChildResult good = tesmor_support::run_child(argv, options);
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "2\n");
}

// Endless input through a pipe keeps memory bounded: one line that never
// ends, calls without end, and new result names without end (refused past
// their bound, under -k). The peak is that of the largest process of each
// pipeline, the host.
TEST_F(HostFiles, MemoryStaysBoundedOnEndlessInput) {
#ifdef TESMOR_SANITIZED_BUILD
  GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are no measure of the host's";
#endif
  const struct {
    const char* what;
    std::string pipeline;  // its last stage is "$0", the host
  } cases[] = {
      {"one endless line",
       "head -c 300000000 /dev/zero | tr '\\0' 1 | \"$0\" \"$@\" - 2>/dev/null; test $? -eq 1"},
      {"endless calls",
       "yes 'x, y = tesmor.stereo(45, 0, 0, 0, 90, 400, 300)' | head -n 2000000 | \"$0\" \"$@\" -q "
       "-"},
      {"endless new names",
       "seq 1 400000 | sed 's/.*/name& = tesmor.getraws(1, 1, 1)/' | \"$0\" \"$@\" -q -k - "
       "2>/dev/null; test $? -eq 1"},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.working_dir = dir_.string();
    const ChildResult r = tesmor_support::run_child(
        {"/bin/sh", "-c", c.pipeline, TESMOR_RUN_PATH, "-m", TESMOR_MODULE_PATH}, options);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
  }
  // The largest resident set of any process this test waited for, in KiB:
  // each pipeline's processes are gone, so this is the host's peak at most.
  struct rusage usage {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "KiB";
}

}  // namespace

namespace {

// The result names a run keeps are bounded: the first name past the bound is
// refused on its line, names already kept still take new values.
TEST_F(HostFiles, ResultNamesAreBounded) {
  std::string script;
  for (int i = 1; i <= 65537; ++i)
    script += "n" + std::to_string(i) + " = tesmor.getraws(1, 1, 1)\n";
  script += "n1 = tesmor.getraws(100, 45, 2)\n";
  ChildOptions options;
  options.input = script;
  const ChildResult r = run({"-m", TESMOR_MODULE_PATH, "-q", "-k", "-"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "<stdin>:65537: too many result names (at most 65536 names of 16777216 bytes "
            "together)\n");
}

// Files too large to be what they claim are refused before they are read:
// a module file over 64 MiB and a texture over 1 GiB (both sparse here).
TEST_F(HostFiles, OversizedInputsAreRefusedUnread) {
  const auto sparse = [&](const std::string& name, std::uintmax_t bytes) {
    std::ofstream(dir_ / name).close();
    fs::resize_file(dir_ / name, bytes);
  };
  sparse("libhuge.so", (std::uintmax_t{64} << 20) + 1);
  sparse("huge.png", (std::uintmax_t{1} << 30) + 1);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"module",
       {"-m", "./libhuge.so", "good.tesmor"},
       "tesmor-run: cannot load module './libhuge.so': larger than 64 MiB, too large for a "
       "module file\n"},
      {"texture",
       {"-m", TESMOR_MODULE_PATH, "--render", "4x4", "-o", "out.png", "--texture", "huge.png",
        "good.tesmor"},
       "tesmor-run: cannot read 'huge.png': larger than 1024 MiB\n"},
  };
  for (const auto& c : cases) {
    const ChildResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

}  // namespace

namespace {

// --help, and the manual page help2man makes from it, list the five script
// functions with their arguments and units, and the range of picture sizes.
TEST(HostHelp, HelpAndManualPageListTheScriptFunctions) {
  const char* functions[] = {"tesmor.stereo(lon, lat, lon0, lat0, fov, cx, cy)",
                             "tesmor.getraws(lon, lat, n)", "tesmor.getsect(lon, lat, limit, n)",
                             "tesmor.square(x, y, half)",
                             "tesmor.rectangle(x, y, halfw, halfh, angle)"};
  const ChildResult help = tesmor_support::run_child({TESMOR_RUN_PATH, "--help"});
  EXPECT_EQ(help.status, 0);
  std::string texts[2] = {help.out, ""};
  if (TESMOR_WITH_MAN_PAGE) {
    std::ifstream in(TESMOR_MAN_PAGE);
    texts[1].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_FALSE(texts[1].empty()) << TESMOR_MAN_PAGE;
  }
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    for (const char* f : functions) EXPECT_NE(text.find(f), std::string::npos) << f;
    const std::string order_range = "1 to " + std::to_string(TESMOR_MAX_ORDER);
    // The largest picture --render makes.
    const std::string side_range = "W and H from 1 to 16384";
    for (const std::string& unit :
         {std::string("every angle in degrees"), std::string("view units"),
          std::string("in pixels"), order_range, side_range}) {
      EXPECT_NE(text.find(unit), std::string::npos) << unit;
    }
  }
}

}  // namespace
