#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <sstream>

std::vector<std::string> split_text(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece, separator);)
        pieces.push_back(piece);
    return pieces;
}

virtual_display::virtual_display(const std::string &log, const std::string &screen)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // -displayfd makes the server pick a free display and write its number
    // once it accepts connections.
    server_ = std::make_unique<background_process>(
        std::vector<std::string>{"/usr/bin/env", "Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                 "-nolisten", "tcp"},
        std::vector<std::string>{}, log, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd readable = {fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&readable, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty())
        name_ = ":" + number;
}
