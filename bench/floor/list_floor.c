/* The floor of the process list: every process id with its executable's base name, from one
 * readlink of /proc/PID/exe each ("Unknown" where it cannot be read). */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include "floor.h"

int main(void) {
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = proc >= 0 ? fdopendir(proc) : NULL;
    if (dir == NULL) {
        perror("list_floor: /proc");
        return 1;
    }
    struct dirent* entry;
    char link[300], path[4097];
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        snprintf(link, sizeof link, "%s/exe", entry->d_name);
        ssize_t n = readlinkat(proc, link, path, sizeof path - 1);
        path[n > 0 ? n : 0] = '\0';
        printf("%s %s\n", entry->d_name, n > 0 ? floor_base_name(path) : "Unknown");
    }
    closedir(dir);
    return 0;
}
