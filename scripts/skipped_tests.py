#!/usr/bin/env python3
"""Prints each test that ctest's log (Testing/Temporary/LastTest.log) records as skipped, one
line each: its name and the reason it gave (GoogleTest's message after "Skipped", or the last
line of its output). A test skipped by its skip expression is logged there as passed; given
ctest's output too (its "did not run" list), the script takes those names from it."""
import re
import sys


def did_not_run(console):
    """The names in ctest's list of the tests that did not run."""
    listed = re.finditer(r"^\s*\d+ - (.*) \((?:Skipped|Not Run|Disabled)\)$", console, re.M)
    return {m.group(1).split("  # ")[0] for m in listed}


def skipped(log, named=frozenset()):
    # One section per test: from "N/M Testing: NAME" to the line of dashes after its result.
    for section in re.split(r"\n(?=\d+/\d+ Testing: )", log):
        head = re.match(r"\d+/\d+ Testing: (.*)", section)
        if not head:
            continue
        name = head.group(1).split("  # ")[0]
        if name not in named and not re.search(
                r"^(Skip regular expression found|Test Skipped|.*\(Skipped\))", section, re.M):
            continue
        output = section.split("Output:\n", 1)[-1].split("<end of output>", 1)[0]
        lines = [line for line in output.splitlines() if line.strip() and not line.startswith("---")]
        reason = ""
        for i, line in enumerate(lines):
            if line.endswith(": Skipped"):
                reason = " ".join(lines[i + 1:i + 2]) or "no reason given"
                break
        if not reason:
            reason = lines[-1] if lines else "no output"
        yield name, reason


def main():
    try:
        with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
            log = f.read()
    except OSError as e:
        print("no test log to read (%s): %s" % (e.strerror, sys.argv[1]))
        return
    named = set()
    if len(sys.argv) > 2:
        try:
            with open(sys.argv[2], encoding="utf-8", errors="replace") as f:
                named = did_not_run(f.read())
        except OSError:
            pass
    for name, reason in skipped(log, named):
        print("%s: %s" % (name, reason))


if __name__ == "__main__":
    main()
