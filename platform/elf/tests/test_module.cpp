// A module with what the reader's symbol lookup tells apart: a data object with bytes in the
// file, one in zero-filled memory, a function, and a reference to another module's object.
#include <cstdio>

#define ELF_TEST_EXPORT __attribute__((visibility("default")))

extern "C" {

ELF_TEST_EXPORT extern const unsigned char elf_test_object[8];
const unsigned char elf_test_object[8] = {'O', 'B', 'J', 'E', 'C', 'T', '!', 0};

ELF_TEST_EXPORT unsigned char elf_test_zeroes[64];  // in .bss: no bytes in the file

ELF_TEST_EXPORT int elf_test_function() {
    // `stdout` is the C library's object: here an undefined symbol of the same type.
    return std::fputs("", stdout) + elf_test_zeroes[0];
}
}
