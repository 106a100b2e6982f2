#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Runs every code block of one Markdown page and fails on any that fails.

Blocks by fence language (the first word after the backticks):

  python  doctest: ">>>" lines and their printed results; every non-blank
          line must belong to an example. The page's blocks share one
          namespace and run in order.
  sh      "$ command" lines, each followed by its exact output (standard
          output and standard error together); a line "..." matches any
          number of lines. A command ending in a backslash goes on on the
          next line, and one that opens a here-document (<<WORD) takes the
          lines up to WORD. Each command must exit with status 0. The page's
          commands run in order in one bash. A command ending in the comment
          "# CI runs this: FILE" is not run here: FILE (relative to the
          repository) must hold the command verbatim, and no output may be
          shown for it. A block whose first command is the comment
          "# CI runs this block: FILE" is not run here: FILE must hold each
          of its other commands verbatim.
  c, cpp  a whole program, compiled against the build installed into a
          scratch prefix and run; it must exit with status 0. A "text" block
          right after it (nothing but blank lines between) is its exact
          standard output, with "..." as in sh blocks.
  cmake   the consumer's part of a CMakeLists.txt: the runner puts
          cmake_minimum_required, project(doc_consumer C) and an executable
          target `app` (a C program that calls the module) before it,
          configures it against the scratch prefix, builds it and runs app.
  text    not run: output, pictures in words.

Any other language, or none, fails the page, so no block goes unrun
silently. Blocks run in a scratch folder that shows the repository's top
level as links and build/ as links to the build tree under test; PATH
starts with the build's bin/, PYTHONPATH holds the build's Python package
and HOME is a scratch folder, so that what a block writes beside itself,
under build/ or under HOME stays in the scratch folder.

Usage: doc_blocks.py --source DIR --build DIR --scratch DIR [--cc CC]
                     [--cxx CXX] PAGE.md
"""

import argparse
import doctest
import io
import os
import re
import select
import shutil
import subprocess
import sys
import time

LANGUAGES = ("python", "sh", "c", "cpp", "cmake", "text")
HERE_DOCUMENT = re.compile(r"(?<!<)<<(?!<)-?\s*(['\"]?)(\w+)\1")
CI_MARK = re.compile(r"\s+# CI runs this: (\S+)\s*$")
CI_BLOCK_MARK = re.compile(r"# CI runs this block: (\S+)\s*$")
COMMAND_TIMEOUT_S = 600
PROGRAM_TIMEOUT_S = 120
# A plain Debian PATH after the build's bin/: the pages describe a Debian
# machine, not whatever the caller's PATH puts first.
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


class Block:
    def __init__(self, language, first_line, lines):
        self.language = language
        self.first_line = first_line  # line number of the opening fence
        self.lines = lines  # the block's text, without the fences
        self.expected_output = None  # c/cpp: the text block after it

    def text(self):
        return "".join(line + "\n" for line in self.lines)


class PageError(Exception):
    pass


def libraries_beside_the_module(lib):
    """-l options for every libtesmor_*.so installed beside the module."""
    names = sorted(
        name[len("lib") : -len(".so")]
        for name in os.listdir(lib)
        if name.startswith("libtesmor_") and name.endswith(".so")
    )
    return ["-l" + name for name in names]


def read_blocks(path):
    """The page's fenced blocks, in order; a fence left open is an error."""
    blocks = []
    with open(path, encoding="utf-8") as page:
        lines = page.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.lstrip(" ")
        if stripped.startswith("```"):
            indent = len(line) - len(stripped)
            info = stripped[3:].strip()
            language = info.split()[0] if info else ""
            start = i + 1
            body = []
            i += 1
            while i < len(lines) and lines[i].strip() != "```":
                body.append(
                    lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i]
                )
                i += 1
            if i == len(lines):
                raise PageError(f"line {start}: block never closed")
            blocks.append((Block(language, start, body), i + 1))
        i += 1
    # A text block right after a program is that program's output.
    result = []
    for index, (block, end_line) in enumerate(blocks):
        if index > 0 and block.language == "text":
            previous, previous_end = blocks[index - 1]
            between = lines[previous_end : block.first_line - 1]
            if previous.language in ("c", "cpp") and all(
                not s.strip() for s in between
            ):
                previous.expected_output = block.lines
                continue
        result.append(block)
    return result


