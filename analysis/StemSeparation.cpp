#include "analysis/StemSeparation.h"

#include "analysis/Demucs.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        juce::String notBuilt()
        {
            return tr ("Varn can't separate audio yet: stem separation isn't part of this build.");
        }
    }

    juce::String StemSeparation::getDisplayName (const juce::String& stem)
    {
        if (stem == "no_vocals")
            return "No Vocals";
        return stem.substring (0, 1).toUpperCase() + stem.substring (1);
    }

    // Running the program comes with the separation tools; until then every run says so.
    std::optional<StemSeparation::Stems> StemSeparation::run (const Demucs&, const EditList&, juce::Range<juce::int64>,
                                                              const juce::String&, const juce::String&, ScratchSpace&,
                                                              const ProgressCallback&, juce::String& error)
    {
        error = notBuilt();
        return {};
    }

    std::optional<Denoise::Result> Denoise::run (const Demucs&, const EditList&, juce::Range<juce::int64>, const Settings&,
                                                 std::optional<double>, ScratchSpace&, const ProgressCallback&,
                                                 juce::String& error)
    {
        error = notBuilt();
        return {};
    }

    juce::String PartEdit::getModelFor (const juce::String& part, const Demucs& demucs)
    {
        if (part == "guitar" || part == "piano")
            return "htdemucs_6s";
        return demucs.fineTuned ? "htdemucs_ft" : "htdemucs";
    }

    std::optional<EditList> PartEdit::remix (const EditList&, juce::Range<juce::int64>, const EditList&, bool, int,
                                             ScratchSpace&, const ProgressCallback&, juce::String& error)
    {
        error = notBuilt();
        return {};
    }
}
