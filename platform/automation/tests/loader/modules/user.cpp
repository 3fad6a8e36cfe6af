// A test module that needs the shared object beside it; LOADER_USER_VALUE tells the original
// from the look-alike that a test swaps in.
extern "C" int LoaderNeededValue();

extern "C" __attribute__((visibility("default"))) int LoaderUserValue() {
    return LoaderNeededValue() + LOADER_USER_VALUE;
}
