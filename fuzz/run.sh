#!/usr/bin/env bash
# Builds fuzz targets with libFuzzer, AddressSanitizer and UBSan and runs them one after the
# other. Optional: not part of the default build or the tests.
#
#   fuzz/run.sh [seconds] [work directory] [target]     (defaults: 60, build/fuzz, all)
#
# Targets: zip_reader, decryption, extension_list, encodings, worksheet_roundtrip, deflate_splice,
# xml_content_scan
# (a "_fuzz" suffix is accepted), or all. Each runs for the given seconds in one process, one target
# after the other. A target keeps its binary at WORK/NAME_fuzz and its corpus and seeds under
# WORK/NAME/; a crash, a leak or a timeout leaves its input in WORK/NAME/ and ends the script
# with libFuzzer's status. The worksheet round trip writes its workbook under TMPDIR (a memory
# file system such as /dev/shm makes it faster).
#
# The library is compiled with clang 16 and its libc++, the first pairing on Debian 12 whose
# standard library has std::expected (libFuzzer itself needs libstdc++ too); the script
# installs them when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
work=${2:-build/fuzz}
target=${3:-all}
target=${target%_fuzz}
all_targets=(zip_reader decryption extension_list encodings worksheet_roundtrip deflate_splice
  xml_content_scan)
if [ "$target" = all ]; then
  targets=("${all_targets[@]}")
elif [[ " ${all_targets[*]} " == *" $target "* ]]; then
  targets=("$target")
else
  echo "unknown target $target; one of: ${all_targets[*]} all" >&2
  exit 2
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)

packages=(clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Stack traces with function names and lines, where a symbolizer is installed.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}

# Options of each target. Every run also gets -malloc_limit_mb=64, which finds an allocation
# that the input's size can not justify, and -timeout=10, which finds an input that takes
# seconds (the slowest decryption input, standard encryption's 50,000 hash rounds, takes
# milliseconds). Decryption inputs are longer: a compound file that needs a DIFAT sector
# takes 56 KiB at least.
options_zip_reader=(-max_len=16384)
options_decryption=(-max_len=98304 -dict="$work/decryption/decryption.dict")
options_extension_list=(-max_len=4096 -dict="$work/extension_list/xml.dict")
options_encodings=(-max_len=4096 -dict="$work/encodings/encodings.dict")
options_worksheet_roundtrip=(-max_len=16384 -dict="$work/worksheet_roundtrip/worksheet.dict")
options_deflate_splice=(-max_len=2048)
options_xml_content_scan=(-max_len=4096 -dict="$work/xml_content_scan/content.dict")

# The targets and the layers they link are built by CMake (fuzz/CMakeLists.txt), with
# asserts on, in WORK/cmake; the binaries are then copied to WORK/NAME_fuzz.
build() {
  cmake -S . -B "$work/cmake" -G Ninja -DXS_FUZZ=ON -DXS_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS="-stdlib=libc++" \
    -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" -DXS_FUZZ_RUNTIME_LIBS="-l:libstdc++.so.6" \
    >/dev/null
  cmake --build "$work/cmake" -j 2 --target "${targets[@]/%/_fuzz}"
  for name in "${targets[@]}"; do
    cp "$work/cmake/fuzz/${name}_fuzz" "$work/${name}_fuzz"
  done
}

# Seeds: small archives from another writer, stored and deflated, plain and zip64, with a
# comment, and an empty one.
seeds_zip_reader() {
  python3 - "$1" <<'PY'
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
PY
}

