/*
 * Keeps peak levels in a fixed ring that is searched by time range. The entries are allocated
 * once, so `add` only overwrites the oldest slot, under the spin lock that the searches take as
 * well. `clear` empties entries by their length alone and leaves `next` and the stamps as they
 * are.
 */
#include "audio/TrackLevels.h"

namespace varn
{
    namespace
    {
        // The ends are exclusive: an entry at 100 of length 50 meets a range starting at 149 but
        // not one starting at 150.
        bool overlaps (const TrackLevels::Entry& e, juce::Range<juce::int64> range)
        {
            return e.length >= 1 && e.position < range.getEnd() && e.position + e.length > range.getStart();
        }
    }

    TrackLevels::TrackLevels() : entries (capacity) {}

    void TrackLevels::clear()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (auto& e : entries)
            e.length = 0;
    }

    void TrackLevels::add (juce::int64 position, int length, int source, int channel, float level)
    {
        const auto now = juce::Time::getMillisecondCounter();
        const juce::SpinLock::ScopedLockType sl (lock);
        entries[next] = { position, length, source, channel, level, now };
        next = (next + 1) % capacity;
        ++written;
    }

    float TrackLevels::get (int source, int channel, juce::Range<juce::int64> range) const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        float loudest = 0;
        for (const auto& e : entries)
            if (e.source == source && e.channel == channel && overlaps (e, range))
                loudest = std::max (loudest, e.level);
        return loudest;
    }

    std::map<std::pair<int, int>, float> TrackLevels::getAll (juce::Range<juce::int64> range) const
    {
        std::map<std::pair<int, int>, float> result;
        const juce::SpinLock::ScopedLockType sl (lock);
        for (const auto& e : entries)
            if (overlaps (e, range))
            {
                // This creates the key at 0, so a silent channel is in the map while one without
                // entries is not.
                auto& level = result[{ e.source, e.channel }];
                level = std::max (level, e.level);
            }
        return result;
    }

    std::map<std::pair<int, int>, float> TrackLevels::getRecent (juce::Range<juce::int64> range) const
    {
        std::map<std::pair<int, int>, float> result;
        const auto cutoff = juce::Time::getMillisecondCounter() - recentMs;
        const juce::SpinLock::ScopedLockType sl (lock);
        // Newest first; entries are written in time order, so the first one too old ends the scan.
        const auto count = (size_t) std::min<juce::uint64> (written, capacity);
        for (size_t k = 1; k <= count; ++k)
        {
            // Adding `capacity` first keeps the index from going below 0: with `next` at 0, the
            // newest entry is in slot 65535.
            const auto& e = entries[(next + capacity - k) % capacity];
            // The signed difference stays right when the counter wraps: at 5000 the cutoff is
            // 4294962296, and a stamp of 4294963000 is 704 past it.
            if ((juce::int32) (e.stamp - cutoff) < 0)
                break;
            if (overlaps (e, range))
            {
                auto& level = result[{ e.source, e.channel }];
                level = std::max (level, e.level);
            }
        }
        return result;
    }
}
