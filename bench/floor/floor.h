/* What the floor programs share: the binary maps query, the executable's base name, the contract
 * pass over the process list and the memory counters with their text. Each
 * floor program gives the same table as one of ours with as few system calls as it can, so
 * that bench/compare can show how far ours is from what the machine allows. */
#ifndef CORVANE_BENCH_FLOOR_H
#define CORVANE_BENCH_FLOOR_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <corvane/schema.h>

/* PROCMAP_QUERY (Linux 6.11), declared from the kernel's documented layout. */
struct floor_query {
    uint64_t size, flags, addr, start, end, vma_flags, page_size, offset, inode;
    uint32_t dev_major, dev_minor, name_size, build_id_size;
    uint64_t name_addr, build_id_addr;
};
#define FLOOR_QUERY 0xC0686611ul
#define FLOOR_EXEC 0x04u
#define FLOOR_OR_NEXT 0x10u
#define FLOOR_FILE 0x20u

/* One query; 0 found, else the errno. */
static inline int floor_query(int maps, uint64_t addr, uint64_t flags, struct floor_query* q,
                              char* name, uint32_t name_size) {
    memset(q, 0, sizeof *q);
    q->size = sizeof *q;
    q->flags = flags;
    q->addr = addr;
    q->name_size = name ? name_size : 0;
    q->name_addr = (uintptr_t)name;
    return ioctl(maps, FLOOR_QUERY, q) == 0 ? 0 : errno;
}

/* The last component of a path. */
static inline const char* floor_base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

/* Reads a small file of /proc whole in one read, terminated; -1 when it cannot be opened. */
static inline ssize_t floor_read_at(int dir, const char* name, char* buffer, size_t size) {
    int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buffer, size - 1);
    close(fd);
    buffer[n > 0 ? n : 0] = '\0';
    return n;
}

/* A "Key:   N kB" line of status, in kB; 0 when it is missing. */
static inline unsigned long long floor_status_kb(const char* status, const char* key) {
    const char* at = strstr(status, key);
    return at ? strtoull(at + strlen(key), NULL, 10) : 0;
}

/* One loaded image as the floors find it. From floor_count_modules: `end` is that of its
 * executable mapping, and `below` the start of the file-backed mapping that ends at its base (0:
 * none), which may continue the image below it (`below_continues`). */
struct floor_image {
    uint64_t base, end, inode, below;
    uint32_t dev_major, dev_minor;
    int below_continues;
    const char* path;
};

/* What the module enumeration's contract costs at the least: the count of a process's modules
 * (one query per executable mapping, each file known by device and inode, no name asked) and,
 * with `exact_bases`, each module's base confirmed as the lowest mapping of its file's offset 0
 * (the file-backed mapping just below the guessed base, and the one at it where they differ).
 * Adds the bases to `*sum` so that they are used, and keeps the first `room` modules in `out`
 * (may be NULL); -1 when the maps cannot be queried. */
static inline int floor_count_modules(int maps, int exact_bases, uint64_t* sum,
                                      struct floor_image* out, size_t room) {
    struct floor_query q, below;
    uint64_t at = 0, last_inode = 0;
    uint32_t last_major = 0, last_minor = 0;
    int count = 0, error;
    while ((error = floor_query(maps, at, FLOOR_FILE | FLOOR_EXEC | FLOOR_OR_NEXT, &q, NULL, 0)) ==
           0) {
        at = q.end;
        /* Two executable mappings of one file in a row are one image when nothing parts them:
         * counted once here, which favours the floor. */
        if (count > 0 && q.inode == last_inode && q.dev_major == last_major &&
            q.dev_minor == last_minor)
            continue;
        last_inode = q.inode;
        last_major = q.dev_major;
        last_minor = q.dev_minor;
        ++count;
        uint64_t base = q.offset <= q.start ? q.start - q.offset : q.start;
        struct floor_image image = {base, q.end, q.inode, 0, q.dev_major, q.dev_minor, 0, NULL};
        if (exact_bases && base > 0 &&
            floor_query(maps, base - 1, FLOOR_FILE | FLOOR_OR_NEXT, &below, NULL, 0) == 0 &&
            below.start < base) {
            struct floor_image* previous =
                count > 1 && out && (size_t)(count - 2) < room ? &out[count - 2] : NULL;
            image.below = below.start;
            image.below_continues =
                previous && below.start >= previous->end && below.inode == previous->inode &&
                below.dev_major == previous->dev_major && below.dev_minor == previous->dev_minor;
            if (q.offset != 0)
                floor_query(maps, base, FLOOR_FILE, &below, NULL, 0);
        }
        if (out && (size_t)(count - 1) < room)
            out[count - 1] = image;
        *sum += base;
    }
    return error == ENOENT ? count : -1;
}

