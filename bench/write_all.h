/* The floors' one write loop. */
#pragma once

#include <stddef.h>
#include <unistd.h>

/* Writes all `size` bytes to `fd`; returns 0 when a write fails. */
static inline int WriteAll(int fd, const void* bytes, size_t size) {
  const unsigned char* next = bytes;
  while (size > 0) {
    const ssize_t wrote = write(fd, next, size);
    if (wrote <= 0) return 0;
    next += wrote;
    size -= (size_t)wrote;
  }
  return 1;
}
