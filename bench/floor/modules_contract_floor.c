/* The floor of the module table of one process under the contract of the calls behind it: each
 * call reads what it answers, nothing is kept from one call to the next but the bases. The
 * enumeration finds each image by its executable mapping and confirms its base
 * (floor_count_modules); the image's information walks its file's mappings after the executable
 * one, a query each, to the end of its run (stopping where the next image's base, or the mapping
 * below it, was seen already); its path is one query with the name, at its base; the entry points
 * come from the headers in memory, in one call. So ours / this floor is what ours costs beyond
 * what its calls must ask of the kernel. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include "modules_table.h"

/* The end of `image`'s run: its file's mappings that follow without a gap; `next` is the image
 * above it, if any. */
static uint64_t run_end(int maps, const struct floor_image* image, const struct floor_image* next) {
    uint64_t end = image->end;
    struct floor_query q;
    for (;;) {
        if (next && end == next->base)
            return end;
        if (next && next->below != 0 && end == next->below) {
            if (!next->below_continues)
                return end;
            end = next->base;
            continue;
        }
        if (floor_query(maps, end, FLOOR_FILE | FLOOR_OR_NEXT, &q, NULL, 0) != 0 ||
            q.start != end || q.inode != image->inode || q.dev_major != image->dev_major ||
            q.dev_minor != image->dev_minor)
            return end;
        end = q.end;
    }
}

int main(int argc, char** argv) {
    int dir, maps;
    const int failed = floor_open_process(argc, argv, "modules_contract_floor", &dir, &maps);
    if (failed)
        return failed;
    /* The enumeration: the bases, in a buffer that holds them all. */
    size_t room = 1024;
    struct floor_image* images = NULL;
    uint64_t sum = 0;
    int count;
    for (;;) {
        free(images);
        images = calloc(room, sizeof *images);
        if (!images || (count = floor_count_modules(maps, 1, &sum, images, room)) < 0)
            return 1;
        if ((size_t)count <= room)
            break;
        room = (size_t)count;
    }
    /* Each image's end, in address order (the next image's base and what lies below it are
     * known from the enumeration); then the executable first, named by its exe link, and each
     * other image's path: one query at its base. */
    for (int i = 0; i < count; ++i)
        images[i].end = run_end(maps, &images[i], i + 1 < count ? &images[i + 1] : NULL);
    char exe_path[4097], path[4097];
    const int named = floor_exe_first(dir, images, (size_t)count, exe_path, sizeof exe_path);
    for (int i = named; i < count; ++i) {
        struct floor_query q;
        if (floor_query(maps, images[i].base, FLOOR_FILE, &q, path, sizeof path) != 0 ||
            !(images[i].path = strdup(path)))
            return 1;
    }
    floor_print_images(atoi(argv[1]), images, (size_t)count);
    return 0;
}
