/* A disk that fills up, for the program's end-to-end tests: preloaded into the
 * program, it lets writes to regular files under QOR_FAIL_WRITES_IN take
 * QOR_FAIL_WRITES_AFTER bytes in all, then fails each further write with ENOSPC,
 * as a full file system does. Other descriptors (pipes, terminals, files
 * elsewhere) are passed through untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);

static long long g_taken;

/* 1 when `fd` is a regular file under the watched folder. */
static int Watched(int fd) {
    const char* folder = getenv("QOR_FAIL_WRITES_IN");
    if (!folder || !getenv("QOR_FAIL_WRITES_AFTER")) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, target, sizeof target - 1);
    if (len <= 0) return 0;
    target[len] = '\0';
    const size_t fl = strlen(folder);
    return strncmp(target, folder, fl) == 0 && (target[fl] == '/' || target[fl] == '\0');
}

/* What is left of the disk: at most `n`, 0 when it is full. */
static size_t Room(size_t n) {
    const long long left = atoll(getenv("QOR_FAIL_WRITES_AFTER")) - g_taken;
    if (left <= 0) return 0;
    return (long long)n < left ? n : (size_t)left;
}

ssize_t write(int fd, const void* buf, size_t n) {
    static WriteFn real;
    if (!real) real = (WriteFn)dlsym(RTLD_NEXT, "write");
    if (n == 0 || !Watched(fd)) return real(fd, buf, n);
    const size_t ok = Room(n);
    if (ok == 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t r = real(fd, buf, ok);
    if (r > 0) g_taken += r;
    return r;
}

static ssize_t PositionedWrite(const char* name, int fd, const void* buf, size_t n, off_t at) {
    PwriteFn real = (PwriteFn)dlsym(RTLD_NEXT, name);
    if (n == 0 || !Watched(fd)) return real(fd, buf, n, at);
    const size_t ok = Room(n);
    if (ok == 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t r = real(fd, buf, ok, at);
    if (r > 0) g_taken += r;
    return r;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) { return PositionedWrite("pwrite", fd, buf, n, at); }
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return PositionedWrite("pwrite64", fd, buf, n, at); }
