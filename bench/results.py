"""bench/RESULTS.md holds one current section per measurement. A run replaces its own section
where it stands (or adds it at the end), so the file never grows into a diary; the history of
a figure is in git.

  replace_section(path, heading, body)

heading is the section's fixed '## ...' line, body the text under it. A section runs up to
the next '## ' heading.
"""
import os
import re

TITLE = '# Benchmark results\n'


def replace_section(path, heading, body):
    text = open(path).read() if os.path.exists(path) else TITLE
    section = heading.rstrip('\n') + '\n\n' + body.strip('\n') + '\n'
    pattern = re.compile(r'^' + re.escape(heading.rstrip('\n')) + r'\n.*?(?=^## |\Z)', re.S | re.M)
    if pattern.search(text):
        text = pattern.sub(lambda _: section + '\n', text, count=1)
    else:
        text = text.rstrip('\n') + '\n\n' + section
    with open(path, 'w') as f:
        f.write(text.rstrip('\n') + '\n')


if __name__ == '__main__':
    # bench/run.sh's own sections: python3 bench/results.py FILE HEADING BODY_FILE
    import sys
    replace_section(sys.argv[1], sys.argv[2], open(sys.argv[3]).read())
