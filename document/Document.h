#pragma once

#include "document/AudioPatch.h"
#include "document/Clip.h"
#include "document/DocumentState.h"
#include "document/FileSettings.h"
#include "document/InsertChainInterface.h"
#include "document/Blend.h"
#include "document/ScratchSpace.h"
#include "document/TrackMixer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>

namespace varn
{
    class AppContext;
    class InsertPlan;

    /** One open document: the current DocumentState snapshot and the one last saved, the
        selection and edit targets, its files, the undo history and its listeners. Every edit
        builds a changed copy of the state and commits it with perform() as one undo step;
        undo and redo swap whole snapshots.

        Threads: a document belongs to one thread at a time, the thread that made it until
        another takes it over with takeOver() (an open document's is the message thread; a
        script run's private copy belongs to the thread that runs it). Only that thread reads
        or changes it, except getState(), which any thread may call. perform() and the one
        commit of a change assert it.
    */
    class Document
    {
    public:
        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;
        using StatePtr = std::shared_ptr<const DocumentState>;

        //==============================================================================
        /** One row of the edit history. */
        struct HistoryEntry
        {
            juce::String name;
            juce::String scriptLine;        // the script line that made the step, or empty
            Range selectionBefore, selectionAfter;
            int64 length = 0;               // main audio before the step
            double sampleRate = 0.0;
            juce::var targets;              // void, or the targeted tracks in script terms
        };

        /** Hears of every change of the document. */
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void documentChanged (Document&) {}
            virtual void selectionChanged (Document&) {}
            virtual void fileChanged (Document&) {}
        };

        /** Sets the script line that the first edit inside its lifetime records. */
        class ScopedScriptLine
        {
        public:
            ScopedScriptLine (Document& document, const juce::String& line);
            ~ScopedScriptLine();

        private:
            Document& document;
            juce::String previous;
            JUCE_DECLARE_NON_COPYABLE (ScopedScriptLine)
        };

        //==============================================================================
        /** A document of opened or new audio; the names are kept only when there is one per channel. */
        Document (EditList audio, MarkerList markers, juce::StringArray channelNames = {});
        /** A document of a complete state (projects, script runs, private copies). */
        explicit Document (DocumentState state);
        ~Document();

        //==============================================================================
        /** Makes the calling thread the document's owner: the thread that had it no longer
            touches it (a document is handed over whole, never shared). */
        void takeOver() noexcept;

        /** Whether the calling thread owns the document. */
        bool isOwnedByThisThread() const noexcept;

        //==============================================================================
        /** The current snapshot; any thread. */
        StatePtr getState() const;

        /** Commits an edit as one undo step: tidies the state, records a history entry and
            installs it. Never fails; edits that cannot be made never get here. */
        void perform (const juce::String& name, DocumentState newState, Range newSelection);

        /** Undoes or redoes until that many history entries are applied (clamped). */
        bool goToHistoryPosition (int position);
        bool canUndo() const;
        bool canRedo() const;
        bool undo();
        bool redo();

        const std::vector<HistoryEntry>& getHistory() const noexcept    { return history; }
        int getHistoryPosition() const noexcept                         { return historyPosition; }
        const juce::UndoManager& getUndoManager() const noexcept        { return undoManager; }

        //==============================================================================
        /** Changed since it was opened or saved, or holding audio that was never saved anywhere
            (a recording on the scratch disk), so closing it asks first. */
        bool isEdited() const;
        void markAsSaved();
        /** The audio exists nowhere else until the document is saved. */
        void markAsNeverSaved()                                         { neverSaved = true; }
        /** Installs a state as current and saved, without an undo step, only while unedited. */
        bool applyAsOpened (DocumentState state);

        void setFile (const juce::File& file);
        void setProjectFile (const juce::File& file);
        const juce::File& getFile() const noexcept                      { return audioFile; }
        const juce::File& getProjectFile() const noexcept               { return projectFile; }
        bool isProject() const                                          { return projectFile != juce::File(); }
        juce::String getDisplayName() const;

