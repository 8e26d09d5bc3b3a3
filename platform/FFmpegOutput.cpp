/*
 * Turns the text that ffmpeg and ffprobe print into values. Lines gathers raw bytes and gives out
 * whole lines, which FFmpeg::run passes to parseProgressLine one at a time. The JSON listings go
 * through nestsAtMost before JsonParser sees them, and fields missing from a stream or chapter
 * become zero or empty instead of failing the listing. Other functions search messages for
 * FFmpeg's known wording. Only Lines keeps state between calls.
 */
#include "platform/FFmpegOutput.h"

#include "document/JsonParser.h"
#include "document/TextFromBytes.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace varn::FFmpegOutput
{
    namespace
    {
        // ffprobe's listing nests four deep (streams, a stream, its side data, an entry).
        constexpr int probeDepth = 16;

        // Takes a fraction as text: "30000/1001" gives about 29.97. "0/0", which ffprobe prints
        // for an unknown rate, gives 0, and so does text without a slash, because its denominator
        // reads as 0.
        double rate (const juce::var& fraction)
        {
            const auto text = fraction.toString();
            const auto denominator = text.fromFirstOccurrenceOf ("/", false, false).getDoubleValue();
            const auto numerator = text.upToFirstOccurrenceOf ("/", false, false).getDoubleValue();
            return denominator > 0.0 && std::isfinite (numerator / denominator) ? numerator / denominator : 0.0;
        }
    }

    //==============================================================================
    void Lines::append (const void* bytes, size_t numBytes)
    {
        // What earlier lines used is dropped once per read, not once per line.
        if (start > 0)
        {
            // The remaining bytes move to the front of the block, so the offset has to return to 0
            // with them.
            pending.removeSection (0, start);
            start = 0;
        }

        pending.append (bytes, numBytes);
    }

    // After "a=1\nb=" is appended, this returns "a=1", sets start to 4 and then returns nothing
    // until the rest of the second line arrives. Bytes become text only once the line is whole, so
    // a character split between two reads isn't damaged.
    std::optional<juce::String> Lines::next()
    {
        const auto* bytes = static_cast<const char*> (pending.getData()) + start;
        const auto left = pending.getSize() - start;
        // An empty block may have no data pointer, which memchr must not be given, hence the test
        // of left.
        const auto* feed = left > 0 ? static_cast<const char*> (std::memchr (bytes, '\n', left)) : nullptr;

        if (feed == nullptr)
            return std::nullopt;

        const auto length = (size_t) (feed - bytes);
        start += length + 1;
        // The cap only keeps the length within an int; start has already passed the whole line.
        // Trimming also removes a carriage return before the line feed.
        return textFromBytes (bytes, (int) juce::jmin (length, (size_t) std::numeric_limits<int>::max())).trim();
    }

    //==============================================================================
    ProgressLine parseProgressLine (const juce::String& line)
    {
        // A line ends up in one of three ways: a time, an error, or neither. Other key=value
        // lines, such as "speed=2x", leave both fields unset, so the caller ignores them.
        ProgressLine parsed;

        if (line.startsWith ("out_time_us="))
        {
            const auto value = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();

            if (std::isfinite (value))
                parsed.microseconds = value;
        }
        else if (line.isNotEmpty() && ! line.containsChar ('='))
        {
            parsed.error = line;
        }

        return parsed;
    }

    // The line "A....D aac  AAC (Advanced Audio Coding)" splits into "A....D", "aac" and more. The
    // leading A marks an audio encoder, and the second piece is its name.
    juce::StringArray audioEncoders (const juce::String& listing)
    {
        juce::StringArray encoders;

        for (const auto& line : juce::StringArray::fromLines (listing))
        {
            // Single spaces: runs of spaces give empty pieces, as the listing's columns do.
            const auto pieces = juce::StringArray::fromTokens (line.trim(), " ", {});

            if (pieces.size() >= 2 && pieces[0].startsWith ("A"))
                encoders.add (pieces[1]);
        }

        return encoders;
    }

    // One match is enough. The search is case-sensitive, which is why "truncated" is listed in
    // both spellings.
    bool showsCutShort (const juce::String& complaints)
    {
        // FFmpeg's own words, as its demuxers and decoders print them.
        static const char* const signs[] = { "partial file", "File ended prematurely", "Invalid data found",
                                             "Packet corrupt", "Input buffer exhausted", "Invalid PCM packet",
                                             "Truncated", "truncated", "End of file", "Input packet size too small" };

        for (const auto* sign : signs)
            if (complaints.contains (sign))
                return true;

        return false;
    }

    // MP4-style files keep their index in the moov atom, often written last, so a file cut short
    // can lose it. FFmpeg::decode uses this to choose its message.
    bool lacksTrailingIndex (const juce::String& error)
    {
        return error.contains ("moov atom not found") || error.contains ("Missing packet table");
    }

    // Reads the number after the phrase, whose length is the 11 skipped below: "in stream #2"
    // gives 2. The result is -1 when the phrase or its digits are absent.
    int refusedStream (const juce::String& error)
    {
        const auto at = error.indexOf ("in stream #");

        if (at < 0)
            return -1;

        // At most nine digits: a longer number is no stream of ours and would not fit an int.
        const auto digits = error.substring (at + 11).initialSectionContainingOnly ("0123456789");
        return digits.isEmpty() || digits.length() > 9 ? -1 : digits.getIntValue();
    }

    //==============================================================================
    bool nestsAtMost (const juce::String& json, int depth)
    {
        // Counts open brackets without building anything: "[[1]]" reaches level 2, so it passes a
        // depth of 2 and fails a depth of 1. Whether the brackets match is not checked here.
        int level = 0;
        bool inString = false, escaped = false;

        for (auto p = json.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (inString)
            {
                // A backslash covers just the next character, so an escaped quote doesn't end the
                // string, and brackets inside a title such as "[live" aren't counted.
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '[' || c == '{')
            {
                if (++level > depth)
                    return false;
            }
            else if (c == ']' || c == '}')
            {
                --level;
            }
        }

        return true;
    }

    // Gives nothing when the text nests too deep or lacks the streams array or the format object.
    // An empty streams array still gives an Asset.
    std::optional<Asset> parseProbe (const juce::String& text)
    {
        if (! nestsAtMost (text, probeDepth))
            return std::nullopt;

        const auto json = JsonParser::parse (text);
        const auto* streams = json["streams"].getArray();

        if (streams == nullptr || ! json["format"].isObject())
            return std::nullopt;

        Asset asset;
        asset.duration = json["format"]["duration"].toString().getDoubleValue();

        if (! std::isfinite (asset.duration))
            asset.duration = 0.0;

        for (const auto& s : *streams)
        {
            Stream stream;
            stream.index = (int) s["index"];
            const auto id = s["id"].toString();
            // The id is hexadecimal text: "0x101" becomes 257. A missing id, or one written
            // another way, gives 0.
            stream.trackId = id.startsWithIgnoreCase ("0x") ? id.substring (2).getHexValue32() : 0;
            stream.type = s["codec_type"].toString();
            stream.codec = s["codec_name"].toString();
            stream.codecTag = s["codec_tag_string"].toString();
            stream.width = (int) s["width"];
            stream.height = (int) s["height"];
            stream.frameRate = rate (s["avg_frame_rate"]);

            // The average rate can be "0/0", which rate turns into 0; the stream's base rate
            // stands in then.
            if (stream.frameRate <= 0.0)
                stream.frameRate = rate (s["r_frame_rate"]);

            // If several entries carry a rotation, the last one wins.
            if (const auto* sideData = s["side_data_list"].getArray())
                for (const auto& entry : *sideData)
                    if (entry.hasProperty ("rotation"))
                        stream.rotation = (int) entry["rotation"];

            const auto language = s["tags"]["language"].toString();
            // "und" is the language code for undetermined, so it is treated like a missing tag.
            stream.language = language == "und" ? juce::String() : language;
            stream.isDefault = (int) s["disposition"]["default"] != 0;
            stream.attachedPicture = (int) s["disposition"]["attached_pic"] != 0;
            asset.streams.push_back (stream);
        }

        return asset;
    }

    std::vector<Chapter> parseChapters (const juce::String& text)
    {
        std::vector<Chapter> list;

        if (! nestsAtMost (text, probeDepth))
            return list;

        const auto json = JsonParser::parse (text);
        const auto* chapters = json["chapters"].getArray();

        if (chapters == nullptr)
            return list;

        // Seconds from the chapter's own units, which are exact where its printed times are not.
        auto seconds = [] (const juce::var& chapter, const char* key)
        {
            // A start of 5000 with a time base of "1/1000" gives 5 seconds. Negative times become
            // 0.
            const auto value = (double) (juce::int64) chapter[key] * rate (chapter["time_base"]);
            return std::isfinite (value) ? juce::jmax (0.0, value) : 0.0;
        };

        for (const auto& c : *chapters)
        {
            // Chapters beyond the first 999 are left out, and those already read are kept.
            if (list.size() >= 999)
                break;

            list.push_back ({ seconds (c, "start"), seconds (c, "end"), c["tags"]["title"].toString() });
        }

        return list;
    }
}
