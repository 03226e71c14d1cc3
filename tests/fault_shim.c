/* Loaded into a swept process with LD_PRELOAD, so that its host calls can be
 * made to fail or the process killed before one, without any test hook in
 * the tool itself.
 *
 *   VXSWEEP_FAULT=kind:n:errno   the nth call of that kind fails with errno
 *   VXSWEEP_CRASH=n              SIGKILL just before the nth call of any kind
 *   VXSWEEP_TRACE=path           one line per call, appended: "kind fd bytes
 *                                file", where file names what the call is on
 *
 * Kinds: open read write lseek fsync close rename unlink fchmod fchown
 * opendir readdir.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static char fault_kind[16];
static long fault_at;
static int fault_errno;
static long crash_at;
static long calls;
static long kind_calls[16];
static int trace_fd = -1;
static int ready;

/* The name each open descriptor was opened with. */
#define LABELS 64
static char labels[LABELS][32];

static void set_label(int fd, const char* name) {
  if (fd >= 0 && fd < LABELS) snprintf(labels[fd], sizeof labels[fd], "%s", name);
}

static const char* label_of(long fd) {
  if (fd == 1) return "stdout";
  if (fd >= 0 && fd < LABELS && labels[fd][0] != '\0') return labels[fd];
  return "-";
}

static const char* const kinds[] = {"open", "read", "write", "lseek", "fsync", "close",
                                    "rename", "unlink", "fchmod", "fchown", "opendir", "readdir"};

static ssize_t (*real_write)(int, const void*, size_t);

static void set_up(void) {
  ready = 1;
  real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  const char* fault = getenv("VXSWEEP_FAULT");
  if (fault != NULL) sscanf(fault, "%15[^:]:%ld:%d", fault_kind, &fault_at, &fault_errno);
  const char* crash = getenv("VXSWEEP_CRASH");
  if (crash != NULL) crash_at = atol(crash);
  const char* trace = getenv("VXSWEEP_TRACE");
  if (trace != NULL) {
    trace_fd = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

/* Counts a call; true when it is the one to fail. */
static int intercept_on(int kind, long fd, long bytes, const char* name) {
  if (!ready) set_up();
  ++calls;
  long nth = ++kind_calls[kind];
  if (crash_at > 0 && calls == crash_at) kill(getpid(), SIGKILL);
  if (trace_fd >= 0) {
    char line[128];
    int length = snprintf(line, sizeof line, "%s %ld %ld %.32s\n", kinds[kind], fd, bytes,
                          name != NULL ? name : label_of(fd));
    real_write(trace_fd, line, (size_t)length);
  }
  if (fault_at == nth && strcmp(fault_kind, kinds[kind]) == 0) {
    errno = fault_errno;
    return 1;
  }
  return 0;
}

static int intercept(int kind, long fd, long bytes) { return intercept_on(kind, fd, bytes, NULL); }

/* The C library's own function of that name. */
static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

typedef int (*OpenFunction)(const char*, int, ...);
typedef ssize_t (*ReadFunction)(int, void*, size_t);
typedef off_t (*SeekFunction)(int, off_t, int);
typedef int (*DescriptorFunction)(int);
typedef int (*RenameFunction)(const char*, const char*);
typedef int (*PathFunction)(const char*);
typedef int (*ModeFunction)(int, mode_t);
typedef int (*OwnerFunction)(int, uid_t, gid_t);
typedef DIR* (*OpenDirectoryFunction)(const char*);
typedef struct dirent* (*ReadDirectoryFunction)(DIR*);

static mode_t creation_mode(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}

static int open_through(const char* function, const char* path, int flags, mode_t mode) {
  if (intercept_on(0, -1, 0, path)) return -1;
  int fd = ((OpenFunction)next(function))(path, flags, mode);
  set_label(fd, path);
  return fd;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = creation_mode(flags, args);
  va_end(args);
  return open_through("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = creation_mode(flags, args);
  va_end(args);
  return open_through("open64", path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (intercept(1, fd, (long)size)) return -1;
  return ((ReadFunction)next("read"))(fd, buffer, size);
}

ssize_t write(int fd, const void* bytes, size_t size) {
  if (intercept(2, fd, (long)size)) return -1;
  return real_write(fd, bytes, size);
}

off_t lseek(int fd, off_t offset, int whence) {
  if (intercept(3, fd, 0)) return -1;
  return ((SeekFunction)next("lseek"))(fd, offset, whence);
}

int fsync(int fd) {
  if (intercept(4, fd, 0)) return -1;
  return ((DescriptorFunction)next("fsync"))(fd);
}

int close(int fd) {
  DescriptorFunction real = (DescriptorFunction)next("close");
  int fail = intercept(5, fd, 0);
  int saved = errno;
  /* A failed close still releases the descriptor, as on Linux. */
  int result = real(fd);
  set_label(fd, "");
  if (fail) {
    errno = saved;
    return -1;
  }
  return result;
}

int rename(const char* from, const char* to) {
  if (intercept_on(6, -1, 0, from)) return -1;
  return ((RenameFunction)next("rename"))(from, to);
}

int unlink(const char* path) {
  if (intercept_on(7, -1, 0, path)) return -1;
  return ((PathFunction)next("unlink"))(path);
}

int fchmod(int fd, mode_t mode) {
  if (intercept(8, fd, 0)) return -1;
  return ((ModeFunction)next("fchmod"))(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (intercept(9, fd, 0)) return -1;
  return ((OwnerFunction)next("fchown"))(fd, owner, group);
}

DIR* opendir(const char* path) {
  if (intercept_on(10, -1, 0, path)) return NULL;
  return ((OpenDirectoryFunction)next("opendir"))(path);
}

struct dirent* readdir(DIR* directory) {
  if (intercept(11, -1, 0)) return NULL;
  return ((ReadDirectoryFunction)next("readdir"))(directory);
}
