#!/usr/bin/env python3
# Seeds: rows of cells in the two forms the target reads (raw text, first byte even; pieces
# of markup chosen by the bytes, first byte odd); a dictionary of markup.
#
#   fuzz/seeds/xml_content_scan.py SEED_FOLDER
#
# Writes the seeds into SEED_FOLDER and the dictionary beside it (used by fuzz/run.sh and
# by the replay tests in ctest).

import sys
d = sys.argv[1]
rows = b'<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1"><is><t>\xc3\xa9 &amp;</t></is></c></row>'
with open(f'{d}/rows', 'wb') as f:
    f.write(b'\x00\x07' + rows * 3)
with open(f'{d}/prefixed', 'wb') as f:
    f.write(b'\x00\x20' + rows.replace(b'<', b'<x:').replace(b'<x:/', b'</x:'))
with open(f'{d}/pieces', 'wb') as f:
    f.write(bytes([1, 5] + list(range(45)) * 2))
with open(f'{d}/../content.dict', 'w') as f:
    for token in ['<row', '</row>', '<c r=', '</c>', '<v>', '</v>', '/>', '&amp;', '&#', ']]>', '<!--',
                  '<![CDATA[', '<?', 'x:', '\\xC3\\xA9', '\\xEF\\xBF\\xBE', '</sheetData>']:
        f.write('"' + token.replace('"', '\\"') + '"\n')
