/*
 * Splits a range of audio into a wanted part and the remainder: it separates stems, sums those
 * worth keeping and subtracts that sum from the original. Each step needs the one before, and a
 * failed separation or sum ends the run without a result.
 */
#include "analysis/Denoise.h"

#include "analysis/StemSeparation.h"
#include "analysis/WeightedSum.h"

namespace varn
{
    std::optional<Denoise> Denoise::run (const Demucs& demucs, const EditList& audio, juce::Range<juce::int64> range,
                                         const Settings& settings, const std::optional<BlendSettings>& blend,
                                         ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        const bool music = settings.material == 1;
        const juce::String model = music ? "htdemucs_6s" : (settings.highQuality ? "htdemucs_ft" : "htdemucs");
        const auto separation = StemSeparation::run (demucs, audio, range, model, music ? juce::String() : juce::String ("vocals"),
                                                     scratch, progressSlice (progress, 0.0, 0.85), error);
        if (! separation)
            return {};

        std::vector<const EditList*> kept;
        // Music drops only "other", while speech keeps only the vocals. The pointers refer into
        // separation, which must outlive the sum.
        for (auto& stem : separation->stems)
            if (music ? stem.name != "other" : stem.name == "vocals")
                kept.push_back (&stem.audio);

        const auto channels = audio.getNumChannels();
        const auto rate = audio.getSampleRate();
        auto voice = sumInto (nullptr, kept, 1.0f, 0, range.getLength(), channels, rate, scratch,
                              progressSlice (progress, 0.85, 0.07), error);
        if (! voice)
            return {};
        // A blend that gives no result leaves the plain voice in place.
        if (blend)
            if (auto blended = Blend::blendReplacement (audio, range, *voice, *blend, scratch))
                voice = std::move (*blended);

        // Comes after the blend so that voice and noise still add up to the original: 0.5 with a
        // voice of 0.3 leaves 0.2.
        auto noise = sumInto (&audio, { &*voice }, -1.0f, range.getStart(), range.getLength(), channels, rate, scratch,
                              progressSlice (progress, 0.92, 0.08), error);
        if (! noise)
            return {};
        return Denoise { std::move (*voice), std::move (*noise) };
    }
}