/* The process list under the module enumeration's contract, from `list` (a reader of /proc,
 * `proc`): for each process its modules counted (floor_count_modules) and, when there are any,
 * module 0's file identity and then its name; a line "PID NAME" each (with `show_count`,
 * "PID NAME COUNT"), then the sum of the bases in hex. With `pin`, each process is first pinned
 * as a process handle pins it (its /proc directory opened, its files reached through that
 * descriptor, the descriptor closed at the end). */
static inline void floor_contract_list(int proc, DIR* list, int exact_bases, int show_count,
                                       int pin) {
    struct dirent* entry;
    char link[300], path[4097];
    uint64_t sum = 0;
    while ((entry = readdir(list)) != NULL) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        int dir = pin ? openat(proc, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : proc;
        if (dir < 0)
            continue;
        const char* at = pin ? "" : entry->d_name;
        const char* slash = pin ? "" : "/";
        snprintf(link, sizeof link, "%s%smaps", at, slash);
        int maps = openat(dir, link, O_RDONLY | O_CLOEXEC);
        int modules = -1;
        ssize_t n = -1;
        if (maps >= 0) {
            modules = floor_count_modules(maps, exact_bases, &sum, NULL, 0);
            close(maps);
            struct stat exe;
            snprintf(link, sizeof link, "%s%sexe", at, slash);
            if (modules > 0 && fstatat(dir, link, &exe, 0) == 0)
                n = readlinkat(dir, link, path, sizeof path - 1);
        }
        if (pin)
            close(dir);
        path[n > 0 ? n : 0] = '\0';
        const char* name = n > 0 ? floor_base_name(path) : "Unknown";
        if (show_count)
            printf("%s %s %d\n", entry->d_name, name, modules);
        else
            printf("%s %s\n", entry->d_name, name);
    }
    printf("%llx\n", (unsigned long long)sum);
}

/* What one read each of a process's stat and status gives the floors: the page faults, the
 * user and kernel times in ticks, and the memory counters in kB. */
struct floor_memory {
    unsigned long long faults, user_ticks, kernel_ticks;
    unsigned long long working_set_kb, peak_working_set_kb, pagefile_kb;
};

/* Reads stat and status of the process folder `dir` into `*m`, 0 where one cannot be read;
 * -1 (errno of the first failure kept) when either is missing or empty. */
static inline int floor_read_memory(int dir, struct floor_memory* m) {
    char stat_text[4096], status[8192];
    status[0] = '\0'; /* floor_read_at leaves it as it was when the file cannot be opened */
    memset(m, 0, sizeof *m);
    int failed = 0, first_errno = 0;
    if (floor_read_at(dir, "stat", stat_text, sizeof stat_text) > 0) {
        const char* after = strrchr(stat_text, ')');
        unsigned long long minflt = 0, majflt = 0;
        /* (10) minflt, (12) majflt, (14) utime, (15) stime */
        if (after)
            sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %llu %*u %llu %*u %llu %llu", &minflt,
                   &majflt, &m->user_ticks, &m->kernel_ticks);
        m->faults = minflt + majflt;
    } else {
        failed = 1;
        first_errno = errno;
    }
    if (floor_read_at(dir, "status", status, sizeof status) <= 0 && !failed) {
        failed = 1;
        first_errno = errno;
    }
    m->working_set_kb = floor_status_kb(status, "VmRSS:");
    m->peak_working_set_kb = floor_status_kb(status, "VmHWM:");
    m->pagefile_kb = floor_status_kb(status, "RssAnon:") + floor_status_kb(status, "VmSwap:");
    if (failed)
        errno = first_errno;
    return failed ? -1 : 0;
}

/* One line of the memory counters as `corvane memory PID` shows them: the schema's caption,
 * then the count, or a size in kB. The whole format is one literal, made at compile time. */
#define FLOOR_UNIT_COUNT "\n"
#define FLOOR_UNIT_SIZE " KB\n"
#define FLOOR_MEMORY_LINE(key, caption, kind) caption " %llu" FLOOR_UNIT_##kind

/* The memory counters as `corvane memory PID` shows them; snprintf's result. The pools have no
 * Linux counterpart and read 0. */
static inline int floor_format_memory(char* out, size_t size, const struct floor_memory* m) {
    return snprintf(out, size, CORVANE_MEMORY_FIELDS(FLOOR_MEMORY_LINE), m->faults,
                    m->working_set_kb, m->peak_working_set_kb, 0ull, 0ull, 0ull, 0ull,
                    m->pagefile_kb, m->pagefile_kb);
}

#endif
