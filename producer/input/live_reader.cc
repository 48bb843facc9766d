#include "input/live_reader.h"

#include <pthread.h>

#include <csignal>
#include <system_error>
#include <vector>

namespace {

void read_all(std::shared_ptr<void> keep, audio_source &source, capture_buffer &buffer,
              std::atomic<bool> &done, std::size_t chunk_frames)
{
    std::vector<float> chunk(chunk_frames * static_cast<std::size_t>(source.channels()));
    for (;;) {
        const long n = source.read(chunk.data(), chunk_frames);
        if (n <= 0) {
            buffer.finish(n < 0 ? source.error() : std::string());
            break;
        }
        buffer.push(chunk.data(), static_cast<std::size_t>(n));
    }
    done = true;
    (void)keep;
}

} // namespace

live_reader::live_reader(std::shared_ptr<shared_state> shared)
    : audio_source(shared->source->rate(), shared->source->channels()), shared_(std::move(shared))
{
}

std::unique_ptr<live_reader> live_reader::start(std::unique_ptr<audio_source> source,
                                                std::size_t chunk_frames,
                                                std::size_t buffer_frames, std::string &error)
{
    auto shared = std::make_shared<shared_state>(std::move(source), buffer_frames);
    std::unique_ptr<live_reader> reader(new live_reader(shared));
    // The thread blocks every signal, so SIGINT and SIGTERM reach the main
    // thread and cut its sleeps short.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        reader->thread_ = std::thread(read_all, shared, std::ref(*shared->source),
                                      std::ref(shared->buffer), std::ref(shared->done),
                                      chunk_frames);
    } catch (const std::system_error &failure) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        error = std::string("cannot start reading: ") + failure.what();
        return nullptr;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return reader;
}

live_reader::~live_reader()
{
    if (!thread_.joinable())
        return;
    if (shared_->done)
        thread_.join();
    else
        thread_.detach(); // blocked in a read; it holds what it uses
}

long live_reader::read(float *out, std::size_t frames)
{
    const long n = shared_->buffer.read(out, frames);
    if (n < 0)
        error_ = shared_->buffer.error();
    return n;
}