        FileSettings fileSettings;
        std::vector<juce::File> splitFiles;     // the mono files of a split set it was opened from
        juce::var projectInsertSetup;           // a project's insert setup while the shared chain plays

        /** Called after every installed state with every workspace it uses. */
        std::function<void (const std::vector<std::shared_ptr<const Workspace>>&)> onNewWorkspaces;

        void addListener (Listener* listener)                           { listeners.add (listener); }
        void removeListener (Listener* listener)                        { listeners.remove (listener); }

        //==============================================================================
        // Application context

        /** Binds the document to the application; renders then write into the scratch space. */
        void setAppContext (AppContext* context, ScratchSpace* scratch);
        AppContext* getAppContext() const noexcept                      { return appContext; }
        ScratchSpace* getScratch() const noexcept                       { return scratch; }

        /** The per-source controls, shared with playback and the views. */
        const std::shared_ptr<TrackMixer> mixer { std::make_shared<TrackMixer>() };
        const std::shared_ptr<TrackMixer>& getMixer() const noexcept    { return mixer; }

        //==============================================================================
        // Selection and targets

        void setSelection (Range range);
        Range getSelection() const noexcept                             { return selection; }
        /** The selection, or the whole document when it is empty. */
        Range getSelectionOrAll() const;

        void setSelectedChannels (std::set<int> channels, int source);
        void setSelectedTracks (std::set<int> tracks);
        const std::set<int>& getSelectedChannels() const noexcept       { return selectedChannels; }
        const std::set<int>& getSelectedTracks() const noexcept         { return selectedTracks; }
        int getChannelSource() const noexcept                           { return channelSource; }
        std::set<int> getRememberedSide (int source) const;

        bool isTrackTargeted (int id) const;
        bool targetsAllTracks() const;
        std::vector<int> getTargetedTracks() const;
        /** The targeted sources when a track or channel choice exists, else none. */
        std::vector<int> getContentTracks() const;

        /** The main audio for 0, a track's audio, or null. */
        const EditList* getTrackAudio (int id) const;
        std::vector<std::shared_ptr<const Workspace>> getAllWorkspaces() const;
        /** Gives the document's insert chain its channel count and speaker types. */
        void updateInsertChannels();

        /** How edit seams are crossfaded; the application copies its options in on attaching. */
        BlendSettings blendSettings;
        /** The blend settings while attached and enabled, else none. */
        std::optional<BlendSettings> getActiveBlend() const;
        /** The same with the crossfade at most 10 ms, for silencing and word edits. */
        std::optional<BlendSettings> getWordBlend() const;

        //==============================================================================
        // Renders of the edits (fall back as described when no scratch space is attached)

        /** The chosen channels of the range, or every channel when that cannot be rendered. */
        EditList channelsOf (const EditList& audio, Range range) const;
        /** The range replaced, crossfaded at its edges when the document blends. */
        EditList blendedReplace (const EditList& audio, Range range, const EditList& replacement) const;
        EditList blendedReplace (Range range, const EditList& replacement) const;
        /** The replacement's channels put into the listed channels; the audio unchanged on failure. */
        EditList replaceChannels (const EditList& audio, Range range, const std::vector<int>& channels,
                                  const EditList& replacement) const;
        EditList replaceChannels (const EditList& audio, Range range, const EditList& replacement) const;
        /** The short-crossfade replacement used by silencing and word edits. */
        EditList replaceWord (const EditList& audio, Range range, const EditList& replacement) const;

        //==============================================================================
        // Audio edits. Those that return bool report a refusal or a failed render in error
        // and then commit nothing.

