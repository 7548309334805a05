#!/usr/bin/env python3
"""Checks that every code block of a Markdown file that follows a line `<!-- file: PATH -->`
is, byte for byte, the file PATH of the repository, so that an example shown can't drift from
the one the tests run. `<!-- file: PATH lines A-B -->` compares the block with the file's lines
A to B (counted from 1) instead, for an example shown without its head.

  check_readme_files.py MARKDOWN REPOSITORY

The marker stands alone on its line; blank lines may come between it and the block's opening
fence (``` or ~~~, three or more, with an optional info string), and the block ends at a fence
of the same character at least as long. The block's lines, each ending in a newline, must be
the file's bytes. Every marker whose block is missing, whose PATH is not a file inside
REPOSITORY or whose block differs is reported with its line number; the status is 1 if there
is any, 0 otherwise, and the last line counts the blocks checked.
"""
import os
import re
import sys

MARKER = re.compile(r'^<!-- file: (\S+)(?: lines ([1-9][0-9]*)-([1-9][0-9]*))? -->$')
FENCE = re.compile(r'^(`{3,}|~{3,})[^`]*$')


def block_after(lines, start):
    """The text of the fenced block after lines[start], or None when no block follows."""
    i = start + 1
    while i < len(lines) and lines[i].strip() == '':
        i += 1
    opening = FENCE.match(lines[i]) if i < len(lines) else None
    if not opening:
        return None
    fence = opening.group(1)
    body = []
    for line in lines[i + 1:]:
        if line.startswith(fence[0] * len(fence)) and line.strip() == fence[0] * len(line.strip()):
            return ''.join(text + '\n' for text in body)
        body.append(line)
    return None


def first_difference(shown, actual):
    """The 1-based line of the block where it first differs from the file."""
    shown_lines, actual_lines = shown.split('\n'), actual.split('\n')
    for number, (a, b) in enumerate(zip(shown_lines, actual_lines), 1):
        if a != b:
            return number
    return min(len(shown_lines), len(actual_lines))


def check(markdown, repository):
    """The problems found, one text each, and the number of blocks compared."""
    lines = open(markdown, encoding='utf-8').read().split('\n')
    root = os.path.realpath(repository)
    problems, checked = [], 0
    for index, line in enumerate(lines):
        marker = MARKER.match(line)
        if not marker:
            continue
        where, path = f'{markdown}:{index + 1}', marker.group(1)
        target = os.path.realpath(os.path.join(root, path))
        if os.path.isabs(path) or os.path.commonpath([root, target]) != root:
            problems.append(f'{where}: {path} is not a path inside the repository')
            continue
        shown = block_after(lines, index)
        if shown is None:
            problems.append(f'{where}: no code block follows the marker for {path}')
            continue
        if not os.path.isfile(target):
            problems.append(f'{where}: {path} is not a file of the repository')
            continue
        checked += 1
        actual = open(target, encoding='utf-8', errors='surrogateescape').read()
        if marker.group(2):
            first, last = int(marker.group(2)), int(marker.group(3))
            file_lines = actual.splitlines(keepends=True)
            if first > last or last > len(file_lines):
                problems.append(f'{where}: {path} has no lines {first}-{last}')
                continue
            actual = ''.join(file_lines[first - 1:last])
        if shown != actual:
            problems.append(f'{where}: the block differs from {path} at its line '
                            f'{first_difference(shown, actual)}')
    return problems, checked


def main():
    if len(sys.argv) != 3:
        print('usage: check_readme_files.py MARKDOWN REPOSITORY')
        return 2
    problems, checked = check(sys.argv[1], sys.argv[2])
    for problem in problems:
        print(problem)
    print(f'{checked} code blocks compared with their files, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
