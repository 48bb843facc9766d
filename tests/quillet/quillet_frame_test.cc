// The bytes quillet puts on the stream: frames, tags, the rate record, and
// the layout of a frame's values in both versions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "output/frame_format.h"
#include "output/frame_layout.h"
#include "output/recording.h"
#include "trellion_plugin.h"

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
    // 64 bands, 256 waveform samples and every section of version 2: written
    // in one piece, read in one.
    const frame_layout layout(64, 256, 2);
    EXPECT_EQ(968u, layout.count());
    EXPECT_EQ(3910u, frame_size(layout.count()));
    EXPECT_LE(frame_size(layout.count()), static_cast<std::size_t>(PIPE_BUF));
}

// True when a reader finds a version 2 frame by the rule of the plugin
// header: the trailer's magic, known flags and a count that adds up.
bool reads_as_version_2(const std::vector<float> &values, std::uint32_t bands)
{
    const std::size_t count = values.size();
    if (count < bands + 3)
        return false;
    std::uint32_t trailer[3];
    std::memcpy(trailer, values.data() + count - 3, sizeof trailer);
    const std::uint32_t flags = trailer[0], wave = trailer[1];
    if (trailer[2] != TRELLION_FRAME_V2_MAGIC || flags >= 32)
        return false;
    const std::size_t want = bands + wave * (1 + 2 * !!(flags & TRELLION_SECTION_STEREO_WAVE)) +
                             2 * bands * !!(flags & TRELLION_SECTION_STEREO_BANDS) +
                             3 * !!(flags & TRELLION_SECTION_LOUDNESS) +
                             2 * !!(flags & TRELLION_SECTION_BEAT) +
                             !!(flags & TRELLION_SECTION_PAD) + 3;
    return want == count;
}

TEST(QuilletFrame, NoFrameLengthIsAMultipleOfThirteen)
{
    // 64 bands and 518 samples made 2366-byte frames, 182 times 13, in the
    // first layout.
    for (int version : {1, 2}) {
        for (int bands : {1, 2, 3, 13, 64, 100, 1024}) {
            for (int wave : {0, 1, 3, 7, 256, 512, 518, 1000, 16384}) {
                SCOPED_TRACE(testing::Message() << "version " << version << ", " << bands
                                                << " bands, " << wave << " samples");
                const frame_layout layout(bands, wave, version);
                ASSERT_NE(0u, frame_size(layout.count()) % 13);
                const auto b = static_cast<std::size_t>(bands), w = static_cast<std::size_t>(wave);
                std::vector<float> values(layout.count(), 0.5f);
                layout.finish(values);
                if (version == 1) {
                    // The pad, if any, is one more waveform sample: 0.
                    ASSERT_LE(layout.count() - (b + w), 1u);
                    if (layout.count() > b + w) {
                        EXPECT_EQ(0.0f, values.back());
                    }
                    EXPECT_FALSE(reads_as_version_2(values, static_cast<std::uint32_t>(bands)));
                    continue;
                }
                EXPECT_TRUE(reads_as_version_2(values, static_cast<std::uint32_t>(bands)));
                const bool pad = layout.flags() & TRELLION_SECTION_PAD;
                EXPECT_EQ(b + 3 * w + 2 * b + 3 + 2 + (pad ? 1 : 0) + 3, layout.count());
                EXPECT_EQ(frame_size(b + 3 * w + 2 * b + 8) % 13 == 0, pad);
                if (pad) {
                    EXPECT_EQ(0.0f, values[layout.count() - 4]);
                }
            }
        }
    }
}

} // namespace
