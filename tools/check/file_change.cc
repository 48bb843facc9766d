// inotify on the plugin's folder and its parent; see file_change.h.
#include "file_change.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// One mask for every watch: inotify_add_watch on a folder watched already
// (a link's folder that is its target's parent, say) replaces the mask.
constexpr uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MOVE_SELF | IN_DELETE_SELF;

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
        const split_path file = split(each);
        std::unique_ptr<char, decltype(&std::free)> folder(realpath(file.folder.c_str(), nullptr), &std::free);
        const split_path up = split(folder ? folder.get() : file.folder);
        watched w{file.folder, file.name, up.folder, up.name};
        watch_folder(w);
        if (w.folder_descriptor < 0)
            return;
        // Without the parent (the folder is "/", or not ours to read), a
        // folder made again is not seen; the file's changes still are.
        if (!up.name.empty())
            w.parent_descriptor = inotify_add_watch(fd_, up.folder.c_str(), events | IN_ONLYDIR);
        watched_.push_back(w);
    }
    ok_ = true;
}

file_change_watch::~file_change_watch()
{
    if (fd_ >= 0)
        close(fd_);
}

bool file_change_watch::watch_folder(watched &w)
{
    w.folder_descriptor = inotify_add_watch(fd_, w.folder.c_str(), events | IN_ONLYDIR);
    return w.folder_descriptor >= 0 && access((w.folder + "/" + w.name).c_str(), F_OK) == 0;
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
            const std::string name = event->len > 0 ? event->name : "";
            for (watched &each : watched_) {
                if (event->wd == each.folder_descriptor) {
                    if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && name == each.name)
                        changed = true;
                    // Gone, or moved away (a watch follows the folder it was
                    // given): wait for its name to come back in the parent.
                    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                        if (!(event->mask & IN_IGNORED))
                            inotify_rm_watch(fd_, each.folder_descriptor);
                        each.folder_descriptor = -1;
                    }
                }
                if (event->wd == each.parent_descriptor && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                    (event->mask & IN_ISDIR) && name == each.folder_name && watch_folder(each))
                    changed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}
