#include "audio_frames.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "input/sndfile_source.h"
#include "trellion/frame.h"

namespace {

// The file's length in sample frames as libsndfile tells it, or -1.
long long audio_length(const std::string &path)
{
    SF_INFO info = {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    sf_close(file);
    return info.frames;
}

} // namespace

std::unique_ptr<audio_frames> audio_frames::open(const std::string &path, const analysis_settings &wanted,
                                                 std::string &error)
{
    std::string reason;
    std::unique_ptr<sndfile_source> source = sndfile_source::open_path(path, reason);
    const long long length = source ? audio_length(path) : -1;
    if (!source || length < 0) {
        error = "cannot read " + path + " as audio: " + (reason.empty() ? "unknown length" : reason);
        return nullptr;
    }
    if (length == 0) {
        error = path + " holds no audio";
        return nullptr;
    }
    analysis_settings settings = wanted;
    settings.rate = source->rate();
    settings.channels = source->channels();
    if (check_analysis_settings(settings, reason) != 0) {
        error = path + ": " + reason;
        return nullptr;
    }
    const auto frames = static_cast<long long>(
        std::ceil(static_cast<double>(length) * settings.frames_per_second / settings.rate));
    return std::unique_ptr<audio_frames>(new audio_frames(std::move(source), settings, frames));
}

audio_frames::audio_frames(std::unique_ptr<audio_source> source, const analysis_settings &settings,
                           long long frame_count)
    : source_(std::move(source)), settings_(settings), analyser_(settings),
      encoder_(frame_layout(settings.bands, settings.wave, settings.frame_version)),
      frame_count_(frame_count), values_(encoder_.layout().count()),
      extra_(static_cast<uint32_t>(encoder_.layout().plan().bands))
{
}

bool audio_frames::analyse_next()
{
    // Frame 0 shows the moment the audio starts: nothing of it yet.
    if (next_frame_++ > 0) {
        const std::size_t hop = analyser_.next_hop();
        const auto channels = static_cast<std::size_t>(settings_.channels);
        samples_.assign(hop * channels, 0.0f);
        // Past the end (the last frame's hop may reach it) the audio is silence.
        if (read_frames(*source_, samples_.data(), hop) < 0) {
            error_ = source_->error();
            return false;
        }
        analyser_.add(samples_.data(), hop);
    }
    return true;
}

int audio_frames::skip_to(long long frame)
{
    while (next_frame_ < frame) {
        if (!analyse_next())
            return -1;
        analyser_.analyse();
    }
    return 0;
}

const std::vector<float> *audio_frames::next()
{
    if (!analyse_next())
        return nullptr;
    // The values as the viewer's stream reader hands them over: the frame's
    // bytes after its header, copied out of the unaligned frame.
    const std::span<const std::uint8_t> bytes = encoder_.encode(static_cast<uint32_t>(settings_.rate),
                                                                analyser_.analyse());
    std::memcpy(values_.data(), bytes.data() + TRELLION_VALUES_OFFSET, values_.size() * sizeof(float));
    return &values_;
}