        Clip copy (Range range) const;
        bool erase (Range range, const juce::String& name, juce::String& error);
        void crop (Range range);
        bool silence (Range range, juce::String& error);
        bool silenceRanges (std::vector<Range> ranges, const juce::String& name, juce::String& error);
        /** False (nothing committed) when any made audio is missing or does not fit. */
        bool replaceRanges (std::vector<Range> ranges, const std::function<std::optional<EditList> (int64)>& make,
                            const juce::String& name);
        bool eraseRanges (std::vector<Range> ranges, const juce::String& name, juce::String& error);
        void insertSilence (int64 position, int64 length);
        void patchAudio (const std::vector<AudioPatch>& patches, const juce::String& name);

        /** Processed audio back into each source, over the range; channels lists the
            channels the results were made from (empty: the chosen channels). The seams are
            crossfaded inside the range, or the results land exactly (a fade, a gain curve). */
        bool replaceTrackAudio (Range range, const std::map<int, EditList>& results, const juce::String& name,
                                const std::vector<int>& channels, juce::String& error,
                                Seams seams = Seams::crossfaded);
        void drawSamples (int source, int channel, int64 start, const std::vector<float>& samples,
                          const juce::String& name);
        bool moveBlock (int trackId, const TrackBlock& block, Range used, int64 at, const juce::String& name);
        /** The state after a block move or trim, without committing it; none when refused or unchanged. */
        std::optional<DocumentState> withBlockMoved (int trackId, const TrackBlock& block, Range used, int64 at) const;

        //==============================================================================
        // Clips and paste. Bool results report a refusal or a failed render in error and
        // then commit nothing.

        /** Converts a clip's audio to another channel count for paste: set by whoever attaches
            the document (the model renders no channel conversion of its own). Unset, a clip
            that would need converting is refused. Message thread. */
        using ChannelConverter = std::function<std::optional<EditList> (const EditList& audio, int numChannels,
                                                                        ScratchSpace& scratch)>;
        ChannelConverter channelConverter;

        /** The clip over the range: shifting the timeline (insert, or no track or channel
            choice), or overwriting the chosen tracks or channels in place. */
        bool paste (const Clip& clip, Range range, const juce::String& name, bool insert, juce::String& error);
        /** The clip over as much of the document from the position as its length covers. */
        bool replace (const Clip& clip, int64 position, const juce::String& name, juce::String& error);
        /** The clip inserted at the selection (or over it) in the targeted sources, a channel
            choice widened to its whole source first. */
        bool insertRecording (const Clip& clip, const juce::String& name, juce::String& error);
        /** The clip's markers, regions and loop alone, at the position, cut at the end. */
        void pasteMarkers (const Clip& clip, int64 position, const juce::String& name);
        /** Moves the markers and region ends in the range; false when nothing moved. */
        bool nudgeMarkers (Range range, int64 offset, const juce::String& name);

        //==============================================================================
        // Sample rate

        /** Relabels the audio with another rate without touching a frame: it plays faster or
            slower, and every position in frames stays. */
        void modifySampleRate (double sampleRate);
        /** Installs audio resampled elsewhere (one list per track, in track order, all of the
            main audio's length and rate) and rescales every position to it. False, and
            nothing committed, when the lists do not fit the document. */
        bool applyConvertedSampleRate (const EditList& audio, const std::vector<EditList>& trackAudio,
                                       const juce::String& name);

        //==============================================================================
        // Markers, regions and the loop

        int addMarker (int64 position, const juce::String& name);
        int addRegion (Range range, const juce::String& name);
        void removeMarker (int id);
        void removeRegion (int id);
        void moveMarker (int id, int64 position);
        void updateMarker (const Marker& marker);
        void updateRegion (const Region& region);
        void setLoop (std::optional<Loop> loop, const juce::String& name);

        //==============================================================================
        // Tracks

