#include "run.h"

#include <exception>
#include <new>

#include <corvane/corvane.h>

#include "activation.h"
#include "failure.h"
#include "formats.h"
#include "typelib_printer.h"

namespace corvane::cli {

std::string Render(const Table& table, Format format) {
    switch (format) {
        case Format::Csv:
            return FormatCsv(table);
        case Format::Json:
            return FormatJson(table);
        case Format::Text:
            break;
    }
    return FormatText(table);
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
        std::unique_ptr<Client> client = CreateClient(command.binding);
        Table table = client->Processes(command.processId, command.detailType, command.Formatted());
        out = Render(table, command.format);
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
