// The frames of an audio file at exactly the video's frame rate: frame g
// holds quillet's analysis of the audio up to g / fps seconds (frame 0 of
// none), in the bytes quillet writes (frame_encoder) and as the values the
// viewer hands a plugin. Frames before the span are analysed as well, so
// that a render from a later start shows what the whole render shows there.
// Start at audio_frames::open.
#ifndef TRELLION_AUDIO_FRAMES_H
#define TRELLION_AUDIO_FRAMES_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analyser.h"
#include "input/audio_source.h"
#include "output/frame_format.h"

class audio_frames {
public:
    // Opens `path` for analysis with `settings` (rate and channels come
    // from the file). Returns null with one line in `error` when the file
    // cannot be read as audio or the settings do not fit its rate.
    static std::unique_ptr<audio_frames> open(const std::string &path, const analysis_settings &settings,
                                              std::string &error);

    // The frames of the whole file: enough that the last one's time is
    // before its end.
    long long frame_count() const { return frame_count_; }
    int rate() const { return settings_.rate; }

    // Analyses up to frame `frame` (not before the next one) without
    // handing the frames over. Returns 0, or -1 with error().
    int skip_to(long long frame);

    // The next frame's values, `extra()` of them bands. Returns null with
    // error() when the file cannot be read on.
    const std::vector<float> *next();
    uint32_t extra() const { return extra_; }

    const std::string &error() const { return error_; }

private:
    audio_frames(std::unique_ptr<audio_source> source, const analysis_settings &settings,
                 long long frame_count);
    // Analyses the next frame; false on a read failure.
    bool analyse_next();

    std::unique_ptr<audio_source> source_;
    analysis_settings settings_;
    analyser analyser_;
    frame_encoder encoder_;
    long long frame_count_;
    long long next_frame_ = 0;
    std::vector<float> samples_, values_;
    uint32_t extra_;
    std::string error_;
};

#endif
