/* An idle member of the benchmark's process population. It loads the shared libraries named on
 * its command line (dlopen, so they are mapped the way a program maps its libraries), maps the
 * files that follow "--map" as executable images without running them, reports "ready" on
 * standard output and sleeps until it is killed. It dies with its parent, so that no member
 * outlives an interrupted benchmark. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

static int map_image(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    void* p = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        p = mmap(NULL, (size_t)st.st_size, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
    }
    close(fd);
    return p != MAP_FAILED;
}

int main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        return 1; /* the parent is gone already */

    int loaded = 0, mapped = 0, mapping = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--map") == 0) {
            mapping = 1;
        } else if (mapping) {
            mapped += map_image(argv[i]);
        } else if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL)) {
            ++loaded;
        }
    }
    char line[64];
    int n = snprintf(line, sizeof line, "ready %d %d %d\n", (int)getpid(), loaded, mapped);
    if (write(STDOUT_FILENO, line, (size_t)n) != n)
        return 1;
    close(STDOUT_FILENO);
    for (;;)
        pause();
}
