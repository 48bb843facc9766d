// Frame stream bytes for the tests, and a writer that plays a script of
// writes, pauses and reconnections into a FIFO from a thread of its own.
#ifndef TRELLION_STREAM_SCRIPT_H
#define TRELLION_STREAM_SCRIPT_H

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// A 13-byte tag record: text, NUL, then filler up to 13 bytes.
inline std::string tag_record(const std::string &text, char filler = '~')
{
    std::string record = text + '\0';
    record.resize(13, filler);
    return record.substr(0, 13);
}

inline std::string words(const std::vector<uint32_t> &values)
{
    std::string bytes(values.size() * 4, '\0');
    if (!values.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The recorder plugin's line for a render call, up to its " screen=" part:
// at most 8 values in hex, more as the FNV-1a hash of their bytes.
inline std::string recorded_render(const std::vector<uint32_t> &values, uint32_t extra)
{
    std::string line = "render count=" + std::to_string(values.size()) +
                       " extra=" + std::to_string(extra) + " values=";
    char word[16];
    if (values.size() <= 8) {
        for (size_t i = 0; i < values.size(); ++i) {
            std::snprintf(word, sizeof word, "%s%08x", i ? "," : "", values[i]);
            line += word;
        }
    } else {
        uint32_t hash = 2166136261u;
        for (const char byte : words(values))
            hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
        std::snprintf(word, sizeof word, "fnv1a:%08x", hash);
        line += word;
    }
    return line;
}

inline std::string frame_header(int32_t count, uint32_t extra, uint32_t lead = 44100)
{
    return words({lead, static_cast<uint32_t>(count), extra});
}

inline std::string begin_record() { return tag_record("[DATA BEGIN]"); }
inline std::string end_record() { return tag_record("[DATA END]", '#'); }
inline std::string closed_record() { return tag_record("[CLOSED]", '*'); }

inline std::string frame_bytes(const std::vector<uint32_t> &values, uint32_t extra)
{
    return begin_record() + frame_header(static_cast<int32_t>(values.size()), extra) +
           words(values) + end_record();
}

// n distinct values starting from seed.
inline std::vector<uint32_t> value_run(size_t n, uint32_t seed)
{
    std::vector<uint32_t> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = seed * 0x9e3779b9u + static_cast<uint32_t>(i) * 2654435761u;
    return values;
}

// Opens the FIFO at path for writing (blocking writes), waiting at most 10 s
// for a reader. -1 when none came or the path is no FIFO.
inline int open_fifo_writer(const std::string &path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) // ENXIO: no reader yet
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// One step of a writer's script.
struct stream_step {
    enum kind_t { write, drain, pause, reconnect, repeat, trickle } kind;
    std::string bytes; // write, repeat, trickle
    int ms = 0;        // pause; reconnect: the pause between closing and reopening;
                       // repeat and trickle: the interval
};

inline stream_step send(std::string bytes) { return {stream_step::write, std::move(bytes), 0}; }
// Waits until the reader has taken everything written so far.
inline stream_step drain() { return {stream_step::drain, {}, 0}; }
inline stream_step pause_ms(int ms) { return {stream_step::pause, {}, ms}; }
// Drains, closes the writing end (the reader meets end of file), waits ms
// and connects again.
inline stream_step reconnect(int ms = 200) { return {stream_step::reconnect, {}, ms}; }
// Writes the bytes every ms until the reader goes away (at most 30 s).
inline stream_step repeat_every(int ms, std::string bytes)
{
    return {stream_step::repeat, std::move(bytes), ms};
}
// Writes the bytes one at a time, ms apart.
inline stream_step trickle(int ms, std::string bytes)
{
    return {stream_step::trickle, std::move(bytes), ms};
}

// Streams that hold a reader inside one record for as long as the writer
// goes on, and how many frames the reader gets while it is held there (-1:
// it depends on when the record is cut short). cut_message is the start of
// what the reader prints when it cuts the record short ("" for nothing).
struct held_stream {
    const char *name;
    std::vector<stream_step> script;
    int renders;
    const char *cut_message;
};

inline std::vector<held_stream> streams_that_hold_a_record()
{
    const std::string frame = frame_bytes(value_run(512, 1), 64);
    // 10 values make a frame of 78 bytes, a multiple of 13: a search out of
    // step stays out of step however many of them pass.
    const std::string in_step = frame_bytes(value_run(10, 2), 10);
    return {
        {"a surplus value, then frames a multiple of 13 bytes long",
         {send(begin_record() + frame_header(2, 1) + words({1, 2, 3}) + end_record()),
          repeat_every(16, in_step)},
         1, ""},
        {"a header announcing 2^24 values, then frames at 60 per second",
         {send(begin_record() + frame_header(1 << 24, 1)), repeat_every(16, frame)},
         -1, "We was supposed to read 67108864 bytes, but "},
        // Junk faster than 13-byte reads take it: the search never waits.
        {"a count-0 frame without end tag, then junk",
         {send(begin_record() + frame_header(0, 1)), repeat_every(1, std::string(65536, 'j'))},
         1, ""},
        {"a frame trickled one byte every 90 ms", {trickle(90, frame)}, 0, ""},
    };
}

// Plays a script into the FIFO at path from a thread. Opening waits for a
// reader for at most 10 s; a reader that goes away ends the script (and
// ends a repeat step as planned).
class fifo_writer {
public:
    fifo_writer(std::string path, std::vector<stream_step> script)
        : path_(std::move(path)), script_(std::move(script)), thread_([this] { play(); })
    {
    }
    ~fifo_writer() { wait(); }
    fifo_writer(const fifo_writer &) = delete;
    fifo_writer &operator=(const fifo_writer &) = delete;

    // Whether the whole script was played.
    bool finished()
    {
        wait();
        return finished_;
    }

private:
    void wait()
    {
        if (thread_.joinable())
            thread_.join();
    }
    int connect() const { return open_fifo_writer(path_); }
    static bool drained(int fd)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int queued = 1;
        while (ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return queued == 0;
    }
    static bool write_all(int fd, const std::string &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    void play()
    {
        std::signal(SIGPIPE, SIG_IGN); // a reader that quits early fails a write instead
        int fd = connect();
        bool ok = fd >= 0;
        for (const stream_step &step : script_) {
            if (!ok)
                break;
            switch (step.kind) {
            case stream_step::write:
                ok = write_all(fd, step.bytes);
                break;
            case stream_step::drain:
                ok = drained(fd);
                break;
            case stream_step::pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case stream_step::repeat:
                for (int i = 0; i < 30000 / step.ms && write_all(fd, step.bytes); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case stream_step::trickle:
                for (size_t i = 0; ok && i < step.bytes.size(); ++i) {
                    ok = write_all(fd, step.bytes.substr(i, 1));
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                }
                break;
            case stream_step::reconnect:
                ok = drained(fd);
                close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                fd = connect();
                ok = ok && fd >= 0;
                break;
            }
        }
        if (fd >= 0)
            close(fd);
        finished_ = ok;
    }

    std::string path_;
    std::vector<stream_step> script_;
    bool finished_ = false;
    std::thread thread_;
};

#endif
