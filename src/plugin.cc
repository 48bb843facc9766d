// Plugin loader: name resolution, dlopen/dlsym, and the one cast from the
// loader's symbol to the header's entry type.
#include "plugin.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char suffix[] = ".so";

using init_plugin_fn = plugin_info *(*)();

bool ends_with_suffix(const char *name, size_t length)
{
    const size_t suffix_length = sizeof suffix - 1;
    return length >= suffix_length &&
           std::memcmp(name + length - suffix_length, suffix, suffix_length) == 0;
}

} // namespace

char *plugin_path(const char *name)
{
    if (!name)
        return nullptr;
    const size_t length = std::strlen(name);
    const char *dir = name[0] == '/' ? "" : PLUGIN_DIR;
    const char *tail = ends_with_suffix(name, length) ? "" : suffix;
    const size_t size = std::strlen(dir) + length + std::strlen(tail) + 1;
    auto *path = static_cast<char *>(std::malloc(size));
    if (path)
        std::snprintf(path, size, "%s%s%s", dir, name, tail);
    return path;
}

int load_plugin(const char *name, plugin_info **out)
{
    if (!name || !out)
        return -1;
    char *path = plugin_path(name);
    if (!path)
        return -1;
    void *handle = dlopen(path, RTLD_LAZY);
    std::free(path);
    if (!handle) {
        std::fprintf(stderr, "%s\n", dlerror());
        return -2;
    }

    dlerror();
    void *symbol = dlsym(handle, "init_plugin");
    if (const char *error = dlerror()) {
        std::fprintf(stderr, "%s\n", error);
        dlclose(handle);
        return -2;
    }
    if (!symbol) { // a symbol that resolves to address 0 cannot be called
        dlclose(handle);
        return -2;
    }

    auto init = reinterpret_cast<init_plugin_fn>(symbol);
    plugin_info *info = init();
    *out = info;
    if (!info) {
        dlclose(handle);
        return -3;
    }
    info->handle = handle;
    return 0;
}

int unload_plugin(plugin_info *info)
{
    if (!info || !info->handle)
        return -1;
    dlclose(info->handle);
    info->handle = nullptr;
    return 0;
}
