#pragma once

#include "document/EditList.h"
#include "document/Envelope.h"
#include "document/Progress.h"

#include <functional>
#include <optional>
#include <vector>

namespace varn
{
    class Document;
    class ScratchSpace;
    struct DocumentState;

    /** Turns speech into a volume curve: finds where a guide recording speaks and builds a
        decibel envelope that lowers other audio under it, then puts a voiceover into a
        document and ducks the main audio under it. Static functions only; none keeps state.
        All but apply() may run on worker threads; apply() changes the document and runs on
        the message thread.
    */
    class VoiceoverDucking
    {
    public:
        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;

        struct Settings
        {
            float depth = -18.0f;   // dB added to the ducked audio under speech
            double attack = 0.5;    // seconds of the fade down
            double release = 1.0;   // seconds of the fade back up
            double preroll = 0.25;  // seconds before the speech by which the audio is down
            double postroll = 0.5;  // seconds after the speech during which it stays down
            double gap = 1.0;       // shortest pause, in seconds, that ends a stretch of speech
            bool mixed = false;     // mix the voiceover into the main audio instead of adding a track
        };

        //==============================================================================
        /** Settings from a script step's parameters: each value's text up to its first blank
            read as a number ("-18 dB" gives -18); "mixed" counts when present at all. */
        static Settings settingsFrom (const juce::NamedValueSet& stepParameters);

        /** The stretches of the guide that hold speech, sorted and disjoint; none on a cancel. */
        static std::vector<Range> findSpeech (const EditList& guide, double gapSeconds,
                                              const ProgressCallback& progress);

        /** The ducking envelope (dB) of speech placed at offset in a document of that length. */
        static Envelope makeEnvelope (const std::vector<Range>& speech, int64 offset, const Settings& settings,
                                      double sampleRate, int64 length);

        /** The sum of two dB envelopes, never below silence (-60 dB). */
        static Envelope combine (const Envelope& a, const Envelope& b);

        /** The audio of a source: 0 the main audio, a track id, or ~c for main channel c
            (extracted into scratch space); nothing when there is no such source or the
            extraction fails. */
        static std::optional<EditList> getGuideAudio (const DocumentState& state, int sourceId, ScratchSpace& scratch,
                                                      const ProgressCallback& progress);

        /** The envelope that ducks other audio under the guide's speech. */
        static Envelope duckUnder (const EditList& guide, const Settings& settings,
                                   const ProgressCallback& progress);

        /** The envelope that ducks other audio under a source's speech: the source's audio
            (getGuideAudio, progress 0 to 0.3), then duckUnder (0.3 to 1). Nothing when the
            source can't be read or the progress asked to stop. */
        static std::optional<Envelope> duckUnderSource (const DocumentState& state, int sourceId, const Settings& settings,
                                                        ScratchSpace& scratch, const ProgressCallback& progress);

        /** Puts the voiceover in at insertAt and ducks the main audio under its speech, as a
            new track with volume automation or mixed into the main audio, in one undoable
            edit. False with a message on failure, with an empty one on a cancel; the
            document is changed only on success. */
        static bool apply (Document& document, const EditList& voiceover, int64 insertAt, const Settings& settings,
                           ScratchSpace& scratch, const juce::String& undoName,
                           const ProgressCallback& progress, juce::String& error);

        VoiceoverDucking() = delete;
    };
}
