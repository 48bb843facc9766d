// Several inputs played one after another, optionally again and again
// (--loop). An input that cannot be opened is reported in one line and
// passed over; the list goes on. As an input_sequence it hands its inputs
// straight to the stream loop (shown, not played); the player takes them
// through open_next() to play them first.
#ifndef QUILLET_PLAYLIST_H
#define QUILLET_PLAYLIST_H

#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "input/input_sequence.h"
#include "output/status_line.h"

class playlist : public input_sequence {
public:
    // `options` names the inputs (inputs, or input_path alone) and how raw
    // PCM is read; `verb` says what next() does with each ("showing").
    playlist(const quillet_options &options, std::string verb, status_line &status);

    // Opens the next input that can be opened and names it in `name`.
    // Null at the end of the list; with --loop, when a whole pass through
    // the list gave no audio at all (nothing could be read, or only empty
    // inputs), so a list of broken files does not spin.
    std::unique_ptr<audio_source> open_next(std::string &name);

    // Says "VERB NAME" for each input.
    std::unique_ptr<audio_source> next() override;
    bool skip_failed(const std::string &error) override;

    // True once any input was passed over.
    bool any_failed() const { return failed_; }
    // True when the list has more than one entry or loops: a failure is
    // then passed over rather than ending the run.
    bool several() const { return names_.size() > 1 || options_.loop; }

private:
    quillet_options options_;
    std::string verb_;
    status_line &status_;
    std::vector<std::string> names_;
    std::size_t next_ = 0;
    bool failed_ = false;
    // Frames read in the current and the previous pass, by the counting
    // sources open_next() hands out.
    std::shared_ptr<unsigned long long> frames_this_pass_;
};

#endif
