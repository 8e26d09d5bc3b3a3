#pragma once

#include "document/WorkspaceWriter.h"

#include <atomic>

namespace varn
{
    /** The application's one home for scratch files "ws-<n>.f32", numbered from 1 in the
        order writers are created. Owned by the application context; with the empty folder it
        makes a private folder of its own for the run ("Varn Scratch"/"session-…" under the
        user's cache folder) and deletes it with everything in it when destroyed; folders that
        earlier runs left behind (no live run holds their lock) are removed on the way. A
        folder that is a symbolic link or belongs to another user is never written into. */
    class ScratchSpace
    {
    public:
        explicit ScratchSpace (juce::File folder = {});
        ~ScratchSpace();

        /** A writer on the next numbered file; null when the folder cannot be made, is not
            private to this user, or the file cannot be created. Any thread. */
        std::unique_ptr<WorkspaceWriter> createWriter (int numChannels, double sampleRate);

        const juce::File& getFolder() const noexcept    { return folder; }
        bool ownsItsFolder() const noexcept             { return ownsFolder; }

        /** Where the folders of runs are made: "Varn Scratch" in $XDG_CACHE_HOME/Varn (or
            ~/.cache/Varn), falling back to the temporary folder when that is unusable. */
        static juce::File getDefaultRoot();

        /** A name, not yet taken, for a temporary file with that ending ("temp-<hex>.wav"):
            in the folder of the run's scratch space (the first that makes a folder of its own,
            while it lives), so that what a run killed on the way leaves goes with its folder at
            the next start; else in the system's temporary folder. The caller deletes the file;
            any thread. */
        static juce::File temporaryFile (const juce::String& ending);

    private:
        const juce::File folder;
        std::atomic<int> nextNumber { 0 };
        const bool ownsFolder;
        int lockFd = -1;   // held while the run's own folder is in use

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScratchSpace)
    };
}
