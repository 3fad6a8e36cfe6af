#include "metrics_command.h"

#include <cstdio>
#include <exception>
#include <new>

#include <text/shown.h>

#include "error_line.h"
#include "failure.h"
#include "families.h"
#include "groups.h"
#include "metrics.h"
#include "metrics_scrape.h"
#include "textfile.h"

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

namespace {

ScrapeOptions OptionsOf(const Command& command) {
    ScrapeOptions options;
    options.modules = command.modules;
    options.pids = command.selection.pids;
    options.names = command.selection.names;
    return options;
}

}  // namespace

int RunMetrics(const Command& command, std::string& out, std::string& err) {
    try {
        // The folder first: one that is refused costs no scrape, and the one checked is the
        // one written into, whatever takes its name meanwhile.
        posix::UniqueFd folder;
        if (!command.textfile.empty())
            folder = OpenTextfileFolder(command.textfile);
        std::unique_ptr<Client> client = CreateClient(command.binding);
        const ScrapeResult scrape = Scrape(*client, OptionsOf(command));
        GroupLedger ledger;
        std::string text = Expose(AllFamilies(scrape, command.groupBy, ledger), command.exposition);
        if (!folder) {
            out = std::move(text);
            return 0;
        }
        WriteTextfile(folder.get(), command.textfile, text);
    } catch (const TextfileFailed& e) {
        err = "corvane: " + text::ShownInMessage(e.what()) + "\n";  // it names the folder given
        return 1;
    }
    return 0;
}

}  // namespace corvane::cli
