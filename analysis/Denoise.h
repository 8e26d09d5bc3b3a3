#pragma once

#include "document/Blend.h"
#include "document/EditList.h"
#include "document/Progress.h"

#include <optional>

namespace varn
{
    class Demucs;
    class ScratchSpace;

    /** Noise taken out of a range with the stem separator: the voice (or, for music, the
        instruments and voice) it keeps and the noise, the range minus the voice, so the two
        add up to the range. Blocks its background thread. */
    struct Denoise
    {
        struct Settings
        {
            int material = 0;           // 0 speech, keep the voice; 1 music, keep instruments and voice
            bool highQuality = true;    // the fine-tuned model (speech only)
        };

        EditList voice, noise;

        static std::optional<Denoise> run (const Demucs& demucs, const EditList& audio, juce::Range<juce::int64> range,
                                           const Settings& settings, const std::optional<BlendSettings>& blend,
                                           ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error);
    };
}
