// What the fuzz targets share: the check that turns a broken promise into a
// crash libFuzzer keeps.
#ifndef TRELLION_FUZZ_SUPPORT_H
#define TRELLION_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>

// Aborts, naming the promise, when condition does not hold.
inline void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

#endif
