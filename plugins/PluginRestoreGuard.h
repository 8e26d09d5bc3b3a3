#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace varn
{
    /** Crash notes of insert restoring. Before the risky steps (creating a document's plug-ins,
        its first play through them) a one-line note naming the document, the step and the
        plug-in being created goes into a file of its own; the step's end deletes it. A note
        still on disk at the next start means the program died during that step: it is read
        and deleted at construction and handed, once, to the next restore of that document.

        Shared through a shared pointer by the plug-in UI and every pending restore. Message
        thread only. */
    class PluginRestoreGuard
    {
    public:
        enum class Stage { loading = 0, playing = 1 };

        struct LeftBehind
        {
            Stage stage = Stage::loading;
            juce::String plugin;    // "{0}, Insert {1}", or empty
        };

        /** Reads and deletes the notes a previous run left in `folder`. */
        explicit PluginRestoreGuard (const juce::File& folder);

        /** Removes and returns the note a previous run left for the document. */
        std::optional<LeftBehind> take (const juce::File& file);

        void begin (const juce::File& file, Stage stage);
        /** Names the plug-in being created, when the document has an active note. */
        void setPlugin (const juce::File& file, const juce::String& plugin);
        void end (const juce::File& file);
        bool isActive (const juce::File& file) const;

        void write (const juce::File& file, const LeftBehind& note) const;
        juce::File getNote (const juce::File& file) const;

    private:
        juce::File folder;
        std::map<juce::String, LeftBehind> leftBehind, active;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRestoreGuard)
    };
}
