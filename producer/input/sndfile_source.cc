#include "input/sndfile_source.h"

sndfile_source::sndfile_source(unique_fd fd, file_handle file, const SF_INFO &info,
                               std::string name)
    : audio_source(info.samplerate, info.channels),
      fd_(std::move(fd)),
      file_(std::move(file)),
      name_(std::move(name))
{
}

std::unique_ptr<sndfile_source> sndfile_source::adopt(unique_fd fd, SNDFILE *file,
                                                      const SF_INFO &info, const std::string &name,
                                                      std::string &error)
{
    if (!file) {
        error = name + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    file_handle handle(file);
    if (info.samplerate <= 0 || info.channels <= 0) {
        error = name + ": no sample rate or channels in the file";
        return nullptr;
    }
    return std::unique_ptr<sndfile_source>(new sndfile_source(std::move(fd), std::move(handle), info, name));
}

std::unique_ptr<sndfile_source> sndfile_source::open_path(const std::string &path,
                                                          std::string &error)
{
    SF_INFO info = {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    return adopt(unique_fd(), file, info, path, error);
}

std::unique_ptr<sndfile_source> sndfile_source::open_descriptor(unique_fd fd,
                                                                const std::string &name,
                                                                std::string &error)
{
    SF_INFO info = {};
    SNDFILE *file = sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE);
    return adopt(std::move(fd), file, info, name, error);
}

long sndfile_source::read(float *out, std::size_t frames)
{
    const sf_count_t n = sf_readf_float(file_.get(), out, static_cast<sf_count_t>(frames));
    if (n == 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        error_ = name_ + ": " + sf_strerror(file_.get());
        return -1;
    }
    return static_cast<long>(n);
}
