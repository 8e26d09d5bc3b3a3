#pragma once

#include "document/Workspace.h"

namespace varn
{
    /** Keeps the overviews of opened audio files on disk as ".vnov" files, one per source
        file, so that reopening a long file shows its waveform at once. Owned by the
        application context (limit 2 GiB); only file workspaces have cache files. Touches
        only files, so any thread may use it. */
    class PeakCache
    {
    public:
        /** Creates the folder (with its parents) when it is missing. */
        PeakCache (const juce::File& folder, juce::int64 maxBytes);

        /** "Varn/Overviews" in the user's cache folder ($XDG_CACHE_HOME or ~/.cache). */
        static juce::File getDefaultDirectory();

        const juce::File& getFolder() const noexcept    { return folder; }

        /** The hash of the source's full path in hexadecimal, + ".vnov". */
        juce::File getCacheFileFor (const juce::File& source) const;

        /** Fills the workspace's overview from its cache file; false on any mismatch, or when
            keepGoing (asked while reading) says stop. */
        bool load (const Workspace& workspace, const std::function<bool()>& keepGoing = {}) const;

        /** Writes the cache file of a complete overview of a file workspace; none is left
            when keepGoing (asked while writing) says stop. */
        void save (const Workspace& workspace, const std::function<bool()>& keepGoing = {}) const;

        /** Deletes the least recently used cache files beyond the limit. */
        void prune() const;

    private:
        const juce::File folder;
        const juce::int64 maxBytes;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakCache)
    };
}
