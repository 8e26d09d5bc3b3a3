#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace varn
{
    /** Counts how the program is used, in periods of seven days: named counters, the time the
        program is open and the time it is in use, and the finished weekly summaries waiting to
        be sent, all in one JSON file. Only numbers and feature names are counted, never audio,
        file names or typed text; callers count only while the user agreed to it.
        Every operation locks, so the usage clock's worker may call `sent`; the file is written
        outside the lock from a finished text. */
    class UsageStats
    {
    public:
        using Counts = std::map<juce::String, double>;

        static constexpr int maxNames = 2000;
        static constexpr int maxPending = 8;
        static constexpr double periodSeconds = 604800.0;

        explicit UsageStats (juce::File file);
        ~UsageStats();

        /** Writes the file when something changed since the last write. */
        void save();

        /** An empty name counts nothing; names are cut to 200 characters; past 2000 names a
            new one is ignored. */
        void count (const juce::String& name, int amount = 1);
        /** Adds to "seconds: " + name; nothing for 0 or less. */
        void addSeconds (const juce::String& name, double seconds);
        void addOpenSeconds (double seconds);
        void addActiveSeconds (double seconds);

        double getActiveSeconds() const;
        double getOpenSeconds() const;
        Counts getCounts() const;
        juce::Time getStart() const;
        bool isDirty() const;

        /** A weekly summary of the current numbers ending at `end`. */
        juce::var makeSummary (juce::Time end, const juce::var& environment) const;
        /** Closes the period when seven days have passed since its start; true when it did. */
        bool rollOverIfDue (juce::Time now, const juce::var& environment);
        juce::Array<juce::var> getPending() const;
        /** Drops the first n pending summaries. */
        void sent (int n);
        /** Empties everything, starts a new period and saves. */
        void clear();

        const juce::File& getFile() const noexcept       { return file; }

    private:
        void load();
        juce::var makeSummaryLocked (juce::Time end, const juce::var& environment) const;

        const juce::File file;
        mutable juce::CriticalSection lock;
        Counts counts;
        double openSeconds = 0, activeSeconds = 0;
        juce::Time start;
        juce::Array<juce::var> pending;
        bool dirty = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UsageStats)
    };
}
