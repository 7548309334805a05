#!/usr/bin/env python3
"""Writes the benchmark's workbooks, streaming each part so that memory stays small.

  make_books.py OUTDIR SHAPE...

Shapes (a file OUTDIR/SHAPE.xlsx each, skipped when it exists):
  rows-100000, rows-1000000  one sheet "Data" of that many rows of ten numbers
  sheets-100                 a hundred sheets "S1".."S100" of 2,000 rows each
  many                       a hundred sheets "S1".."S100" of 10,000 rows each
  strings-192                a 192 MiB shared-strings part and a sheet "Data" that uses it
  medium                     one sheet "Data" of 104,858 rows of 14 numbers (about 45 MiB)
  large                      one sheet "Data" of 1,048,576 rows of 14 numbers (about 445 MiB)
  huge                       one sheet "Data" of 1,048,576 rows of 140 numbers (about 4.8 GB)
Sheets shaped against a streaming reader (bench/run.sh --hostile):
  hostile-blocks             220,000 rows compressed with a flush after every 4 bytes: about
                             17 million Deflate blocks, half of them empty
  hostile-tail-256m          1,000 rows, then 256 MiB of blanks before the extension list
  hostile-tail-4608m         the same with 4.5 GiB of blanks (a file of about 5 MB)
  hostile-comment-256m       a comment of 256 MiB among 2,000 rows
  hostile-comment-del-128m   a comment of 128 MiB whose text mixes DEL (0x7F), among 2,000 rows
  hostile-inline-128m        an inline string of 128 MiB of " x" in the first cell of 2,000 rows
Sparkline groups for --copy at scale (bench/copy_scale.py; the sheet "Data" of rows-1000 with
an extension list as a producer writes it, prefixes bound on the ext element and container):
  groups-N                   N groups of one sparkline each (K1 <- Data!A1:J1, K2 <- ...)
  sparklines-N               one group of N sparklines
Every part is compressed by Python's zipfile (zlib level 6).
"""
import os
import sys
import zlib
import zipfile

MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships'
SHEET_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'


def column(i):
    name = ''
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        name = chr(65 + r) + name
    return name


