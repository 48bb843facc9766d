// The FIFO with its events told: wraps the output the viewer reads and says
// when quillet waits for a viewer, when one connected and when it went away.
#ifndef QUILLET_READER_EVENTS_H
#define QUILLET_READER_EVENTS_H

#include <memory>
#include <string>

#include "output/frame_output.h"
#include "output/status_line.h"

class reader_events : public frame_output {
public:
    reader_events(std::unique_ptr<frame_output> inner, std::string path, status_line &status);

    int connect() override;
    write_status write_record(const std::uint8_t *bytes, std::size_t size) override;
    write_status write_final_record(const std::uint8_t *bytes, std::size_t size) override;
    std::size_t unread_bytes() const override { return inner_->unread_bytes(); }

private:
    std::unique_ptr<frame_output> inner_;
    std::string path_;
    status_line &status_;
    bool connected_before_ = false;
};

#endif
