// Preloaded with the network guard into every test process: flushing to the disk is a no-op.
// A test's databases and files are thrown away when it ends and a killed process loses nothing
// the page cache holds, so what a sync buys is safety against a power cut the test cannot see —
// and it cost the suite most of its waiting (one fsync per commit, seconds per test on a busy
// disk).

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int validOrEbadf(int fd) {
    if (fcntl(fd, F_GETFD) == -1) return -1;  // errno is EBADF, as the real call would set
    return 0;
}

}  // namespace

extern "C" {

int fsync(int fd) { return validOrEbadf(fd); }
int fdatasync(int fd) { return validOrEbadf(fd); }
int syncfs(int fd) { return validOrEbadf(fd); }
void sync(void) {}

}
