#include "home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

const char *home_directory()
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return entry->pw_dir;
    return ".";
}
