// Tells when a file has been written anew, with inotify. The file's folder is
// watched, not the file, so that a file replaced by a rename or removed and
// made again is seen too; with a symbolic link, the target's folder as well.
// Each folder's parent is watched too, so that a folder removed and made
// again (or moved into place) is watched again, and a file in it is seen.
#ifndef TRELLION_FILE_CHANGE_H
#define TRELLION_FILE_CHANGE_H

#include <string>
#include <vector>

class file_change_watch {
public:
    explicit file_change_watch(const std::string &path);
    ~file_change_watch();
    file_change_watch(const file_change_watch &) = delete;
    file_change_watch &operator=(const file_change_watch &) = delete;

    // False when inotify or the folder could not be watched (errno tells).
    bool ok() const { return ok_; }
    // Readable when events wait.
    int fd() const { return fd_; }
    // Reads the waiting events; true when one said that the file was closed
    // after writing or moved into place, or that its folder came back with
    // the file in it.
    bool take_changes();

private:
    struct watched {
        std::string folder, name;        // the file's folder and its name there
        std::string parent, folder_name; // the folder's parent and its name there
        int folder_descriptor = -1;      // -1 while the folder is gone
        int parent_descriptor = -1;
    };
    // Watches w's folder again; true when the file is in it.
    bool watch_folder(watched &w);

    int fd_ = -1;
    bool ok_ = false;
    std::vector<watched> watched_;
};

#endif
