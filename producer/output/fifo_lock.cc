#include "output/fifo_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

enum class outcome { taken, refused, failed };

// "process 1234 (quillet)", or without the name when /proc does not say.
std::string describe_process(pid_t pid)
{
    std::string text = "process " + std::to_string(pid);
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty())
        text += " (" + name + ")";
    return text;
}

bool same_file(int fd, const std::string &path)
{
    struct stat held = {}, named = {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Why the file `status` describes must not be locked and written, or "".
// A file with another name may be anyone's data under that name.
std::string unfit_for_lock(const struct stat &status)
{
    if (!S_ISREG(status.st_mode))
        return "is not a regular file";
    if (status.st_nlink != 1)
        return "has " + std::to_string(status.st_nlink) + " hard links";
    if (status.st_uid != geteuid())
        return "belongs to another user";
    return "";
}

// The folder of the lock files named by device and inode, the same for
// every quillet of this user: $XDG_RUNTIME_DIR when it is set to an
// absolute path, else /tmp/quillet-UID, made when missing. One in /tmp must
// be this user's alone, or another user could place files in it. Returns ""
// with one line in `error` when there is none.
std::string runtime_folder(std::string &error)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    const std::string folder = "/tmp/quillet-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken the owner's rights as well.
        if (chmod(folder.c_str(), 0700) != 0) {
            error = folder + ": " + std::strerror(errno);
            return "";
        }
    } else if (errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return "";
    }
    struct stat status = {};
    if (lstat(folder.c_str(), &status) != 0) {
        error = folder + ": " + std::strerror(errno);
        return "";
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        error = folder + ": is not a folder of this user's alone";
        return "";
    }
    return folder;
}

// The lock file of the FIFO that `fifo_path` leads to, whatever names it;
// "" with one line in `error` when there can be none.
std::string path_by_identity(const std::string &fifo_path, std::string &error)
{
    struct stat fifo = {};
    if (stat(fifo_path.c_str(), &fifo) != 0) {
        error = fifo_path + ": " + std::strerror(errno);
        return "";
    }
    const std::string folder = runtime_folder(error);
    if (folder.empty())
        return "";
    return folder + "/quillet-fifo-" + std::to_string(fifo.st_dev) + "-" +
           std::to_string(fifo.st_ino) + ".lock";
}

// Locks the lock file at `path` into `held`, making it (mode 0600, whatever
// the umask) when missing, and writes this process's PID into it. Refused
// names the holder in `error`, in the words of `fifo_path`; failed says in
// `error` why there is no lock.
outcome lock_file(const std::string &path, const std::string &fifo_path, unique_fd &held,
                  std::string &error)
{
    // A holder that ends removes the file it locked; the loop then meets a
    // new file, so it ends after a few rounds at most.
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat status = {};
        // Looked at before it is opened, as opening a FIFO or a device
        // does something; a symbolic link is left to O_NOFOLLOW.
        if (lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
            if (const std::string unfit = unfit_for_lock(status); !unfit.empty()) {
                error = path + ": " + unfit;
                return outcome::failed;
            }
        }
        bool made = true;
        unique_fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno == EEXIST) {
            made = false;
            fd = unique_fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
            if (fd.get() < 0 && errno == ENOENT)
                continue; // removed meanwhile
        }
        if (fd.get() < 0 || fstat(fd.get(), &status) != 0 ||
            (made && fchmod(fd.get(), 0600) != 0)) {
            error = path + ": " + std::strerror(errno);
            return outcome::failed;
        }
        if (status.st_nlink == 0)
            continue; // removed by the holder that just ended
        // Checked again on what was opened: the name may lead elsewhere now.
        if (const std::string unfit = unfit_for_lock(status); !unfit.empty()) {
            error = path + ": " + unfit;
            return outcome::failed;
        }
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fcntl(fd.get(), F_SETLK, &whole) != 0) {
            if (errno != EACCES && errno != EAGAIN) {
                error = path + ": " + std::strerror(errno);
                return outcome::failed;
            }
            struct flock holder = whole;
            if (fcntl(fd.get(), F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
                error = fifo_path + ": " + describe_process(holder.l_pid) +
                        " is writing into it already; stop it, or give this one another FIFO "
                        "with -f";
                return outcome::refused;
            }
            continue; // released meanwhile
        }
        if (!same_file(fd.get(), path))
            continue; // removed by the holder that just ended
        // For people who look; the lock itself is what counts.
        const std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(fd.get(), 0) != 0 ||
            write(fd.get(), pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
            // Harmless: the file is only a note.
        }
        held = std::move(fd);
        return outcome::taken;
    }
    error = path + ": the lock file keeps changing";
    return outcome::failed;
}

} // namespace

std::unique_ptr<fifo_lock> fifo_lock::take(const std::string &fifo_path, bool &refused,
                                           std::string &error)
{
    refused = false;
    error.clear();
    std::unique_ptr<fifo_lock> lock(new fifo_lock);
    std::string identity_error;
    const std::string identity_path = path_by_identity(fifo_path, identity_error);
    struct {
        std::string path, error;
        std::optional<held_file> &slot;
    } files[] = {
        {fifo_path + ".lock", "", lock->beside_fifo_},
        {identity_path, identity_error, lock->by_identity_},
    };
    for (auto &file : files) {
        if (file.path.empty())
            continue;
        unique_fd fd;
        switch (lock_file(file.path, fifo_path, fd, file.error)) {
        case outcome::refused:
            refused = true;
            error = file.error;
            return nullptr; // releasing what it took already
        case outcome::taken:
            file.slot.emplace(file.path, std::move(fd));
            break;
        case outcome::failed:
            break;
        }
    }
    for (const auto &file : files)
        if (!file.error.empty())
            error += (error.empty() ? "" : "; ") + file.error;
    return lock;
}

fifo_lock::held_file::~held_file()
{
    unlink(path.c_str());
}
