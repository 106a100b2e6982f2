// SPDX-License-Identifier: MIT
// tesmor-run: loads a module into a script state and runs a script of calls,
// printing the results of each call on a line of their own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "libi_standin.h"
#include "module_path.h"
#include "render_session.h"
#include "script_runner.h"

namespace {

#ifndef TESMOR_VERSION
#define TESMOR_VERSION "unknown"
#endif

// The manual page is made from this text and kVersion (help2man).
constexpr const char* kVersion =
    "tesmor-run (libtesmor) " TESMOR_VERSION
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
    "      --render WxH    draw into an offscreen OpenGL picture of W x H pixels\n"
    "                      (origin top left, y downwards) and write it out\n"
    "  -o, --output FILE   PNG file the picture is written to (with --render)\n"
    "      --texture FILE  PNG image the quads show (default: a soft round star)\n"
    "      --background C  colour the picture starts with, RRGGBB or RRGGBBAA\n"
    "                      (default: 000000, opaque black)\n"
    "  -h, --help          show this help\n"
    "      --version       show the version and the licence\n"
    "\n"
    "A line is  [x, y =] library.function(arguments)  # comment\n"
    "\n"
    "Arguments are numbers (1, -2.5e3, inf, nan), \"strings\", nil, or names of\n"
    "earlier results. With no SCRIPT, or with -, the script is read from\n"
    "standard input. Exit status: 0 on success, 1 if a line failed, 2 on a\n"
    "usage error, a module that cannot be loaded, or a picture that cannot be\n"
    "rendered (no OpenGL context, an unreadable texture).\n";

struct Options {
  std::string module;
  std::string script;  // empty or "-" for standard input
  bool keep_going = false;
  bool quiet = false;
  bool render = false;
  bool picture_look_given = false;  // --texture or --background
  tesmor_run::RenderOptions picture;
};

bool take_value(int argc, char** argv, int& i, std::string_view flag, std::string& out) {
  const std::string_view arg = argv[i];
  if (arg == flag) {
    if (i + 1 >= argc) return false;
    out = argv[++i];
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::fputs(kVersion, stdout);
      return 0;
    } else if (arg == "-k" || arg == "--keep-going") {
      opt.keep_going = true;
    } else if (arg == "-q" || arg == "--quiet") {
      opt.quiet = true;
    } else if (arg == "-m" || arg == "--module") {
      if (!take_value(argc, argv, i, arg, opt.module) || opt.module.empty()) {
        std::fprintf(stderr, "tesmor-run: %.*s needs a file name\n%s", static_cast<int>(arg.size()),
                     arg.data(), kUsage);
        return 2;
      }
    } else if (arg == "--render" || arg == "-o" || arg == "--output" || arg == "--texture" ||
               arg == "--background") {
      std::string value;
      if (!take_value(argc, argv, i, arg, value)) {
        std::fprintf(stderr, "tesmor-run: %s needs a value\n%s", argv[i], kUsage);
        return 2;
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
      }
      if (!valid) {
        std::fprintf(stderr, "tesmor-run: bad value '%s' for %s\n%s", value.c_str(),
                     std::string(arg).c_str(), kUsage);
        return 2;
      }
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "tesmor-run: unknown option '%s'\n%s", argv[i], kUsage);
      return 2;
    } else if (opt.script.empty()) {
      opt.script = argv[i];
    } else {
      std::fprintf(stderr, "tesmor-run: more than one script given\n%s", kUsage);
      return 2;
    }
  }

  if (opt.render != !opt.picture.output_png.empty()) {
    std::fprintf(stderr, "tesmor-run: --render and --output go together\n%s", kUsage);
    return 2;
  }
  if (!opt.render && opt.picture_look_given) {
    std::fprintf(stderr, "tesmor-run: --texture and --background need --render\n%s", kUsage);
    return 2;
  }

  std::FILE* in = stdin;
  std::string name = "<stdin>";
  if (!opt.script.empty() && opt.script != "-") {
    in = std::fopen(opt.script.c_str(), "rb");
    if (!in) {
      std::fprintf(stderr, "tesmor-run: cannot open script '%s': %s\n", opt.script.c_str(),
                   std::strerror(errno));
      return 2;
    }
    name = opt.script;
  }

  i_State* state = ihost_new();
  if (!state) {
    std::fprintf(stderr, "tesmor-run: out of memory\n");
    return 2;
  }
  const std::string module = opt.module.empty() ? tesmor_run::default_module_path() : opt.module;
  if (ihost_load(state, module.c_str()) != 0) {
    std::fprintf(stderr, "tesmor-run: %s%s\n", ihost_error(state),
                 opt.module.empty() ? " (give the module file with -m FILE)" : "");
    ihost_free(state);
    if (in != stdin) std::fclose(in);
    return 2;
  }

  // The context is current before the first line runs, so that the
  // module's drawing calls land in the picture.
  std::unique_ptr<tesmor_run::RenderSession> session;
  if (opt.render) {
    std::string error;
    session = tesmor_run::RenderSession::begin(opt.picture, error);
    if (!session) {
      std::fprintf(stderr, "tesmor-run: %s\n", error.c_str());
      ihost_free(state);
      if (in != stdin) std::fclose(in);
      return 2;
    }
  }

  std::size_t failures;
  {
    tesmor_run::ScriptRunner runner(state, opt.quiet ? nullptr : stdout, stderr);
    failures = runner.run_stream(in, name, opt.keep_going);
  }
  const bool read_error = std::ferror(in) != 0;
  if (read_error) {
    std::fprintf(stderr, "tesmor-run: error reading '%s'\n", name.c_str());
  }
  if (in != stdin) std::fclose(in);
  bool write_error = false;
  if (session) {
    // What was drawn is written even after a failed line, for inspection;
    // the exit status still reports the failure.
    std::string error;
    if (!session->finish(error)) {
      std::fprintf(stderr, "tesmor-run: %s\n", error.c_str());
      write_error = true;
    }
    session.reset();
  }
  ihost_free(state);
  return (failures || read_error || write_error) ? 1 : 0;
}
