#include "input/input_limits.h"

#include <pulse/sample.h>

static_assert(max_input_rate == PA_RATE_MAX && max_input_channels == PA_CHANNELS_MAX,
              "the limits follow libpulse's");

int check_input_format(const std::string &name, long long rate, long long channels,
                       std::string &error)
{
    if (rate < min_input_rate || rate > max_input_rate) {
        error = name + ": a sample rate of " + std::to_string(rate) + " Hz is outside " +
                std::to_string(min_input_rate) + " to " + std::to_string(max_input_rate) + " Hz";
        return -2;
    }
    if (channels < 1 || channels > max_input_channels) {
        error = name + ": " + std::to_string(channels) + " channels are outside 1 to " +
                std::to_string(max_input_channels);
        return -2;
    }
    return 0;
}
