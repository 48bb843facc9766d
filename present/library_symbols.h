// Entry points of a shared library that is already loaded, looked up by name.
#ifndef TRELLION_LIBRARY_SYMBOLS_H
#define TRELLION_LIBRARY_SYMBOLS_H

#include <dlfcn.h>

// Sets `entry` to the library's function `name`; false when it has none.
template <typename Function> bool find_symbol(void *library, const char *name, Function &entry)
{
    entry = reinterpret_cast<Function>(dlsym(library, name));
    return entry != nullptr;
}

#endif
