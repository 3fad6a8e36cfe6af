/* The start-up floor of corvane's own shape: what memory_floor prints, after loading the very
 * shared objects that `corvane memory PID` loads (the runtime, Corvane.so, kernel32.so and
 * psapi.so with what they need) by a plain dlopen each: no registration, no check of a file or
 * folder, no type library, no table. Its time over memory_floor's is what those objects cost to
 * map, relocate and initialise on this machine, which no change inside them can take away. */
#include <dlfcn.h>
#include <stdio.h>

#include "floor.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: memory_objects_floor PID\n");
        return 2;
    }
    static const char* const objects[] = {CORVANE_FLOOR_RUNTIME, CORVANE_FLOOR_LIBRARY,
                                          CORVANE_FLOOR_KERNEL32, CORVANE_FLOOR_PSAPI};
    for (size_t i = 0; i < sizeof objects / sizeof objects[0]; ++i) {
        if (dlopen(objects[i], RTLD_NOW | RTLD_LOCAL) == NULL) {
            fprintf(stderr, "memory_objects_floor: %s\n", dlerror());
            return 1;
        }
    }
    char name[64], text[1024];
    snprintf(name, sizeof name, "/proc/%s", argv[1]);
    int dir = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct floor_memory memory;
    if (dir < 0 || floor_read_memory(dir, &memory) != 0) {
        perror("memory_objects_floor");
        return 1;
    }
    floor_format_memory(text, sizeof text, &memory);
    fputs(text, stdout);
    close(dir);
    return 0;
}
