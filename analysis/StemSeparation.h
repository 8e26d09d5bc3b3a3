#pragma once

#include "analysis/Demucs.h"
#include "document/EditList.h"
#include "document/Progress.h"

#include <optional>
#include <utility>
#include <vector>

namespace varn
{
    class ScratchSpace;

    /** A mono or stereo range split by Demucs into named stems and a rest (the range less the
        stems), all scratch audio of the range's length, channels and rate, so that stems and
        rest together sound like the range. Blocks its background thread; the working folder
        it makes in the scratch space is gone when it returns. */
    struct StemSeparation
    {
        struct Stem
        {
            juce::String name;      // the Demucs stem name, "vocals"
            EditList audio;
        };

        using Stems = std::vector<std::pair<juce::String, EditList>>;   // (name, audio) pairs

        std::vector<Stem> stems;    // vocals, drums, bass, guitar, piano, other, no_vocals, then others
        EditList rest;

        /** An empty stem separates every stem; a named one, it and the rest of the mix. */
        static std::optional<StemSeparation> run (const Demucs& demucs, const EditList& audio, juce::Range<juce::int64> range,
                                                  const juce::String& model, const juce::String& stem, ScratchSpace& scratch,
                                                  const ProgressCallback& progress, juce::String& error);

        /** "No Vocals" for "no_vocals", else the name with a capital: "Drums". */
        static juce::String getDisplayName (const juce::String& stem);
    };
}
