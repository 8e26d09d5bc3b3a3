#pragma once

#include "controls/dialogs/ProcessDialog.h"
#include "effects/Problem.h"
#include "operations/ProcessOperation.h"
#include "processing/ProcessInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <deque>
#include <optional>

namespace varn
{
    class AppContext;
    class DocumentEditor;
    class Inspector;

    /** The editing tools of one document editor's menus: processes and plug-ins with their
        previews, repairs and fixes, conversions, markers, the perpetual looper, finding
        sounds, ducking, stems and tracks from files. Each asks for its settings, then runs its
        change through the editor's one road for a change; the live previews render here.

        Owned by its editor, message thread only. Its jobs come back through the editor's weak
        reference and do nothing once the editor is gone.
    */
    class DocumentTools
    {
    public:
        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;

        explicit DocumentTools (DocumentEditor& editor);

        //==============================================================================
        // Processes and plug-ins (DocumentTools.cpp)

        /** The registered process at that index: its dialog with the last confirmed values,
            or at once when it has no parameters. */
        void runProcess (int index);
        /** Renders the process over the targets (by default the selection and the chosen
            tracks or channels) with progress and Cancel, and commits one step named by the
            process with the script line; afterCommit runs after that commit. */
        void runProcessInstance (std::shared_ptr<AudioProcess> process, const juce::NamedValueSet& values,
                                 std::optional<ProcessTargets> targets, const juce::String& scriptLine,
                                 std::function<void()> afterCommit);
        /** Loops up to 10 s of the selection rendered with these values; renders again on each call. */
        void previewProcess (const juce::String& id, const juce::NamedValueSet& values);
        void stopPreview();
        /** Opens the plug-in in the process window; Apply renders it over the targets. */
        void applyPlugin (const juce::PluginDescription& description);

        //==============================================================================
        // Repairs and conversions (DocumentToolsRepairs.cpp, DocumentToolsTracks.cpp)

        void changeSampleRate (bool convert);
        void findPeak();
        void mixClipboard();
        void crossfadeLoop();
        void stripSilence();
        void repairClicks (bool single);
        /** Rebuilds the click nearest the position in that channel, at once. */
        void repairClickAt (int64 position, int channel, double samplesPerPixel);

        void deleteSelectedTracks();
        void combineTracks();
        void convertChannelCount (int channels);
        /** To that many channels; keep >= 0 takes that one channel, else mixes them. */
        void runChannelConversion (int channels, int keep);

        //==============================================================================
        // Stems (DocumentToolsStems.cpp)
        /** Asks for the stems and the quality, separates the selection (or all) and puts each
            stem on a new track, the rest staying in place, as one step. */
        void separateStems();
        /** Keeps the voice (or the music) of the selection (or all) in place and moves what
            was taken out to the muted "Noise" track, as one step. */
        void denoise();
        /** Whether the separation program exists; otherwise opens the AI Tools dialog. */
        bool checkDemucs();

        //==============================================================================
        // Problems, markers, the perpetual looper, finding sounds, tracks from files and
        // ducking (DocumentToolsProblems.cpp, DocumentToolsMarkers.cpp, DocumentToolsLooper.cpp,
        // DocumentToolsFinding.cpp, DocumentToolsTracksFromFiles.cpp, DocumentToolsDucking.cpp)

        /** Fixes the known problems of the kind (every kind without one) in the selection or
            the document; with none known in a selection it searches there. onDone, when set,
            is called once when the fix has been dealt with, unless the editor went away. */
        void fixProblems (std::optional<Problem::Kind> kind, std::function<void()> onDone);
        /** Fixes the problems on a worker thread; one undo step named name, only over the
            state it began from, changing nothing outside the selection it was asked for
            (none: each problem over its own reach). */
        void fixProblemList (std::vector<Problem> problems, const juce::String& name,
                             std::function<void()> onDone, juce::String scriptLine, Range selection = {});
        void lookForProblemsInSelection (std::optional<Problem::Kind> kind, const juce::String& name,
                                         std::function<void()> onDone);
        /** Ask for their choices, then run their script line. */
        void markersFromTempo();
        void nudgeMarkers();
        void renameMarkers();
        /** Adds the file's audio, conformed to the document's rate, as a new track at the
            selection start; files asked for together are added in order. */
        void addTrackFromFile (const juce::File& file);

        /** Extends the audio around the loop so that it repeats without a seam: its dialog
            previews the rendered loop; OK selects the work range and runs the process. */
        void perpetualLooper();
        /** The stretch the looper works on: the selection when it reaches far enough around
            the loop, else a quarter second before the lead-in to 2.5 s after the loop, cut
            at the ends. None without a loop. */
        std::optional<Range> getLooperRange() const;

        /** Threshold... (false) and Auto Define Tracks... (true): the dialog with the live
            find, then the line on a private copy, taken over as one step. */
        void findSounds (bool tracks);
        /** The dialog's live and closed hooks: measures once on a thread of its own, then
            finds and shows the sounds on every change. */
        ProcessPreview liveFind (bool tracks);

        /** Puts the clipboard's voiceover in at the insertion point and ducks under its speech. */
        void voiceoverDucking();
        /** Writes a volume envelope on the target that ducks it wherever the guide speaks. */
        void duckUnder (int target, int guide, const juce::String& guideName);
        /** The canonical line of a duck-under step; empty when it would not read back. */
        juce::String duckLine (int target, int guide, const juce::NamedValueSet& values) const;

        //==============================================================================
        DocumentEditor& owner;
        AppContext& context;
        const std::unique_ptr<Document>& document;
        Inspector& inspector;
        bool& processing;
        std::deque<juce::File> pendingTrackFiles;

    private:
        void addNextTrackFromFile();
        void showMarkerForm (const juce::String& key);
        struct LiveFind;
        void updateLiveFind (LiveFind& live, bool tracks);
        void runFindSounds (bool tracks, const juce::String& line, const juce::NamedValueSet& values, const juce::String& id);
        void runVoiceoverDucking (const juce::String& line, const juce::NamedValueSet& values, const juce::String& id);
        void runDuckUnder (int target, int guide, const juce::String& guideName, const juce::NamedValueSet& values,
                           const juce::String& id);
        /** Asks for the process's settings, then runs the change prepare makes of them;
            failures under errorTitle. */
        void runSeparation (const ProcessInfo& info, const juce::String& title, const juce::String& errorTitle,
                            std::function<Change (DocumentEditor&, const juce::NamedValueSet&)> prepare);

        JUCE_DECLARE_NON_COPYABLE (DocumentTools)
    };
}
