// A shared object that a test module needs from its own folder.
extern "C" __attribute__((visibility("default"))) int LoaderNeededValue() {
    return 40;
}
