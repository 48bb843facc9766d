#include "input/audio_source.h"

long read_frames(audio_source &source, float *out, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames) {
        const long n = source.read(out + done * static_cast<std::size_t>(source.channels()),
                                   frames - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}
