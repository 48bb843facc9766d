// The bytes quillet puts on the stream: frames, tags and the rate record.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "frame_format.h"
#include "recording.h"

namespace {

std::string as_text(const std::vector<std::uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(QuilletFrame, FrameBytesAreExact)
{
    const std::vector<float> values = {0.5f, -1.0f, 0.25f};
    std::vector<std::uint8_t> frame;
    encode_frame(44100, 2, values, frame);
    const std::string want("[DATA BEGIN]\0"     // begin tag and its NUL
                           "\x44\xac\x00\x00"   // lead: 44100
                           "\x03\x00\x00\x00"   // count: 3 values
                           "\x02\x00\x00\x00"   // extra: 2 bands
                           "\x00\x00\x00\x3f"   // 0.5f
                           "\x00\x00\x80\xbf"   // -1.0f
                           "\x00\x00\x80\x3e"   // 0.25f
                           "[DATA END]\0\0\0",  // end tag, NUL, two zero bytes
                           13 + 12 + 12 + 13);
    EXPECT_EQ(want, as_text(frame));

    encode_frame(48000, 0, {}, frame); // an empty frame reuses the buffer
    EXPECT_EQ(std::string("[DATA BEGIN]\0\x80\xbb\0\0\0\0\0\0\0\0\0\0[DATA END]\0\0\0", 38),
              as_text(frame));
}

TEST(QuilletFrame, TagRecordsAreThirteenBytes)
{
    std::uint8_t record[tag_size];
    encode_tag(closed_tag, record);
    EXPECT_EQ(std::string("[CLOSED]\0\0\0\0\0", 13), std::string(record, record + 13));
    EXPECT_TRUE(is_tag(record, closed_tag));
    EXPECT_FALSE(is_tag(record, begin_tag));

    encode_rate_record(30.0f, record); // 30.0f is 0x41f00000
    EXPECT_EQ(std::string("[RATE]\0\x00\x00\xf0\x41\0\0", 13), std::string(record, record + 13));
}

TEST(QuilletFrame, DefaultFrameFitsThePipesAtomicSize)
{
    // 64 bands and 512 waveform samples: written in one piece, read in one.
    EXPECT_EQ(2342u, frame_size(64 + 512));
    EXPECT_LE(frame_size(64 + 512), static_cast<std::size_t>(PIPE_BUF));
}

} // namespace