        int addTrack (const juce::String& name, const EditList& audio, bool muted);
        int addTrackAt (const juce::String& name, const EditList& audio, int64 position);
        void removeTrack (int id);
        void removeTracks (const std::set<int>& ids);
        void renameTrack (int id, const juce::String& name);
        std::vector<int> getTracksToCombine() const;
        bool combineTracks (const std::vector<int>& ids, const EditList& mix, juce::String& error);
        void replaceWithMixdown (const EditList& mix, const juce::String& name, bool insertsIncluded);
        bool deleteBlocks (Range range, const juce::String& name);
        bool replaceAudio (Range range, const EditList& audio, const juce::String& name, juce::String& error,
                           Seams seams = Seams::crossfaded);
        /** Returns the id of the part's track, or 0 when refused. */
        int applySeparation (Range range, const EditList& kept, const EditList& part, const juce::String& trackName,
                             const juce::String& name, juce::String& error);
        bool applyStems (Range range, const EditList& rest, const std::vector<std::pair<juce::String, EditList>>& stems,
                         const juce::String& name, juce::String& error);

        //==============================================================================
        // Automation, tempo, key, inserts and settings

        void setEnvelope (int key, AutomationParam param, Envelope envelope, const juce::String& name);
        bool removePluginAutomation (int slot, const juce::String& name);
        bool movePluginAutomation (int from, int to, const juce::String& name);
        void setShownAutomation (int lane, std::optional<AutomationParam> param);
        std::optional<AutomationParam> getShownAutomation (int lane) const;
        const std::map<int, AutomationParam>& getAllShownAutomation() const noexcept   { return shownAutomation; }
        bool hasShownBreakpoints (Range range, std::optional<int> lane = {}) const;
        bool deleteShownBreakpoints (Range range, const juce::String& name, std::optional<int> lane = {});

        void setChannelNames (const juce::StringArray& names, const juce::String& name);
        void renameChannel (int channel, const juce::String& name);
        void setTempo (double bpm, int beatsPerBar, std::optional<int64> firstBeat = {});
        void setInitialTempo (double bpm, int beatsPerBar);
        void setKey (const juce::String& key);
        bool setLinearCrossfades (bool linear);
        bool setCrossfadeLink (std::optional<std::pair<int, int>> link);

        /** The insert chain, created empty on first use. */
        std::shared_ptr<InsertChainInterface> getInserts();
        /** The chain the document plays through, or null while it has none (nothing is made). */
        std::shared_ptr<InsertChainInterface> getExistingInserts() const { return inserts; }
        bool hasInserts() const noexcept                                { return inserts != nullptr; }
        bool isInsertsShared() const noexcept                          { return insertsShared; }
        void setInserts (std::shared_ptr<InsertChainInterface> chain, bool shared);

        /** What the document's chain should hold, carried until something needs the live chain
            (a project's inserts, a worker copy's): the script runner loads it then and sets
            insertPlanLoaded. The document itself never looks inside. */
        std::shared_ptr<const InsertPlan> insertPlan;
        bool insertPlanLoaded = false;
        /** Changes the bypass-all state as part of the last edit, so undoing that edit restores it. */
        void setBypassAllWithLastEdit (bool bypass);

        /** The fingerprint of the insert setup and the mixer, compared only. */
        juce::String getSettings();
        void markSettingsSaved();
        bool hasUnsavedSettings();
        /** What the last `hasUnsavedSettings` check found, without checking again. */
        bool hasUnsavedSettingsFlag() const noexcept { return settingsUnsaved; }
        /** Speaker types of the targeted main channels of a surround document. */
        std::vector<juce::AudioChannelSet::ChannelType> getTargetedSpeakers() const;

        //==============================================================================
        // Transcripts and annotation lanes. A transcript is kept per source with the audio it
        // was made on, outside the undoable state, and rebuilt as a lane in every installed
        // state that lacks it, until the user removes it.

        /** The words of one source as transcribed, timed in the frames of `audio`. */
        struct TranscriptSource
        {
            EditList audio;
            std::vector<Annotation> words;
            juce::String name;      // the lane's name
        };

