/*
 * Rebuilds a range of a mix with one part of it taken out, kept alone or processed. The run method
 * checks the request, has Demucs separate the part and hands the stem to remix, which also takes
 * part audio that is already at hand. Removing and processing subtract the part from the mix, so
 * whatever the separation missed stays in the result. A step that fails returns nothing, and run
 * passes that on with the error as the step left it.
 */
#include "analysis/PartEdit.h"

#include "analysis/StemSeparation.h"
#include "analysis/WeightedSum.h"
#include "document/Localization.h"
#include "processing/AudioProcess.h"
#include "processing/RenderProcess.h"

namespace varn
{
    namespace
    {
        // A null process passes this test, so a caller asking for the process action must supply
        // one: remix dereferences it.
        bool keepsLength (PartEdit::Action action, AudioProcess* process, juce::String& error)
        {
            if (action != PartEdit::process || (process != nullptr && ! process->getInfo().changesLength))
                return true;
            error = tr ("Only processes that keep the length can change part of a mix.");
            return false;
        }
    }

    const juce::StringArray& PartEdit::getSeparableStems()
    {
        // Built on the first call and kept until the program ends, so callers may hold on to the
        // reference.
        static const juce::StringArray stems { "vocals", "drums", "bass", "other", "guitar", "piano" };
        return stems;
    }

    bool PartEdit::canSeparate (const juce::String& part)
    {
        return getSeparableStems().contains (part);
    }

    juce::String PartEdit::getModelFor (const juce::String& part, const Demucs& demucs)
    {
        // The fine-tuned setting has no effect on these two, which the four-stem models don't
        // output.
        if (part == "guitar" || part == "piano")
            return "htdemucs_6s";
        return demucs.fineTuned ? "htdemucs_ft" : "htdemucs";
    }

    std::optional<EditList> PartEdit::run (const Demucs& demucs, const EditList& audio, juce::Range<juce::int64> range,
                                           const juce::String& part, bool allBut, Action action, AudioProcess* process,
                                           ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        if (! canSeparate (part))
        {
            error = tr ("Varn can't separate \"{0}\" from a mix.").replace ("{0}", part);
            return {};
        }
        // Refused before Demucs runs for minutes.
        if (! keepsLength (action, process, error))
            return {};
        const auto separated = StemSeparation::run (demucs, audio, range, getModelFor (part, demucs), part, scratch,
                                                    progressSlice (progress, 0.0, 0.7), error);
        if (! separated)
            return {};
        // The stem begins at the start of the range, not of the mix, which is why remix reads it
        // from position 0.
        for (const auto& stem : separated->stems)
            if (stem.name == part)
                return remix (audio, range, stem.audio, allBut, action, process, scratch, progressSlice (progress, 0.7, 0.3), error);
        error = tr ("Demucs didn't return the {0}.").replace ("{0}", part);
        return {};
    }

    std::optional<EditList> PartEdit::remix (const EditList& audio, juce::Range<juce::int64> range, const EditList& partAudio,
                                             bool allBut, Action action, AudioProcess* process, ScratchSpace& scratch,
                                             const ProgressCallback& progress, juce::String& error)
    {
        const auto start = std::max<juce::int64> (0, range.getStart());
        const auto end = std::min (audio.getLength(), range.getEnd());
        const auto n = end - start;
        const auto channels = audio.getNumChannels();
        const auto rate = audio.getSampleRate();
        // A part longer than the clamped range is accepted and its tail ignored; a shorter one, or
        // one with another channel count, can't be summed sample by sample.
        if (n <= 0 || partAudio.getLength() < n || partAudio.getNumChannels() != channels)
        {
            error = tr ("There's no audio to process.");
            return {};
        }
        if (! keepsLength (action, process, error))
            return {};

        auto part = partAudio;
        if (allBut)
        {
            // Mix minus part. When remove then subtracts this, mix - (mix - part) leaves the part
            // itself.
            auto others = weightedSum (&audio, { { &partAudio, -1.0f } }, start, n, channels, rate, scratch,
                                       progressSlice (progress, 0.0, 0.1), error);
            if (! others)
                return {};
            part = std::move (*others);
        }

        switch (action)
        {
            case PartEdit::remove:
                return weightedSum (&audio, { { &part, -1.0f } }, start, n, channels, rate, scratch,
                                    progressSlice (progress, 0.1, 0.9), error);
            case PartEdit::isolate:
                return weightedSum (nullptr, { { &part, 1.0f } }, 0, n, channels, rate, scratch,
                                    progressSlice (progress, 0.1, 0.9), error);
            case PartEdit::process:
                break;
        }
        const auto processed = renderProcess (*process, {}, part, { 0, n }, scratch, progressSlice (progress, 0.1, 0.7), error);
        if (! processed)
            return {};
        // A process that changes nothing takes the part out and puts it back, so the mix comes out
        // as it was, apart from rounding.
        return weightedSum (&audio, { { &part, -1.0f }, { &*processed, 1.0f } }, start, n, channels, rate, scratch,
                            progressSlice (progress, 0.8, 0.2), error);
    }
}
