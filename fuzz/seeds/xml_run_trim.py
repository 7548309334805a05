#!/usr/bin/env python3
# Seeds: documents in the two forms the target reads (raw bytes, first byte even; pieces of
# markup chosen by the bytes, first byte odd) with long comments, instructions, sections and
# blanks; a dictionary of markup.
#
#   fuzz/seeds/xml_run_trim.py SEED_FOLDER
#
# Writes the seeds into SEED_FOLDER and the dictionary beside it (used by fuzz/run.sh and
# by the replay tests in ctest).

import sys
d = sys.argv[1]
lines = 'line \u00e9 \u20ac\r\n-x?y]z\n'.encode() * 8
with open(f'{d}/runs', 'wb') as f:
    f.write(b'\x00\x05\x03<a>' + b' ' * 80 + b'<!--' + lines + b'--><?pi ' + lines + b'?><![CDATA[' + lines +
            b']]><b' + b'\n' * 40 + b'x="1"/></a>')
with open(f'{d}/faults', 'wb') as f:
    f.write(b'\x02\x09\x07<a>\n<!--' + lines + b'-- x--><?xml ' + lines + b'?></a>')
with open(f'{d}/pieces', 'wb') as f:
    f.write(bytes([1, 7, 4] + list(range(40)) * 3))
with open(f'{d}/../trim.dict', 'w') as f:
    for token in ['<!--', '-->', '<?', '?>', '<![CDATA[', ']]>', '<!DOCTYPE', '\\r\\n', '        ', "='>'",
                  '\\xC3\\xA9', '\\xEF\\xBF\\xBF']:
        f.write('"' + token.replace('"', '\\"') + '"\n')
