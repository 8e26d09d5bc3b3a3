#pragma once

#include "document/EditList.h"
#include "document/Progress.h"

#include <optional>
#include <utility>
#include <vector>

namespace varn
{
    class Demucs;
    class ScratchSpace;

    /** Splitting audio into stems ("vocals", "drums", "bass", "other", ...) with the Demucs
        program. Any thread; the program runs as a child process that progress can stop. */
    struct StemSeparation
    {
        using Stems = std::vector<std::pair<juce::String, EditList>>;

        /** "no_vocals" gives "No Vocals"; any other stem its name with the first letter upper-cased. */
        static juce::String getDisplayName (const juce::String& stem);

        /** The stems of the range by their Demucs names, all of them or, with a two-stem name,
            that stem and the rest; none with the reason (empty when stopped). */
        static std::optional<Stems> run (const Demucs& demucs, const EditList& audio, juce::Range<juce::int64> range,
                                         const juce::String& model, const juce::String& twoStems, ScratchSpace& scratch,
                                         const ProgressCallback& progress, juce::String& error);

        StemSeparation() = delete;
    };

    /** Speech or music cleaned of noise by a separation model. */
    struct Denoise
    {
        struct Settings
        {
            bool music = false;
            bool quality = false;
        };

        struct Result
        {
            EditList cleaned, noise;
        };

        /** The cleaned range and what was taken out of it; none with the reason. */
        static std::optional<Result> run (const Demucs& demucs, const EditList& audio, juce::Range<juce::int64> range,
                                          const Settings& settings, std::optional<double> blendMs, ScratchSpace& scratch,
                                          const ProgressCallback& progress, juce::String& error);

        Denoise() = delete;
    };

    /** Removing one separated part from the mix, or keeping it alone. */
    struct PartEdit
    {
        /** The Demucs model that separates the part best. */
        static juce::String getModelFor (const juce::String& part, const Demucs& demucs);

        /** The range rebuilt: the mix less the part (action 1) or the part alone (action 2);
            none with the reason. */
        static std::optional<EditList> remix (const EditList& audio, juce::Range<juce::int64> range, const EditList& part,
                                              bool keepLevel, int action, ScratchSpace& scratch,
                                              const ProgressCallback& progress, juce::String& error);

        PartEdit() = delete;
    };
}
