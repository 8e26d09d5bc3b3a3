#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace varn
{
    /** Readers of what the ffmpeg and ffprobe programs print. Their output names a user's file
        and repeats its tags, so it is read as outside text: bytes that are no UTF-8 arrive as
        valid text, and no size or depth in it is trusted. Any thread. */
    namespace FFmpegOutput
    {
        /** Cuts a program's output into lines at the line feeds of its raw bytes, so that a
            character split between two reads is decoded whole. */
        class Lines
        {
        public:
            void append (const void* bytes, size_t numBytes);
            /** The next whole line, trimmed; nothing until its line feed has arrived. */
            std::optional<juce::String> next();

        private:
            juce::MemoryBlock pending;
            size_t start = 0;
        };

        /** One line of "-progress pipe:1" output mixed with the program's error lines. */
        struct ProgressLine
        {
            std::optional<double> microseconds;  // out_time_us: how far the output has come
            juce::String error;                  // a line that is no "key=value" pair
        };

        ProgressLine parseProgressLine (const juce::String& line);

        /** The audio encoders that "ffmpeg -encoders" lists. */
        juce::StringArray audioEncoders (const juce::String& listing);

        /** Whether a decode's error lines say its input stops before its end: the demuxer met
            the end of the file inside a packet, or the decoder was handed a packet cut short. */
        bool showsCutShort (const juce::String& complaints);

        /** Whether an error text says the index a file keeps after its audio is missing (an MP4
            without its "moov" box, a CAF without its packet table): a file cut short. */
        bool lacksTrailingIndex (const juce::String& error);

        /** The output stream that an error text says the container refused, or -1. */
        int refusedStream (const juce::String& error);

        /** One stream of ffprobe's "-show_streams" listing. */
        struct Stream
        {
            int index = 0;
            int trackId = 0;                    // the container's track id, 0 for none
            juce::String type;                  // "audio", "video", "subtitle", "data" …
            juce::String codec;
            juce::String codecTag;              // "tmcd" for a timecode track
            int width = 0, height = 0, rotation = 0;
            double frameRate = 0.0;
            juce::String language;              // empty for none or "und"
            bool isDefault = false;
            bool attachedPicture = false;       // cover art, not a picture track

            bool isPicture() const              { return type == "video" && ! attachedPicture; }

            /** The codec, or for a stream of none that FFmpeg knows (a timecode track), its tag. */
            juce::String kind() const
            {
                return codec.isEmpty() || codec == "none" || codec == "unknown" ? codecTag : codec;
            }
        };

        struct Asset
        {
            std::vector<Stream> streams;
            double duration = 0.0;

            int count (bool (*what) (const Stream&)) const
            {
                return (int) std::count_if (streams.begin(), streams.end(), what);
            }
        };

        /** ffprobe's "-show_streams -show_format -of json" listing; nothing when the text is
            no such listing (or nests deeper than any listing does). */
        std::optional<Asset> parseProbe (const juce::String& json);

        /** One chapter of ffprobe's "-show_chapters -of json" listing, its times in seconds. */
        struct Chapter
        {
            double start = 0.0, end = 0.0;
            juce::String title;

            bool operator== (const Chapter&) const = default;
        };

        /** The chapters of such a listing in its order (at most 999); none for text that is no
            such listing. */
        std::vector<Chapter> parseChapters (const juce::String& json);

        /** Whether JSON text nests arrays and objects at most this deep. The class library's
            parser recurses once per level, so deeper text would overflow its stack. */
        bool nestsAtMost (const juce::String& json, int depth);
    }
}
