// A module whose code must never run in a test: loading it aborts the process. LoadTypeLib reads
// its type library from the file, so a test that reads it and survives shows that reading a
// type library loads no code.
#include <cstdlib>

namespace {

__attribute__((constructor)) void Tripwire() {
    std::abort();
}

}  // namespace
