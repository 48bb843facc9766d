// A connection to the sound server (PulseAudio, or PipeWire's pulse server)
// through libpulse's threaded main loop: the loop runs on a thread of its
// own, and every call into libpulse happens with the loop locked. Playback
// and the list of sources share this; pulse_error_text turns the server's
// error codes into one line that names the next step.
#ifndef QUILLET_PULSE_CONTEXT_H
#define QUILLET_PULSE_CONTEXT_H

#include <memory>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

class pulse_context {
public:
    // Connects to the default server (PULSE_SERVER and the client
    // configuration decide which). Returns null with one line in `error`,
    // "PulseAudio (LABEL): ..." (without the brackets for an empty label).
    static std::unique_ptr<pulse_context> connect(const std::string &label, std::string &error);
    ~pulse_context();
    pulse_context(const pulse_context &) = delete;
    pulse_context &operator=(const pulse_context &) = delete;

    pa_threaded_mainloop *mainloop() const { return mainloop_; }
    pa_context *context() const { return context_; }

    // Holds the loop's lock for a scope.
    class lock {
    public:
        explicit lock(const pulse_context &c);
        ~lock();
        lock(const lock &) = delete;
        lock &operator=(const lock &) = delete;

    private:
        pa_threaded_mainloop *mainloop_;
    };

    // With the lock held: waits until `operation` is done and releases it.
    // The operation's callback must call signal(). False when the operation
    // is null (it could not start) or the connection failed meanwhile.
    bool wait_for(pa_operation *operation) const;

    // Wakes wait_for and other waits on the loop; for callbacks.
    static void signal(pa_threaded_mainloop *mainloop);

    // True while the connection is up.
    bool good() const;

    // The server's text for the last failure, with a hint where one helps.
    std::string error_text() const;

private:
    explicit pulse_context(std::string label) : label_(std::move(label)) {}

    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;
    std::string label_;
};

// The text of a libpulse error code, with the next step where there is one:
// a refused connection asks whether a sound server runs.
std::string pulse_error_text(int code);

#endif
