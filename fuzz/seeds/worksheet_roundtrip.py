#!/usr/bin/env python3
# Seeds: the worksheet parts of the test corpus's workbooks (the first 16 KiB of each; a cut
# one is a syntax error, which the target also takes), plus a few written here: empty roots,
# prefixed roots, a worksheet with an extension list and one with entities, and that one in
# UTF-16 (a sheet the tool holds decoded rather than streams); a dictionary of worksheet names.
#
#   fuzz/seeds/worksheet_roundtrip.py SEED_FOLDER
#
# Writes the seeds into SEED_FOLDER and the dictionary beside it (used by fuzz/run.sh and
# by the replay tests in ctest).

import glob, os, sys, zipfile

# The repository, whose test data some seeds are made from.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
d, corpus = sys.argv[1], os.path.join(ROOT, 'tests/data/corpus')
for path in sorted(glob.glob(f'{corpus}/*.xls[xmt]')):
    try:
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                if name.startswith('xl/worksheets/sheet') and name.endswith('.xml'):
                    base = os.path.basename(path) + '-' + os.path.basename(name)
                    open(f'{d}/{base}', 'wb').write(z.read(name)[:16384])
    except (zipfile.BadZipFile, OSError, KeyError):
        pass
main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
seeds = {
    'empty-root': f'<worksheet xmlns="{main}"/>',
    'prefixed': f'<x:worksheet xmlns:x="{main}"><x:sheetData><x:row r="1"><x:c r="A1">'
                '<x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>',
    'extension-list': f'<?xml version="1.0"?>\n<worksheet xmlns="{main}" '
                      'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
                      'mc:Ignorable="x14ac"><sheetData/><extLst><ext uri="{78C0D931-6437-407d-'
                      'A8EE-F0AAD7539E65}"><a/></ext></extLst></worksheet><!-- after -->',
    'entities': f'<worksheet xmlns="{main}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is>'
                '<t>&amp;&lt;&#x41;&#10;</t></is></c></row></sheetData></worksheet>',
}
for name, text in seeds.items():
    open(f'{d}/{name}.xml', 'w').write(text)
open(f'{d}/extension-list-utf16.xml', 'wb').write(
    seeds['extension-list'].replace('<?xml version="1.0"?>',
                                    '\ufeff<?xml version="1.0" encoding="UTF-16"?>')
    .encode('utf-16-le'))
tokens = ['<worksheet', '</worksheet>', '<sheetData>', '</sheetData>', '<sheetData/>', '<row',
          '<c r="A1"', '<v>', '</v>', '<extLst>', '</extLst>', '<ext uri=', '<!DOCTYPE',
          '<!ENTITY', '<!ATTLIST', '<!--', '-->', '<![CDATA[', ']]>', '<?xml version="1.0"?>',
          'encoding="UTF-16"', 'xmlns=', 'xmlns:x=', 'mc:Ignorable=', f'"{main}"', '&amp;',
          '<sheetPr/>', '<drawing r:id="rId1"/>', '<tableParts/>', 'x14:', 'xm:']
with open(f'{d}/../worksheet.dict', 'w') as f:
    for token in tokens:
        f.write('"' + token.replace('\\', '\\\\').replace('"', '\\"') + '"\n')
