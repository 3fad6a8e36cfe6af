// corvane-exporter: the processes of this machine as Prometheus metrics, over HTTP.
#include <csignal>
#include <cstdio>
#include <string>

#include "activation.h"
#include "exporter.h"
#include "exporter_options.h"
#include "failure.h"
#include "tools/out_of_memory.h"

int main(int argc, char** argv) try {
    using namespace corvane::exporter;
    ExporterCommand command = ParseExporterCommand(argc, argv);
    std::fputs(command.out.c_str(), stdout);
    std::fputs(command.err.c_str(), stderr);
    if (!command.options)
        return command.exitCode;
    // A client that goes away mid-answer is the server's to notice, not a reason to end.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        corvane::client::RuntimeScope runtime;
        return ServeMetrics(*command.options);
    } catch (const corvane::client::CallFailed& e) {
        std::fprintf(stderr, "corvane-exporter: %s\n",
                     corvane::client::FailureText(e.failure()).c_str());
        return 1;
    }
} catch (const std::bad_alloc&) {
    automation::tools::ExitOutOfMemory();
}
