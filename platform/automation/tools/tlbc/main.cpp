// tlbc: compiles an interface definition into a type library, written as a C++ source that a
// server module compiles in (its resource "TYPELIB" 1), and optionally as a bare .tlb file.
//
//   tlbc INPUT.idl -o OUTPUT.cpp [--tlb OUTPUT.tlb]
//
// Exit codes: 0 done, 1 errors in the input (reported as FILE:LINE:COLUMN: error: ...),
// 2 bad command line or files that cannot be read or written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "emit_source.h"
#include "idl_compile.h"
#include "idl_parser.h"
#include "writer.h"

namespace {

constexpr const char* kUsage =
    "usage: tlbc INPUT.idl -o OUTPUT.cpp [--tlb OUTPUT.tlb]\n"
    "Compiles an interface definition into a type library: OUTPUT.cpp defines the module's\n"
    "resource \"TYPELIB\" 1 (automation_resource_TYPELIB_1); OUTPUT.tlb is the bare library.\n";

void Report(const std::string& file, const tlbc::Diagnostic& d) {
    std::cerr << file << ':' << d.pos.line << ':' << d.pos.column << ": error: " << d.message
              << '\n';
}

// Writes next to the target and renames, so that a failed run never leaves half a file that
// the build would take for up to date.
bool WriteFile(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) {
            std::cerr << "tlbc: cannot write " << temporary << '\n';
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::cerr << "tlbc: cannot write " << path << ": " << ec.message() << '\n';
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, output, tlb;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if ((a == "-o" || a == "--tlb") && i + 1 < args.size()) {
            (a == "-o" ? output : tlb) = args[++i];
        } else if (!a.empty() && a[0] != '-' && input.empty()) {
            input = a;
        } else {
            std::cerr << "tlbc: unexpected argument '" << a << "'\n" << kUsage;
            return 2;
        }
    }
    if (input.empty() || (output.empty() && tlb.empty())) {
        std::cerr << kUsage;
        return 2;
    }

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "tlbc: cannot read " << input << '\n';
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        std::cerr << "tlbc: cannot read " << input << '\n';
        return 2;
    }

    auto parsed = tlbc::ParseIdl(text.str());
    if (auto* error = std::get_if<tlbc::Diagnostic>(&parsed)) {
        Report(input, *error);
        return 1;
    }
    auto compiled = tlbc::CompileIdl(std::get<tlbc::LibraryDecl>(parsed));
    if (auto* errors = std::get_if<std::vector<tlbc::Diagnostic>>(&compiled)) {
        for (const auto& e : *errors)
            Report(input, e);
        return 1;
    }
    std::vector<std::uint8_t> blob;
    try {
        blob = automation::typelib::WriteTypeLib(std::get<automation::typelib::Library>(compiled));
    } catch (const std::exception& e) {
        std::cerr << input << ": error: " << e.what() << '\n';
        return 1;
    }
    if (!output.empty()) {
        std::string source =
            tlbc::EmitResourceSource(blob, std::filesystem::path(input).filename().string());
        if (!WriteFile(output, source.data(), source.size()))
            return 2;
    }
    if (!tlb.empty() && !WriteFile(tlb, blob.data(), blob.size()))
        return 2;
    return 0;
}
