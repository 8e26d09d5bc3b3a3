/*
 * Finds and fixes audio problems, ducks one track under another, converts the sample rate and adds
 * tracks from files. The work is split into a part that reads a DocumentState and renders, and a
 * part that writes the result to the Document. The functions that return a Change put the first
 * part in `make` and the second in the `apply` it hands back, so Operations::commit can refuse a
 * result whose snapshot is out of date. An empty optional means the work failed or was stopped,
 * while an empty list means there was nothing to do. ScratchSpace and AudioFileIO are captured by
 * reference and must outlive the Change.
 */
#include "operations/DocumentOperations.h"

#include "processing/analysis/ContentAnalysis.h"
#include "audio/AudioFileIO.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "effects/ProblemFinder.h"
#include "effects/ProblemFixer.h"
#include "operations/RepairChanges.h"
#include "processing/Resampler.h"
#include "processing/VoiceoverDucking.h"

namespace varn
{
    using int64 = juce::int64;
    using Range = juce::Range<int64>;

    // An empty selection means the whole file, and `given` saves making a new analysis. The action
    // text picks the finders: "remove hum" skips the general search and looks for hum alone, while
    // "fix all problems" merges the results of all three searches. Returns none when no analysis
    // could be made.
    std::optional<std::vector<Problem>> Operations::findProblemsToFix (const DocumentState& state, const juce::String& action,
                                                                       Range selection, const ProgressCallback& progress,
                                                                       const ContentAnalysis* given)
    {
        const auto& audio = state.audio;
        const auto range = selection.isEmpty() ? Range (0, audio.getLength()) : selection;
        std::optional<ContentAnalysis> made;
        // Covers the whole file even when there is a selection; the results are narrowed to the
        // selection afterwards.
        if (given == nullptr)
            made = ContentAnalysis::analyse (audio, { 0, audio.getLength() }, progress, {});
        const auto* analysis = given != nullptr ? given : made ? &*made : nullptr;
        if (analysis == nullptr)
            return {};

        std::vector<Problem> problems;
        // The two comparisons must agree: "fix plosives" keeps only plosives, and another single
        // action keeps everything but plosives. A sibilance under "fix plosives" gives false ==
        // true and is dropped. A problem that crosses the selection's edge is kept whole here, and
        // renderFixes limits the fix to the selection.
        if (action != "remove hum")
            for (const auto& p : ProblemFinder::find (*analysis, true))
                if ((action == "fix all problems" || (p.kind == Problem::plosive) == (action == "fix plosives"))
                    && (selection.isEmpty() || p.range.intersects (selection)))
                    problems.push_back (p);
        // Clicks and damage are searched for in the audio itself, not in the analysis, and only
        // within `range`.
        if (action == "fix all problems")
            ProblemFinder::merge (problems, ProblemFinder::findClicksAndDamage (audio, range, {}));
        if (action == "fix all problems" || action == "remove hum")
            ProblemFinder::merge (problems, ProblemFinder::findHum (*analysis, range));
        return problems;
    }

    // Without a kind, the answer is false as soon as one of the three can't be looked for. A kind
    // outside the three, such as damagedAudio, is never asked about and gives true.
    bool Operations::canLookFor (std::optional<Problem::Kind> kind, const ContentAnalysis& analysis)
    {
        for (auto k : { Problem::plosive, Problem::sibilance, Problem::hum })
            if ((! kind || *kind == k) && ! ProblemFinder::canLookFor (k, analysis))
                return false;
        return true;
    }

    std::optional<Operations::FoundInSelection> Operations::findProblemsInSelection (const DocumentState& state, Range selection,
                                                                                    std::optional<Problem::Kind> kind,
                                                                                    const ProgressCallback& progress)
    {
        // An empty selection isn't widened to the whole file here: it is a position, and it
        // matches only a problem that starts before it and ends after it.
        const auto overlaps = [&selection] (Range r) { return r.getStart() < selection.getEnd() && selection.getStart() < r.getEnd(); };
        const auto& audio = state.audio;
        const auto length = audio.getLength();
        // Three seconds on each side let the analysis see what surrounds a short selection. At
        // 48000 Hz the pad is 144000 samples, so a selection from 100000 to 200000 is analysed
        // from 0 to 344000, if the audio is that long.
        const auto pad = (juce::int64) (3.0 * audio.getSampleRate());
        const auto start = std::max<juce::int64> (0, selection.getStart() - pad);
        // The outer max keeps the window from ending before it starts when the selection lies far
        // past the end of the audio; it is then empty.
        const Range window { start, std::max (start, std::min (length, selection.getEnd() + pad)) };

        FoundInSelection found;
        if (! kind || *kind == Problem::damagedAudio)
        {
            for (auto& p : ProblemFinder::findDamaged (audio, window, {}))
                if (overlaps (p.range))
                    found.problems.push_back (p);
            // Damage needs no ContentAnalysis, so a search for it alone ends before the costly
            // step and leaves `looked` at its default.
            if (kind)
                return found;
        }
        const auto analysis = ContentAnalysis::analyse (audio, window, progress, {});
        if (! analysis)
            return {};
        // Lets the caller tell "nothing found" from "this audio couldn't be searched for that
        // kind", since the list may be empty in both cases.
        found.looked = canLookFor (kind, *analysis);
        for (auto& p : ProblemFinder::find (*analysis, false))
            if ((! kind || p.kind == *kind) && overlaps (p.range))
                found.problems.push_back (p);
        // findHum is given the selection as its range, so its results don't go through `overlaps`.
        if (! kind || *kind == Problem::hum)
            for (auto& p : ProblemFinder::findHum (*analysis, selection))
                found.problems.push_back (p);
        return found;
    }

