#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** The hidden sibling a save writes before it takes the target's place (".Song.wav.varn-saving",
        or through an encoder ".Song.varn-saving.mp3"), held with an exclusive lock for as long as
        the object lives: another run of Varn (another profile, another user of a shared folder)
        that finds it knows a save writes it. A save killed on the way leaves its sibling with no
        lock, and `removeLeftovers` deletes such ones; it never touches a file of another name.

        Made and dropped by the thread that saves; `removeLeftovers` from any thread. */
    class SavingSibling
    {
    public:
        /** Makes the file anew, empty, and locks it; a leftover of that name goes first. Fails,
            holding nothing, when another save holds a file of that name or it can't be made. */
        explicit SavingSibling (const juce::File& file);
        /** Lets the lock go; the file stays where the save left it (moved into place, or deleted). */
        ~SavingSibling();

        bool isHeld() const noexcept         { return fd >= 0; }
        /** Another save held a file of that name: the save should not go on. */
        bool isBusy() const noexcept         { return busy; }

        /** Whether a file name is one a save's sibling has: "." + a name + ".varn-saving", or
            "." + a name + ".varn-saving." + an extension of letters and digits. */
        static bool isSavingName (const juce::String& fileName);

        /** Deletes the save siblings in the folder (not below it) that no save holds; how many. */
        static int removeLeftovers (const juce::File& folder);

    private:
        int fd = -1;
        bool busy = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SavingSibling)
    };
}
