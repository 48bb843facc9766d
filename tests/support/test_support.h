// Helpers shared by the tests: the kit's scratch directories, files and
// real processes (scratch_files.h, child_processes.h), text split into
// pieces, and an X server of the test's own.
#ifndef TRELLION_TEST_SUPPORT_H
#define TRELLION_TEST_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "child_processes.h"
#include "scratch_files.h"

// The pieces of `text` between the separators ('\n': its lines).
std::vector<std::string> split_text(const std::string &text, char separator = '\n');

// An X server (Xvfb) on a free display, its messages in `log`; stopped when
// the object goes.
class virtual_display {
public:
    explicit virtual_display(const std::string &log, const std::string &screen = "1024x768x24");
    const std::string &name() const { return name_; } // ":N", empty if it did not start

private:
    std::unique_ptr<background_process> server_;
    std::string name_;
};

#endif
