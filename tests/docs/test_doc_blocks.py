# SPDX-License-Identifier: MIT
"""The doc-block runner on a fixture page of good and broken blocks.

Each block of fixtures/blocks.md says in its first two lines whether it is good
(it must pass) or broken (it must fail the page); the runner reports each
block by the line of its opening fence.
"""

import os
import re
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "doc_blocks.py")
FIXTURE = os.path.join(HERE, "fixtures", "blocks.md")
SOURCE = os.path.dirname(os.path.dirname(HERE))


def labelled_blocks():
    """(fence line, language, "good" or "broken") of each labelled block."""
    with open(FIXTURE, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, inside = [], False
    for number, line in enumerate(lines, start=1):
        if line.startswith("```"):
            if not inside and line != "```":
                head = " ".join(lines[number : number + 2])
                label = re.search(r"\b(good|broken)\b", head)
                if label:
                    blocks.append((number, line[3:], label.group(1)))
            inside = not inside
    return blocks


def run_runner(page, scratch):
    return subprocess.run(
        [
            sys.executable,
            RUNNER,
            "--source",
            SOURCE,
            "--build",
            os.environ["TESMOR_BUILD_DIR"],
            "--scratch",
            str(scratch),
            page,
        ],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )


@pytest.fixture(scope="module")
def fixture_run(tmp_path_factory):
    return run_runner(FIXTURE, tmp_path_factory.mktemp("scratch"))


def test_fixture_labels_every_kind_of_block():
    kinds = {(language, label) for _, language, label in labelled_blocks()}
    for language in ("python", "sh", "c", "cpp", "cmake"):
        assert (language, "broken") in kinds, language
    assert ("ruby", "broken") in kinds


def test_a_broken_block_fails_the_page(fixture_run):
    assert fixture_run.returncode == 1, fixture_run.stdout


@pytest.mark.parametrize("line, language, label", labelled_blocks())
def test_each_block_is_judged_by_its_label(fixture_run, line, language, label):
    page = os.path.relpath(FIXTURE, SOURCE)
    reports = re.findall(
        rf"^(ok  |FAIL) {re.escape(page)}:{line} .*$", fixture_run.stdout, re.M
    )
    assert (
        reports
    ), f"no report for the {language} block at line {line}:\n{fixture_run.stdout}"
    failed = "FAIL" in reports
    assert failed == (label == "broken"), fixture_run.stdout


@pytest.mark.parametrize(
    "page_text, message",
    [
        ("```python\n>>> 1\n1\n", "block never closed"),
        ("```\nno language\n```\n", "unknown block language (none)"),
        ("```sh\noutput first\n$ true\n```\n", "output before the first $ command"),
        ("```sh\n$ exit 3\n```\n", "the shell exited"),
        ("```sh\n$ cat <<'END'\nno end\n```\n", "here-document never ended by END"),
    ],
    ids=[
        "unclosed fence",
        "no language",
        "output before a command",
        "exit in a command",
        "here-document without its end",
    ],
)
def test_malformed_pages_fail(tmp_path, page_text, message):
    page = tmp_path / "page.md"
    page.write_text(page_text)
    result = run_runner(str(page), tmp_path / "scratch")
    assert result.returncode == 1, result.stdout
    assert message in result.stdout, result.stdout
