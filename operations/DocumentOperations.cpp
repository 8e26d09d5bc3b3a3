#include "operations/DocumentOperations.h"

#include "analysis/core/ContentAnalysis.h"
#include "audio/AudioFileIO.h"
#include "document/Document.h"
#include "effects/ProblemFinder.h"
#include "effects/ProblemFixer.h"
#include "processing/Resampler.h"
#include "processing/VoiceoverDucking.h"

namespace varn
{
    using int64 = juce::int64;
    using Range = juce::Range<int64>;

    std::optional<std::vector<Problem>> Operations::findProblemsToFix (const DocumentState& state, const juce::String& action,
                                                                       Range selection, const ProgressCallback& progress,
                                                                       const ContentAnalysis* given)
    {
        const auto& audio = state.audio;
        const auto range = selection.isEmpty() ? Range (0, audio.getLength()) : selection;
        std::optional<ContentAnalysis> made;
        if (given == nullptr)
            made = ContentAnalysis::analyse (audio, { 0, audio.getLength() }, progress, {});
        const auto* analysis = given != nullptr ? given : made ? &*made : nullptr;
        if (analysis == nullptr)
            return {};

        std::vector<Problem> problems;
        if (action != "remove hum")
            for (const auto& p : ProblemFinder::find (*analysis, true))
                if ((action == "fix all problems" || (p.kind == Problem::plosive) == (action == "fix plosives"))
                    && (selection.isEmpty() || p.range.intersects (selection)))
                    problems.push_back (p);
        if (action == "fix all problems")
            ProblemFinder::merge (problems, ProblemFinder::findClicksAndDamage (audio, range, {}));
        if (action == "fix all problems" || action == "remove hum")
            ProblemFinder::merge (problems, ProblemFinder::findHum (*analysis, range));
        return problems;
    }

    std::optional<std::vector<Problem>> Operations::findDamagedAudio (const DocumentState& state, Range range,
                                                                      const ProgressCallback& progress)
    {
        auto damaged = ProblemFinder::findDamaged (state.audio, range, progress);
        if (! reportProgress (progress, 1.0))
            return {};
        return damaged;
    }

    std::optional<std::vector<AudioPatch>> Operations::renderFixes (const EditList& audio, std::vector<Problem> problems,
                                                                   ScratchSpace& scratch, const ProgressCallback& progress,
                                                                   juce::String& error)
    {
        if (problems.empty())
            return std::vector<AudioPatch>();
        return ProblemFixer::fix (audio, std::move (problems), scratch, progress, error);
    }

    void Operations::commitPatches (Document& document, const std::vector<AudioPatch>& patches, const juce::String& name,
                                    const juce::String& scriptLine)
    {
        if (patches.empty())
            return;
        const Document::ScopedScriptLine line (document, scriptLine);
        document.patchAudio (patches, name);
    }

    bool Operations::fixProblems (Document& document, std::vector<Problem> problems, ScratchSpace& scratch, const juce::String& name,
                                  const juce::String& scriptLine, const ProgressCallback& progress, juce::String& error)
    {
        const auto state = document.getState();
        const auto patches = renderFixes (state->audio, std::move (problems), scratch, progress, error);
        if (! patches)
            return false;
        commitPatches (document, *patches, name, scriptLine);
        return true;
    }

    //==============================================================================
    void Operations::commitDucking (Document& document, int target, const Envelope& ducking, const juce::String& name,
                                    const juce::String& scriptLine)
    {
        const auto* existing = document.getState()->automation.find (target, volumeParam);
        const Document::ScopedScriptLine line (document, scriptLine);
        document.setEnvelope (target, volumeParam, VoiceoverDucking::combine (existing != nullptr ? *existing : Envelope(), ducking), name);
    }

    //==============================================================================
    std::optional<Operations::ConvertedRate> Operations::convertSampleRate (const DocumentState& state, double newRate,
                                                                            ScratchSpace& scratch, const ProgressCallback& progress,
                                                                            juce::String& error)
    {
        const auto length = std::max<int64> (state.audio.getLength(), 0);
        const auto newLength = Resampler::convertLength (length, state.audio.getSampleRate(), newRate);
        const auto parts = (double) state.tracks.size() + 1.0;
        ConvertedRate converted;
        auto main = Resampler::render (state.audio, { 0, length }, newRate, newLength, scratch,
                                       progressSlice (progress, 0.0, 1.0 / parts), error);
        if (! main)
            return {};
        converted.main = std::move (*main);
        for (size_t k = 0; k < state.tracks.size(); ++k)
        {
            auto track = Resampler::render (state.tracks[k].audio, { 0, length }, newRate, newLength, scratch,
                                            progressSlice (progress, (double) (k + 1) / parts, 1.0 / parts), error);
            if (! track)
                return {};
            converted.tracks.push_back (std::move (*track));
        }
        return converted;
    }

    bool Operations::commitSampleRate (Document& document, const ConvertedRate& converted, const juce::String& name)
    {
        return document.applyConvertedSampleRate (converted.main, converted.tracks, name);
    }

    //==============================================================================
    std::optional<EditList> Operations::readTrackFile (AudioFileIO& files, const juce::File& file, const DocumentState& state,
                                                       ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        return files.openAsTrack (file, state.audio.getSampleRate(), state.audio.getNumChannels(), scratch, progress, error);
    }

    juce::String Operations::trackFromFileLine (const juce::File& file)
    {
        // A path with a quote or a line break would read back as another line.
        const auto path = file.getFullPathName();
        return path.containsAnyOf ("\"\n\r") ? juce::String() : "add track from \"" + path + "\"";
    }

    int Operations::commitTrackFromFile (Document& document, const juce::File& file, const EditList& audio, const juce::String& scriptLine)
    {
        const Document::ScopedScriptLine line (document, scriptLine);
        return document.addTrackAt (file.getFileNameWithoutExtension(), audio, document.getSelection().getStart());
    }
}
