/*
 * Adds up counts and times for the current period, turns a finished period into a summary, and
 * keeps unsent summaries in a JSON file. The file is read at construction; later changes set a
 * dirty flag, and save writes only when it is set. rollOverIfDue appends a summary to the pending
 * list and starts the next period, and sent takes summaries off the front. One lock guards these
 * figures, because an upload can report from a worker thread while the message thread is counting.
 */
#include "app/UsageStats.h"

#include "document/JsonParser.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Nearest, halves away from zero.
        double roundTo (double value, double scale)
        {
            // With a scale of 10, 12.34 becomes 123.4, then 123, then 12.3.
            return std::round (value * scale) / scale;
        }
    }

    UsageStats::UsageStats (juce::File fileToUse) : file (std::move (fileToUse))
    {
        load();
    }

    UsageStats::~UsageStats()
    {
        save();
    }

    void UsageStats::load()
    {
        const auto parsed = JsonParser::parseFile (file);
        // Stands unless the file holds a usable start: with no file, or one that isn't a JSON
        // object, the period begins now with empty figures.
        start = juce::Time::getCurrentTime();

        if (auto* object = parsed.getDynamicObject())
        {
            const auto saved = juce::Time::fromISO8601 (object->getProperty ("start").toString());
            // A missing or unreadable date parses to zero milliseconds and is passed over; taken
            // as the start, it would make the period due at once.
            if (saved.toMilliseconds() > 0)
                start = saved;
            openSeconds = (double) object->getProperty ("open");
            activeSeconds = (double) object->getProperty ("active");
            if (auto* savedCounts = object->getProperty ("counts").getDynamicObject())
                for (const auto& entry : savedCounts->getProperties())
                    counts[entry.name.toString()] = (double) entry.value;
            if (const auto* savedPending = object->getProperty ("pending").getArray())
                pending = *savedPending;
        }
        dirty = false;
    }

    void UsageStats::save()
    {
        juce::String text;
        {
            // The lock covers building the text but not writing the file, so counting never waits
            // for the disk. The flag is cleared under the same lock: a change made during the
            // write sets it again and goes into the next save.
            const juce::ScopedLock sl (lock);
            if (! dirty)
                return;

            auto* object = new juce::DynamicObject();
            juce::var root (object);
            object->setProperty ("start", start.toISO8601 (true));
            object->setProperty ("open", openSeconds);
            object->setProperty ("active", activeSeconds);
            auto* countObject = new juce::DynamicObject();
            for (const auto& [name, value] : counts)
                countObject->setProperty (name, value);
            object->setProperty ("counts", juce::var (countObject));
            object->setProperty ("pending", pending);
            text = juce::JSON::toString (root, false, 15);
            dirty = false;
        }

        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, "\r\n");
    }

    void UsageStats::count (const juce::String& name, int amount)
    {
        if (name.isEmpty())
            return;
        // Cut before the lookup, so names alike in their first 200 characters share one count.
        const auto key = name.substring (0, 200);
        const juce::ScopedLock sl (lock);
        // At the limit new names are dropped, while names already present go on counting.
        if ((int) counts.size() >= maxNames && counts.find (key) == counts.end())
            return;
        counts[key] += amount;
        dirty = true;
    }

    void UsageStats::addSeconds (const juce::String& name, double seconds)
    {
        // Written as a negated test so that NaN is refused along with zero and negative times.
        if (! (seconds > 0))
            return;
        const juce::ScopedLock sl (lock);
        // The prefix has 9 characters, so the key stays within the 200 that count() allows: 9 +
        // 190 = 199.
        counts["seconds: " + name.substring (0, 190)] += seconds;
        dirty = true;
    }

    void UsageStats::addOpenSeconds (double seconds)
    {
        const juce::ScopedLock sl (lock);
        // A negative time adds nothing, so the total can't go down.
        openSeconds += std::max (0.0, seconds);
        dirty = true;
    }

    void UsageStats::addActiveSeconds (double seconds)
    {
        const juce::ScopedLock sl (lock);
        activeSeconds += std::max (0.0, seconds);
        dirty = true;
    }

    double UsageStats::getActiveSeconds() const
    {
        const juce::ScopedLock sl (lock);
        return activeSeconds;
    }

    double UsageStats::getOpenSeconds() const
    {
        const juce::ScopedLock sl (lock);
        return openSeconds;
    }

    UsageStats::Counts UsageStats::getCounts() const
    {
        const juce::ScopedLock sl (lock);
        return counts;
    }

    juce::Time UsageStats::getStart() const
    {
        const juce::ScopedLock sl (lock);
        return start;
    }

    bool UsageStats::isDirty() const
    {
        const juce::ScopedLock sl (lock);
        return dirty;
    }

    juce::var UsageStats::makeSummary (juce::Time end, const juce::var& environment) const
    {
        const juce::ScopedLock sl (lock);
        return makeSummaryLocked (end, environment);
    }

    juce::var UsageStats::makeSummaryLocked (juce::Time end, const juce::var& environment) const
    {
        // The caller must hold the lock, as makeSummary and rollOverIfDue do.
        auto* object = new juce::DynamicObject();
        juce::var summary (object);
        object->setProperty ("version", 1);
        object->setProperty ("start", start.toISO8601 (true));
        object->setProperty ("end", end.toISO8601 (true));
        // Seconds over 36 are hundredths of an hour, so this rounds to two decimals: 5400 s gives
        // 150, then 1.5 hours.
        object->setProperty ("openHours", std::round (openSeconds / 36.0) / 100.0);
        object->setProperty ("activeHours", std::round (activeSeconds / 36.0) / 100.0);
        object->setProperty ("environment", environment);
        auto* countObject = new juce::DynamicObject();
        for (const auto& [name, value] : counts)
            countObject->setProperty (name, roundTo (value, 10.0));
        object->setProperty ("counts", juce::var (countObject));
        return summary;
    }

    bool UsageStats::rollOverIfDue (juce::Time now, const juce::var& environment)
    {
        const juce::ScopedLock sl (lock);
        // A start in the future, after the computer's clock was set back, gives a negative
        // difference and isn't due.
        if ((now - start).inSeconds() < periodSeconds)
            return false;

        // Open time alone makes no summary, but the period is still closed below.
        if (! counts.empty() || activeSeconds > 0)
        {
            pending.add (makeSummaryLocked (now, environment));
            // Over the limit the oldest summaries go first, as new ones are added at the end.
            while (pending.size() > maxPending)
                pending.remove (0);
        }
        counts.clear();
        openSeconds = activeSeconds = 0;
        // The next period starts now and not at a multiple of the period length, so a long absence
        // gives one long summary instead of several.
        start = now;
        dirty = true;
        return true;
    }

    juce::Array<juce::var> UsageStats::getPending() const
    {
        const juce::ScopedLock sl (lock);
        return pending;
    }

    void UsageStats::sent (int n)
    {
        const juce::ScopedLock sl (lock);
        // The clamp makes a negative number remove nothing and one that is too large remove the
        // whole list.
        pending.removeRange (0, juce::jlimit (0, pending.size(), n));
        dirty = true;
    }

    void UsageStats::clear()
    {
        {
            const juce::ScopedLock sl (lock);
            counts.clear();
            pending.clear();
            openSeconds = activeSeconds = 0;
            start = juce::Time::getCurrentTime();
            // Without this the save below would return early and leave the old figures in the
            // file.
            dirty = true;
        }
        save();
    }
}