        /** The audio a source's transcript is made from: the main audio for 0 and for every
            channel, a track's audio, or null when no track has the id. */
        static const EditList* getTranscriptAudio (const DocumentState& state, int source);
        /** The state, or a copy of it with the kept transcripts that it lacks rebuilt. */
        StatePtr withTranscript (StatePtr state) const;
        /** The source a new transcription works on, by the track and channel choice. */
        int getTranscriptSource() const;
        /** The source whose transcript the views show. */
        int getShownTranscriptSource() const;
        /** The current state's transcript lane of the source, or null; valid until the state changes. */
        const AnnotationLane* getTranscript (int source) const;
        /** "the main audio", a channel's or a track's name, or "a track" (not translated). */
        juce::String getSourceName (int source) const;

        /** Keeps the words of a source and shows them, without an undo step; the lane name
            "Transcript" of a track or channel gets the source's name added. */
        void setTranscript (const EditList& audio, std::vector<Annotation> words, const juce::String& name, int source);
        void applyTranscript (int source, TranscriptSource transcript);
        /** Moves every word of the kept transcript by the offset, each kept inside its audio
            and at least one frame long; returns the moved words, or none without a transcript. */
        std::optional<std::vector<Annotation>> nudgeTranscript (int source, int64 offset);

        /** Replaces the items of the first lane of the kind, or adds one for the main audio. */
        void setAnnotationLane (AnnotationLane::Kind kind, const juce::String& laneName,
                                std::vector<Annotation> items, const juce::String& undoName);
        /** Removes a lane as one step; a removed transcript is not rebuilt. */
        void removeAnnotationLane (int laneId);

    private:
        //==============================================================================
        class StateChangeAction;
        class MixerAndBypassAction;

        void setStateInternal (StatePtr newState, Range newSelection);
        void notify (void (Listener::*callback) (Document&));
        void applyMixerAndBypass (const std::map<int, TrackControls>& controls, bool bypass);
        void performMixerAndBypass (std::map<int, TrackControls> after, bool bypassBefore, bool bypassAfter);
        juce::var describeTargets (const DocumentState& state) const;
        void releaseOwnInserts();
        Range clampToDocument (Range range) const;
        int64 getLength() const;
        std::vector<int> getChosenChannels() const;

        // The edit crossfades: none when the document does not blend.
        std::optional<EditList> blendReplacement (const EditList& audio, Range range, const EditList& replacement,
                                                  bool wordBlend) const;
        std::optional<EditList> blendErase (const EditList& audio, Range range, bool wordBlend) const;
        static void applyLinkCrossfades (DocumentState& state);

        std::optional<EditList> tryReplaceChannels (const EditList& audio, Range range, const std::vector<int>& channels,
                                                    const EditList& replacement, Seams seams = Seams::crossfaded) const;
        std::optional<EditList> tryReplaceWord (const EditList& audio, Range range, const EditList& replacement) const;
        EditList replaceWithSeams (const EditList& audio, Range range, const EditList& replacement, Seams seams) const;

        //==============================================================================
        mutable juce::SpinLock stateLock;
        StatePtr state, savedState;
        bool neverSaved = false;

        std::set<int> selectedTracks, selectedChannels;
        int channelSource = 0;
        std::map<int, std::set<int>> rememberedSides;
        std::map<int, AutomationParam> shownAutomation;
        Range selection;

        juce::File audioFile, projectFile;

        juce::UndoManager undoManager { std::numeric_limits<int>::max(), 1000 };
        std::vector<HistoryEntry> history;
        std::vector<StateChangeAction*> actions;    // of each entry, owned by the undo manager
        int historyPosition = 0;
        juce::String scriptLine;

        juce::ListenerList<Listener> listeners;
        const int untitledNumber;
        std::atomic<juce::Thread::ThreadID> owner { juce::Thread::getCurrentThreadId() };
        AppContext* appContext = nullptr;
        ScratchSpace* scratch = nullptr;

        std::shared_ptr<InsertChainInterface> inserts;
        bool insertsShared = false;
        juce::String savedSettingsText;
        bool settingsUnsaved = false;

        std::map<int, TranscriptSource> pendingTranscripts;   // by source; replaced, never removed

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Document)
    };
}
