// A file written under a temporary name in its final folder and renamed to
// its final name only when it is complete, so that an interrupted or failed
// render leaves nothing half-written under that name. Start at
// output_file::create.
#ifndef TRELLION_OUTPUT_FILE_H
#define TRELLION_OUTPUT_FILE_H

#include <string>

class output_file {
public:
    output_file() = default;
    ~output_file(); // removes the temporary file unless kept
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;

    // Creates an empty temporary file beside `path` (".NAME.XXXXXX.part"),
    // which proves the folder writable. Returns 0, or -1 with one line in
    // `error`.
    int create(const std::string &path, std::string &error);

    // The temporary file's name, for the writer.
    const std::string &temporary() const { return temporary_; }

    // Renames the temporary file to its final name. Returns 0, or -1 with
    // one line in `error`.
    int keep(std::string &error);

private:
    std::string path_, temporary_;
};

#endif
