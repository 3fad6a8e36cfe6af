/* The floor of the module table of one process: every loaded image (a run of mappings of one
 * file with an executable one) with its base, image size, path and entry point; from the maps
 * text in as few reads as its size allows, the exe link, and the images' headers read from the
 * process's memory in one call. */
#define _GNU_SOURCE
#include <elf.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include "floor.h"

struct image {
    uint64_t base, end, inode;
    unsigned dev_major, dev_minor;
    char* path;
    int executable, has_base;
};

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: modules_floor PID\n");
        return 2;
    }
    char name[64];
    snprintf(name, sizeof name, "/proc/%s", argv[1]);
    int dir = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int maps = dir >= 0 ? openat(dir, "maps", O_RDONLY | O_CLOEXEC) : -1;
    if (maps < 0) {
        perror("modules_floor");
        return 1;
    }
    size_t size = 0, room = 1 << 20;
    char* text = malloc(room);
    for (ssize_t n; text && (n = read(maps, text + size, room - size - 1)) > 0;) {
        size += (size_t)n;
        if (room - size < 4096)
            text = realloc(text, room *= 2);
    }
    if (!text)
        return 1;
    text[size] = '\0';
    struct image* images = calloc(size / 40 + 1, sizeof *images);
    size_t count = 0;
    struct image run = {0};
    int in_run = 0;
    for (char *line = text, *eol; *line; line = eol + 1) {
        eol = strchr(line, '\n');
        if (!eol)
            break;
        *eol = '\0';
        unsigned long long start, end, offset, inode;
        unsigned major, minor;
        char perms[5];
        int at = 0;
        if (sscanf(line, "%llx-%llx %4s %llx %x:%x %llu %n", &start, &end, perms, &offset, &major,
                   &minor, &inode, &at) < 7)
            continue;
        int same = in_run && inode != 0 && start == run.end && inode == run.inode &&
                   major == run.dev_major && minor == run.dev_minor;
        if (!same) {
            if (in_run && run.executable)
                images[count++] = run;
            in_run = inode != 0;
            run = (struct image){start, end, inode, major, minor, line + at, 0, 0};
        }
        if (offset == 0 && !run.has_base) {
            run.base = start;
            run.has_base = 1;
        }
        run.executable |= perms[2] == 'x';
        run.end = end;
    }
    if (in_run && run.executable)
        images[count++] = run;
    /* The executable first. */
    struct stat exe;
    char exe_path[4097];
    ssize_t n = readlinkat(dir, "exe", exe_path, sizeof exe_path - 1);
    exe_path[n > 0 ? n : 0] = '\0';
    if (fstatat(dir, "exe", &exe, 0) == 0) {
        for (size_t i = 0; i < count; ++i) {
            if (images[i].inode == exe.st_ino) {
                struct image first = images[i];
                memmove(images + 1, images, i * sizeof *images);
                images[0] = first;
                if (n > 0)
                    images[0].path = exe_path;
                break;
            }
        }
    }
    Elf64_Ehdr* headers = calloc(count + 1, sizeof *headers);
    struct iovec* local = calloc(count + 1, sizeof *local);
    struct iovec* remote = calloc(count + 1, sizeof *remote);
    for (size_t i = 0; i < count; ++i) {
        local[i] = (struct iovec){&headers[i], sizeof *headers};
        remote[i] = (struct iovec){(void*)(uintptr_t)images[i].base, sizeof *headers};
    }
    process_vm_readv(atoi(argv[1]), local, count, remote, count, 0);
    for (size_t i = 0; i < count; ++i) {
        const Elf64_Ehdr* h = &headers[i];
        uint64_t entry = h->e_entry == 0       ? 0
                         : h->e_type == ET_DYN ? images[i].base + h->e_entry
                                               : h->e_entry;
        printf("%llx %s %llx %s %llx %llx\n", (unsigned long long)images[i].base,
               floor_base_name(images[i].path), (unsigned long long)images[i].base, images[i].path,
               (unsigned long long)(images[i].end - images[i].base), (unsigned long long)entry);
    }
    return 0;
}
