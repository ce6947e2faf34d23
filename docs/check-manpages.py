#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Renders each manual page as a reader sees it (MANWIDTH=100 man -l) and checks it against its
Markdown source: troff prints no warning, every line of every fenced example block appears
intact (its own line, the spaces within it and its indentation kept, the lines in order), and
no word of the source is lost.

    check-manpages.py SOURCE.md PAGE.1 [SOURCE.md PAGE.1 ...]

The word check counts: each word must appear in the rendering at least as often as in the
source, so a line that roff took for a request, or that Markdown turned into a list number,
shows as a missing word. Exit code 0 when every page passes; otherwise each fault is named."""

import collections
import os
import re
import subprocess
import sys

# What troff prints in place of plain characters in UTF-8 output, mapped back for comparison.
RENDERED_CHARACTERS = str.maketrans({
    "\u2010": "-",  # hyphen (troff's own hyphenation at a line end is undone first)
    "\u2011": "-",  # non-breaking hyphen
    "\u2212": "-",  # minus sign
    "\u2018": "'",
    "\u2019": "'",
    "\u201c": '"',
    "\u201d": '"',
    "\u00a0": " ",
    "\u2022": "*",  # the bullet of a list item
})

FENCE = re.compile(r"^(\s*)(```|~~~)")
TABLE_RULE = re.compile(r"^\s*\|?\s*:?-{3,}")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
MARKDOWN_ESCAPE = re.compile(r"\\([!-/:-@\[-`{-~])")
LIST_MARKER = re.compile(r"^\s*(?:[-*+]|:)\s+")


def render(page):
    env = dict(os.environ, MANWIDTH="100", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    result = subprocess.run(["man", "-l", page], env=env, capture_output=True, text=True,
                            check=False)
    return result.returncode, result.stdout, result.stderr


def fenced_blocks(source_lines):
    """The fenced blocks of the source: for each, the line number of its fence and its lines with
    the fence's indentation taken off."""
    blocks = []
    current = None
    for number, line in enumerate(source_lines, 1):
        match = FENCE.match(line)
        if current is None and match:
            current = (number, len(match.group(1)), [])
        elif current is not None and match:
            blocks.append((current[0], current[2]))
            current = None
        elif current is not None:
            current[2].append(line[current[1]:].rstrip())
    return blocks


def block_found(block, rendered_lines):
    """True when the block's lines follow each other in the rendering, each shifted right by the
    same indentation, the spaces within them as in the source."""
    if not block:
        return True
    for start in range(len(rendered_lines) - len(block) + 1):
        first = rendered_lines[start]
        if not first.endswith(block[0]) or first[:len(first) - len(block[0])].strip():
            continue
        indent = first[:len(first) - len(block[0])]
        if all(rendered_lines[start + i] == (indent + line if line else "").rstrip() or
               (not line and not rendered_lines[start + i].strip())
               for i, line in enumerate(block)):
            return True
    return False


def prose_words(lines):
    """The words a reader sees of a run of Markdown lines outside the examples: code spans as
    written (also across a line end), emphasis marks, escapes, list and table marks taken off."""
    spans = []

    def keep_span(match):
        spans.append(match.group(2).strip())
        return "\0%d\0" % (len(spans) - 1)

    text = CODE_SPAN.sub(keep_span, "\n".join(lines))
    words = []
    for line in text.split("\n"):
        line = LIST_MARKER.sub("", line)
        line = re.sub(r"^#+\s+", "", line)
        line = line.replace("**", "").replace("*", "").replace("|", " ")
        line = MARKDOWN_ESCAPE.sub(r"\1", line)
        line = re.sub(r"\0(\d+)\0", lambda m: spans[int(m.group(1))], line)
        words.extend(line.split())
    return words


def source_words(source_lines):
    words = []
    prose = []
    in_block = False
    for number, line in enumerate(source_lines, 1):
        if FENCE.match(line):
            in_block = not in_block
            words.extend(prose_words(prose))
            prose = []
        elif in_block:
            words.extend(line.split())
        elif number == 1 and line.startswith("# "):
            continue  # the title line: the page's header and footer, laid out by troff
        elif TABLE_RULE.match(line) or line.startswith("[//]: #"):
            continue  # a table's rule; a comment that only ends a list
        else:
            prose.append(line)
    words.extend(prose_words(prose))
    return words


def rendered_words(text):
    # A word broken at a line end: troff's own hyphen goes, an explicit one stays.
    text = re.sub("[\u2500-\u257f]", " ", text)  # a table's frame
    text = re.sub("\u2010[ \t]*\n\\s*", "", text).translate(RENDERED_CHARACTERS)
    text = re.sub(r"(?<=\w)-[ \t]*\n\s*(?=\w)", "-", text)
    return text.split()


def check_page(source, page):
    faults = []
    with open(source, encoding="utf-8") as f:
        source_lines = f.read().splitlines()
    env_code, rendered, warnings = render(page)
    if env_code != 0:
        faults.append("man -l ended with %d" % env_code)
    if warnings.strip():
        faults.append("troff warned:\n    " + "\n    ".join(warnings.strip().splitlines()))
    rendered_lines = [line.rstrip() for line in rendered.translate(RENDERED_CHARACTERS).splitlines()]
    for number, block in fenced_blocks(source_lines):
        if not block_found(block, rendered_lines):
            faults.append("the example block of line %d is not intact in the page:\n    %s" %
                          (number, "\n    ".join(block)))
    have = collections.Counter(rendered_words(rendered))
    want = collections.Counter(source_words(source_lines))
    lost = sorted(word for word in want if have[word] < want[word])
    if lost:
        faults.append("words of the source missing from the page (source count, page count): " +
                      ", ".join("%s (%d, %d)" % (w, want[w], have[w]) for w in lost))
    return faults


def main(arguments):
    if not arguments or len(arguments) % 2:
        print("usage: check-manpages.py SOURCE.md PAGE.1 [SOURCE.md PAGE.1 ...]", file=sys.stderr)
        return 2
    failed = False
    for source, page in zip(arguments[0::2], arguments[1::2]):
        faults = check_page(source, page)
        name = os.path.basename(page)
        for fault in faults:
            print("%s: %s" % (name, fault))
        if faults:
            failed = True
        else:
            print("%s: renders without warning, every example intact, no word lost" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
