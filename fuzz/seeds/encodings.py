#!/usr/bin/env python3
# Seeds: a short XML part in every kind of encoding the detection tells apart (byte-order
# marks, UTF-16 without them, declared labels, single- and multi-byte encodings); a
# dictionary of declarations and labels.
#
#   fuzz/seeds/encodings.py SEED_FOLDER
#
# Writes the seeds into SEED_FOLDER and the dictionary beside it (used by fuzz/run.sh and
# by the replay tests in ctest).

import sys
d = sys.argv[1]
text = '<t a="é">Grüße 日本語 中文 한국어 €</t>'
def declared(label, codec, quote='"'):
    return f'<?xml version="1.0" encoding={quote}{label}{quote}?>'.encode() + \
        text.encode(codec, errors='replace')
seeds = {
    'utf8': b'<?xml version="1.0" encoding="UTF-8"?>' + text.encode(),
    'utf8-bom': b'\xef\xbb\xbf' + text.encode(),
    'utf16le-bom': b'\xff\xfe' + ('<?xml version="1.0"?>' + text).encode('utf-16-le'),
    'utf16be-bom': b'\xfe\xff' + ('<?xml version="1.0"?>' + text).encode('utf-16-be'),
    'utf16le': ('<?xml version="1.0"?>' + text).encode('utf-16-le'),
    'utf16be': ('<?xml version="1.0"?>' + text).encode('utf-16-be'),
    'latin1': declared(' Latin1 ', 'latin-1', "'"),
    'windows-1252': declared('windows-1252', 'cp1252'),
    'koi8-u': declared('koi8-u', 'koi8-u'),
    'iso-8859-16': declared('iso-8859-16', 'iso8859-16'),
    'x-user-defined': b'<?xml version="1.0" encoding="x-user-defined"?><t>\x80\xff</t>',
    'shift_jis': declared('shift_jis', 'shift_jis'),
    'euc-jp': declared('euc-jp', 'euc-jp'),
    'iso-2022-jp': declared('iso-2022-jp', 'iso2022_jp'),
    'gb18030': declared('gb18030', 'gb18030'),
    'gbk': declared('gbk', 'gbk'),
    'big5': declared('big5', 'big5hkscs'),
    'euc-kr': declared('euc-kr', 'euc-kr'),
    'unknown': b'<?xml version="1.0" encoding="klingon"?><t/>',
}
for name, data in seeds.items():
    open(f'{d}/{name}.xml', 'wb').write(data)
labels = ['utf-8', 'utf-16le', 'utf-16be', 'utf-16', 'latin1', 'windows-1252', 'ibm866',
          'iso-8859-2', 'iso-8859-8-i', 'iso-8859-16', 'koi8-u', 'macintosh', 'windows-874',
          'windows-1253', 'windows-1255', 'x-mac-cyrillic', 'gbk', 'gb18030', 'big5',
          'euc-jp', 'iso-2022-jp', 'shift_jis', 'euc-kr', 'x-user-defined', 'replacement']
with open(f'{d}/../encodings.dict', 'w') as f:
    for token in ['<?xml ', ' encoding=\\"', '?>', '\\xEF\\xBB\\xBF', '\\xFF\\xFE', '\\xFE\\xFF',
                  '<\\x00?\\x00', '\\x00<\\x00?', '\\x1B$B', '\\x1B(B', '\\x1B(I', '\\x1B(J']:
        f.write(f'"{token}"\n')
    for label in labels:
        f.write(f'"{label}"\n')
