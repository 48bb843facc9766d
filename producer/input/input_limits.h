// What quillet accepts of an input's format, checked as soon as an input is
// opened and before anything is sized by it: a damaged or hostile header
// (a rate of two billion Hz, thousands of channels) is refused in one line
// instead of asking the analysis or the sound server for the impossible.
#ifndef QUILLET_INPUT_LIMITS_H
#define QUILLET_INPUT_LIMITS_H

#include <string>

// The sound server's own limits (PA_RATE_MAX, PA_CHANNELS_MAX), which the
// analysis shares so that whatever shows can also be played or captured.
inline constexpr int min_input_rate = 1000;
inline constexpr int max_input_rate = 384000;
inline constexpr int max_input_channels = 32;

// Returns 0, or -2 with "NAME: ..." in `error` when the rate or the channel
// count is outside the limits above.
int check_input_format(const std::string &name, long long rate, long long channels,
                       std::string &error);

#endif
