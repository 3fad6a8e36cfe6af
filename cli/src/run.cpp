#include "run.h"

#include <exception>
#include <new>

#include <corvane/corvane.h>

#include "activation.h"
#include "cell.h"
#include "error_line.h"
#include "failure.h"
#include "formats.h"
#include "metrics_command.h"
#include "process_look.h"
#include "schema.h"
#include "selection.h"
#include "typelib_printer.h"

namespace corvane::cli {

using namespace corvane::client;
using namespace corvane::exporter;

namespace {

// A process list filtered by --pid or --name down to no row: as a search that found nothing.
bool FoundNothing(const Records& records, const Command& command) {
    const Selection& s = command.selection;
    return command.detailType == DetailsProcesses && (!s.pids.empty() || !s.names.empty()) &&
           records.rows == 0;
}

std::string Formatted(const Records& records, const Command& command) {
    const KeyOptions keys{command.headers, command.captions};
    switch (command.format) {
        case Format::Csv:
            return FormatCsv(records, keys);
        case Format::Json:
            return FormatJson(records, keys);
        case Format::Text:
            break;
    }
    return FormatText(records, TextOptions{command.headers, command.terminalWidth});
}

}  // namespace

std::string Render(Records records, const Command& command) {
    ApplySelection(records, command.selection);
    return Formatted(records, command);
}

automation::ComPtr<ITypeLib> CorvaneTypeLib(Binding binding) {
    automation::ComPtr<ITypeLib> library;
    SetErrorInfo(0, nullptr);
    if (SUCCEEDED(LoadRegTypeLib(LIBID_Corvane, 11, 0, LOCALE_NEUTRAL, library.put())) && library) {
        return library;
    }
    // Not registered as a type library: ask the class itself.
    return CreateClient(binding)->ContainingTypeLib();
}

int Run(const Command& command, std::string& out, std::string& err) {
    try {
        RuntimeScope runtime;
        if (command.action == Command::Action::TypeLib) {
            out = DescribeTypeLib(CorvaneTypeLib(command.binding).get());
            return 0;
        }
        if (command.action == Command::Action::Metrics)
            return RunMetrics(command, out, err);
        std::unique_ptr<Client> client = CreateClient(command.binding);
        Table table;
        try {
            table = client->Processes(command.processId, command.detailType, command.Formatted());
        } catch (const CallFailed& e) {
            if (!command.checksProcess || e.failure().number != kOpenProcessFailed)
                throw;
            err = ErrorLine(e.failure()) + "\ncorvane: " + WhyNotOpened(command.processId) + "\n";
            return 3;
        }
        Records records = RecordsFromTable(std::move(table), command.detailType);
        if (command.checksProcess && command.processId != 0 && OpenedNothing(records)) {
            err = "corvane: " + WhyNotOpened(command.processId) + "\n";
            return 3;
        }
        ApplySelection(records, command.selection);
        if (FoundNothing(records, command)) {
            // Nothing on standard output, as a search that finds nothing.
            err = "corvane: no process matches --pid or --name\n";
            return 1;
        }
        out = Formatted(records, command);
        return 0;
    } catch (const CallFailed& e) {
        err = ErrorLine(e.failure()) + "\n";
    } catch (const std::bad_alloc&) {
        err =
            ErrorLine(Failure{E_OUTOFMEMORY, "corvane", StandardDescription(E_OUTOFMEMORY)}) + "\n";
    } catch (const std::exception& e) {
        err = ErrorLine(Failure{E_UNEXPECTED, "corvane", e.what()}) + "\n";
    }
    out.clear();
    return 1;
}

}  // namespace corvane::cli
