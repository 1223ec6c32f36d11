/* A slow disk for a test's child (LD_PRELOAD): every fsync or fdatasync of a file or folder under
 * $VELTRANE_SLOW_PREFIX, and every rename whose target is under it, first waits
 * $VELTRANE_SLOW_SYNC_SECONDS (2 when unset), as on a disk that takes its time to make a write
 * durable. Without the prefix it only passes each call on. Both are read at each call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Whether the shim is loaded: a child looks for this name before it trusts its figures. */
int veltrane_slow_sync_present = 1;

static void slowUnder(const char* path) {
    const char* prefix = getenv("VELTRANE_SLOW_PREFIX");
    if (!path || !prefix || !*prefix || strncmp(path, prefix, strlen(prefix)) != 0) return;
    const char* given = getenv("VELTRANE_SLOW_SYNC_SECONDS");
    const double seconds = given ? atof(given) : 2.0;
    struct timespec wait = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

/* The path `fd` names now, through /proc; empty when it cannot be told. */
static void pathOf(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, out, size - 1);
    out[length > 0 ? length : 0] = '\0';
}

/* The path `name` names relative to `dir`: as given when absolute or relative to the working folder;
 * empty when too long to tell. */
static void pathAt(int dir, const char* name, char* out, size_t size) {
    if (!name || name[0] == '/' || dir == AT_FDCWD) {
        snprintf(out, size, "%s", name ? name : "");
        return;
    }
    char folder[PATH_MAX];
    pathOf(dir, folder, sizeof folder);
    /* A path too long to tell is not slowed. */
    if (snprintf(out, size, "%s/%s", folder, name) >= (int)size) out[0] = '\0';
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int fsync(int fd) {
    char path[PATH_MAX];
    pathOf(fd, path, sizeof path);
    slowUnder(path);
    return NEXT(fsync)(fd);
}
int fdatasync(int fd) {
    char path[PATH_MAX];
    pathOf(fd, path, sizeof path);
    slowUnder(path);
    return NEXT(fdatasync)(fd);
}
int rename(const char* from, const char* to) {
    slowUnder(to);
    return NEXT(rename)(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
    char path[PATH_MAX];
    pathAt(toDir, to, path, sizeof path);
    slowUnder(path);
    return NEXT(renameat)(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    char path[PATH_MAX];
    pathAt(toDir, to, path, sizeof path);
    slowUnder(path);
    return NEXT(renameat2)(fromDir, from, toDir, to, flags);
}
