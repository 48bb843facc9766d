#include "progress_line.h"

#include <cmath>

void format_clock(char *text, std::size_t size, double seconds)
{
    const auto whole = static_cast<long long>(std::floor(seconds + 0.5));
    if (whole >= 3600)
        std::snprintf(text, size, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, size, "%lld:%02lld", whole / 60, whole % 60);
}

void progress_line::show(long long done, long long total, int fps, double elapsed)
{
    if (!out_ || total <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(200) && done < total)
        return;
    last_ = now;
    shown_ = true;
    const double speed = elapsed > 0 ? static_cast<double>(done) / fps / elapsed : 0;
    const double left = done > 0 ? elapsed * static_cast<double>(total - done) / static_cast<double>(done) : 0;
    char taken[16], remaining[16];
    format_clock(taken, sizeof taken, elapsed);
    format_clock(remaining, sizeof remaining, left);
    std::fprintf(out_, "\r\033[K%3lld%%  %s elapsed  %s left  %.1fx real time",
                 done * 100 / total, taken, remaining, speed);
    std::fflush(out_);
}

void progress_line::clear()
{
    if (!out_ || !shown_)
        return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_ = false;
}
