#include "output/fifo_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "unique_fd.h"

namespace {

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
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

std::unique_ptr<fifo_lock> fifo_lock::take(const std::string &fifo_path, bool &refused,
                                           std::string &error)
{
    refused = false;
    const std::string path = fifo_path + ".lock";
    // A holder that ends removes the file it locked; the loop then meets a
    // new file, so it ends after a few rounds at most.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unique_fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            error = path + ": " + std::strerror(errno);
            return nullptr;
        }
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fcntl(fd.get(), F_SETLK, &whole) != 0) {
            if (errno != EACCES && errno != EAGAIN) {
                error = path + ": " + std::strerror(errno);
                return nullptr;
            }
            struct flock holder = whole;
            if (fcntl(fd.get(), F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
                refused = true;
                error = fifo_path + ": " + describe_process(holder.l_pid) +
                        " is writing into it already; stop it, or give this one another FIFO "
                        "with -f";
                return nullptr;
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
        return std::unique_ptr<fifo_lock>(new fifo_lock(path, fd.release()));
    }
    error = path + ": the lock file keeps changing";
    return nullptr;
}

fifo_lock::~fifo_lock()
{
    unlink(path_.c_str());
    close(fd_);
}
