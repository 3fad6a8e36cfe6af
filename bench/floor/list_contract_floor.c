/* The floor of the process list under the module enumeration's contract: what list_floor does,
 * plus what EnumProcessModules must do for each process whatever the caller then reads: count
 * its modules and, unless "count" is given, confirm each one's base, as the buffer holds them
 * all (floor_count_modules). So ours / this floor is what ours costs beyond the contract. With
 * "pin", each process is also pinned as the handle that OpenProcess gives pins it. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "floor.h"

int main(int argc, char** argv) {
    /* "count": modules counted only, no base confirmed; "pin": each process pinned first. */
    const int exact_bases = !(argc == 2 && strcmp(argv[1], "count") == 0);
    const int pin = argc == 2 && strcmp(argv[1], "pin") == 0;
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = proc >= 0 ? fdopendir(proc) : NULL;
    if (dir == NULL) {
        perror("list_contract_floor: /proc");
        return 1;
    }
    floor_contract_list(proc, dir, exact_bases, 1, pin);
    closedir(dir);
    return 0;
}
