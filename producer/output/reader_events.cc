#include "output/reader_events.h"

reader_events::reader_events(std::unique_ptr<frame_output> inner, std::string path,
                             status_line &status)
    : inner_(std::move(inner)), path_(std::move(path)), status_(status)
{
}

int reader_events::connect()
{
    status_.say(connected_before_ ? "the viewer went away, waiting again on " + path_
                                  : "waiting for a viewer on " + path_);
    const int result = inner_->connect();
    if (result == 0) {
        status_.say("a viewer connected");
        connected_before_ = true;
    }
    error_ = inner_->error();
    return result;
}

write_status reader_events::write_record(const std::uint8_t *bytes, std::size_t size)
{
    const write_status status = inner_->write_record(bytes, size);
    error_ = inner_->error();
    return status;
}

write_status reader_events::write_final_record(const std::uint8_t *bytes, std::size_t size)
{
    const write_status status = inner_->write_final_record(bytes, size);
    error_ = inner_->error();
    return status;
}
