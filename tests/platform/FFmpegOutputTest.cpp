/*
 * Checks the parsers that turn the text of FFmpeg and its probe into values, using fixed strings
 * and no running program. Lines takes raw bytes in pieces of any size and hands back finished
 * lines, while the other parsers take text that is already complete. Input that is malformed, out
 * of range or too deeply nested must give an empty or neutral result.
 */
#include <gtest/gtest.h>

#include "platform/FFmpegOutput.h"

using namespace varn;

TEST (FFmpegOutput, LinesAreCutAtLineFeedsOfTheRawBytes)
{
    FFmpegOutput::Lines lines;

    // "é" split between two reads, a line that is no UTF-8, and a line still open.
    lines.append ("caf\xc3", 4);
    EXPECT_FALSE (lines.next().has_value());
    // Decoding waits until the line feed arrives, so the two bytes of the split character are
    // joined first. The carriage return is dropped too.
    lines.append ("\xa9\r\nbad \xf0\n  open", 15);

    EXPECT_EQ (lines.next(), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    const auto bad = lines.next();
    ASSERT_TRUE (bad.has_value());
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (bad->toRawUTF8(), (int) bad->getNumBytesAsUTF8()));
    EXPECT_TRUE (bad->startsWith ("bad "));
    // The open line stays buffered until its line feed comes, and then loses its leading spaces.
    EXPECT_FALSE (lines.next().has_value());

    lines.append ("\n", 1);
    EXPECT_EQ (lines.next(), juce::String ("open"));
}

TEST (FFmpegOutput, ProgressEncoderAndErrorLines)
{
    EXPECT_EQ (FFmpegOutput::parseProgressLine ("out_time_us=1500000").microseconds, 1.5e6);
    // An infinite time counts as no time at all.
    EXPECT_FALSE (FFmpegOutput::parseProgressLine ("out_time_us=inf").microseconds.has_value());
    EXPECT_EQ (FFmpegOutput::parseProgressLine ("Invalid data found").error, "Invalid data found");
    EXPECT_TRUE (FFmpegOutput::parseProgressLine ("speed=1.2x").error.isEmpty());

    EXPECT_EQ (FFmpegOutput::audioEncoders (" V..... mjpeg  Motion JPEG\n A....D aac    AAC\n A..... libopus Opus\n"),
               juce::StringArray ({ "aac", "libopus" }));

    // Without digits after the mark, or with a number too large for an int, the answer is -1.
    const struct { const char* text; int stream; } refused[] = {
        { "Could not find tag for codec in stream #3, codec not supported", 3 },
        { "in stream #", -1 },
        { "in stream #99999999999999", -1 },
        { "no stream named", -1 },
    };

    for (const auto& r : refused)
        EXPECT_EQ (FFmpegOutput::refusedStream (r.text), r.stream) << r.text;
}

TEST (FFmpegOutput, ProbeListingsAreReadAndDeepNestingRefused)
{
    // The hexadecimal id 0x1 becomes track 1, 30000/1001 becomes about 29.97, and 0/0 becomes 0
    // rather than a division by zero. The language "und" is read as none.
    const auto listing = R"({ "streams": [
        { "index": 0, "id": "0x1", "codec_type": "video", "codec_name": "h264", "width": 640, "height": 360,
          "avg_frame_rate": "30000/1001", "side_data_list": [ { "rotation": -90 } ], "disposition": { "default": 1 } },
        { "index": 1, "id": "0x2", "codec_type": "audio", "codec_name": "aac", "avg_frame_rate": "0/0",
          "tags": { "language": "und" }, "disposition": { "default": 0 } } ],
      "format": { "duration": "12.5" } })";

    const auto asset = FFmpegOutput::parseProbe (listing);
    ASSERT_TRUE (asset.has_value());
    EXPECT_EQ (asset->duration, 12.5);
    ASSERT_EQ (asset->streams.size(), 2u);
    EXPECT_EQ (asset->streams[0].trackId, 1);
    EXPECT_NEAR (asset->streams[0].frameRate, 29.97, 0.01);
    EXPECT_EQ (asset->streams[0].rotation, -90);
    EXPECT_TRUE (asset->streams[0].isDefault);
    EXPECT_EQ (asset->streams[1].frameRate, 0.0);
    EXPECT_TRUE (asset->streams[1].language.isEmpty());

    // The class library's parser recurses once per level: this deep it overflowed the stack.
    const auto deep = juce::String::repeatedString ("[", 400000);
    EXPECT_FALSE (FFmpegOutput::nestsAtMost (deep, 16));
    EXPECT_FALSE (FFmpegOutput::parseProbe (deep).has_value());
    // Brackets inside a string don't count, and the escaped quote doesn't end the string, so the
    // depth here is 1.
    EXPECT_TRUE (FFmpegOutput::nestsAtMost (R"({ "a": "[[[[[[[[[[[[[[[[[[[[\"[[[[" })", 1));
    EXPECT_FALSE (FFmpegOutput::parseProbe ("not json").has_value());
}