    std::optional<std::vector<Problem>> Operations::findDamagedAudio (const DocumentState& state, Range range,
                                                                      const ProgressCallback& progress)
    {
        auto damaged = ProblemFinder::findDamaged (state.audio, range, progress);
        // findDamaged returns a plain list, which can't say that it was stopped. Asking the
        // callback once more turns a cancel into none, so a partial list isn't taken for a
        // complete one.
        if (! reportProgress (progress, 1.0))
            return {};
        return damaged;
    }

    // Filters problems found earlier, without a new search. No kind means every kind, and an empty
    // selection means everywhere.
    std::vector<Problem> Operations::knownProblemsToFix (const std::vector<Problem>& known, std::optional<Problem::Kind> kind,
                                                         Range selection)
    {
        std::vector<Problem> problems;
        for (const auto& p : known)
            if ((! kind || p.kind == *kind) && (selection.isEmpty() || p.range.intersects (selection)))
                problems.push_back (p);
        return problems;
    }

    // Builds a problem that covers the whole selection without any search, so a fix can run where
    // the finder reported nothing. The level is fixed rather than measured: 20 for a plosive, 6
    // for every other kind.
    Problem Operations::fixAnywayProblem (Problem::Kind kind, Range selection)
    {
        Problem problem;
        problem.kind = kind;
        problem.range = selection;
        problem.level = kind == Problem::plosive ? 20.0f : 6.0f;
        return problem;
    }

    std::optional<std::vector<AudioPatch>> Operations::renderFixes (const EditList& audio, std::vector<Problem> problems,
                                                                   Range selection, ScratchSpace& scratch,
                                                                   const ProgressCallback& progress, juce::String& error)
    {
        // An empty list rather than none, because callers take none for a failure.
        if (problems.empty())
            return std::vector<AudioPatch>();
        // The user asked for the selection: a problem found across its edge is theirs only up to it.
        return ProblemFixer::fix (audio, std::move (problems), selection.isEmpty() ? ProblemFixer::everywhere() : selection,
                                  scratch, progress, error);
    }

    void Operations::commitPatches (Document& document, const std::vector<AudioPatch>& patches, const juce::String& name,
                                    const juce::String& scriptLine)
    {
        // With nothing to patch, the document is left alone.
        if (patches.empty())
            return;
        const Document::ScopedScriptLine line (document, scriptLine);
        document.patchAudio (patches, name);
    }

    // Renders and commits in one call. Returns true even when there was nothing to patch; false
    // means that rendering failed or was stopped.
    bool Operations::fixProblems (Document& document, std::vector<Problem> problems, Range selection, ScratchSpace& scratch,
                                  const juce::String& name, const juce::String& scriptLine, const ProgressCallback& progress,
                                  juce::String& error)
    {
        // Holding the state keeps its audio alive while renderFixes reads it.
        const auto state = document.getState();
        const auto patches = renderFixes (state->audio, std::move (problems), selection, scratch, progress, error);
        if (! patches)
            return false;
        commitPatches (document, *patches, name, scriptLine);
        return true;
    }

    // The same fix as fixProblems, but rendered from the snapshot `make` receives. The lambda
    // isn't mutable, so renderFixes gets a copy of the problems and `make` can be called again.
    Change Operations::fixProblemsChange (std::vector<Problem> problems, Range selection, ScratchSpace& scratch,
                                          const juce::String& name, const juce::String& scriptLine)
    {
        return patchChange (name, scriptLine,
                            [problems = std::move (problems), selection, &scratch] (const DocumentState& snapshot,
                                                                                    const ProgressCallback& progress, juce::String& error)
                            { return renderFixes (snapshot.audio, problems, selection, scratch, progress, error); });
    }

