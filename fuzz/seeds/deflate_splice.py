#!/usr/bin/env python3
# Seeds: settings for each compressor (the target's first 36 bytes are numbers), then a
# worksheet's markup from which the text is built.
#
#   fuzz/seeds/deflate_splice.py SEED_FOLDER
#
# Writes the seeds into SEED_FOLDER (used by fuzz/run.sh and by the replay tests in ctest).

import struct, sys
d = sys.argv[1]
markup = b'<row r="7"><c r="A7" s="1"><v>3.25</v></c><c r="B7" t="s"><v>12</v></c></row>'
for compressor, setting in ((0, 6), (0, 109), (0, 0), (1, 6), (1, 12), (2, 3)):
    head = struct.pack('>9I', compressor, setting, 300000, 12345, 200, 900, 500, 500, 1)
    with open(f'{d}/seed-{compressor}-{setting}', 'wb') as f:
        f.write(head + markup)
