// corvane-bench: the in-process side of bench/compare. It creates "Corvane.OLEPerformance"
// once through the registration, like corvane, and then
//   list N      calls Processes(DetailsProcesses) N times, reading each table whole, and prints
//               the seconds of each call, one a line;
//   every       takes the process list, then the details and the memory counters of every
//               process in it, and writes every table as JSON lines (one client run asking for
//               all of it);
// through --binding late (the default) or early.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "activation.h"
#include "client.h"
#include "failure.h"
#include "formats.h"
#include "schema.h"

namespace {

using namespace corvane::client;
using namespace corvane::cli;

int Usage() {
    std::fputs("usage: corvane-bench [--binding late|early] list N | every\n", stderr);
    return 2;
}

bool Write(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int List(Client& client, long count) {
    std::string out;
    for (long i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        Table table = client.Processes(0, 0, false);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (table.rows == 0)
            return 1;
        char line[64];
        std::snprintf(line, sizeof line, "%.9f\n", took.count());
        out += line;
    }
    return Write(out) ? 0 : 1;
}

// One table as corvane --json writes it.
std::string Json(Table table, LONG detailType) {
    return FormatJson(RecordsFromTable(std::move(table), detailType), KeyOptions{});
}

int Every(Client& client) {
    Table list = client.Processes(0, 0, false);
    std::string out = Json(list, 0);
    for (std::size_t r = 0; r < list.rows; ++r) {
        const auto* id = std::get_if<std::int64_t>(&list.At(r, 0).value);
        if (!id || *id == 0)
            continue;
        auto pid = static_cast<LONG>(*id);
        out += Json(client.Processes(pid, 1, false), 1);
        try {
            out += Json(client.Processes(pid, 2, false), 2);
        } catch (const CallFailed&) {
            // The process ended meanwhile, or its counters may not be read: as ps and psutil
            // skip it, so do we.
        }
    }
    return Write(out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Binding binding = Binding::Late;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--binding") == 0) {
        if (std::strcmp(argv[i + 1], "early") == 0) {
            binding = Binding::Early;
        } else if (std::strcmp(argv[i + 1], "late") != 0) {
            return Usage();
        }
        i += 2;
    }
    if (i >= argc)
        return Usage();
    const std::string mode = argv[i];
    try {
        RuntimeScope runtime;
        std::unique_ptr<Client> client = CreateClient(binding);
        if (mode == "list" && i + 1 < argc) {
            char* end = nullptr;
            long count = std::strtol(argv[i + 1], &end, 10);
            if (*end != '\0' || count < 1)
                return Usage();
            return List(*client, count);
        }
        if (mode == "every" && i + 1 == argc)
            return Every(*client);
        return Usage();
    } catch (const CallFailed& e) {
        std::fprintf(stderr, "corvane-bench: %s\n", FailureText(e.failure()).c_str());
        return 1;
    }
}
