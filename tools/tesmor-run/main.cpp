// SPDX-License-Identifier: MIT
// tesmor-run: loads a module into a script state and runs a script of calls,
// printing the results of each call on a line of their own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_checks.h"
#include "libi_standin.h"
#include "module_path.h"
#include "offscreen_gl.h"
#include "output_checks.h"
#include "printable.h"
#include "render_session.h"
#include "script_runner.h"
#include "tesmor.h"

// The order limit's digits, spelled into the help text.
#define TESMOR_RUN_STRING_OF(x) #x
#define TESMOR_RUN_STRING(x) TESMOR_RUN_STRING_OF(x)
// The largest side of a picture, as the help and the refusals state it.
#define TESMOR_RUN_MAX_SIDE_PIXELS "16384"
static_assert(tesmor_gl::kMaxSidePixels == 16384, "TESMOR_RUN_MAX_SIDE_PIXELS is the largest side");

namespace {

// The manual page is made from this text and kVersion (help2man).
constexpr const char* kVersion =
    "tesmor-run (libtesmor) " TESMOR_VERSION_STRING
    "\n"
    "Copyright (c) 2026 The libtesmor developers\n"
    "MIT licence: free to use, copy, change and pass on; no warranty.\n";

constexpr const char* kUsage =
    "Usage: tesmor-run [OPTION]... [SCRIPT | -]\n"
    "Runs a script of module calls, one a line, and prints each call's results.\n"
    "\n"
    "  -m, --module FILE   module file to load (default: the installed libtesmor)\n"
    "  -k, --keep-going    report a failing line and go on with the next\n"
    "  -q, --quiet         print no results\n"
    "      --render WxH    draw into an offscreen OpenGL picture of W x H pixels,\n"
    "                      W and H from 1 to " TESMOR_RUN_MAX_SIDE_PIXELS
    " (origin top left, y downwards),\n"
    "                      and write it out\n"
    "  -o, --output FILE   PNG file the picture is written to (with --render)\n"
    "      --texture FILE  PNG image the quads show (default: a soft round star)\n"
    "      --background C  colour the picture starts with, RRGGBB or RRGGBBAA\n"
    "                      (default: 000000, opaque black)\n"
    "  -h, --help          show this help\n"
    "      --version       show the version and the licence\n"
    "\n"
    "A line is  [x, y =] library.function(arguments)  # comment\n"
    "\n"
    "Script functions (every angle in degrees):\n"
    "  tesmor.stereo(lon, lat, lon0, lat0, fov, cx, cy)\n"
    "      gives x, y, the image of the point lon, lat about the centre of view\n"
    "      lon0, lat0 with the full field of view fov, all in degrees; cx, cy is\n"
    "      the centre's image, in view units; half the field away from the\n"
    "      centre lands cx from it, north toward smaller y\n"
    "  tesmor.getraws(lon, lat, n)\n"
    "      gives the sector number, 1 to 4n^2, of lon in [0, 360) and lat, in\n"
    "      degrees, in the grid of order n (1 to " TESMOR_RUN_STRING(TESMOR_MAX_ORDER) "): 2n bands of equal area\n"
    "      by 2n columns\n"
    "  tesmor.getsect(lon, lat, limit, n)\n"
    "      gives the sector number as getraws, with polar caps beyond the\n"
    "      latitude limit, in degrees: 0 north of limit, 4n^2 + 1 south of -limit\n"
    "  tesmor.square(x, y, half)\n"
    "      gives nothing; draws one textured square, centre x, y and half side\n"
    "      in pixels (with --render)\n"
    "  tesmor.rectangle(x, y, halfw, halfh, angle)\n"
    "      gives nothing; draws one textured rectangle, centre x, y and half\n"
    "      extents in pixels, turned by angle degrees (counter-clockwise on the\n"
    "      picture)\n"
    "\n"
    "Arguments are numbers (1, -2.5e3, inf, nan), \"strings\", nil, or names of\n"
    "earlier results. With no SCRIPT, or with -, the script is read from\n"
    "standard input. Exit status: 0 on success, 1 if a line failed, 2 on a\n"
    "usage error, a module that cannot be loaded, or a picture that cannot be\n"
    "rendered (no OpenGL context, an unreadable texture).\n"
    "Results, messages and the picture that cannot be written (a full disk, a\n"
    "closed output) are reported and give status 1. Unless standard output is\n"
    "a regular file, each result line is written out as soon as it is made.\n";

struct Options {
  std::string module;
  std::string script;  // empty or "-" for standard input
  bool keep_going = false;
  bool quiet = false;
  bool render = false;
  bool picture_look_given = false;  // --texture or --background
  tesmor_run::RenderOptions picture;
};

// One message line on standard error, every byte outside printable ASCII
// escaped.
void message(const std::string& text) {
  std::fprintf(stderr, "tesmor-run: %s\n", tesmor_run::printable(text).c_str());
}

// A usage error: its one line, without the help, and status 2.
int usage_error(const std::string& text) {
  message(text);
  return 2;
}

// What a bad option value should have been, after its refusal.
std::string expected_form(std::string_view option) {
  if (option == "--render") {
    return " (WxH, W and H whole numbers from 1 to " TESMOR_RUN_MAX_SIDE_PIXELS ")";
  }
  if (option == "--background") return " (RRGGBB or RRGGBBAA)";
  return "";
}

// A standard descriptor that is closed at start would be taken by the first
// file opened (the script, the picture), and results would land in it.
// Each closed one is filled with /dev/null opened the other way round, so
// that its reads or writes fail (EBADF) as on the closed descriptor.
void fill_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

bool is_regular_file(std::FILE* stream) {
  struct stat info {};
  return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

bool take_value(int argc, char** argv, int& i, std::string_view flag, std::string& out) {
  const std::string_view arg = argv[i];
  if (arg == flag) {
    if (i + 1 >= argc) return false;
    out = argv[++i];
    return true;
  }
  return false;
}

// The run after the options are parsed: load, run, write out.
int run(const Options& opt);

}  // namespace

int main(int argc, char** argv) {
  fill_closed_standard_descriptors();
  Options opt;
  std::set<std::string, std::less<>> seen;  // each option by its long name
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view name = arg;
    if (arg == "-k") name = "--keep-going";
    if (arg == "-q") name = "--quiet";
    if (arg == "-m") name = "--module";
    if (arg == "-o") name = "--output";
    const bool known = name == "--keep-going" || name == "--quiet" || name == "--module" ||
                       name == "--output" || name == "--render" || name == "--texture" ||
                       name == "--background";
    if (known && !seen.insert(std::string(name)).second) {
      return usage_error(std::string(name) + " given more than once");
    }
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        message(std::string("cannot write the help: ") + std::strerror(errno));
        return 1;
      }
      return 0;
    } else if (arg == "--version") {
      std::fputs(kVersion, stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        message(std::string("cannot write the version: ") + std::strerror(errno));
        return 1;
      }
      return 0;
    } else if (arg == "-k" || arg == "--keep-going") {
      opt.keep_going = true;
    } else if (arg == "-q" || arg == "--quiet") {
      opt.quiet = true;
    } else if (arg == "-m" || arg == "--module") {
      if (!take_value(argc, argv, i, arg, opt.module) || opt.module.empty()) {
        return usage_error(std::string(arg) + " needs a file name");
      }
    } else if (arg == "--render" || arg == "-o" || arg == "--output" || arg == "--texture" ||
               arg == "--background") {
      std::string value;
      if (!take_value(argc, argv, i, arg, value)) {
        return usage_error(std::string(arg) + " needs a value");
      }
      bool valid = true;
      if (arg == "--render") {
        opt.render = true;
        valid = tesmor_run::parse_picture_size(value, opt.picture.width_pixels,
                                               opt.picture.height_pixels);
      } else if (arg == "--texture") {
        opt.picture.texture_png = value;
        opt.picture_look_given = true;
      } else if (arg == "--background") {
        opt.picture_look_given = true;
        valid = tesmor_run::parse_rgba_colour(value, opt.picture.background_rgba);
      } else {
        opt.picture.output_png = value;
        valid = !value.empty();
      }
      if (!valid) {
        return usage_error("bad value '" + value + "' for " + std::string(arg) +
                           expected_form(arg));
      }
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return usage_error("unknown option '" + std::string(arg) + "'");
    } else if (opt.script.empty()) {
      opt.script = argv[i];
    } else {
      return usage_error("more than one script given");
    }
  }

  if (opt.render != !opt.picture.output_png.empty()) {
    return usage_error("--render and --output go together");
  }
  if (!opt.render && opt.picture_look_given) {
    return usage_error("--texture and --background need --render");
  }
  return run(opt);
}

