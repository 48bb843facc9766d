// Audio files read with libsndfile (WAV, FLAC, Ogg, MP3 and the rest the
// installed version knows), from a path or from a descriptor.
#ifndef QUILLET_SNDFILE_SOURCE_H
#define QUILLET_SNDFILE_SOURCE_H

#include <memory>
#include <string>

#include <sndfile.h>

#include "input/audio_source.h"
#include "unique_fd.h"

class sndfile_source : public audio_source {
public:
    // Opens the file; returns null when libsndfile does not take it, with
    // libsndfile's text in `error`. The source owns the descriptor, which
    // may be a pipe (libsndfile then reads without seeking); `name` is used
    // in error texts.
    static std::unique_ptr<sndfile_source> open_path(const std::string &path, std::string &error);
    static std::unique_ptr<sndfile_source> open_descriptor(unique_fd fd, const std::string &name,
                                                           std::string &error);

    long read(float *out, std::size_t frames) override;

private:
    struct file_close {
        void operator()(SNDFILE *file) const { sf_close(file); }
    };
    using file_handle = std::unique_ptr<SNDFILE, file_close>;

    sndfile_source(unique_fd fd, file_handle file, const SF_INFO &info, std::string name);
    static std::unique_ptr<sndfile_source> adopt(unique_fd fd, SNDFILE *file, const SF_INFO &info,
                                                 const std::string &name, std::string &error);

    unique_fd fd_; // closed after the file
    file_handle file_;
    std::string name_;
};

#endif
