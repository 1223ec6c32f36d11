/* Put before the C library (LD_PRELOAD): every stat, access or listing of a path under
 * $VELTRANE_SLOW_PREFIX first waits $VELTRANE_SLOW_SECONDS (2 when unset), as on a mount whose server
 * is slow to answer. Without the prefix it only passes each call on. The prefix is read at each call,
 * so that a program may set it once it has made its folders. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Whether the shim is loaded: the benchmark looks for this name. */
int veltrane_slow_stat_present = 1;

static void slowFor(const char* path) {
    const char* prefix = getenv("VELTRANE_SLOW_PREFIX");
    if (!path || !prefix || !*prefix || strncmp(path, prefix, strlen(prefix)) != 0) return;
    const char* given = getenv("VELTRANE_SLOW_SECONDS");
    const double seconds = given ? atof(given) : 2.0;
    struct timespec wait = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int stat(const char* path, struct stat* out) {
    slowFor(path);
    return NEXT(stat)(path, out);
}
int lstat(const char* path, struct stat* out) {
    slowFor(path);
    return NEXT(lstat)(path, out);
}
int stat64(const char* path, struct stat64* out) {
    slowFor(path);
    return NEXT(stat64)(path, out);
}
int lstat64(const char* path, struct stat64* out) {
    slowFor(path);
    return NEXT(lstat64)(path, out);
}
int fstatat(int dir, const char* path, struct stat* out, int flags) {
    slowFor(path);
    return NEXT(fstatat)(dir, path, out, flags);
}
int fstatat64(int dir, const char* path, struct stat64* out, int flags) {
    slowFor(path);
    return NEXT(fstatat64)(dir, path, out, flags);
}
int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* out) {
    slowFor(path);
    return NEXT(statx)(dir, path, flags, mask, out);
}
int access(const char* path, int mode) {
    slowFor(path);
    return NEXT(access)(path, mode);
}
DIR* opendir(const char* path) {
    slowFor(path);
    return NEXT(opendir)(path);
}
