/* The input and output of a durable replacement and nothing else: the floor under a save that
 * no thread can lower. Reads FILE whole into memory, writes those bytes to an unnamed file in
 * its folder (each 8 MiB sent on its way to the disk as it is written, in writes of 512 KiB),
 * fsyncs it, links it under a temporary name, renames that over FILE, fsyncs the folder and
 * closes the old file, whose blocks the kernel frees then. No inflate, no check, no compression.
 *
 *   replace_floor FOLDER NAME */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* size bytes on whole 2 MiB pages, advised to be huge; NULL without the memory. */
static unsigned char* huge_buffer(size_t size) {
  const size_t page = (size_t)2 << 20;
  const size_t rounded = (size + page - 1) / page * page;
  /* A page more than needed, so that an aligned run of rounded bytes lies inside. */
  const size_t length = rounded + page;
  unsigned char* mapped = mmap(NULL, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return NULL;
  unsigned char* aligned = (unsigned char*)(((uintptr_t)mapped + page - 1) & ~(uintptr_t)(page - 1));
  madvise(aligned, rounded, MADV_HUGEPAGE);
  return aligned;
}

static int fail(const char* what) {
  perror(what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int folder = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (folder < 0) return fail("open the folder");
  int old = openat(folder, argv[2], O_RDONLY);
  struct stat status;
  if (old < 0 || fstat(old, &status) != 0) return fail("open the file");
  size_t size = (size_t)status.st_size;
  unsigned char* bytes = huge_buffer(size > 0 ? size : 1);
  if (bytes == NULL) return fail("memory");
  for (size_t got = 0; got < size;) {
    ssize_t n = pread(old, bytes + got, size - got, (off_t)got);
    if (n <= 0) return fail("read");
    got += (size_t)n;
  }
  int out = openat(folder, ".", O_WRONLY | O_TMPFILE, 0600);
  if (out < 0) return fail("create");
  size_t flushed = 0;
  for (size_t done = 0; done < size;) {
    size_t n = size - done < (512u << 10) ? size - done : (512u << 10);
    if (write(out, bytes + done, n) != (ssize_t)n) return fail("write");
    done += n;
    if (done - flushed >= (8u << 20)) {
      sync_file_range(out, (off_t)flushed, (off_t)(done - flushed), SYNC_FILE_RANGE_WRITE);
      flushed = done;
    }
  }
  if (fsync(out) != 0) return fail("fsync");
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", out);
  if (linkat(AT_FDCWD, path, folder, ".replace_floor.tmp", AT_SYMLINK_FOLLOW) != 0) return fail("link");
  if (close(out) != 0) return fail("close");
  if (renameat(folder, ".replace_floor.tmp", folder, argv[2]) != 0) return fail("rename");
  if (fsync(folder) != 0) return fail("fsync the folder");
  close(old);
  return 0;
}
