/* The mandatory work of a save, as a floor for the tool's time: read the archive, inflate
 * and check the CRC of every entry, compress one worksheet afresh (libdeflate level 6) and
 * copy every other entry's compressed bytes, writing the archive to a file. No fsync.
 *
 *   floor6 INPUT OUTPUT ENTRY
 *
 * Plain C on libdeflate, zlib (the CRC of copied entries' headers needs nothing more) and
 * libc alone, independent of the tool's code, so that it stays the same floor from one
 * change of the tool to the next. Reads the central directory only (no zip64, no data
 * descriptors in what it writes: local headers carry the sizes). */
#include <libdeflate.h>
#include <zlib.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uint16_t get16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t get32(const unsigned char* p) { return (uint32_t)get16(p) | (uint32_t)get16(p + 2) << 16; }
static void put16(unsigned char* p, uint16_t v) { p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8); }
static void put32(unsigned char* p, uint32_t v) { put16(p, (uint16_t)v); put16(p + 2, (uint16_t)(v >> 16)); }

static int die(const char* what) {
  fprintf(stderr, "floor6: %s\n", what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) return die("usage: floor6 INPUT OUTPUT ENTRY");
  int in = open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return die("cannot open the input");
  size_t size = (size_t)st.st_size;
  unsigned char* file = malloc(size + 1);
  size_t got = 0;
  while (file != NULL && got < size) {
    ssize_t n = read(in, file + got, size - got);
    if (n <= 0) return die("cannot read the input");
    got += (size_t)n;
  }
  close(in);
  if (file == NULL || size < 22) return die("not an archive");
  size_t end = size - 22;
  while (end > 0 && get32(file + end) != 0x06054b50) --end;
  if (get32(file + end) != 0x06054b50) return die("no end of central directory");
  unsigned count = get16(file + end + 10);
  size_t directory = get32(file + end + 16);

  /* The output: at most the input's size plus the sheet's worst-case growth. */
  struct libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  struct libdeflate_compressor* deflater = libdeflate_alloc_compressor(6);
  size_t capacity = size + 4096, used = 0;
  unsigned char* out = malloc(capacity);
  unsigned char* central = malloc(size + 4096);
  size_t centralUsed = 0;
  unsigned char* text = NULL;
  size_t textCapacity = 0;
  int found = 0;
  size_t at = directory;
  for (unsigned i = 0; i < count; ++i) {
    if (at + 46 > size || get32(file + at) != 0x02014b50) return die("bad central directory");
    const unsigned char* c = file + at;
    uint16_t method = get16(c + 10);
    uint32_t crc = get32(c + 16), packed = get32(c + 20), plain = get32(c + 24);
    uint16_t nameLength = get16(c + 28), extra = get16(c + 30), comment = get16(c + 32);
    size_t local = get32(c + 42);
    const char* name = (const char*)c + 46;
    if (local + 30 > size) return die("bad local header");
    size_t data = local + 30 + get16(file + local + 26) + get16(file + local + 28);
    if (data + packed > size) return die("entry beyond the file");
    if (plain > textCapacity) {
      textCapacity = plain;
      text = realloc(text, textCapacity);
      if (text == NULL) return die("out of memory");
    }
    if (method == 8) {
      size_t actual = 0;
      if (libdeflate_deflate_decompress(inflater, file + data, packed, text, plain, &actual) !=
              LIBDEFLATE_SUCCESS || actual != plain)
        return die("bad deflate data");
    } else if (method == 0) {
      memcpy(text, file + data, plain);
    } else {
      return die("unknown method");
    }
    if ((uint32_t)crc32(0, text, plain) != crc) return die("bad crc");
    const int isSheet = strlen(argv[3]) == nameLength && memcmp(name, argv[3], nameLength) == 0;
    const unsigned char* bytes = file + data;
    size_t length = packed;
    unsigned char* fresh = NULL;
    if (isSheet) {
      size_t bound = libdeflate_deflate_compress_bound(deflater, plain);
      fresh = malloc(bound);
      length = libdeflate_deflate_compress(deflater, text, plain, fresh, bound);
      bytes = fresh;
      method = 8;
      found = 1;
    }
    size_t need = used + 30 + nameLength + length;
    if (need > capacity) {
      capacity = need + capacity / 2;
      out = realloc(out, capacity);
      if (out == NULL) return die("out of memory");
    }
    unsigned char* h = out + used;
    put32(h, 0x04034b50); put16(h + 4, 20); put16(h + 6, 0); put16(h + 8, method);
    put32(h + 10, 0); put32(h + 14, crc); put32(h + 18, (uint32_t)length); put32(h + 22, plain);
    put16(h + 26, nameLength); put16(h + 28, 0);
    memcpy(h + 30, name, nameLength);
    memcpy(h + 30 + nameLength, bytes, length);
    unsigned char* d = central + centralUsed;
    put32(d, 0x02014b50); put16(d + 4, 20); put16(d + 6, 20); put16(d + 8, 0); put16(d + 10, method);
    put32(d + 12, 0); put32(d + 16, crc); put32(d + 20, (uint32_t)length); put32(d + 24, plain);
    put16(d + 28, nameLength); memset(d + 30, 0, 12); put32(d + 42, (uint32_t)used);
    memcpy(d + 46, name, nameLength);
    centralUsed += 46 + nameLength;
    used = need;
    free(fresh);
    at += 46u + nameLength + extra + comment;
  }
  unsigned char tail[22];
  put32(tail, 0x06054b50); put16(tail + 4, 0); put16(tail + 6, 0); put16(tail + 8, (uint16_t)count);
  put16(tail + 10, (uint16_t)count); put32(tail + 12, (uint32_t)centralUsed);
  put32(tail + 16, (uint32_t)used); put16(tail + 20, 0);
  FILE* written = fopen(argv[2], "wb");
  if (written == NULL || fwrite(out, 1, used, written) != used ||
      fwrite(central, 1, centralUsed, written) != centralUsed || fwrite(tail, 1, 22, written) != 22 ||
      fclose(written) != 0)
    return die("cannot write the output");
  if (!found) return die("no such entry");
  return 0;
}
