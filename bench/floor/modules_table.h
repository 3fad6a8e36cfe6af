/* What the module table's floors share once they have found the images: the executable put
 * first with the exe link's text as its path, and the table printed with each entry point read
 * from the images' headers in the process's memory, in one call. */
#ifndef CORVANE_BENCH_FLOOR_MODULES_TABLE_H
#define CORVANE_BENCH_FLOOR_MODULES_TABLE_H

#include <elf.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include "floor.h"

/* Opens the process folder of the one argument, a pid, and its maps; 0, else the exit status (a
 * usage or an open failure told on standard error). */
static inline int floor_open_process(int argc, char** argv, const char* program, int* dir,
                                     int* maps) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PID\n", program);
        return 2;
    }
    char name[64];
    snprintf(name, sizeof name, "/proc/%s", argv[1]);
    *dir = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *maps = *dir >= 0 ? openat(*dir, "maps", O_RDONLY | O_CLOEXEC) : -1;
    if (*maps < 0) {
        perror(program);
        return 1;
    }
    return 0;
}

/* Moves the image of the file behind the exe link of process folder `dir` to the front, its path
 * that link's text (kept in `exe_path`, `size` bytes); 1 when one was moved. */
static inline int floor_exe_first(int dir, struct floor_image* images, size_t count, char* exe_path,
                                  size_t size) {
    struct stat exe;
    ssize_t n = readlinkat(dir, "exe", exe_path, size - 1);
    exe_path[n > 0 ? n : 0] = '\0';
    if (fstatat(dir, "exe", &exe, 0) != 0)
        return 0;
    for (size_t i = 0; i < count; ++i) {
        if (images[i].inode == exe.st_ino) {
            struct floor_image first = images[i];
            memmove(images + 1, images, i * sizeof *images);
            images[0] = first;
            if (n > 0)
                images[0].path = exe_path;
            return 1;
        }
    }
    return 0;
}

/* Prints a line "HANDLE NAME BASE PATH SIZE ENTRY" an image of process `pid`. */
static inline void floor_print_images(int pid, const struct floor_image* images, size_t count) {
    Elf64_Ehdr* headers = calloc(count + 1, sizeof *headers);
    struct iovec* local = calloc(count + 1, sizeof *local);
    struct iovec* remote = calloc(count + 1, sizeof *remote);
    if (!headers || !local || !remote)
        exit(1);
    for (size_t i = 0; i < count; ++i) {
        local[i] = (struct iovec){&headers[i], sizeof *headers};
        remote[i] = (struct iovec){(void*)(uintptr_t)images[i].base, sizeof *headers};
    }
    process_vm_readv(pid, local, count, remote, count, 0);
    for (size_t i = 0; i < count; ++i) {
        const Elf64_Ehdr* h = &headers[i];
        uint64_t entry = h->e_entry == 0       ? 0
                         : h->e_type == ET_DYN ? images[i].base + h->e_entry
                                               : h->e_entry;
        printf("%llx %s %llx %s %llx %llx\n", (unsigned long long)images[i].base,
               floor_base_name(images[i].path), (unsigned long long)images[i].base, images[i].path,
               (unsigned long long)(images[i].end - images[i].base), (unsigned long long)entry);
    }
    free(headers);
    free(local);
    free(remote);
}

#endif