    //==============================================================================
    void Operations::commitDucking (Document& document, int target, const Envelope& ducking, const juce::String& name,
                                    const juce::String& scriptLine)
    {
        // The ducking is combined with the target's volume envelope instead of replacing it, so
        // earlier automation still counts. A target without one starts from an empty Envelope.
        const auto* existing = document.getState()->automation.find (target, volumeParam);
        const Document::ScopedScriptLine line (document, scriptLine);
        document.setEnvelope (target, volumeParam, VoiceoverDucking::combine (existing != nullptr ? *existing : Envelope(), ducking), name);
    }

    Change Operations::duckUnder (int target, int guide, const juce::NamedValueSet& values, ScratchSpace& scratch,
                                  const juce::String& name, const juce::String& scriptLine, const juce::String& nothingToDo)
    {
        // Read while the change is being built, so later edits to `values` don't affect it.
        const auto settings = VoiceoverDucking::settingsFrom (values);
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.make = [target, guide, settings, &scratch, nothingToDo] (const DocumentState& snapshot, const ProgressCallback& progress,
                                                                         juce::String& error) -> std::optional<MadeChange>
        {
            bool stopped = false;
            // duckUnderSource returns none both for a cancel and for a failed read, so this
            // wrapper remembers which it was. Once stopped it stays stopped, and `progress` isn't
            // asked again.
            const ProgressCallback watched = [&] (double fraction)
            {
                stopped = stopped || ! reportProgress (progress, fraction);
                return ! stopped;
            };
            auto envelope = VoiceoverDucking::duckUnderSource (snapshot, guide, settings, scratch, watched);
            if (! envelope)
            {
                // A cancel leaves the error empty, as Change::make requires, so no failure is
                // reported to a user who stopped the work.
                error = stopped ? juce::String() : tr ("Varn couldn't read the guide's audio. The scratch disk may be full.");
                return {};
            }
            MadeChange made;
            made.nothingTitle = tr ("Nothing to Duck Under");
            made.nothingToDo = nothingToDo;
            // An empty envelope leaves `apply` null, which is what makes commit and run report
            // nothingToDo.
            if (! envelope->isEmpty())
                made.apply = [target, ducking = std::move (*envelope)] (Document& document, const juce::String& stepName, juce::String&)
                {
                    // Does the same as commitDucking but without a ScopedScriptLine, because
                    // Operations::commit has already opened one around `apply`.
                    const auto* existing = document.getState()->automation.find (target, volumeParam);
                    document.setEnvelope (target, volumeParam,
                                          VoiceoverDucking::combine (existing != nullptr ? *existing : Envelope(), ducking), stepName);
                    return true;
                };
            return made;
        };
        return change;
    }

    Change Operations::voiceoverDucking (EditList voiceover, Range selection, const juce::NamedValueSet& values,
                                         ScratchSpace& scratch, const juce::String& name, const juce::String& scriptLine)
    {
        const auto settings = VoiceoverDucking::settingsFrom (values);
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.make = [voiceover = std::move (voiceover), selection, settings, &scratch, name] (const DocumentState& snapshot,
                                                                                                const ProgressCallback& progress,
                                                                                                juce::String& error) -> std::optional<MadeChange>
        {
            // VoiceoverDucking::apply edits a Document, so it gets a private one built from the
            // snapshot, and the real document isn't touched while rendering. It is shared because
            // `apply` needs it after `make` has returned, and a std::function must be copyable.
            auto copy = std::make_shared<Document> (DocumentState (snapshot));
            copy->setSelection (selection);
            // Taken after setSelection, so that setting the selection can't be mistaken for a
            // change made by the ducking.
            const auto before = copy->getState();
            if (! VoiceoverDucking::apply (*copy, voiceover, selection.getStart(), settings, scratch, name, progress, error))
                return {};
            MadeChange made;
            // If the copy still holds the same state, nothing was ducked and `apply` stays null.
            if (copy->getState() != before)
                made.apply = [copy] (Document& document, const juce::String& stepName, juce::String&)
                {
                    // Replaces the document's whole state with the copy's, in one step however
                    // many the copy took. This relies on the snapshot check in commit: without it,
                    // edits made since the snapshot would be overwritten.
                    document.perform (stepName, *copy->getState(), copy->getSelection());
                    return true;
                };
            return made;
        };
        return change;
    }

