/*
 * Builds the Change objects for three kinds of Demucs work: splitting into stems, denoising and
 * editing one part. No separation happens while a Change is being built; its make function does
 * the slow work later, on the audio of the snapshot it is given. Make returns a MadeChange whose
 * apply puts the finished audio into the Document, so apply needs no model. A run without a result
 * ends make with an empty optional, after the run was handed the caller's error string. The
 * scratch space is captured by reference and must outlive every Change built here.
 */
#include "operations/SeparationChanges.h"

#include "analysis/StemSeparation.h"
#include "document/Document.h"
#include "processing/AudioProcess.h"

namespace varn
{
    std::pair<juce::String, juce::String> Operations::stemModel (int stems, bool highQuality)
    {
        // The quality flag has no effect on six stems: stemModel (6, true) and stemModel (6,
        // false) give the same pair.
        if (stems == 6)
            return { "htdemucs_6s", {} };
        // Two stems means one named stem and everything else, so stemModel (2, true) gives
        // "htdemucs_ft" with "vocals". Any other count gets an empty stem name, as four does.
        return { highQuality ? "htdemucs_ft" : "htdemucs", stems == 2 ? juce::String ("vocals") : juce::String() };
    }

    Change Operations::separateStems (Demucs demucs, juce::Range<juce::int64> range, const juce::String& model,
                                      const juce::String& stem, ScratchSpace& scratch, const juce::String& name,
                                      const juce::String& scriptLine)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        // The strings come in as references but are captured as copies, because make may run after
        // the caller's own have gone.
        change.make = [demucs, range, model, stem, &scratch] (const DocumentState& snapshot, const ProgressCallback& progress,
                                                             juce::String& error) -> std::optional<MadeChange>
        {
            auto result = StemSeparation::run (demucs, snapshot.audio, range, model, stem, scratch, progress, error);
            if (! result)
                return {};
            StemSeparation::Stems named;
            for (const auto& s : result->stems)
                named.emplace_back (StemSeparation::getDisplayName (s.name), s.audio);
            MadeChange made;
            // The audio is copied into the closure since result ends with make, while apply is
            // called afterwards.
            made.apply = [range, rest = result->rest, named] (Document& document, const juce::String& stepName, juce::String& failure)
            {
                return document.applyStems (range, rest, named, stepName, failure);
            };
            return made;
        };
        return change;
    }

    Change Operations::denoise (Demucs demucs, juce::Range<juce::int64> range, Denoise::Settings settings,
                                std::optional<BlendSettings> blend, const juce::String& noiseTrack, ScratchSpace& scratch,
                                const juce::String& name, const juce::String& scriptLine)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.make = [demucs, range, settings, blend, noiseTrack, &scratch] (const DocumentState& snapshot,
                                                                             const ProgressCallback& progress,
                                                                             juce::String& error) -> std::optional<MadeChange>
        {
            auto result = Denoise::run (demucs, snapshot.audio, range, settings, blend, scratch, progress, error);
            if (! result)
                return {};
            MadeChange made;
            made.apply = [range, voice = result->voice, noise = result->noise, noiseTrack] (Document& document,
                                                                                           const juce::String& stepName,
                                                                                           juce::String& failure)
            {
                // applySeparation returns a number rather than a bool; zero is taken as failure.
                return document.applySeparation (range, voice, noise, noiseTrack, stepName, failure) != 0;
            };
            return made;
        };
        return change;
    }

    Change Operations::editPart (Demucs demucs, juce::Range<juce::int64> range, const juce::String& part, bool allBut, PartEdit::Action action,
                                 std::shared_ptr<AudioProcess> process, ScratchSpace& scratch, const juce::String& name)
    {
        Change change;
        change.name = name;
        // Holding the shared pointer in the closure keeps the process alive for as long as the
        // Change exists, so the raw pointer handed to the run stays valid. No script line is set
        // for this change.
        change.make = [demucs, range, part, allBut, action, process, &scratch] (const DocumentState& snapshot,
                                                                               const ProgressCallback& progress,
                                                                               juce::String& error) -> std::optional<MadeChange>
        {
            auto result = PartEdit::run (demucs, snapshot.audio, range, part, allBut, action, process.get(),
                                         scratch, progress, error);
            if (! result)
                return {};
            MadeChange made;
            made.apply = [range, audio = *result] (Document& document, const juce::String& stepName, juce::String& failure)
            {
                return document.replaceAudio (range, audio, stepName, failure);
            };
            return made;
        };
        return change;
    }
}
