#!/usr/bin/env python3
# Seeds: small archives from another writer, stored and deflated, plain and zip64, with a
# comment, and an empty one.
#
#   fuzz/seeds/zip_reader.py SEED_FOLDER
#
# Writes the seeds into SEED_FOLDER (used by fuzz/run.sh and by the replay tests in ctest).

import sys, zipfile
d = sys.argv[1]
text = b'<row r="1"><c r="A1"><v>1</v></c></row>' * 20
with zipfile.ZipFile(f'{d}/plain.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', b'<Types/>')
    z.writestr('xl/worksheets/sheet1.xml', text)
    z.writestr(zipfile.ZipInfo('stored.bin'), bytes(range(64)), zipfile.ZIP_STORED)
    z.comment = b'a comment'
with zipfile.ZipFile(f'{d}/zip64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ('a.xml', 'b.xml'):
        with z.open(name, 'w', force_zip64=True) as f:
            f.write(text)
with zipfile.ZipFile(f'{d}/empty.zip', 'w') as z:
    pass