# Seeds: the encrypted fixtures whole, and their two streams split as the target splits them.
# The agile descriptors' spin count of 100,000 becomes 100 (the target skips the hash rounds
# anyway): the key is then wrong, but nothing verifies it, so the package is still decrypted
# through every step. The split packages are cut to two segments and a
# part of a third; one agile copy names AES-192. Two more compound files, written here, hold
# the standard fixture's cut streams: one of version 4 (4,096-byte sectors) and one of
# version 3 with 110 FAT sectors, the last one listed by a DIFAT sector. A dictionary holds
# the descriptor's names and the standard header's identifiers.
seeds_decryption() {
  python3 - "$1" tests/data/encrypted <<'PY'
import struct, sys
out, fixtures = sys.argv[1], sys.argv[2]
END, FREE, FAT, DIFAT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFC

def streams(data):
    """The root storage's streams of a compound file (MS-CFB), FAT in the header only."""
    size = 1 << struct.unpack_from('<H', data, 30)[0]
    sector = lambda i: data[(i + 1) * size:(i + 2) * size]
    def chain(table, start):
        while start < 0xFFFFFFFA:
            yield start
            start = table[start]
    fat = []
    for s in struct.unpack_from('<109I', data, 76)[:struct.unpack_from('<I', data, 44)[0]]:
        fat += struct.unpack_from(f'<{size // 4}I', sector(s))
    read = lambda start: b''.join(sector(i) for i in chain(fat, start))
    directory = read(struct.unpack_from('<I', data, 48)[0])
    mini_fat_bytes = read(struct.unpack_from('<I', data, 60)[0])
    mini_fat = struct.unpack_from(f'<{len(mini_fat_bytes) // 4}I', mini_fat_bytes)
    entries = [directory[i:i + 128] for i in range(0, len(directory), 128)]
    root_start, root_size = struct.unpack_from('<IQ', entries[0], 116)
    mini = read(root_start)[:root_size]
    found = {}
    for e in entries[1:]:
        if e[66] != 2:
            continue
        name = e[:struct.unpack_from('<H', e, 64)[0] - 2].decode('utf-16le')
        start, length = struct.unpack_from('<IQ', e, 116)
        if length < 4096:
            sectors = chain(mini_fat, start)
            found[name] = b''.join(mini[i * 64:(i + 1) * 64] for i in sectors)[:length]
        else:
            found[name] = read(start)[:length]
    return found

def compound(named, version, min_fat=1):
    """A compound file holding the streams as children of the root storage."""
    size = 512 if version == 3 else 4096
    per = size // 4
    sectors, fat = [], []
    def allocate(data):
        first, count = len(sectors), -(-len(data) // size)
        for k in range(count):
            sectors.append(data[k * size:(k + 1) * size].ljust(size, b'\0'))
            fat.append(len(sectors) if k + 1 < count else END)
        return first if data else END
    mini, mini_fat, starts = b'', [], {}
    for name, data in named.items():
        if len(data) < 4096:
            first, count = len(mini) // 64, -(-len(data) // 64)
            mini_fat += [first + k + 1 if k + 1 < count else END for k in range(count)]
            starts[name] = first if data else END
            mini += data.ljust(count * 64, b'\0')
    mini_start = allocate(mini)
    for name, data in named.items():
        if len(data) >= 4096:
            starts[name] = allocate(data)
    def entry(name, kind, right, child, start, length):
        text = name.encode('utf-16-le')
        return ((text + b'\0\0').ljust(64, b'\0') +
                struct.pack('<HBBIII', len(text) + 2, kind, 1, FREE, right, child) + b'\0' * 36 +
                struct.pack('<IQ', start, length))
    names = list(named)
    directory = entry('Root Entry', 5, FREE, 1, mini_start, len(mini))
    for i, name in enumerate(names):
        right = i + 2 if i + 1 < len(names) else FREE
        directory += entry(name, 2, right, FREE, starts[name], len(named[name]))
    directory = directory.ljust(-(-len(directory) // size) * size, b'\0')
    directory_start = allocate(directory)
    mini_fat_bytes = struct.pack(f'<{len(mini_fat)}I', *mini_fat)
    mini_fat_bytes = mini_fat_bytes.ljust(-(-len(mini_fat_bytes) // size) * size, b'\xff')
    mini_fat_start = allocate(mini_fat_bytes)
    fat_count, difat_count = min_fat, 0
    while True:
        total = len(sectors) + fat_count + difat_count
        need_fat = max(min_fat, -(-total // per))
        need_difat = max(0, -(-(need_fat - 109) // (per - 1)))
        if (need_fat, need_difat) == (fat_count, difat_count):
            break
        fat_count, difat_count = need_fat, need_difat
    fat_ids = list(range(len(sectors), len(sectors) + fat_count))
    difat_ids = list(range(fat_ids[-1] + 1, fat_ids[-1] + 1 + difat_count))
    fat += [FAT] * fat_count + [DIFAT] * difat_count
    fat += [FREE] * (fat_count * per - len(fat))
    for k in range(fat_count):
        sectors.append(struct.pack(f'<{per}I', *fat[k * per:(k + 1) * per]))
    listed = fat_ids[109:]
    for k in range(difat_count):
        chunk = listed[k * (per - 1):(k + 1) * (per - 1)]
        following = difat_ids[k + 1] if k + 1 < difat_count else END
        sectors.append(struct.pack(f'<{per}I', *chunk, *[FREE] * (per - 1 - len(chunk)), following))
    header = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16 +
              struct.pack('<HHHHH', 0x3E, version, 0xFFFE, 9 if version == 3 else 12, 6) +
              b'\0' * 6 +
              struct.pack('<9I', 0 if version == 3 else len(directory) // size, fat_count,
                          directory_start, 0, 4096, mini_fat_start, len(mini_fat_bytes) // size,
                          difat_ids[0] if difat_ids else END, difat_count) +
              struct.pack('<109I', *(fat_ids[:109] + [FREE] * (109 - len(fat_ids[:109])))))
    return header.ljust(size, b'\0') + b''.join(sectors)

for name in ('agile-empty-password', 'standard-empty-password', 'agile-real-password'):
    data = open(f'{fixtures}/{name}.xlsx', 'rb').read()
    if b'spinCount="100000"' in data:
        data = data.replace(b'spinCount="100000"', b'spinCount="000100"')
    open(f'{out}/{name}.cfb', 'wb').write(data)
    s = streams(data)
    info = s['EncryptionInfo'].replace(b'spinCount="000100"', b'spinCount="100"')
    package = struct.pack('<Q', 2 * 4096 + 20) + s['EncryptedPackage'][8:8 + 2 * 4096 + 32]
    open(f'{out}/{name}.split', 'wb').write(info + b'\n--EncryptedPackage--\n' + package)
    if name == 'agile-empty-password':
        info192 = info.replace(b'keyBits="256"', b'keyBits="192"')
        open(f'{out}/{name}-aes-192.split', 'wb').write(
            info192 + b'\n--EncryptedPackage--\n' + package)
    if name.startswith('standard'):
        cut = {'EncryptionInfo': info, 'EncryptedPackage': package[:8 + 4096 + 32]}
        cut['EncryptedPackage'] = struct.pack('<Q', 4096 + 20) + cut['EncryptedPackage'][8:]
        open(f'{out}/{name}-version-4.cfb', 'wb').write(compound(cut, 4))
        open(f'{out}/{name}-difat.cfb', 'wb').write(compound(cut, 3, min_fat=110))

with open(f'{out}/../decryption.dict', 'w') as f:
    for token in ['<keyData', '<encryptedKey', '<keyEncryptor', 'spinCount="', 'keyBits="',
                  'blockSize="', 'saltValue="', 'encryptedKeyValue="', 'cipherAlgorithm="AES"',
                  'cipherChaining="ChainingModeCBC"', 'hashAlgorithm="', '128', '192', '256',
                  'SHA1', 'SHA-1', 'SHA256', 'SHA384', 'SHA512',
                  'http://schemas.microsoft.com/office/2006/keyEncryptor/password',
                  '\\x04\\x00\\x04\\x00', '\\x04\\x00\\x02\\x00', '\\x0e\\x66\\x00\\x00',
                  '\\x0f\\x66\\x00\\x00', '\\x10\\x66\\x00\\x00', '\\x04\\x80\\x00\\x00']:
        f.write('"' + token.replace('"', '\\"') + '"\n')
PY
}

# Seeds: extension lists as workbook writers leave them, a prefixed one, one with a sparkline
# entry to extend and ones whose sparkline entry can not be extended, each after the byte
# that picks the prefix ("0" none, "1" x, "2" main); a dictionary of their names.
seeds_extension_list() {
  python3 - "$1" <<'PY'
import sys
d = sys.argv[1]
sparkline = '{05C60535-1F16-4fd2-B633-F4F36F0B64E0}'
x14 = 'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"'
xm = 'xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"'
seeds = {
    'foreign': '0<ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" ' + x14 +
               '><x14:conditionalFormattings><x14:conditionalFormatting ' + xm +
               '><xm:sqref>A1</xm:sqref></x14:conditionalFormatting>'
               '</x14:conditionalFormattings></ext>',
    'sparklines': '1<x:ext ' + x14 + ' uri="' + sparkline + '"><x14:sparklineGroups ' + xm +
                  '><x14:sparklineGroup displayEmptyCellsAs="gap"><x14:colorSeries theme="4"/>'
                  '<x14:sparklines><x14:sparkline><xm:f>Sheet1!A1:E1</xm:f><xm:sqref>F1'
                  '</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>'
                  '</x14:sparklineGroups></x:ext>'
                  '<x:ext uri="{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}" a="&amp;&#10;"/>',
    'wrong-container': '2<ext uri="' + sparkline + '"><x14:other/></ext><!-- c --><other/> '
                       'text <![CDATA[<ext>]]>',
    'blank': '0<ext uri="' + sparkline + '">  </ext><ext uri="' + sparkline.lower() +
             '"><ext/></ext>',
}
for name, text in seeds.items():
    open(f'{d}/{name}.xml', 'w').write(text)
tokens = ['<ext', '</ext>', 'uri=', f'"{sparkline}"', '"{78C0D931-6437-407d-A8EE-F0AAD7539E65}"',
          '<x14:sparklineGroups>', '</x14:sparklineGroups>', 'sparklineGroups', '<!--', '-->',
          '<![CDATA[', ']]>', '<?pi ?>', '/>', 'xmlns:', '&amp;', '&#10;', ':']
with open(f'{d}/../xml.dict', 'w') as f:
    for token in tokens:
        f.write('"' + token.replace('\\', '\\\\').replace('"', '\\"') + '"\n')
PY
}

# Seeds: a short XML part in every kind of encoding the detection tells apart (byte-order
# marks, UTF-16 without them, declared labels, single- and multi-byte encodings); a
# dictionary of declarations and labels.
seeds_encodings() {
  python3 - "$1" <<'PY'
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
PY
}

# Seeds: the worksheet parts of the test corpus's workbooks (the first 16 KiB of each; a cut
# one is a syntax error, which the target also takes), plus a few written here: empty roots,
# prefixed roots, a worksheet with an extension list and one with entities; a dictionary of
# worksheet names.
seeds_worksheet_roundtrip() {
  python3 - "$1" tests/data/corpus <<'PY'
import glob, os, sys, zipfile
d, corpus = sys.argv[1], sys.argv[2]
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
tokens = ['<worksheet', '</worksheet>', '<sheetData>', '</sheetData>', '<sheetData/>', '<row',
          '<c r="A1"', '<v>', '</v>', '<extLst>', '</extLst>', '<ext uri=', '<!DOCTYPE',
          '<!ENTITY', '<!ATTLIST', '<!--', '-->', '<![CDATA[', ']]>', '<?xml version="1.0"?>',
          'encoding="UTF-16"', 'xmlns=', 'xmlns:x=', 'mc:Ignorable=', f'"{main}"', '&amp;',
          '<sheetPr/>', '<drawing r:id="rId1"/>', '<tableParts/>', 'x14:', 'xm:']
with open(f'{d}/../worksheet.dict', 'w') as f:
    for token in tokens:
        f.write('"' + token.replace('\\', '\\\\').replace('"', '\\"') + '"\n')
PY
}

# Seeds: settings for each compressor (the target's first 36 bytes are numbers), then a
# worksheet's markup from which the text is built.
seeds_deflate_splice() {
  python3 - "$1" <<'PY'
import struct, sys
d = sys.argv[1]
markup = b'<row r="7"><c r="A7" s="1"><v>3.25</v></c><c r="B7" t="s"><v>12</v></c></row>'
for compressor, setting in ((0, 6), (0, 109), (0, 0), (1, 6), (1, 12), (2, 3)):
    head = struct.pack('>9I', compressor, setting, 300000, 12345, 200, 900, 500, 500, 1)
    with open(f'{d}/seed-{compressor}-{setting}', 'wb') as f:
        f.write(head + markup)
PY
}

# Seeds: rows of cells in the two forms the target reads (raw text, first byte even; pieces
# of markup chosen by the bytes, first byte odd); a dictionary of markup.
seeds_xml_content_scan() {
  python3 - "$1" <<'PY'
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
PY
}

build
for name in "${targets[@]}"; do
  echo "== $name"
  mkdir -p "$work/$name/corpus" "$work/$name/seeds"
  "seeds_$name" "$work/$name/seeds"
  options="options_${name}[@]"
  # Crash, leak and timeout inputs are written into the target's directory.
  (cd "$work/$name" &&
    "$work/${name}_fuzz" corpus seeds -max_total_time="$seconds" -malloc_limit_mb=64 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${!options}")
done
