#!/usr/bin/env python3
"""Lists every function in the given C++ files whose body is longer than a limit, and exits 1
when there is one: a long function is one that does several things.

    check_function_length.py LIMIT PATH...

(a folder stands for every .cpp and .h file under it).
A function's length is counted in lines, from the line of its name to the line of its closing
brace. Functions are told apart from other braces by what stands before the brace: a closing
parenthesis (with const, noexcept, override, a trailing return type or a constructor's member
initializers after it). Lambdas and local classes count toward the function around them."""
import os
import re
import sys

SCOPE = re.compile(r"\b(namespace|class|struct|union|extern\s+\"C\")\b")
NOT_FUNCTION = re.compile(r"\b(enum|if|for|while|switch|catch|do|else|try)\b|=\s*$|=$|\breturn\b")


def strip(text):
    """The text with comments, string and character literals blanked (newlines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def long_functions(path, limit):
    text = strip(open(path, encoding="utf-8").read())
    # Each open brace: (kind, line of its head). kind: scope, function, other.
    stack = []
    head_start = 0  # where the text before the next brace at this level begins
    found = []
    for i, c in enumerate(text):
        if c == "{":
            head = text[head_start:i]
            inside_function = any(kind == "function" for kind, _ in stack)
            if inside_function:
                kind = "other"
            elif SCOPE.search(head) and "(" not in head.split("{")[-1]:
                kind = "scope"
            elif re.search(r"\)[\s\w:,()<>&*\[\]{}.\->]*$", head.strip()) and \
                    not NOT_FUNCTION.search(head.strip().split("\n")[-1]) and "(" in head:
                kind = "function"
            else:
                kind = "other"
            # The head begins after white space and access specifiers (public: and the like).
            lead = re.match(r"(\s|\b(public|private|protected)\s*:(?!:))*", head).end()
            start_line = text.count("\n", 0, head_start + lead) + 1
            stack.append((kind, start_line))
            head_start = i + 1
        elif c == "}":
            if stack:
                kind, start_line = stack.pop()
                if kind == "function":
                    end_line = text.count("\n", 0, i) + 1
                    length = end_line - start_line + 1
                    if length > limit:
                        found.append((path, start_line, length, text.split("\n")[start_line - 1].strip()))
            head_start = i + 1
        elif c == ";":
            head_start = i + 1
    return found


def sources(paths):
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                for name in sorted(names):
                    if name.endswith((".cpp", ".h")):
                        yield os.path.join(folder, name)
        elif os.path.isfile(path):
            yield path
        else:
            sys.exit("check_function_length.py: no such file or folder: %s" % path)


def main():
    limit = int(sys.argv[1])
    found = []
    for path in sources(sys.argv[2:]):
        found += long_functions(path, limit)
    for path, line, length, head in found:
        print("%s:%d: %d lines: %s" % (path, line, length, head[:80]))
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
