// inotify on the plugin's folder; see file_change.h.
#include "file_change.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct split_path {
    std::string folder, name;
};

split_path split(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

file_change_watch::file_change_watch(const std::string &path)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (fd_ < 0)
        return;
    std::vector<std::string> paths = {path};
    std::unique_ptr<char, decltype(&std::free)> target(realpath(path.c_str(), nullptr), &std::free);
    if (target && path != target.get())
        paths.emplace_back(target.get());
    for (const std::string &each : paths) {
        const split_path parts = split(each);
        const int descriptor =
            inotify_add_watch(fd_, parts.folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
        if (descriptor < 0)
            return;
        watched_.push_back({descriptor, parts.name});
    }
    ok_ = true;
}

file_change_watch::~file_change_watch()
{
    if (fd_ >= 0)
        close(fd_);
}

bool file_change_watch::take_changes()
{
    bool changed = false;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return changed;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            for (const watched &each : watched_)
                if (event->wd == each.descriptor && event->len > 0 && each.name == event->name)
                    changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}
