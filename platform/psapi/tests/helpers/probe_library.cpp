// A small shared library that the test child loads at run time, so the tests can look for a
// module that is known to be there.
extern "C" __attribute__((visibility("default"))) int psapi_probe_answer() {
    return 42;
}
