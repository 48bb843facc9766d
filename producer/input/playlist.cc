#include "input/playlist.h"

#include "input/input_limits.h"
#include "input/open_input.h"

namespace {

// Counts the frames read through it, so the playlist can tell a pass that
// gave audio from one that gave none.
class counted_source : public audio_source {
public:
    counted_source(std::unique_ptr<audio_source> inner, std::shared_ptr<unsigned long long> count)
        : audio_source(inner->rate(), inner->channels()),
          inner_(std::move(inner)),
          count_(std::move(count))
    {
    }

    // Says `text` at the first read, when the input's first frame is due
    // (after the wait for a viewer).
    void announce_at_first_read(status_line &status, std::string text)
    {
        status_ = &status;
        announcement_ = std::move(text);
    }

    long read(float *out, std::size_t frames) override
    {
        if (status_) {
            status_->start_track();
            status_->say(announcement_);
            status_ = nullptr;
        }
        const long n = inner_->read(out, frames);
        if (n > 0)
            *count_ += static_cast<unsigned long long>(n);
        if (n < 0)
            error_ = inner_->error();
        return n;
    }
    bool live() const override { return inner_->live(); }
    void skip_backlog() override { inner_->skip_backlog(); }
    // A live input (--live) is taken from its buffer at each frame.
    capture_buffer *capture() override { return inner_->capture(); }
    void poll_capture() override { inner_->poll_capture(); }

private:
    std::unique_ptr<audio_source> inner_;
    std::shared_ptr<unsigned long long> count_;
    status_line *status_ = nullptr;
    std::string announcement_;
};

std::string display_name(const std::string &input)
{
    return input == "-" ? "standard input" : input;
}

} // namespace

playlist::playlist(const quillet_options &options, std::string verb, status_line &status)
    : options_(options),
      verb_(std::move(verb)),
      status_(status),
      names_(options.inputs.empty() ? std::vector<std::string>{options.input_path}
                                    : options.inputs),
      frames_this_pass_(std::make_shared<unsigned long long>(0))
{
}

std::unique_ptr<audio_source> playlist::open_next(std::string &name)
{
    for (;;) {
        if (next_ == names_.size()) {
            if (!options_.loop || *frames_this_pass_ == 0)
                return nullptr;
            next_ = 0;
            *frames_this_pass_ = 0;
        }
        const std::string &input = names_[next_++];
        quillet_options one = options_;
        one.input = input == "-" ? input_kind::standard_input : input_kind::path;
        one.input_path = input;
        name = display_name(input);
        std::string error;
        std::unique_ptr<audio_source> source = open_input(one, error);
        if (source && check_input_format(name, source->rate(), source->channels(), error) != 0)
            source.reset();
        if (source)
            return std::make_unique<counted_source>(std::move(source), frames_this_pass_);
        // Without --loop an input that cannot be opened never comes back.
        failed_ = true;
        status_.problem(several() ? error + "; passed over" : error);
    }
}

std::unique_ptr<audio_source> playlist::next()
{
    std::string name;
    std::unique_ptr<audio_source> source = open_next(name);
    if (source)
        static_cast<counted_source &>(*source).announce_at_first_read(status_, verb_ + " " + name);
    return source;
}

bool playlist::skip_failed(const std::string &error)
{
    if (!several())
        return false;
    failed_ = true;
    status_.problem(error + "; passed over");
    return true;
}
