/*
 * Converts a MarkerList to and from the three forms in which files keep markers: the class
 * library's cue and loop pairs, Vorbis comments, and ffmpeg chapters. Cue pairs hold sample
 * positions, while the other two hold times for chapters and so need the sample rate. Each writer
 * has a reader that undoes it as far as the format allows. Notes on cue points have no place in a
 * MarkerList, so cueNotesOf ties them to its items and markersToMetadata writes them out again.
 */
#include "audio/AudioFileIO.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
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
            // Holds its own strings, so the pairs need not outlive it. Of keys that differ only in
            // case the first one stays, as emplace doesn't replace.
            explicit Metadata (const juce::StringPairArray& pairs)
            {
                const auto& keys = pairs.getAllKeys();
                const auto& values = pairs.getAllValues();

                for (int i = 0; i < keys.size(); ++i)
                    index.emplace (keys[i].toLowerCase(), values[i]);
            }

            // A missing number reads as 0 through the default fallback. Callers that want a text
            // pass "" so that a missing one doesn't become "0".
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
                // A file that declares 1000000 cues but has 12 keys gets at most 12 rounds of a
                // loop.
                return juce::jlimit (0, (int) index.size(), intValue (key));
            }

        private:
            std::map<juce::String, juce::String> index;
        };

        // WAV "smpl" loop types: 0 forward, 1 alternating, 2 backward.
        int loopModeFromWavType (int type)
        {
            // Types other than 1 and 2 are played forward.
            return type == 1 ? Loop::alternating : type == 2 ? Loop::backward : Loop::forward;
        }

        int wavTypeFromLoopMode (int mode)
        {
            return mode == Loop::backward ? 2 : mode == Loop::alternating ? 1 : 0;
        }
    }

    // Gathers cues, labels and region lengths by cue id first, since the file lists them apart,
    // then takes out the loop and makes a marker or region of each remaining cue. If cueIds is
    // given, it receives the cue id for each new item's id.
    MarkerList AudioFileIO::markersFromMetadata (const juce::StringPairArray& pairs, std::map<int, int>* cueIds)
    {
        const Metadata metadata (pairs);
        std::map<int, juce::int64> cues;
        std::map<int, juce::String> labels;
        std::map<int, juce::int64> regionLengths;

        // If two cue points share an id, the later one replaces the earlier. One without an
        // identifier reads as id 0.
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

            // A region's own text serves only if the cue has no label entry, so the label wins
            // where both exist.
            if (labels.find (id) == labels.end() && text.isNotEmpty())
                labels[id] = text;
        }

        MarkerList list;
        std::optional<int> loopStartId, loopEndId;

        // An AIFF loop names two cue points by id. Both must exist, differ and stand in order;
        // otherwise there is no loop and they stay ordinary markers.
        if (metadata.value ("MetaDataSource", "") == "AIFF")
        {
            const int startId = metadata.intValue ("Loop0StartIdentifier");
            const int endId = metadata.intValue ("Loop0EndIdentifier");
            const auto start = cues.find (startId), end = cues.find (endId);

            if (startId != endId && start != cues.end() && end != cues.end() && start->second < end->second)
            {
                list.loop = Loop { { start->second, end->second },
                                   metadata.intValue ("Loop0Type", "1") == 2 ? (int) Loop::alternating : (int) Loop::forward };
                // Remembered so that the two ends of the loop don't show up as markers as well.
                loopStartId = startId;
                loopEndId = endId;
            }
        }
        else if (metadata.intValue ("NumSampleLoops") >= 1)
        {
            const auto start = metadata.int64Value ("Loop0Start");
            const auto end = metadata.int64Value ("Loop0End");

            // The WAV end is the last sample played, while a range ends one past it: 100 to 199
            // becomes the range 100 to 200. Equal values make a loop of one sample.
            if (start >= 0 && end >= start)
                list.loop = Loop { { start, end + 1 }, loopModeFromWavType (metadata.intValue ("Loop0Type")) };
        }

        // Goes by cue id and not by position, as the map is sorted by its key.
        for (const auto& [id, position] : cues)
        {
            // For a WAV file both ids are empty, and an empty optional equals no id, so nothing is
            // skipped.
            if (id == loopStartId || id == loopEndId)
                continue;

            const auto label = labels.find (id);
            const auto name = label != labels.end() ? label->second : juce::String();
            const auto length = regionLengths.find (id);

            // A region needs a length of at least one sample: position 1000 with length 500 gives
            // 1000 to 1500. With length 0 the cue becomes a marker.
            const int item = length != regionLengths.end() && length->second >= 1 ? list.addRegion ({ position, position + length->second }, name)
                                                                                     : list.addMarker (position, name, true);
            if (cueIds != nullptr)
                (*cueIds)[item] = id;
        }

        return list;
    }

    // Finds which of the file's notes still belong to something: pairs is the metadata as it was
    // read, markers the list as it is now. A note on an item gets that item's id, and one on no
    // cue point keeps item 0.
    std::vector<AudioFileIO::CueNote> AudioFileIO::cueNotesOf (const juce::StringPairArray& pairs, const MarkerList& markers)
    {
        const Metadata metadata (pairs);
        std::vector<CueNote> notes;

        for (int n = 0, count = metadata.count ("NumCueNotes"); n < count; ++n)
        {
            const auto prefix = "CueNote" + juce::String (n);

            if (const auto text = metadata.value (prefix + "Text", ""); text.isNotEmpty())
                notes.push_back ({ 0, metadata.intValue (prefix + "Identifier"), text, metadata.value (prefix + "TimeStamp", "") });
        }

        if (notes.empty())
            return notes;

        std::map<int, int> cueIds;
        // Builds the list from the pairs once more to learn which id and name each cue point got.
        // This works only as long as the document's markers were made by the same conversion, with
        // the same numbering.
        const auto opened = markersFromMetadata (pairs, &cueIds);
        std::set<int> cues;

        // All cue points are listed, the ends of an AIFF loop too. Those have no entry in cueIds,
        // so a note on one of them is dropped and not taken for a note without a cue point.
        for (int n = 0, count = metadata.count ("NumCuePoints"); n < count; ++n)
            cues.insert (metadata.intValue ("Cue" + juce::String (n) + "Identifier"));

        // Ids are never reused, but a project file numbers its markers afresh: the name must
        // still be the one the cue point had.
        auto nameOf = [] (const MarkerList& list, int id) -> std::optional<juce::String>
        {
            if (const auto* marker = list.findMarker (id))
                return marker->name;
            if (const auto* region = list.findRegion (id))
                return region->name;
            return {};
        };

        std::vector<CueNote> kept;

        for (auto note : notes)
        {
            if (cues.count (note.cue) == 0)
            {
                kept.push_back (note);      // the file's own, on no cue point
                continue;
            }

            // The item must still exist under the name it had when opened. If it was deleted or
            // renamed, its note is left out.
            for (const auto& [item, cue] : cueIds)
                if (cue == note.cue)
                    if (const auto name = nameOf (markers, item); name && name == nameOf (opened, item))
                    {
                        note.item = item;
                        kept.push_back (note);
                    }
        }

        return kept;
    }

    // Numbers cues, regions and notes from 0 with c, r and k. Only the keys it needs are set, and
    // the counts only when above zero, so pairs from an earlier list should be cleared with
    // removeMarkerMetadata first.
    void AudioFileIO::markersToMetadata (const MarkerList& markers, juce::StringPairArray& pairs,
                                         bool regionsAsRegions, bool aiffStyle, const std::vector<CueNote>& notes)
    {
        int c = 0, r = 0, k = 0;

        auto addNote = [&] (const CueNote& note, int cue)
        {
            const auto prefix = "CueNote" + juce::String (k++);
            pairs.set (prefix + "Identifier", juce::String (cue));
            pairs.set (prefix + "Text", note.text);

            if (note.timeStamp.isNotEmpty())
                pairs.set (prefix + "TimeStamp", note.timeStamp);
        };

        // Keys count from 0 and ids from 1: the third cue is "Cue2Identifier" with the value 3.
        // The id is returned so that regions and loops can refer to it. An item of 0 stands for a
        // cue that is no marker or region, which takes no notes.
        auto addCue = [&] (juce::int64 position, const juce::String& text, int item = 0)
        {
            const auto n = juce::String (c);
            pairs.set ("Cue" + n + "Identifier", juce::String (c + 1));
            pairs.set ("Cue" + n + "Offset", juce::String (position));
            // The cue point's dwPosition: other readers take the sample position from it.
            pairs.set ("Cue" + n + "Order", juce::String (position));
            pairs.set ("CueLabel" + n + "Identifier", juce::String (c + 1));
            pairs.set ("CueLabel" + n + "Text", text);

            for (const auto& note : notes)
                if (item != 0 && note.item == item)
                    addNote (note, c + 1);

            return ++c;
        };

        for (const auto& marker : markers.markers)
            addCue (marker.position, marker.name, marker.id);

        for (const auto& region : markers.regions)
        {
            const int id = addCue (region.range.getStart(), region.name, region.id);

            // Without region support a region becomes two cues, the second with " [end]" after its
            // name. Reading those back gives two markers.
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

        // An empty loop is not written.
        if (markers.loop && markers.loop->range.getStart() != markers.loop->range.getEnd())
        {
            const auto& loop = *markers.loop;

            if (aiffStyle)
            {
                // The loop's ends become two more cues, which markersFromMetadata takes out again.
                // The end is stored as it is, without the 1 taken off for WAV.
                const int startId = addCue (loop.range.getStart(), "Loop Start");
                const int endId = addCue (loop.range.getEnd(), "Loop End");
                pairs.set ("Loop0Type", loop.mode == Loop::alternating ? "2" : "1");
                pairs.set ("Loop0StartIdentifier", juce::String (startId));
                pairs.set ("Loop0EndIdentifier", juce::String (endId));

                // A value that is already there, in whatever case its key is written, is kept.
                if (! pairs.getAllKeys().contains ("MidiUnityNote", true))
                    pairs.set ("MidiUnityNote", "60");
            }
            else
            {
                pairs.set ("NumSampleLoops", "1");
                pairs.set ("Loop0Identifier", "0");
                pairs.set ("Loop0Type", juce::String (wavTypeFromLoopMode (loop.mode)));
                pairs.set ("Loop0Start", juce::String (loop.range.getStart()));
                // The stored end is the last sample played, so a loop from 100 to 200 is written
                // as 100 and 199. markersFromMetadata adds the 1 back.
                pairs.set ("Loop0End", juce::String (loop.range.getEnd() - 1));
                pairs.set ("Loop0Fraction", "0");
                pairs.set ("Loop0PlayCount", "0");
            }
        }

        // addCue writes a label with each cue, even a blank one, so both counts are the same.
        if (c > 0)
        {
            pairs.set ("NumCuePoints", juce::String (c));
            pairs.set ("NumCueLabels", juce::String (c));
        }

        if (r > 0)
            pairs.set ("NumCueRegions", juce::String (r));

        // One on no cue point keeps its id while no new cue point has it.
        for (const auto& note : notes)
            if (note.item == 0)
                addNote (note, note.cue > c ? note.cue : 0);

        if (k > 0)
            pairs.set ("NumCueNotes", juce::String (k));
    }

    //==============================================================================
    namespace
    {
        // Chapter times as other readers of Vorbis comments take them (hours, minutes, seconds
        // and a fraction), with nine decimals so that reading them back finds the very frame.
        juce::String chapterTime (juce::int64 position, double rate)
        {
            // At 44100 Hz position 44101 becomes 1000022676 ns, written as "00:00:01.000022676".
            // Read back, that is 44101.00001 frames, which rounds to 44101. Hours don't wrap and
            // may take more than two digits.
            const auto ns = (juce::int64) std::llround ((double) position * 1.0e9 / rate);
            const auto seconds = ns / 1000000000;
            return juce::String::formatted ("%02d:%02d:%02d.%09d", (int) (seconds / 3600), (int) (seconds / 60 % 60),
                                            (int) (seconds % 60), (int) (ns % 1000000000));
        }

        // Gives no position for a text that isn't three parts of digits, which callers take as a
        // missing entry. Signs are refused, so a result is not negative because of one.
        std::optional<juce::int64> chapterPosition (const juce::String& text, double rate)
        {
            const auto parts = juce::StringArray::fromTokens (text.trim(), ":", {});

            if (parts.size() != 3 || ! parts[0].containsOnly ("0123456789") || ! parts[1].containsOnly ("0123456789"))
                return {};

            const auto secondsText = parts[2].upToFirstOccurrenceOf (".", false, false);
            auto fraction = parts[2].fromFirstOccurrenceOf (".", false, false);

            if (secondsText.isEmpty() || ! secondsText.containsOnly ("0123456789") || ! fraction.containsOnly ("0123456789"))
                return {};

            // Padded on the right, since these are decimals: "5" means 500000000 ns and not 5.
            // Digits after the ninth are cut off, and a missing fraction counts as zero.
            fraction = (fraction + "000000000").substring (0, 9);
            const auto ns = ((parts[0].getLargeIntValue() * 60 + parts[1].getLargeIntValue()) * 60 + secondsText.getLargeIntValue())
                              * (juce::int64) 1000000000 + fraction.getLargeIntValue();
            // For example, "00:01:02.5" is 62500000000 ns, which at 48000 Hz is frame 3000000.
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

        // Chapters are numbered in order of time. The sort is stable and markers were added first,
        // so a marker stays ahead of a region that starts at the same frame.
        std::stable_sort (chapters.begin(), chapters.end(), [] (const auto& a, const auto& b) { return std::get<0> (a) < std::get<0> (b); });

        // The key has room for three digits, so chapters after the 999th are not written.
        for (size_t i = 0; i < chapters.size() && i < 999; ++i)
        {
            const auto key = "CHAPTER" + juce::String ((int) i + 1).paddedLeft ('0', 3);
            const auto& [start, end, name] = chapters[i];
            comments.set (key, chapterTime (start, rate));
            comments.set (key + "NAME", name);

            if (end >= 0)
                comments.set (key + "END", chapterTime (end, rate));
        }

        // The loop goes in as start and length in samples, not as times. Its mode isn't stored, so
        // it is read back as a forward loop.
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

        // Stops at the first number without a readable time, so chapters after a gap in the
        // numbering are not found.
        for (int i = 1; i <= 999; ++i)
        {
            const auto key = "CHAPTER" + juce::String (i).paddedLeft ('0', 3);
            const auto start = chapterPosition (metadata.value (key, ""), rate);

            if (! start)
                break;

            const auto name = metadata.value (key + "NAME", "");

            // An end that is missing, unreadable or not after the start makes the chapter a
            // marker.
            if (const auto end = chapterPosition (metadata.value (key + "END", ""), rate); end && *end > *start)
                list.addRegion ({ *start, *end }, name);
            else
                list.addMarker (*start, name, true);
        }

        const auto loopStart = metadata.int64Value ("LOOPSTART");
        const auto loopLength = metadata.int64Value ("LOOPLENGTH");

        // A missing length reads as 0 and gives no loop, while a missing start counts as the
        // beginning of the file.
        if (loopStart >= 0 && loopLength > 0)
            list.loop = Loop { { loopStart, loopStart + loopLength }, Loop::forward };

        return list;
    }

    // Only the chapters' starts and titles are used. A region that markersToChapters split in two
    // therefore comes back as two markers, the second ending in " [end]".
    MarkerList AudioFileIO::markersFromChapters (const std::vector<FFmpegOutput::Chapter>& chapters, double rate)
    {
        MarkerList list;

        if (rate <= 0.0)
            return list;

        for (size_t i = 0; i < chapters.size(); ++i)
        {
            const auto& chapter = chapters[i];
            const auto position = (juce::int64) std::llround (chapter.start * rate);

            // An untitled chapter at 0 with others behind it is the filler that markersToChapters
            // puts in front, so it makes no marker. If it is the only chapter, it is kept.
            if (i == 0 && position == 0 && chapter.title.isEmpty() && chapters.size() > 1)
                continue;

            list.addMarker (position, chapter.title, true);
        }

        return list;
    }

    // Makes chapters that follow each other without gaps: each one ends where the next starts, and
    // the last at the end of the audio. length is in samples, like the positions.
    std::vector<FFmpegOutput::Chapter> AudioFileIO::markersToChapters (const MarkerList& markers, double rate, juce::int64 length)
    {
        std::vector<std::pair<juce::int64, juce::String>> starts;

        for (const auto& marker : markers.markers)
            starts.emplace_back (marker.position, marker.name);

        for (const auto& region : markers.regions)
        {
            starts.emplace_back (region.range.getStart(), region.name);
            starts.emplace_back (region.range.getEnd(), region.name + " [end]");
        }

        std::stable_sort (starts.begin(), starts.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<FFmpegOutput::Chapter> chapters;

        if (starts.empty() || rate <= 0.0)
            return chapters;

        // The stretch before the first marker gets an untitled chapter, so that the chapters begin
        // at 0.
        if (starts.front().first > 0)
            starts.insert (starts.begin(), { 0, {} });

        for (size_t i = 0; i < starts.size(); ++i)
        {
            // With starts at 0 and 48000, a length of 96000 and a rate of 48000, the chapters run
            // from 0 to 1 and from 1 to 2 seconds. If the last start lies past the end of the
            // audio, jmax gives it no duration instead of a negative one.
            const auto end = i + 1 < starts.size() ? starts[i + 1].first : juce::jmax (length, starts[i].first);
            chapters.push_back ({ (double) starts[i].first / rate, (double) end / rate, starts[i].second });
        }

        return chapters;
    }

    // Clears what markersToMetadata writes, apart from "MidiUnityNote". The "Cue" prefix covers
    // labels, regions and notes too. The comparison minds case, so "LOOPSTART" from Vorbis
    // comments is not touched.
    void AudioFileIO::removeMarkerMetadata (juce::StringPairArray& pairs)
    {
        // A copy, because removing a pair changes the array that getAllKeys refers to while the
        // loop is still running.
        const auto keys = pairs.getAllKeys();

        for (const auto& key : keys)
            if (key.startsWith ("Cue") || key.startsWith ("NumCue") || key.startsWith ("Loop") || key == "NumSampleLoops")
                pairs.remove (juce::StringRef (key));
    }
}
