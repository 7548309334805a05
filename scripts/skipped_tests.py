#!/usr/bin/env python3
"""Prints each test that ctest's log (Testing/Temporary/LastTest.log) records as skipped, one
line each: its name and the reason it gave (GoogleTest's message after "Skipped", or the last
line of its output)."""
import re
import sys


def skipped(log):
    # One section per test: from "N/M Testing: NAME" to the line of dashes after its result.
    for section in re.split(r"\n(?=\d+/\d+ Testing: )", log):
        head = re.match(r"\d+/\d+ Testing: (.*)", section)
        if not head:
            continue
        if not re.search(r"^(Skip regular expression found|Test Skipped|.*\(Skipped\))",
                         section, re.M):
            continue
        name = head.group(1).split("  # ")[0]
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
    for name, reason in skipped(log):
        print("%s: %s" % (name, reason))


if __name__ == "__main__":
    main()