def sheet_rows(rows, columns, shared=0):
    """The worksheet's text in pieces of about a megabyte."""
    names = [column(i) for i in range(columns)]
    yield (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>')
    piece = []
    for r in range(1, rows + 1):
        if shared:
            cells = ''.join(f'<c r="{c}{r}" t="s"><v>{(r * 7919 + i * 104729) % shared}</v></c>'
                            for i, c in enumerate(names))
        else:
            cells = ''.join(f'<c r="{c}{r}"><v>{(r * 7919 + i * 104729) % 100003}</v></c>'
                            for i, c in enumerate(names))
        piece.append(f'<row r="{r}">{cells}</row>')
        if len(piece) == 2000:
            yield ''.join(piece)
            piece = []
    yield ''.join(piece) + '</sheetData></worksheet>'


def shared_strings(size):
    """A shared-strings part of about size bytes, and its number of strings."""
    count = size // 64
    def pieces():
        yield (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               f'<sst xmlns="{MAIN}" count="{count}" uniqueCount="{count}">')
        for start in range(0, count, 10000):
            yield ''.join(f'<si><t>string {i} of the shared table, {i * 2654435761 % 2**32:010d}</t></si>'
                          for i in range(start, min(count, start + 10000)))
        yield '</sst>'
    return count, pieces()


def write_book(path, sheets, strings=None):
    """sheets: (name, pieces) pairs; strings: the shared-strings pieces or None."""
    overrides = ''.join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="{SHEET_TYPE}"/>'
                        for i in range(1, len(sheets) + 1))
    if strings is not None:
        overrides += ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                      'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>')
    rels = ''.join(f'<Relationship Id="rId{i}" Type="{REL}/worksheet" Target="worksheets/sheet{i}.xml"/>'
                   for i in range(1, len(sheets) + 1))
    if strings is not None:
        rels += f'<Relationship Id="rIdS" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
    listed = ''.join(f'<sheet name="{name}" sheetId="{i}" r:id="rId{i}"/>'
                     for i, (name, _) in enumerate(sheets, 1))
    small = {
        '[Content_Types].xml': '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' + overrides + '</Types>',
        '_rels/.rels': f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG_REL}"><Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        'xl/workbook.xml': f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{listed}</sheets></workbook>',
        'xl/_rels/workbook.xml.rels': f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG_REL}">{rels}</Relationships>',
    }
    partial = path + '.partial'
    with zipfile.ZipFile(partial, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, text in small.items():
            z.writestr(name, text)
        if strings is not None:
            with z.open('xl/sharedStrings.xml', 'w', force_zip64=True) as f:
                for piece in strings:
                    f.write(piece.encode())
        for i, (_, pieces) in enumerate(sheets, 1):
            with z.open(f'xl/worksheets/sheet{i}.xml', 'w', force_zip64=True) as f:
                for piece in pieces:
                    f.write(piece.encode())
    os.replace(partial, path)


def blank_tail(rows, blanks):
    """rows rows, then blanks bytes of blanks before an extension list."""
    pieces = list(sheet_rows(rows, 10))
    yield from pieces[:-1]
    yield pieces[-1][:-len('</worksheet>')]
    chunk = ' ' * (1 << 20)
    for _ in range(blanks >> 20):
        yield chunk
    yield ('<extLst><ext uri="{00000000-0000-0000-0000-000000000001}">'
           '<x:note xmlns:x="urn:example">kept</x:note></ext></extLst></worksheet>')


def comment_among_rows(rows, comment, unit='x'):
    """rows rows with a comment of about comment bytes of unit repeated after the first half of
    them."""
    pieces = list(sheet_rows(rows, 10))
    half = len(pieces) // 2
    yield from pieces[:half]
    yield '<!--'
    chunk = unit * ((1 << 20) // len(unit))
    for _ in range(comment >> 20):
        yield chunk
    yield '-->'
    yield from pieces[half:]


def inline_string(rows, size):
    """rows rows, the first cell an inline string of size bytes of " x"."""
    pieces = list(sheet_rows(rows, 10))
    first = pieces[1]
    cell = first.index('<c r="A1">')
    yield pieces[0]
    yield first[:cell] + '<c r="A1" t="inlineStr"><is><t xml:space="preserve">'
    chunk = ' x' * (1 << 19)
    for _ in range(size >> 20):
        yield chunk
    yield '</t></is></c>' + first[first.index('</c>', cell) + len('</c>'):]
    yield from pieces[2:]


class ManyBlocks:
    """A compressor as zipfile's that flushes after every few bytes of text: each flush ends
    a block and adds an empty one."""
    def __init__(self, every):
        self.z = zlib.compressobj(6, zlib.DEFLATED, -15)
        self.every = every

    def compress(self, data):
        out = []
        for at in range(0, len(data), self.every):
            out.append(self.z.compress(data[at:at + self.every]))
            out.append(self.z.flush(zlib.Z_PARTIAL_FLUSH))
        return b''.join(out)

    def flush(self, mode=zlib.Z_FINISH):
        return self.z.flush(mode)


X14 = 'http://schemas.microsoft.com/office/spreadsheetml/2009/9/main'
XM = 'http://schemas.microsoft.com/office/excel/2006/main'
SPARKLINE_URI = '{05C60535-1F16-4fd2-B633-F4F36F0B64E0}'
GROUP_START = '<x14:sparklineGroup displayEmptyCellsAs="gap"><x14:colorSeries rgb="FF376092"/><x14:sparklines>'
GROUP_END = '</x14:sparklines></x14:sparklineGroup>'


def with_groups(rows, groups, per_group):
    """rows rows of ten numbers, then groups sparkline groups of per_group sparklines each;
    sparkline i (from 0) draws Data!A{r}:J{r} into K{i + 1}, r cycling through the rows."""
    pieces = list(sheet_rows(rows, 10))
    yield from pieces[:-1]
    yield pieces[-1][:-len('</worksheet>')]
    yield (f'<extLst><ext uri="{SPARKLINE_URI}" xmlns:x14="{X14}">'
           f'<x14:sparklineGroups xmlns:xm="{XM}">')
    piece, i = [], 0
    for _ in range(groups):
        piece.append(GROUP_START)
        for _ in range(per_group):
            r = i % rows + 1
            piece.append(f'<x14:sparkline><xm:f>Data!A{r}:J{r}</xm:f><xm:sqref>K{i + 1}</xm:sqref></x14:sparkline>')
            i += 1
        piece.append(GROUP_END)
        if len(piece) >= 8192:
            yield ''.join(piece)
            piece = []
    yield ''.join(piece) + '</x14:sparklineGroups></ext></extLst></worksheet>'


def make(out, shape):
    path = os.path.join(out, shape + '.xlsx')
    if os.path.exists(path):
        return
    print(f'making {path}', file=sys.stderr)
    if shape.startswith('rows-'):
        write_book(path, [('Data', sheet_rows(int(shape[5:]), 10))])
    elif shape.startswith('groups-'):
        write_book(path, [('Data', with_groups(1000, int(shape[7:]), 1))])
    elif shape.startswith('sparklines-'):
        write_book(path, [('Data', with_groups(1000, 1, int(shape[11:])))])
    elif shape == 'sheets-100':
        write_book(path, [(f'S{i}', sheet_rows(2000, 10)) for i in range(1, 101)])
    elif shape == 'many':
        write_book(path, [(f'S{i}', sheet_rows(10000, 10)) for i in range(1, 101)])
    elif shape == 'strings-192':
        count, strings = shared_strings(192 << 20)
        write_book(path, [('Data', sheet_rows(10000, 10, shared=count))], strings)
    elif shape == 'medium':
        write_book(path, [('Data', sheet_rows(104858, 14))])
    elif shape == 'large':
        write_book(path, [('Data', sheet_rows(1048576, 14))])
    elif shape == 'huge':
        write_book(path, [('Data', sheet_rows(1048576, 140))])
    elif shape == 'hostile-blocks':
        original = zipfile._get_compressor
        zipfile._get_compressor = lambda *args: ManyBlocks(4)
        try:
            write_book(path, [('Data', sheet_rows(220000, 10))])
        finally:
            zipfile._get_compressor = original
    elif shape == 'hostile-tail-256m':
        write_book(path, [('Data', blank_tail(1000, 256 << 20))])
    elif shape == 'hostile-tail-4608m':
        write_book(path, [('Data', blank_tail(1000, 4608 << 20))])
    elif shape == 'hostile-comment-256m':
        write_book(path, [('Data', comment_among_rows(2000, 256 << 20))])
    elif shape == 'hostile-comment-del-128m':
        write_book(path, [('Data', comment_among_rows(2000, 128 << 20, 'ab\x7fc d\x7f\x7fe'))])
    elif shape == 'hostile-inline-128m':
        write_book(path, [('Data', inline_string(2000, 128 << 20))])
    else:
        sys.exit(f'unknown shape {shape}')


if __name__ == '__main__':
    for shape in sys.argv[2:]:
        make(sys.argv[1], shape)
