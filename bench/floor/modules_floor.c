/* The floor of the module table of one process: every loaded image (a run of mappings of one
 * file with an executable one) with its base, image size, path and entry point; from the maps
 * text in as few reads as its size allows, the exe link, and the images' headers read from the
 * process's memory in one call. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include "modules_table.h"

int main(int argc, char** argv) {
    int dir, maps;
    const int failed = floor_open_process(argc, argv, "modules_floor", &dir, &maps);
    if (failed)
        return failed;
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
    struct floor_image* images = calloc(size / 40 + 1, sizeof *images);
    size_t count = 0;
    struct floor_image run = {0};
    int in_run = 0, executable = 0, has_base = 0;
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
            if (in_run && executable)
                images[count++] = run;
            in_run = inode != 0;
            executable = has_base = 0;
            run = (struct floor_image){start, end, inode, 0, major, minor, 0, line + at};
        }
        if (offset == 0 && !has_base) {
            run.base = start;
            has_base = 1;
        }
        executable |= perms[2] == 'x';
        run.end = end;
    }
    if (in_run && executable)
        images[count++] = run;
    /* The executable first. */
    char exe_path[4097];
    floor_exe_first(dir, images, count, exe_path, sizeof exe_path);
    floor_print_images(atoi(argv[1]), images, count);
    return 0;
}
