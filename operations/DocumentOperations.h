#pragma once

#include "document/AudioPatch.h"
#include "document/EditList.h"
#include "document/Envelope.h"
#include "document/Progress.h"
#include "effects/Problem.h"
#include "operations/Change.h"
#include "processing/VoiceoverDucking.h"

#include <optional>
#include <vector>

namespace varn
{
    class AudioFileIO;
    class Document;
    class ScratchSpace;
    struct ContentAnalysis;
    struct DocumentState;

    /** The repairs, ducking and tracks from files as the editor, scripts and the assistant
        all run them. A find or a read works on a snapshot, on any thread; a commit changes the
        document, on the one thread that owns it, as one undo step named by the caller and
        carrying the script line. */
    namespace Operations
    {
        //==============================================================================
        // Repairs and fixes

        /** What a script's fix finds over the document without a cached analysis: "fix plosives",
            "fix sibilance", "remove hum" or "fix all problems", inside the selection when there
            is one. An analysis of the whole audio made before serves in place of a new one
            (words fixed one by one). None on a cancel. */
        std::optional<std::vector<Problem>> findProblemsToFix (const DocumentState& state, const juce::String& action,
                                                               juce::Range<juce::int64> selection, const ProgressCallback& progress,
                                                               const ContentAnalysis* analysis = nullptr);

        /** Whether the analysis lets the search for the kind (every kind when none) look at all. */
        bool canLookFor (std::optional<Problem::Kind> kind, const ContentAnalysis& analysis);

        /** What the editor's look at a selection found: the problems of the kind (every kind
            when none) that overlap it, from an analysis of it and three seconds either side, and
            whether that analysis could look for them. None on a cancel. */
        struct FoundInSelection
        {
            std::vector<Problem> problems;
            bool looked = true;
        };
        std::optional<FoundInSelection> findProblemsInSelection (const DocumentState& state, juce::Range<juce::int64> selection,
                                                                 std::optional<Problem::Kind> kind, const ProgressCallback& progress);

        /** The damaged stretches of the range. None on a cancel. */
        std::optional<std::vector<Problem>> findDamagedAudio (const DocumentState& state, juce::Range<juce::int64> range,
                                                              const ProgressCallback& progress);

        /** The known problems a fix command starts from: those of the kind (every kind when
            none) that overlap the selection, or all of them without one. */
        std::vector<Problem> knownProblemsToFix (const std::vector<Problem>& known, std::optional<Problem::Kind> kind,
                                                 juce::Range<juce::int64> selection);

        /** What Fix Anyway fixes when no plosive or harsh S was found in the selection: the
            whole selection, at 20 dB for a plosive and 6 dB for a harsh S. */
        Problem fixAnywayProblem (Problem::Kind kind, juce::Range<juce::int64> selection);

        /** The patches that fix the problems in the audio; none on failure with the reason
            (empty on a cancel). A fix run in a selection changes no sample outside it: a
            problem that crosses its edge is fixed up to the edge, its fades inside. With no
            selection (a problem's own fix, or all of them) each is fixed over its own reach. */
        std::optional<std::vector<AudioPatch>> renderFixes (const EditList& audio, std::vector<Problem> problems,
                                                           juce::Range<juce::int64> selection, ScratchSpace& scratch,
                                                           const ProgressCallback& progress, juce::String& error);

        /** Puts the patches in as one step; nothing for no patches. */
        void commitPatches (Document& document, const std::vector<AudioPatch>& patches, const juce::String& name,
                            const juce::String& scriptLine);

        /** Finds nothing to do as success: renders the fixes over the document's audio, inside
            the selection as renderFixes keeps them, and commits them. */
        bool fixProblems (Document& document, std::vector<Problem> problems, juce::Range<juce::int64> selection,
                          ScratchSpace& scratch, const juce::String& name, const juce::String& scriptLine,
                          const ProgressCallback& progress, juce::String& error);

        /** The problems fixed from the snapshot as one step, inside the selection as
            renderFixes keeps them. */
        Change fixProblemsChange (std::vector<Problem> problems, juce::Range<juce::int64> selection, ScratchSpace& scratch,
                                  const juce::String& name, const juce::String& scriptLine);

        //==============================================================================
        // Ducking

        /** The ducking envelope over what the target's volume already holds, as one step. */
        void commitDucking (Document& document, int target, const Envelope& ducking, const juce::String& name,
                            const juce::String& scriptLine);

        /** The target ducked under the guide's speech, at the settings of a ducking step's or
            form's values; a guide with nothing in it is nothing to do, said with nothingToDo. */
        Change duckUnder (int target, int guide, const juce::NamedValueSet& values, ScratchSpace& scratch,
                          const juce::String& name, const juce::String& scriptLine, const juce::String& nothingToDo = {});

        /** The voiceover put in at insertAt with the audio ducked under it (at the settings of
            a ducking step's or form's values), made on a private copy of the snapshot with that
            selection. */
        Change voiceoverDucking (EditList voiceover, juce::Range<juce::int64> selection, const juce::NamedValueSet& values,
                                 ScratchSpace& scratch, const juce::String& name, const juce::String& scriptLine);

        //==============================================================================
        // Sample rate

        /** The main audio and every track, in order, resampled to the rate over the main
            audio's length. */
        struct ConvertedRate
        {
            EditList main;
            std::vector<EditList> tracks;
        };

        /** The snapshot's audio at the new rate (on any thread); none with the resampler's
            reason, empty on a cancel. */
        std::optional<ConvertedRate> convertSampleRate (const DocumentState& state, double newRate, ScratchSpace& scratch,
                                                        const ProgressCallback& progress, juce::String& error);

        /** Installs the converted audio as one step; false when it no longer fits the document. */
        bool commitSampleRate (Document& document, const ConvertedRate& converted, const juce::String& name);

        /** The whole document converted to the rate. */
        Change convertSampleRateChange (double newRate, ScratchSpace& scratch, const juce::String& name, const juce::String& scriptLine);

        //==============================================================================
        // Tracks from files

        /** The file read for a new track of the document's rate (on any thread); none with the
            reason, empty on a cancel. */
        std::optional<EditList> readTrackFile (AudioFileIO& files, const juce::File& file, const DocumentState& state,
                                               ScratchSpace& scratch, const ProgressCallback& progress, juce::String& error);

        /** The "add track from" line of the file; empty for a path that would not read back. */
        juce::String trackFromFileLine (const juce::File& file);

        /** A track named after the file at the insertion point, as one step; its id. */
        int commitTrackFromFile (Document& document, const juce::File& file, const EditList& audio, const juce::String& scriptLine);

        /** What adding a track from a file leaves its caller: the new track's id once it is in,
            and the file's damage when only what could be read of it went in. */
        struct AddedTrack
        {
            int id = 0;
            juce::String damage;
        };

        /** The file read as a new track at the insertion point (the document's rate and
            channels). */
        Change trackFromFile (AudioFileIO& files, const juce::File& file, ScratchSpace& scratch, const juce::String& scriptLine,
                              std::shared_ptr<AddedTrack> added = {});
    }
}
