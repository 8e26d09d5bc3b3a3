#pragma once

#include "document/AudioPatch.h"
#include "document/Progress.h"
#include "effects/Problem.h"

#include <optional>

namespace varn
{
    class ScratchSpace;

    /** Repairs problems of a track's audio without touching the stored audio: the repaired
        stretches go into one new scratch workspace and come back as patches for the caller
        to apply as one undoable step. Clicks are filled by autoregressive interpolation,
        damaged audio is silenced with short fades, plosives lose their lows and harsh S's
        part of their highs through ramped zero-phase masks, and hum is taken out by the hum
        remover over its whole range with crossfades at the edges. Static functions; they
        run on the caller's worker thread. */
    class ProblemFixer
    {
    public:
        /** The patches, sorted by start; no value on failure (with the error) or cancel
            (error empty); an empty list when nothing needed repair. No sample outside within
            changes: a problem that crosses its edge is fixed up to the edge, with the fades
            that would have lain beyond it turned inward (the audio's own ends are no edge:
            nothing lies beyond them to join). */
        static std::optional<std::vector<AudioPatch>> fix (const EditList& audio, std::vector<Problem> problems,
                                                           juce::Range<juce::int64> within, ScratchSpace& scratch,
                                                           const ProgressCallback& progress, juce::String& error);

        /** The same with each problem fixed over its own reach, its fades beside it. */
        static std::optional<std::vector<AudioPatch>> fix (const EditList& audio, std::vector<Problem> problems,
                                                           ScratchSpace& scratch, const ProgressCallback& progress,
                                                           juce::String& error);

        /** Repairs click, damaged-audio, plosive and sibilance problems inside a buffer whose
            first sample is at bufferStart, changing nothing outside within; problems whose
            reach leaves the buffer stay as they are. Hum problems are not handled here. */
        static void fixInPlace (juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 bufferStart,
                                const std::vector<Problem>& problems, juce::Range<juce::int64> within = everywhere());

        /** A range that bounds no fix. */
        static juce::Range<juce::int64> everywhere();

        /** The range's audio without its hum, as a new edit list of the range's length over a
            scratch workspace; no value on failure or cancel (error empty). */
        static std::optional<EditList> removeHum (const EditList& audio, juce::Range<juce::int64> range, double frequency,
                                                  ScratchSpace& scratch, const ProgressCallback& progress,
                                                  juce::String& error);

        ProblemFixer() = delete;
    };
}
