#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace varn
{
    /** The level of every track and channel over time, for the track meters: a ring of the
        latest 65536 measurements, written by the read-ahead thread as it mixes and read by the
        editor for the stretch of time it shows. */
    class TrackLevels
    {
    public:
        static constexpr size_t capacity = 65536;

        struct Entry
        {
            juce::int64 position = 0;   // document position of the first sample measured
            juce::int32 length = 0;     // samples measured; below 1 the entry is empty
            juce::int32 source = 0;     // source key
            juce::int32 channel = 0;
            float level = 0;            // peak magnitude, linear
            juce::uint32 stamp = 0;     // juce::Time::getMillisecondCounter() when written
        };

        /** How far back `getRecent` looks: longer than the read-ahead holds at any usual rate,
            so every entry that can still be heard is among them. */
        static constexpr juce::uint32 recentMs = 10000;

        TrackLevels();

        void clear();
        void add (juce::int64 position, int length, int source, int channel, float level);

        /** The loudest level of a source and channel in entries overlapping the range (0 for none). */
        float get (int source, int channel, juce::Range<juce::int64> range) const;
        /** The loudest level per (source, channel) in entries overlapping the range. */
        std::map<std::pair<int, int>, float> getAll (juce::Range<juce::int64> range) const;
        /** The same over the entries written in the last `recentMs` only: what the meters read
            every frame, without going through the whole ring. */
        std::map<std::pair<int, int>, float> getRecent (juce::Range<juce::int64> range) const;

    private:
        mutable juce::SpinLock lock;
        std::vector<Entry> entries;
        size_t next = 0;
        juce::uint64 written = 0;   // entries ever written; a clear keeps the count

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLevels)
    };
}
