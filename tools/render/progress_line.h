// The progress of a render on one line of a terminal, written over in
// place: percent done, time taken, time left and the speed as a multiple of
// real time. Start at progress_line::show.
#ifndef TRELLION_PROGRESS_LINE_H
#define TRELLION_PROGRESS_LINE_H

#include <chrono>
#include <cstdio>

class progress_line {
public:
    // Writes to `out` only when `on`.
    progress_line(std::FILE *out, bool on) : out_(on ? out : nullptr) {}

    // `done` of `total` frames at `fps`, `elapsed` seconds after the start;
    // shown at most five times a second.
    void show(long long done, long long total, int fps, double elapsed);

    // Clears the line, leaving the cursor at its start.
    void clear();

private:
    std::FILE *out_;
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
};

// Seconds as "M:SS" or "H:MM:SS".
void format_clock(char *text, std::size_t size, double seconds);

#endif
