// A history of the newest samples, kept in a vector of fixed length.
#ifndef QUILLET_SAMPLE_HISTORY_H
#define QUILLET_SAMPLE_HISTORY_H

#include <cstddef>
#include <cstring>
#include <vector>

// Appends `count` new samples to the end of `history`, dropping the oldest.
// Either side may be empty (a null data()): no samples from a decimator
// that was given less than one output sample's worth, no history with -w 0.
inline void push_back_samples(std::vector<float> &history, const float *samples, std::size_t count)
{
    const std::size_t size = history.size();
    // memcpy with a null pointer is undefined even for no bytes.
    if (count == 0 || size == 0)
        return;
    if (count >= size) {
        std::memcpy(history.data(), samples + (count - size), size * sizeof(float));
        return;
    }
    std::memmove(history.data(), history.data() + count, (size - count) * sizeof(float));
    std::memcpy(history.data() + (size - count), samples, count * sizeof(float));
}

#endif
