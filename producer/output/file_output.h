// A recording on disk: the frame stream of one run, headed by the rate
// record that lets --replay play it back at its own frame rate.
#ifndef QUILLET_FILE_OUTPUT_H
#define QUILLET_FILE_OUTPUT_H

#include <string>

#include "output/frame_output.h"

class file_output : public frame_output {
public:
    file_output(std::string path, double frames_per_second);
    ~file_output() override;
    file_output(const file_output &) = delete;
    file_output &operator=(const file_output &) = delete;

    // Creates or truncates the file (mode 0644 before the umask) and writes
    // the rate record.
    int connect() override;
    write_status write_record(const std::uint8_t *bytes, std::size_t size) override;

private:
    std::string path_;
    double frames_per_second_;
    int fd_ = -1;
};

#endif
