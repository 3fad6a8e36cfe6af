# The hardening that Debian builds its packages with, on every program and module of the tree
# (the packages are made from this same build): a canary in every function that keeps an array
# or takes an address on its stack, the checked variants of the C library's string and memory
# functions where the compiler knows the buffer's size, and relocations that are all resolved
# at start and then made read-only, so that no pointer of the dynamic linker's tables can be
# overwritten later. The checked variants need the optimiser: a build without it (Debug) goes
# without them, as glibc would only warn there.
add_compile_options(-fstack-protector-strong
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
add_link_options(LINKER:-z,relro LINKER:-z,now)
