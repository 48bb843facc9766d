// Where the stream loop takes its audio from: one source after another in
// one frame stream. A single input is a sequence of one; a playlist opens
// its files in turn; the player hands out each file as it is heard.
#ifndef QUILLET_INPUT_SEQUENCE_H
#define QUILLET_INPUT_SEQUENCE_H

#include <memory>
#include <string>

#include "input/audio_source.h"

class input_sequence {
public:
    virtual ~input_sequence() = default;

    // The next source, or null after the last one (or when none could be
    // opened: the sequence has reported why).
    virtual std::unique_ptr<audio_source> next() = 0;

    // A source from next() failed on the way with `error` (or its settings
    // did not fit the analysis). Returns true when the failure was reported
    // and the stream goes on with the next source; false when it ends the
    // run, with the caller reporting it.
    virtual bool skip_failed(const std::string &) { return false; }
};

// A sequence of one source.
class single_input : public input_sequence {
public:
    explicit single_input(std::unique_ptr<audio_source> source) : source_(std::move(source)) {}
    std::unique_ptr<audio_source> next() override { return std::move(source_); }

private:
    std::unique_ptr<audio_source> source_;
};

#endif
