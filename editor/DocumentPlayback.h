#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace varn
{
    class DocumentEditor;

    /** The transport as one document editor drives it: play, pause and the clock text, what
        was played last (for a pause and a play again), and the opened output device.

        Owned by its editor, message thread only.
    */
    class DocumentPlayback
    {
    public:
        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;

        explicit DocumentPlayback (DocumentEditor& editor) : owner (editor) {}

        /** The transport plays this editor's document. */
        bool isPlayingThis() const;
        /** The clock text: the play position while playing, else the pause point or the cursor. */
        juce::String getTimeDisplayText() const;
        void play (bool selectionOnly);
        void playPause();
        /** Plays from the position to the end, not looping. */
        void playFrom (int64 position);
        /** Continues another document's playback at the same moment in this one. */
        void playCompare();
        /** Opens an output device when none is open; without one, says why and answers false. */
        bool readyToPlay();
        /** The position heard now in this document (its play, its scrub or a preview), else none. */
        std::optional<int64> getHeardPosition() const;

        std::optional<int64> pausedAt;
        Range playedRange;
        bool playedLooping = false, playedDocumentLoop = false, playedSelectionLoop = false;

    private:
        DocumentEditor& owner;

        JUCE_DECLARE_NON_COPYABLE (DocumentPlayback)
    };
}