    //==============================================================================
    std::optional<Operations::ConvertedRate> Operations::convertSampleRate (const DocumentState& state, double newRate,
                                                                            ScratchSpace& scratch, const ProgressCallback& progress,
                                                                            juce::String& error)
    {
        const auto length = std::max<int64> (state.audio.getLength(), 0);
        // The main audio's length sets the length for every track too, so all of them come out
        // equally long at the new rate.
        const auto newLength = Resampler::convertLength (length, state.audio.getSampleRate(), newRate);
        // One equal share of the progress for the main audio and one for each track. With three
        // tracks there are four parts: the main audio fills 0 to 0.25 and the last track 0.75 to
        // 1.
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
            // One failed track abandons the whole conversion, so the document never gets audio at
            // mixed rates.
            if (! track)
                return {};
            converted.tracks.push_back (std::move (*track));
        }
        return converted;
    }

    // The main audio and the tracks go in together in one call. The tracks are in the same order
    // as those of the state they were rendered from.
    bool Operations::commitSampleRate (Document& document, const ConvertedRate& converted, const juce::String& name)
    {
        return document.applyConvertedSampleRate (converted.main, converted.tracks, name);
    }

    Change Operations::convertSampleRateChange (double newRate, ScratchSpace& scratch, const juce::String& name,
                                                const juce::String& scriptLine)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.progressTitle = tr ("Converting Sample Rate...");
        change.make = [newRate, &scratch] (const DocumentState& snapshot, const ProgressCallback& progress,
                                           juce::String& error) -> std::optional<MadeChange>
        {
            auto converted = convertSampleRate (snapshot, newRate, scratch, progress, error);
            if (! converted)
                return {};
            MadeChange made;
            // Owns the rendered audio until the commit. A false result is passed on without a
            // reason, since the error parameter isn't used.
            made.apply = [converted = std::move (*converted)] (Document& document, const juce::String& stepName, juce::String&)
            {
                return commitSampleRate (document, converted, stepName);
            };
            return made;
        };
        return change;
    }

    //==============================================================================
    std::optional<EditList> Operations::readTrackFile (AudioFileIO& files, const juce::File& file, const DocumentState& state,
                                                       ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error)
    {
        // Passes the document's rate and channel count, so that the file can be opened to match
        // the main audio.
        return files.openAsTrack (file, state.audio.getSampleRate(), state.audio.getNumChannels(), scratch, progress, error);
    }

    // Returns an empty string for a path that can't be quoted; the track can still be added, but
    // its step records no script line.
    juce::String Operations::trackFromFileLine (const juce::File& file)
    {
        // A path with a quote or a line break would read back as another line.
        const auto path = file.getFullPathName();
        return path.containsAnyOf ("\"\n\r") ? juce::String() : "add track from \"" + path + "\"";
    }

    // The track is named after the file and starts at the selection's start as it is at commit
    // time, not when the file was read. Returns what addTrackAt gives, which trackFromFile stores
    // as the track's id.
    int Operations::commitTrackFromFile (Document& document, const juce::File& file, const EditList& audio, const juce::String& scriptLine)
    {
        const Document::ScopedScriptLine line (document, scriptLine);
        return document.addTrackAt (file.getFileNameWithoutExtension(), audio, document.getSelection().getStart());
    }

    // `added` may be null. Otherwise it is filled in two stages: `damage` when the file has been
    // read, and `id` only once the track is in the document. Both lambdas share its ownership, so
    // it stays valid until then.
    Change Operations::trackFromFile (AudioFileIO& files, const juce::File& file, ScratchSpace& scratch, const juce::String& scriptLine,
                                      std::shared_ptr<AddedTrack> added)
    {
        Change change;
        change.name = tr ("Add Track");
        change.scriptLine = scriptLine;
        change.progressTitle = tr ("Adding \"{0}\"...", file.getFileName());
        change.make = [&files, file, &scratch, added, scriptLine] (const DocumentState& snapshot, const ProgressCallback& progress,
                                                      juce::String& error) -> std::optional<MadeChange>
        {
            auto audio = readTrackFile (files, file, snapshot, scratch, progress, error);
            if (! audio)
                return {};
            // A damaged file's readable part goes in; what it lacks is the caller's to say.
            if (added != nullptr)
                added->damage = error;
            // The read can succeed and still leave text in the error. It has been kept in
            // `damage`, and is cleared here so that a successful change doesn't carry an error.
            error.clear();
            MadeChange made;
            // The step name is ignored because commitTrackFromFile takes the track's name from the
            // file. That function also sets the script line itself, so the line is captured here.
            made.apply = [file, list = std::move (*audio), added, scriptLine] (Document& document, const juce::String&, juce::String&)
            {
                const auto id = commitTrackFromFile (document, file, list, scriptLine);
                if (added != nullptr)
                    added->id = id;
                return true;
            };
            return made;
        };
        return change;
    }
}
