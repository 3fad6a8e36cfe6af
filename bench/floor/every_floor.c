/* The floor of "details and memory of every process": for each process id, its executable's
 * name and path, user and kernel times, the executable's base, image size and entry point, and
 * the memory counters; with one read each of stat and status, the exe link, and a few maps
 * queries for the executable's image only. Built with FLOOR_CONTRACT (corvane-floor-every-contract)
 * it also does what the module enumeration's contract asks of the calls behind it: the process
 * list first, then each process's modules counted and their bases confirmed once more for its
 * details (floor_contract_list, floor_count_modules), as each of those calls fills a buffer of
 * every module. */
#define _GNU_SOURCE
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>

#include "floor.h"

/* The executable's image: base, size and entry point, 0 where they cannot be read. */
static void executable_image(int dir, int pid, const struct stat* exe, uint64_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    int maps = openat(dir, "maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
#ifdef FLOOR_CONTRACT
    uint64_t sum = 0;
    if (floor_count_modules(maps, 1, &sum, NULL, 0) <= 0) {
        close(maps);
        return;
    }
#endif
    struct floor_query q;
    uint64_t at = 0;
    while (floor_query(maps, at, FLOOR_FILE | FLOOR_EXEC | FLOOR_OR_NEXT, &q, NULL, 0) == 0) {
        at = q.end;
        if (q.inode == exe->st_ino && q.dev_major == major(exe->st_dev) &&
            q.dev_minor == minor(exe->st_dev)) {
            out[0] = q.start - q.offset;
            uint64_t end = q.end;
            while (floor_query(maps, end, FLOOR_FILE | FLOOR_OR_NEXT, &q, NULL, 0) == 0 &&
                   q.start == end && q.inode == exe->st_ino)
                end = q.end;
            out[1] = end - out[0];
            Elf64_Ehdr header;
            struct iovec local = {&header, sizeof header};
            struct iovec remote = {(void*)(uintptr_t)out[0], sizeof header};
            if (process_vm_readv(pid, &local, 1, &remote, 1, 0) == (ssize_t)sizeof header)
                out[2] = header.e_type == ET_DYN ? out[0] + header.e_entry : header.e_entry;
            break;
        }
    }
    close(maps);
}

/* "calls" (the contract floor only): the process list pinned, and each process opened again
 * for its details and once more for its memory counters, each call reading what it shows (the
 * details call stat for the times, the memory call stat and status) and checking its access
 * through the exe link, as the calls behind the table make it: one open of each process a call,
 * nothing carried from one call to the next. */
int main(int argc, char** argv) {
    const int calls = argc == 2 && strcmp(argv[1], "calls") == 0;
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = proc >= 0 ? fdopendir(proc) : NULL;
    if (list == NULL) {
        perror("every_floor: /proc");
        return 1;
    }
#ifdef FLOOR_CONTRACT
    /* The process list that the details start from, as list_contract_floor gives it. */
    floor_contract_list(proc, list, 1, 0, calls);
    rewinddir(list);
#endif
    struct dirent* entry;
    static char path[4097];
    while ((entry = readdir(list)) != NULL) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        int pid = atoi(entry->d_name);
        int dir = openat(proc, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            continue;
        ssize_t n = readlinkat(dir, "exe", path, sizeof path - 1);
        path[n > 0 ? n : 0] = '\0';
        struct stat exe;
        uint64_t image[3] = {0, 0, 0};
        if (n > 0 && fstatat(dir, "exe", &exe, 0) == 0)
            executable_image(dir, pid, &exe, image);
        struct floor_memory memory;
        if (calls) {
            /* The details call's own times, then the memory call on a handle of its own. */
            char stat_text[4096];
            floor_read_at(dir, "stat", stat_text, sizeof stat_text);
            close(dir);
            dir = openat(proc, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0)
                continue;
            fstatat(dir, "exe", &exe, 0);
        }
        floor_read_memory(dir, &memory); /* what cannot be read shows as 0 */
        printf("%d %s %s %llu %llu %llx %llx %llx %llu %llu %llu %llu\n", pid,
               n > 0 ? floor_base_name(path) : "Unknown", n > 0 ? path : "Unknown",
               memory.user_ticks, memory.kernel_ticks, (unsigned long long)image[0],
               (unsigned long long)image[1], (unsigned long long)image[2], memory.faults,
               memory.working_set_kb, memory.peak_working_set_kb, memory.pagefile_kb);
        close(dir);
    }
    closedir(list);
    return 0;
}
