/* The two fsyncs of a save, timed alone so that the disk's share of a run shows: writes the
 * input's bytes to OUTPUT, fsyncs it, renames nothing, then fsyncs OUTPUT's folder. Prints
 * the seconds of each.
 *
 *   fsyncs INPUT OUTPUT */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  static char bytes[1 << 20];
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  ssize_t n;
  while ((n = read(in, bytes, sizeof bytes)) > 0) {
    if (write(out, bytes, (size_t)n) != n) return 1;
  }
  double start = now();
  if (fsync(out) != 0) return 1;
  double file = now() - start;
  char* path = strdup(argv[2]);
  int folder = open(dirname(path), O_RDONLY | O_DIRECTORY);
  start = now();
  if (folder < 0 || fsync(folder) != 0) return 1;
  printf("%.6f %.6f\n", file, now() - start);
  return 0;
}
