// The containers OUTPUT's extension picks and what ffmpeg is told to make of
// each: the format, the encoders and their settings for each step of
// --quality. A raw .y4m goes with a .wav of the audio beside it.
// Start at find_container.
#ifndef TRELLION_VIDEO_CONTAINER_H
#define TRELLION_VIDEO_CONTAINER_H

#include <string>
#include <vector>

enum class render_quality { draft, standard, high };

// The names --quality takes, in order of the enum; null at the end.
extern const char *const quality_names[];

struct video_container {
    const char *extension;       // ".mp4"
    const char *format;          // ffmpeg's muxer: "mp4"
    const char *video_encoder;   // "libx264"
    const char *audio_encoder;   // "aac"; for .y4m the .wav beside it
    const char *audio_format;    // null: audio in the same file; else the muxer of the file beside
    const char *audio_extension; // the extension of the file beside, or null
};

// The container for `path`'s extension (case-insensitive), or null.
const video_container *find_container(const std::string &path);

// The extensions, for messages: ".mp4, .webm, .mkv or .y4m".
std::string container_extensions();

// ffmpeg's encoder settings for the video and the audio at `quality`.
std::vector<std::string> video_encoder_settings(const video_container &container, render_quality quality);
std::vector<std::string> audio_encoder_settings(const video_container &container, render_quality quality);

#endif
