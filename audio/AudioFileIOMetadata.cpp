#include "audio/AudioFileIO.h"

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace varn
{
    namespace
    {
        // The metadata indexed once: a file may declare tens of thousands of cues, and each
        // key search of a StringPairArray walks all of its keys. Keys compare without case,
        // as the class library's do.
        class Metadata
        {
        public:
            explicit Metadata (const juce::StringPairArray& pairs)
            {
                const auto& keys = pairs.getAllKeys();
                const auto& values = pairs.getAllValues();

                for (int i = 0; i < keys.size(); ++i)
                    index.emplace (keys[i].toLowerCase(), values[i]);
            }

            juce::String value (const juce::String& key, const char* fallback = "0") const
            {
                const auto found = index.find (key.toLowerCase());
                return found != index.end() ? found->second : juce::String (fallback);
            }

            int intValue (const juce::String& key, const char* fallback = "0") const    { return value (key, fallback).getIntValue(); }
            juce::int64 int64Value (const juce::String& key) const                       { return value (key).getLargeIntValue(); }

            // A declared count, held to what the metadata can hold: each item has keys of its own.
            int count (const juce::String& key) const
            {
                return juce::jlimit (0, (int) index.size(), intValue (key));
            }

        private:
            std::map<juce::String, juce::String> index;
        };

        // WAV "smpl" loop types: 0 forward, 1 alternating, 2 backward.
        int loopModeFromWavType (int type)
        {
            return type == 1 ? Loop::alternating : type == 2 ? Loop::backward : Loop::forward;
        }

        int wavTypeFromLoopMode (int mode)
        {
            return mode == Loop::backward ? 2 : mode == Loop::alternating ? 1 : 0;
        }
    }

    MarkerList AudioFileIO::markersFromMetadata (const juce::StringPairArray& pairs)
    {
        const Metadata metadata (pairs);
        std::map<int, juce::int64> cues;
        std::map<int, juce::String> labels;
        std::map<int, juce::int64> regionLengths;

        for (int n = 0, count = metadata.count ("NumCuePoints"); n < count; ++n)
            cues[metadata.intValue ("Cue" + juce::String (n) + "Identifier")] = metadata.int64Value ("Cue" + juce::String (n) + "Offset");

        for (int n = 0, count = metadata.count ("NumCueLabels"); n < count; ++n)
            labels[metadata.intValue ("CueLabel" + juce::String (n) + "Identifier")] = metadata.value ("CueLabel" + juce::String (n) + "Text", "");

        for (int k = 0, count = metadata.count ("NumCueRegions"); k < count; ++k)
        {
            const auto prefix = "CueRegion" + juce::String (k);
            const int id = metadata.intValue (prefix + "Identifier");
            regionLengths[id] = metadata.int64Value (prefix + "SampleLength");
            const auto text = metadata.value (prefix + "Text", "");

            if (labels.find (id) == labels.end() && text.isNotEmpty())
                labels[id] = text;
        }

        MarkerList list;
        std::optional<int> loopStartId, loopEndId;

        if (metadata.value ("MetaDataSource", "") == "AIFF")
        {
            const int startId = metadata.intValue ("Loop0StartIdentifier");
            const int endId = metadata.intValue ("Loop0EndIdentifier");
            const auto start = cues.find (startId), end = cues.find (endId);

            if (startId != endId && start != cues.end() && end != cues.end() && start->second < end->second)
            {
                list.loop = Loop { { start->second, end->second },
                                   metadata.intValue ("Loop0Type", "1") == 2 ? (int) Loop::alternating : (int) Loop::forward };
                loopStartId = startId;
                loopEndId = endId;
            }
        }
        else if (metadata.intValue ("NumSampleLoops") >= 1)
        {
            const auto start = metadata.int64Value ("Loop0Start");
            const auto end = metadata.int64Value ("Loop0End");

            if (start >= 0 && end >= start)
                list.loop = Loop { { start, end + 1 }, loopModeFromWavType (metadata.intValue ("Loop0Type")) };
        }

        for (const auto& [id, position] : cues)
        {
            if (id == loopStartId || id == loopEndId)
                continue;

            const auto label = labels.find (id);
            const auto name = label != labels.end() ? label->second : juce::String();
            const auto length = regionLengths.find (id);

            if (length != regionLengths.end() && length->second >= 1)
                list.addRegion ({ position, position + length->second }, name);
            else
                list.addMarker (position, name, true);
        }

        return list;
    }

    void AudioFileIO::markersToMetadata (const MarkerList& markers, juce::StringPairArray& pairs,
                                         bool regionsAsRegions, bool aiffStyle)
    {
        int c = 0, r = 0;

        auto addCue = [&] (juce::int64 position, const juce::String& text)
        {
            const auto n = juce::String (c);
            pairs.set ("Cue" + n + "Identifier", juce::String (c + 1));
            pairs.set ("Cue" + n + "Offset", juce::String (position));
            // The cue point's dwPosition: other readers take the sample position from it.
            pairs.set ("Cue" + n + "Order", juce::String (position));
            pairs.set ("CueLabel" + n + "Identifier", juce::String (c + 1));
            pairs.set ("CueLabel" + n + "Text", text);
            return ++c;
        };

        for (const auto& marker : markers.markers)
            addCue (marker.position, marker.name);

        for (const auto& region : markers.regions)
        {
            const int id = addCue (region.range.getStart(), region.name);

            if (regionsAsRegions)
            {
                const auto prefix = "CueRegion" + juce::String (r++);
                pairs.set (prefix + "Identifier", juce::String (id));
                pairs.set (prefix + "SampleLength", juce::String (region.range.getLength()));
                pairs.set (prefix + "Purpose", "544106354");
                pairs.set (prefix + "Text", region.name);
            }
            else
            {
                addCue (region.range.getEnd(), region.name + " [end]");
            }
        }

        if (markers.loop && markers.loop->range.getStart() != markers.loop->range.getEnd())
        {
            const auto& loop = *markers.loop;

            if (aiffStyle)
            {
                const int startId = addCue (loop.range.getStart(), "Loop Start");
                const int endId = addCue (loop.range.getEnd(), "Loop End");
                pairs.set ("Loop0Type", loop.mode == Loop::alternating ? "2" : "1");
                pairs.set ("Loop0StartIdentifier", juce::String (startId));
                pairs.set ("Loop0EndIdentifier", juce::String (endId));

                if (! pairs.getAllKeys().contains ("MidiUnityNote", true))
                    pairs.set ("MidiUnityNote", "60");
            }
            else
            {
                pairs.set ("NumSampleLoops", "1");
                pairs.set ("Loop0Identifier", "0");
                pairs.set ("Loop0Type", juce::String (wavTypeFromLoopMode (loop.mode)));
                pairs.set ("Loop0Start", juce::String (loop.range.getStart()));
                pairs.set ("Loop0End", juce::String (loop.range.getEnd() - 1));
                pairs.set ("Loop0Fraction", "0");
                pairs.set ("Loop0PlayCount", "0");
            }
        }

        if (c > 0)
        {
            pairs.set ("NumCuePoints", juce::String (c));
            pairs.set ("NumCueLabels", juce::String (c));
        }

        if (r > 0)
            pairs.set ("NumCueRegions", juce::String (r));
    }

    //==============================================================================
    namespace
    {
        // Chapter times as other readers of Vorbis comments take them (hours, minutes, seconds
        // and a fraction), with nine decimals so that reading them back finds the very frame.
        juce::String chapterTime (juce::int64 position, double rate)
        {
            const auto ns = (juce::int64) std::llround ((double) position * 1.0e9 / rate);
            const auto seconds = ns / 1000000000;
            return juce::String::formatted ("%02d:%02d:%02d.%09d", (int) (seconds / 3600), (int) (seconds / 60 % 60),
                                            (int) (seconds % 60), (int) (ns % 1000000000));
        }

        std::optional<juce::int64> chapterPosition (const juce::String& text, double rate)
        {
            const auto parts = juce::StringArray::fromTokens (text.trim(), ":", {});

            if (parts.size() != 3 || ! parts[0].containsOnly ("0123456789") || ! parts[1].containsOnly ("0123456789"))
                return {};

            const auto secondsText = parts[2].upToFirstOccurrenceOf (".", false, false);
            auto fraction = parts[2].fromFirstOccurrenceOf (".", false, false);

            if (secondsText.isEmpty() || ! secondsText.containsOnly ("0123456789") || ! fraction.containsOnly ("0123456789"))
                return {};

            fraction = (fraction + "000000000").substring (0, 9);
            const auto ns = ((parts[0].getLargeIntValue() * 60 + parts[1].getLargeIntValue()) * 60 + secondsText.getLargeIntValue())
                              * (juce::int64) 1000000000 + fraction.getLargeIntValue();
            return (juce::int64) std::llround ((double) ns * rate / 1.0e9);
        }
    }

    juce::StringPairArray AudioFileIO::markersToVorbisComments (const MarkerList& markers, double rate)
    {
        juce::StringPairArray comments;
        std::vector<std::tuple<juce::int64, juce::int64, juce::String>> chapters;   // start, end (-1 for a marker), name

        for (const auto& marker : markers.markers)
            chapters.emplace_back (marker.position, -1, marker.name);

        for (const auto& region : markers.regions)
            chapters.emplace_back (region.range.getStart(), region.range.getEnd(), region.name);

        std::stable_sort (chapters.begin(), chapters.end(), [] (const auto& a, const auto& b) { return std::get<0> (a) < std::get<0> (b); });

        for (size_t i = 0; i < chapters.size() && i < 999; ++i)
        {
            const auto key = "CHAPTER" + juce::String ((int) i + 1).paddedLeft ('0', 3);
            const auto& [start, end, name] = chapters[i];
            comments.set (key, chapterTime (start, rate));
            comments.set (key + "NAME", name);

            if (end >= 0)
                comments.set (key + "END", chapterTime (end, rate));
        }

        if (markers.loop && markers.loop->range.getLength() > 0)
        {
            comments.set ("LOOPSTART", juce::String (markers.loop->range.getStart()));
            comments.set ("LOOPLENGTH", juce::String (markers.loop->range.getLength()));
        }

        return comments;
    }

    MarkerList AudioFileIO::markersFromVorbisComments (const juce::StringPairArray& comments, double rate)
    {
        MarkerList list;

        if (rate <= 0.0)
            return list;

        const Metadata metadata (comments);

        for (int i = 1; i <= 999; ++i)
        {
            const auto key = "CHAPTER" + juce::String (i).paddedLeft ('0', 3);
            const auto start = chapterPosition (metadata.value (key, ""), rate);

            if (! start)
                break;

            const auto name = metadata.value (key + "NAME", "");

            if (const auto end = chapterPosition (metadata.value (key + "END", ""), rate); end && *end > *start)
                list.addRegion ({ *start, *end }, name);
            else
                list.addMarker (*start, name, true);
        }

        const auto loopStart = metadata.int64Value ("LOOPSTART");
        const auto loopLength = metadata.int64Value ("LOOPLENGTH");

        if (loopStart >= 0 && loopLength > 0)
            list.loop = Loop { { loopStart, loopStart + loopLength }, Loop::forward };

        return list;
    }

    //==============================================================================
    namespace
    {
        // The metadata file's special characters take a backslash.
        juce::String escapeFFmetadata (const juce::String& text)
        {
            juce::String escaped;
            for (auto c : text)
            {
                if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n')
                    escaped << '\\';
                escaped << juce::String::charToString (c);
            }
            return escaped;
        }

        juce::uint32 bigEndian32 (const juce::uint8* p) noexcept
        {
            return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
        }

        juce::uint32 syncsafe32 (const juce::uint8* p) noexcept
        {
            return ((juce::uint32) (p[0] & 0x7f) << 21) | ((juce::uint32) (p[1] & 0x7f) << 14)
                 | ((juce::uint32) (p[2] & 0x7f) << 7) | (p[3] & 0x7f);
        }

        // A text frame's body: its encoding byte, then the text (the first string of a list).
        juce::String id3Text (const juce::uint8* data, size_t size)
        {
            if (size < 1)
                return {};

            const auto encoding = data[0];
            const auto* text = data + 1;
            auto length = size - 1;

            if (encoding == 1 || encoding == 2)
            {
                bool bigEndian = encoding == 2;
                if (length >= 2 && ((text[0] == 0xfe && text[1] == 0xff) || (text[0] == 0xff && text[1] == 0xfe)))
                {
                    bigEndian = text[0] == 0xfe;
                    text += 2;
                    length -= 2;
                }
                juce::String result;
                for (size_t i = 0; i + 1 < length; i += 2)
                {
                    const auto unit = (juce::juce_wchar) (bigEndian ? (text[i] << 8 | text[i + 1]) : (text[i + 1] << 8 | text[i]));
                    if (unit == 0)
                        break;
                    // Surrogate pairs are rare in chapter names; an unpaired one is left out.
                    if (unit < 0xd800 || unit > 0xdfff)
                        result += juce::String::charToString (unit);
                }
                return result;
            }

            size_t end = 0;
            while (end < length && text[end] != 0)
                ++end;

            if (encoding == 3)
                return juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) end);

            juce::String latin1;
            for (size_t i = 0; i < end; ++i)
                latin1 += juce::String::charToString ((juce::juce_wchar) text[i]);
            return latin1;
        }

        struct Id3Frame
        {
            juce::String id;
            const juce::uint8* data;
            size_t size;
        };

        // The frames in a block of a tag, up to the padding or the first frame that does not
        // fit; frames that are compressed, encrypted or unsynchronised are left out.
        std::vector<Id3Frame> id3Frames (const juce::uint8* data, size_t size, int version)
        {
            std::vector<Id3Frame> frames;
            size_t at = 0;

            while (at + 10 <= size && data[at] != 0)
            {
                const auto* header = data + at;
                const size_t frameSize = version >= 4 ? syncsafe32 (header + 4) : bigEndian32 (header + 4);

                if (frameSize > size - at - 10)
                    break;

                const bool plain = version >= 4 ? (header[9] & 0x0f) == 0 : (header[9] & 0xe0) == 0;
                if (plain)
                    frames.push_back ({ juce::String (reinterpret_cast<const char*> (header), 4), header + 10, frameSize });
                at += 10 + frameSize;
            }

            return frames;
        }
    }

    juce::String AudioFileIO::markersToFFmpegChapters (const MarkerList& markers, double rate)
    {
        if ((markers.markers.empty() && markers.regions.empty()) || rate <= 0.0)
            return {};

        std::vector<std::tuple<juce::int64, juce::int64, juce::String>> chapters;   // start, end, name

        for (const auto& marker : markers.markers)
            chapters.emplace_back (marker.position, marker.position, marker.name);

        for (const auto& region : markers.regions)
            chapters.emplace_back (region.range.getStart(), region.range.getEnd(), region.name);

        std::stable_sort (chapters.begin(), chapters.end(), [] (const auto& a, const auto& b) { return std::get<0> (a) < std::get<0> (b); });

        // In microseconds: the tag keeps milliseconds, and this leaves the rounding to one place.
        auto micros = [rate] (juce::int64 position) { return (juce::int64) std::llround ((double) position * 1.0e6 / rate); };

        juce::String text (";FFMETADATA1\n");

        for (const auto& [start, end, name] : chapters)
            text << "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=" << micros (start) << "\nEND=" << micros (end)
                 << "\ntitle=" << escapeFFmetadata (name) << "\n";

        return text;
    }

    MarkerList AudioFileIO::markersFromId3Chapters (juce::InputStream& in, double rate)
    {
        MarkerList list;
        juce::uint8 header[10];

        if (rate <= 0.0 || in.read (header, 10) != 10 || header[0] != 'I' || header[1] != 'D' || header[2] != '3')
            return list;

        const int version = header[3];
        const auto flags = header[5];
        const size_t tagSize = syncsafe32 (header + 6);
        const auto available = in.getTotalLength() - in.getPosition();

        // A whole-tag unsynchronisation would need undoing first; such tags are rare and kept as they are.
        if ((version != 3 && version != 4) || (flags & 0x80) != 0 || tagSize == 0
             || (available >= 0 && (juce::int64) tagSize > available) || tagSize > (size_t) 64 * 1024 * 1024)
            return list;

        juce::HeapBlock<juce::uint8> tag (tagSize);
        if (in.read (tag.get(), (int) tagSize) != (int) tagSize)
            return list;

        size_t start = 0;
        if ((flags & 0x40) != 0 && tagSize >= 4)
        {
            const size_t extended = version >= 4 ? syncsafe32 (tag.get()) : bigEndian32 (tag.get()) + 4;
            if (extended > tagSize)
                return list;
            start = extended;
        }

        for (const auto& frame : id3Frames (tag.get() + start, tagSize - start, version))
        {
            if (frame.id != "CHAP")
                continue;

            size_t idEnd = 0;
            while (idEnd < frame.size && frame.data[idEnd] != 0)
                ++idEnd;

            if (idEnd + 1 + 16 > frame.size)
                continue;

            const auto* times = frame.data + idEnd + 1;
            const auto startMs = bigEndian32 (times);
            const auto endMs = bigEndian32 (times + 4);
            auto name = juce::String::fromUTF8 (reinterpret_cast<const char*> (frame.data), (int) idEnd);

            const auto* sub = times + 16;
            for (const auto& inner : id3Frames (sub, frame.size - (size_t) (sub - frame.data), version))
                if (inner.id == "TIT2")
                {
                    name = id3Text (inner.data, inner.size);
                    break;
                }

            const auto samples = [rate] (juce::uint32 ms) { return (juce::int64) std::llround ((double) ms * rate / 1000.0); };

            if (endMs != 0xffffffff && endMs > startMs)
                list.addRegion ({ samples (startMs), samples (endMs) }, name);
            else
                list.addMarker (samples (startMs), name, true);
        }

        return list;
    }

    void AudioFileIO::removeMarkerMetadata (juce::StringPairArray& pairs)
    {
        const auto keys = pairs.getAllKeys();

        for (const auto& key : keys)
            if (key.startsWith ("Cue") || key.startsWith ("NumCue") || key.startsWith ("Loop") || key == "NumSampleLoops")
                pairs.remove (juce::StringRef (key));
    }
}