def output_matches(expected, actual):
    """Whether the actual lines are the expected ones, "..." matching any lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        rest = expected[1:]
        return any(output_matches(rest, actual[k:]) for k in range(len(actual) + 1))
    return (
        bool(actual)
        and actual[0] == expected[0]
        and output_matches(expected[1:], actual[1:])
    )


def output_lines(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def difference(expected, actual):
    return (
        "    expected:\n"
        + "".join(f"      {line}\n" for line in expected)
        + "    got:\n"
        + "".join(f"      {line}\n" for line in actual)
    )


class Runner:
    def __init__(self, args, page):
        self.source = os.path.abspath(args.source)
        self.build = os.path.abspath(args.build)
        self.scratch = os.path.abspath(args.scratch)
        self.cc = args.cc
        self.cxx = args.cxx
        self.page = page
        self.page_name = os.path.relpath(os.path.abspath(page), self.source)
        self.failures = 0
        self.shell = None
        self.prefix = None
        self.python_globals = {"__name__": "__doc_page__"}
        self.make_scratch()

    # The scratch folder: root/ shows the repository, home/ is HOME.
    def make_scratch(self):
        if os.path.exists(self.scratch):
            shutil.rmtree(self.scratch)
        self.root = os.path.join(self.scratch, "root")
        self.home = os.path.join(self.scratch, "home")
        self.work = os.path.join(self.scratch, "blocks")
        for folder in (self.root, self.home, self.work):
            os.makedirs(folder)
        for name in sorted(os.listdir(self.source)):
            if name == ".git" or name.startswith("build") or name.startswith("_"):
                continue
            os.symlink(os.path.join(self.source, name), os.path.join(self.root, name))
        # build/ shows the build tree's files as links, so that what a block
        # writes under build/ stays in the scratch folder too.
        build_view = os.path.join(self.root, "build")
        os.makedirs(build_view)
        for name in sorted(os.listdir(self.build)):
            os.symlink(os.path.join(self.build, name), os.path.join(build_view, name))
        self.env = dict(os.environ)
        python_dir = os.path.join(self.build, "python")
        self.env.update(
            PATH=os.path.join(self.build, "bin") + ":" + SYSTEM_PATH,
            PYTHONPATH=python_dir,
            PYTHONDONTWRITEBYTECODE="1",
            HOME=self.home,
            LC_ALL="C.UTF-8",
            TERM="dumb",
        )
        self.env.pop("PYTHONHOME", None)

    def report(self, block, ok, what, detail=""):
        status = "ok  " if ok else "FAIL"
        print(f"{status} {self.page_name}:{block.first_line} {block.language}: {what}")
        if detail:
            print(detail, end="" if detail.endswith("\n") else "\n")
        if not ok:
            self.failures += 1

    def run(self, blocks):
        for block in blocks:
            handler = {
                "python": self.run_python,
                "sh": self.run_sh,
                "c": self.run_program,
                "cpp": self.run_program,
                "cmake": self.run_cmake,
                "text": self.show_text,
            }.get(block.language, self.unknown)
            try:
                handler(block)
            except PageError as error:
                self.report(block, False, str(error))
        if self.shell is not None:
            self.shell.stdin.close()
            self.shell.wait(timeout=30)

    def show_text(self, block):
        self.report(block, True, "not run")

    def unknown(self, block):
        language = block.language or "(none)"
        self.report(
            block,
            False,
            f"unknown block language {language}: use one of {', '.join(LANGUAGES)}",
        )

    # --- python: doctest in one namespace per page
    def run_python(self, block):
        text = block.text()
        parser = doctest.DocTestParser()
        name = f"{self.page_name}:{block.first_line}"
        test = parser.get_doctest(text, {}, name, self.page, block.first_line)
        test.globs = self.python_globals
        if not test.examples:
            raise PageError("no >>> example in the block")
        covered = set()
        for example in test.examples:
            count = example.source.count("\n") + example.want.count("\n")
            covered.update(range(example.lineno, example.lineno + count))
        for number, line in enumerate(block.lines):
            # doctest drops ">>> # comment" lines; they are still examples.
            prompt_only = line.lstrip().startswith(">>>")
            if line.strip() and number not in covered and not prompt_only:
                raise PageError(
                    f"line {block.first_line + 1 + number} is neither a >>> example"
                    " nor its output"
                )
        output = io.StringIO()
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
        cwd = os.getcwd()
        saved_path = list(sys.path)
        os.chdir(self.root)
        sys.path.insert(0, self.env["PYTHONPATH"])
        try:
            result = runner.run(test, out=output.write, clear_globs=False)
        finally:
            os.chdir(cwd)
            sys.path[:] = saved_path
        self.report(
            block,
            result.failed == 0,
            f"{result.attempted} examples, {result.failed} failed",
            output.getvalue(),
        )

    # --- sh: "$ command" lines in one bash per page
    def commands(self, block):
        """(line number, command, expected output lines) of each command."""
        commands = []
        continued = False
        here_ends = []  # the words that end the here-documents still open
        for number, line in enumerate(block.lines):
            line_number = block.first_line + 1 + number
            if here_ends:
                commands[-1][1] += "\n" + line
                if line.lstrip("\t") == here_ends[0]:
                    here_ends.pop(0)
                continue
            if continued:
                commands[-1][1] += "\n" + line
            elif line.startswith("$ ") or line == "$":
                command = line[2:]
                if not command.strip():
                    raise PageError(f"line {line_number}: empty command")
                commands.append([line_number, command, []])
            elif not commands:
                raise PageError(
                    f"line {line_number}: output before the first $ command"
                )
            else:
                commands[-1][2].append(line)
                continue
            here_ends += [m.group(2) for m in HERE_DOCUMENT.finditer(line)]
            continued = line.endswith("\\")
        if here_ends:
            raise PageError(f"here-document never ended by {here_ends[0]}")
        if not commands:
            raise PageError("no $ command in the block")
        return commands

    def start_shell(self):
        self.shell = subprocess.Popen(
            ["bash", "--noprofile", "--norc"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            cwd=self.root,
            env=self.env,
            text=True,
            bufsize=1,
        )

    def shell_run(self, index, command):
        """Runs one command in the page's bash: (status, output)."""
        if self.shell is None:
            self.start_shell()
        script = os.path.join(self.work, f"command-{index}.sh")
        out = os.path.join(self.work, f"command-{index}.out")
        with open(script, "w", encoding="utf-8") as f:
            f.write(command + "\n")
        marker = f"@@doc-block-done-{index}"
        try:
            # One write: a command that ends the shell must not leave the
            # marker line half-sent into a closed pipe.
            self.shell.stdin.write(
                f"source '{script}' </dev/null >'{out}' 2>&1\necho {marker} $?\n"
            )
            self.shell.stdin.flush()
        except BrokenPipeError:
            self.shell = None
            raise PageError("the shell exited (a command ran exit?)")
        deadline = time.monotonic() + COMMAND_TIMEOUT_S
        status = None
        while status is None:
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([self.shell.stdout], [], [], max(remaining, 0))
            if not ready:
                self.shell.kill()
                self.shell = None
                raise PageError(f"command still running after {COMMAND_TIMEOUT_S} s")
            line = self.shell.stdout.readline()
            if not line:
                self.shell = None
                raise PageError("the shell exited (a command ran exit?)")
            if line.startswith(marker + " "):
                status = int(line.split()[1])
        with open(out, encoding="utf-8", errors="backslashreplace") as f:
            return status, f.read()

    def run_sh(self, block):
        commands = self.commands(block)
        block_mark = CI_BLOCK_MARK.match(commands[0][1])
        if block_mark:
            for line_number, command, expected in commands[1:]:
                shown = f"line {line_number}: $ {command.splitlines()[0]}"
                self.check_ci_command(
                    block, shown, command, block_mark.group(1), expected
                )
            return
        for line_number, command, expected in commands:
            shown = f"line {line_number}: $ {command.splitlines()[0]}"
            mark = CI_MARK.search(command)
            if mark:
                self.check_ci_command(
                    block, shown, command[: mark.start()], mark.group(1), expected
                )
                continue
            index = f"{block.first_line}-{line_number}"
            status, output = self.shell_run(index, command)
            actual = output_lines(output)
            if status != 0:
                self.report(
                    block,
                    False,
                    f"{shown}: exit status {status}",
                    difference(expected, actual),
                )
            elif not output_matches(expected, actual):
                self.report(
                    block,
                    False,
                    f"{shown}: output differs",
                    difference(expected, actual),
                )
            else:
                self.report(block, True, shown)

    def check_ci_command(self, block, shown, command, ci_file, expected):
        path = os.path.join(self.source, ci_file)
        if expected:
            self.report(block, False, f"{shown}: output shown for a command CI runs")
        elif not os.path.isfile(path):
            self.report(block, False, f"{shown}: {ci_file} does not exist")
        else:
            with open(path, encoding="utf-8") as f:
                found = command.strip() in f.read()
            if found:
                self.report(block, True, f"{shown}: not run here, {ci_file} runs it")
            else:
                self.report(
                    block, False, f"{shown}: {ci_file} does not run this command"
                )

    # --- c, cpp, cmake: against the build installed into a scratch prefix
    def install_prefix(self):
        if self.prefix is None:
            prefix = os.path.join(self.scratch, "prefix")
            result = subprocess.run(
                ["cmake", "--install", self.build, "--prefix", prefix],
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT,
                text=True,
            )
            if result.returncode != 0:
                raise PageError("cannot install the build:\n" + result.stdout)
            self.prefix = prefix
        return self.prefix

    def run_program(self, block):
        prefix = self.install_prefix()
        lib = os.path.join(prefix, "lib")
        private = os.path.join(lib, "tesmor")
        base = os.path.join(self.work, f"block-{block.first_line}")
        if block.language == "c":
            source, compiler, standard = base + ".c", self.cc, "-std=c99"
        else:
            source, compiler, standard = base + ".cpp", self.cxx, "-std=c++20"
        with open(source, "w", encoding="utf-8") as f:
            f.write(block.text())
        command = [
            compiler,
            standard,
            "-Wall",
            "-Wextra",
            "-Wpedantic",
            "-Werror",
            "-I" + os.path.join(prefix, "include"),
            source,
            "-o",
            base,
            "-L" + lib,
            "-L" + private,
            # The libraries built on the module (the grid queries and the
            # like), each of which a block may call, then the module.
            *libraries_beside_the_module(lib),
            "-ltesmor",
            "-li",
            "-lm",
            f"-Wl,-rpath,{lib}:{private}",
        ]
        result = subprocess.run(
            command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True
        )
        if result.returncode != 0:
            self.report(block, False, "does not compile", result.stdout)
            return
        self.run_built(block, [base], block.expected_output)

    def run_built(self, block, program, expected):
        try:
            result = subprocess.run(
                program,
                cwd=self.root,
                env=self.env,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                text=True,
                timeout=PROGRAM_TIMEOUT_S,
            )
        except subprocess.TimeoutExpired:
            self.report(block, False, f"still running after {PROGRAM_TIMEOUT_S} s")
            return
        actual = output_lines(result.stdout)
        if result.returncode != 0:
            self.report(
                block,
                False,
                f"exit status {result.returncode}",
                result.stdout + result.stderr,
            )
        elif expected is not None and not output_matches(expected, actual):
            self.report(block, False, "output differs", difference(expected, actual))
        else:
            checked = ", output checked" if expected is not None else ""
            self.report(block, True, f"compiled and ran{checked}")

    def run_cmake(self, block):
        prefix = self.install_prefix()
        project = os.path.join(self.work, f"cmake-{block.first_line}")
        os.makedirs(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(
                "cmake_minimum_required(VERSION 3.20)\n"
                "project(doc_consumer C)\n"
                "add_executable(app app.c)\n" + block.text()
            )
        with open(os.path.join(project, "app.c"), "w", encoding="utf-8") as f:
            f.write(
                "#include <tesmor.h>\n"
                "int main(void) { return tesmor_getsect(45.0, -80.0, 75.0, 2) == 17 ? 0 : 1; }\n"
            )
        binary = os.path.join(project, "build")
        for command in (
            [
                "cmake",
                "-S",
                project,
                "-B",
                binary,
                "-DCMAKE_PREFIX_PATH=" + prefix,
                "-DCMAKE_C_COMPILER=" + self.cc,
            ],
            ["cmake", "--build", binary],
        ):
            result = subprocess.run(
                command,
                env=self.env,
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT,
                text=True,
            )
            if result.returncode != 0:
                self.report(
                    block, False, f"{' '.join(command[:2])} fails", result.stdout
                )
                return
        self.run_built(block, [os.path.join(binary, "app")], None)


def main():
    parser = argparse.ArgumentParser(
        description="Runs the code blocks of a Markdown page."
    )
    parser.add_argument("--source", required=True, help="the repository")
    parser.add_argument("--build", required=True, help="the build tree under test")
    parser.add_argument("--scratch", required=True, help="a folder of the runner's own")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("page")
    args = parser.parse_args()
    runner = Runner(args, args.page)
    try:
        blocks = read_blocks(args.page)
    except PageError as error:
        print(f"FAIL {runner.page_name}: {error}")
        return 1
    runner.run(blocks)
    counted = len(blocks)
    print(f"{runner.page_name}: {counted} blocks, {runner.failures} failures")
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
