#!/usr/bin/env python3
# Seeds: the encrypted fixtures whole, and their two streams split as the target splits them.
# The agile descriptors' spin count of 100,000 becomes 100 (the target skips the hash rounds
# anyway): the key is then wrong, but nothing verifies it, so the package is still decrypted
# through every step. The split packages are cut to two segments and a
# part of a third; one agile copy names AES-192. Two more compound files, written here, hold
# the standard fixture's cut streams: one of version 4 (4,096-byte sectors) and one of
# version 3 with 110 FAT sectors, the last one listed by a DIFAT sector. A dictionary holds
# the descriptor's names and the standard header's identifiers.
#
#   fuzz/seeds/decryption.py SEED_FOLDER
#
# Writes the seeds into SEED_FOLDER and the dictionary beside it (used by fuzz/run.sh and
# by the replay tests in ctest).

import os, struct, sys

# The repository, whose test data some seeds are made from.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out, fixtures = sys.argv[1], os.path.join(ROOT, 'tests/data/encrypted')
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

# Inputs that once crashed the target, kept as seeds so that the replay test runs them: a
# split input whose descriptor is empty (its XML was parsed from an empty text).
open(f'{out}/empty-descriptor.split', 'wb').write(
    b'\x04\x00\x04\x00on>\xb0\n--EncryptedPackage--\n\x14 \xc7\xe9\xca<on>\n'
    b'--Encrypted\xa4Package--\n\x14 \xc7\xe9\xca<')
