/* The start-up floor: the memory counters of one process as `corvane memory PID` shows them,
 * from one read each of its stat and status files. */
#include <stdio.h>

#include "floor.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: memory_floor PID\n");
        return 2;
    }
    char name[64], stat_text[4096], status[8192];
    snprintf(name, sizeof name, "/proc/%s", argv[1]);
    int dir = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || floor_read_at(dir, "stat", stat_text, sizeof stat_text) <= 0 ||
        floor_read_at(dir, "status", status, sizeof status) <= 0) {
        perror("memory_floor");
        return 1;
    }
    unsigned long long minflt = 0, majflt = 0;
    const char* after = strrchr(stat_text, ')');
    /* (10) minflt, (12) majflt */
    if (after)
        sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %llu %*u %llu", &minflt, &majflt);
    const unsigned long long anon =
        floor_status_kb(status, "RssAnon:") + floor_status_kb(status, "VmSwap:");
    printf(
        "Page Fault Count %llu\nWorking Set Size %llu KB\nPeak Working Set Size %llu KB\n"
        "Quota Paged Pool Usage 0 KB\nQuota Peak Paged Pool Usage 0 KB\n"
        "Quota Non-Paged Pool Usage 0 KB\nQuota Peak Non-Paged Pool Usage 0 KB\n"
        "Pagefile Usage %llu KB\nPeak Pagefile Usage %llu KB\n",
        minflt + majflt, floor_status_kb(status, "VmRSS:"), floor_status_kb(status, "VmHWM:"), anon,
        anon);
    close(dir);
    return 0;
}