namespace {

// A file the run reads, by identity, and how a message names it.
struct InputFile {
  std::string described;
  tesmor_files::FileIdentity id;
};

int run(const Options& opt) {
  const std::string module = opt.module.empty() ? tesmor_run::default_module_path() : opt.module;
  const bool from_stdin = opt.script.empty() || opt.script == "-";

  std::FILE* in = stdin;
  std::string name = "<stdin>";
  std::vector<InputFile> inputs;
  tesmor_files::FileIdentity id;
  if (from_stdin) {
    if (tesmor_files::identity_of_regular_file(STDIN_FILENO, id)) {
      inputs.push_back({"standard input", id});
    }
  } else {
    tesmor_files::RegularFile script;
    tesmor_files::OpenRefusal refusal;
    if (!tesmor_files::open_regular_file(opt.script, script, refusal)) {
      const std::string why = refusal.is_directory ? std::strerror(EISDIR) : refusal.why;
      message("cannot open script '" + opt.script + "': " + why);
      return 2;
    }
    in = fdopen(script.fd(), "rb");
    if (!in) {
      message("cannot open script '" + opt.script + "': " + std::strerror(errno));
      return 2;
    }
    script.release();
    name = opt.script;
    inputs.push_back({"the script '" + opt.script + "'", script.identity()});
  }
  auto close_script = [&] {
    if (in != stdin) std::fclose(in);
  };
  if (!opt.picture.texture_png.empty() &&
      tesmor_files::identity_of_path(opt.picture.texture_png, id)) {
    inputs.push_back({"the texture '" + opt.picture.texture_png + "'", id});
  }
  // A bare module name is the system loader's to search for, not a file here.
  if (module.find('/') != std::string::npos && tesmor_files::identity_of_path(module, id)) {
    inputs.push_back({"the module '" + module + "'", id});
  }

  // No output may be an input: found before anything is written, whatever
  // names, links or redirections lead to the file.
  std::vector<std::pair<std::string, tesmor_files::FileIdentity>> outputs;
  if (opt.render && tesmor_files::identity_of_path(opt.picture.output_png, id)) {
    outputs.emplace_back("--output '" + opt.picture.output_png + "'", id);
  }
  if (!opt.quiet && tesmor_files::identity_of_regular_file(STDOUT_FILENO, id)) {
    outputs.emplace_back("standard output", id);
  }
  // Nor may the two outputs be one file: the picture would replace it and
  // take the results with it.
  if (outputs.size() == 2 && outputs[0].second == outputs[1].second) {
    inputs.push_back({outputs[1].first, outputs[1].second});
  }
  for (const auto& [output, output_id] : outputs) {
    for (const InputFile& input : inputs) {
      if (output_id == input.id) {
        message(output + " is the same file as " + input.described);
        close_script();
        return 2;
      }
    }
  }
  if (opt.render) {
    // The picture's folder must take it: found out before the script runs.
    std::string why;
    if (!tesmor_run::can_create_or_replace(opt.picture.output_png, why)) {
      message("cannot write '" + opt.picture.output_png + "': " + why);
      close_script();
      return 2;
    }
  }

  i_State* state = ihost_new();
  if (!state) {
    message("out of memory");
    close_script();
    return 2;
  }
  if (ihost_load(state, module.c_str()) != 0) {
    message(std::string(ihost_error(state)) +
            (opt.module.empty() ? " (give the module file with -m FILE)" : ""));
    ihost_free(state);
    close_script();
    return 2;
  }

  // The context is current before the first line runs, so that the
  // module's drawing calls land in the picture.
  std::unique_ptr<tesmor_run::RenderSession> session;
  if (opt.render) {
    std::string error;
    session = tesmor_run::RenderSession::begin(opt.picture, error);
    if (!session) {
      message(error);
      ihost_free(state);
      close_script();
      return 2;
    }
  }

  std::size_t failures;
  int write_errno;
  int read_errno;
  {
    tesmor_run::ScriptRunner runner(state, opt.quiet ? nullptr : stdout, stderr);
    runner.set_flush_each_line(!is_regular_file(stdout));
    if (session) {
      runner.set_after_call(
          [](void* s) { static_cast<tesmor_run::RenderSession*>(s)->after_call(); }, session.get());
    }
    failures = runner.run_stream(in, name, opt.keep_going);
    runner.flush();
    write_errno = runner.write_errno();
    read_errno = runner.read_errno();
  }
  bool failed = failures != 0;
  if (write_errno != 0) {
    message(std::string("cannot write results to standard output: ") + std::strerror(write_errno));
    failed = true;
  }
  if (read_errno != 0) {
    message("error reading '" + name + "': " + std::strerror(read_errno));
    failed = true;
  }
  close_script();
  if (session) {
    // What was drawn is written even after a failed line, for inspection;
    // the exit status still reports the failure.
    std::string error;
    if (!session->finish(error)) {
      message(error);
      failed = true;
    }
    session.reset();
  }
  ihost_free(state);
  // Messages that could not be written leave nothing else to report with.
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) failed = true;
  return failed ? 1 : 0;
}

}  // namespace
