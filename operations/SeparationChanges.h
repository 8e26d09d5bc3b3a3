#pragma once

#include "analysis/Demucs.h"
#include "analysis/Denoise.h"
#include "analysis/PartEdit.h"
#include "operations/Change.h"

#include <memory>

namespace varn
{
    class AudioProcess;
    class ScratchSpace;

    /** Changes made by separating the audio with Demucs, from the menu, scripts and the
        assistant alike. */
    namespace Operations
    {
        /** The model and the one stem to keep apart (or none) for a separation into that many
            stems (2, 4 or 6), at the higher quality when asked. */
        std::pair<juce::String, juce::String> stemModel (int stems, bool highQuality);

        /** The range separated into stems, each a track, with the rest left in place. */
        Change separateStems (Demucs demucs, juce::Range<juce::int64> range, const juce::String& model, const juce::String& stem,
                              ScratchSpace& scratch, const juce::String& name, const juce::String& scriptLine);

        /** The noise of the range separated onto a track named noiseTrack, the voice kept. */
        Change denoise (Demucs demucs, juce::Range<juce::int64> range, Denoise::Settings settings, std::optional<BlendSettings> blend,
                        const juce::String& noiseTrack, ScratchSpace& scratch, const juce::String& name, const juce::String& scriptLine);

        /** The part (everything but it when allBut) separated from the range and removed,
            kept alone, or run through the process and mixed back. */
        Change editPart (Demucs demucs, juce::Range<juce::int64> range, const juce::String& part, bool allBut, PartEdit::Action action,
                         std::shared_ptr<AudioProcess> process, ScratchSpace& scratch, const juce::String& name);
    }
}
