/*
 * Holds an open audio document as a chain of immutable snapshots and moves between them. An edit
 * hands `perform` a complete new state, which is tidied, recorded in the history and installed
 * through the undo manager; undo and redo come back through the same `setStateInternal`, which
 * swaps the snapshot, trims the selections to fit and tells the listeners. `history`, `actions`
 * and the undo manager's transactions run in step, with `historyPosition` counting the steps
 * applied. Mixer and bypass changes add no step but attach to the one applied last. Edits belong
 * to the thread that last called `takeOver`; other threads read through `getState`.
 */
#include "document/Document.h"

#include "document/Diagnostics.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "document/Speakers.h"
#include "document/TrackBlocks.h"

#include <atomic>

namespace varn
{
    namespace
    {
        // Atomic, so documents made on different threads get different numbers. Every document
        // takes one when it is built, even if it is given a file later, so the numbers seen in
        // titles can have gaps.
        int takeUntitledNumber()
        {
            static std::atomic<int> counter { 1 };
            return counter.fetch_add (1);
        }

        // Compares pointers, not contents, so a workspace used by many clips is listed once, at
        // the place where it was first met.
        void appendWorkspaces (std::vector<std::shared_ptr<const Workspace>>& result,
                               const EditList& list)
        {
            for (auto& workspace : list.getWorkspaces())
                if (std::find (result.begin(), result.end(), workspace) == result.end())
                    result.push_back (workspace);
        }

        // Blocks are searched as well as the tracks' own audio, since a block holds an edit list
        // that may use workspaces found nowhere else.
        std::vector<std::shared_ptr<const Workspace>> workspacesOf (const DocumentState& state)
        {
            std::vector<std::shared_ptr<const Workspace>> result;
            appendWorkspaces (result, state.audio);

            for (auto& track : state.tracks)
            {
                appendWorkspaces (result, track.audio);

                for (auto& block : track.blocks)
                    appendWorkspaces (result, block.audio);
            }

            return result;
        }

        // Gives -1 for a track that no longer exists, so that callers can tell it from a source
        // with no channels.
        int channelsOfSource (const DocumentState& state, int source)
        {
            if (source == SourceKey::mainAudio)
                return state.audio.getNumChannels();

            const auto* track = state.findTrack (source);
            return track != nullptr ? track->audio.getNumChannels() : -1;
        }
    }

    //==============================================================================
    /** Installs one snapshot; edits that join it (mixer and bypass changes) ride along. */
    class Document::StateChangeAction final : public juce::UndoableAction
    {
    public:
        // `index` is the zero-based place of this step in `history`, fixed for the life of the
        // action.
        StateChangeAction (Document& d, StatePtr b, StatePtr a, Range selBefore, Range selAfter, int index)
            : document (d), before (std::move (b)), after (std::move (a)),
              selectionBefore (selBefore), selectionAfter (selAfter), historyIndex (index)
        {
        }

        bool perform() override
        {
            // The position is set before the state because installing the state calls the
            // listeners, which may ask `canUndo` or read the position. The step at index 2 leaves
            // it at 3 when performed and at 2 when undone.
            document.historyPosition = historyIndex + 1;
            document.setStateInternal (after, selectionAfter);

            // Joined changes follow in the order they were made, so the last setting of a control
            // wins.
            for (auto& action : joined)
                action->perform();

            return true;
        }

        bool undo() override
        {
            // Newest first, so that each change puts back the values it found; in the other order,
            // two changes to one control would leave the middle value.
            for (auto it = joined.rbegin(); it != joined.rend(); ++it)
                (*it)->undo();

            document.historyPosition = historyIndex;
            document.setStateInternal (before, selectionBefore);
            return true;
        }

        // Each step weighs the same in the undo manager's accounts, however much audio the edit
        // touched.
        int getSizeInUnits() override   { return 1; }

        Document& document;
        const StatePtr before, after;
        const Range selectionBefore, selectionAfter;
        const int historyIndex;
        // Owned here, so they go when the undo manager drops the step they joined.
        std::vector<std::unique_ptr<juce::UndoableAction>> joined;
    };

    /** Mixer controls and the bypass-all state before and after a step they join. */
    class Document::MixerAndBypassAction final : public juce::UndoableAction
    {
    public:
        MixerAndBypassAction (Document& d, std::map<int, TrackControls> before, std::map<int, TrackControls> after,
                              bool bypassWas, bool bypassBecomes)
            : document (d), mixerBefore (std::move (before)), mixerAfter (std::move (after)),
              bypassBefore (bypassWas), bypassAfter (bypassBecomes)
        {
        }

        // Both directions set stored values rather than differences, so repeating one does no
        // harm.
        bool perform() override         { document.applyMixerAndBypass (mixerAfter, bypassAfter); return true; }
        bool undo() override            { document.applyMixerAndBypass (mixerBefore, bypassBefore); return true; }
        int getSizeInUnits() override   { return 1; }

        Document& document;
        const std::map<int, TrackControls> mixerBefore, mixerAfter;
        const bool bypassBefore, bypassAfter;
    };

    //==============================================================================
    Document::ScopedScriptLine::ScopedScriptLine (Document& d, const juce::String& line)
        : document (d), previous (d.scriptLine)
    {
        document.scriptLine = line;
    }

    Document::ScopedScriptLine::~ScopedScriptLine()
    {
        // Puts back the outer line, so scopes can be nested.
        document.scriptLine = previous;
    }

    //==============================================================================
    Document::Document (EditList audio, MarkerList markers, juce::StringArray channelNames)
        : untitledNumber (takeUntitledNumber())
    {
        DocumentState initial (std::move (audio), std::move (markers));

        // Names are taken only when there is exactly one for each channel; a list of any other
        // length is ignored as a whole.
        if (channelNames.size() == initial.audio.getNumChannels())
            initial.channelNames = std::move (channelNames);

        // Both pointers share one snapshot, and `isEdited` compares the pointers, so the new
        // document does not count as changed.
        state = savedState = std::make_shared<const DocumentState> (std::move (initial));
    }

    Document::Document (DocumentState initial)
        : untitledNumber (takeUntitledNumber())
    {
        state = savedState = std::make_shared<const DocumentState> (std::move (initial));
    }

    Document::~Document()
    {
        // The order matters: the chain is cut loose while the document is still whole, then the
        // undo manager deletes the actions, and last the list of plain pointers to them is
        // emptied.
        releaseOwnInserts();
        undoManager.clearUndoHistory();
        actions.clear();
    }

    void Document::releaseOwnInserts()
    {
        // A chain of our own may outlive us (playback holds it): it must never call back.
        if (inserts != nullptr && ! insertsShared)
            inserts->onRestored = nullptr;
    }

    // GCC 12 takes the list's own iterator bookkeeping for a dangling pointer.
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wdangling-pointer"
    void Document::notify (void (Listener::*callback) (Document&))
    {
        listeners.call ([this, callback] (Listener& l) { (l.*callback) (*this); });
    }
    #pragma GCC diagnostic pop

    //==============================================================================
    Document::StatePtr Document::getState() const
    {
        // The lock is held just long enough to copy the pointer. The caller then owns a share in
        // the snapshot, which stays unchanged and alive even if an edit replaces it at once. Other
        // methods read `state` without the lock, so they belong on the owning thread.
        const juce::SpinLock::ScopedLockType sl (stateLock);
        return state;
    }

    juce::int64 Document::getLength() const
    {
        return std::max<int64> (0, state->audio.getLength());
    }

    // With a length of 1000, 900 to 1500 becomes 900 to 1000. The start is held only at zero from
    // below: 1200 to 1500 gives an empty range at 1200.
    Document::Range Document::clampToDocument (Range range) const
    {
        const auto start = std::max<int64> (0, range.getStart());
        return { start, std::max (start, std::min (getLength(), range.getEnd())) };
    }

    void Document::takeOver() noexcept
    {
        // Call this on the new thread when the document changes hands; `perform` asserts in debug
        // builds that its caller is the owner.
        owner = juce::Thread::getCurrentThreadId();
    }

    bool Document::isOwnedByThisThread() const noexcept
    {
        return owner.load() == juce::Thread::getCurrentThreadId();
    }

    void Document::perform (const juce::String& name, DocumentState newState, Range newSelection)
    {
        // Another thread's edit would race the owner's reads of the history and the listeners.
        jassert (isOwnedByThisThread());
        // Done before anything is stored, so the snapshot in the history already has its
        // crossfades and redo need not make them again.
        applyLinkCrossfades (newState);

        // This reference stays good to the end of the tidying and recording, as `state` is
        // replaced only when the undo manager performs the action.
        const auto& old = *state;
        const int newChannels = newState.audio.getNumChannels();

        if (newChannels != old.audio.getNumChannels())
        {
            // Names and channel automation are tied to channel numbers, which mean something else
            // once the number of channels differs.
            newState.channelNames.clear();

            for (auto it = newState.automation.bySource.begin(); it != newState.automation.bySource.end();)
                it = SourceKey::isChannel (it->first) ? newState.automation.bySource.erase (it) : std::next (it);
        }

        // Curves of a track that the edit removed would otherwise stay in the snapshot with
        // nothing to act on; the annotation lanes are pruned for the same reason.
        for (auto it = newState.automation.bySource.begin(); it != newState.automation.bySource.end();)
            it = SourceKey::isTrack (it->first) && newState.findTrack (it->first) == nullptr
                   ? newState.automation.bySource.erase (it) : std::next (it);

        auto& lanes = newState.annotations.lanes;
        lanes.erase (std::remove_if (lanes.begin(), lanes.end(), [&] (const AnnotationLane& lane)
                     {
                         if (SourceKey::isTrack (lane.source))
                             return newState.findTrack (lane.source) == nullptr;

                         return SourceKey::isChannel (lane.source) && SourceKey::channelOf (lane.source) >= newChannels;
                     }),
                     lanes.end());

        // Forgets the steps that could be redone: with five entries and position 3, the last two
        // go. The plain pointers in `actions` have to go as well, because the undo manager deletes
        // those actions when a new one is performed.
        history.resize ((size_t) historyPosition);
        actions.resize ((size_t) historyPosition);

        HistoryEntry entry;
        entry.name = name;
        // With single channels chosen, the script line is left out of the entry.
        entry.scriptLine = selectedChannels.empty() ? scriptLine : juce::String();
        entry.selectionBefore = selection;
        entry.selectionAfter = newSelection;
        // Length and rate are those from before the edit, the state that `selectionBefore` refers
        // to.
        entry.length = old.audio.getLength();
        entry.sampleRate = old.audio.getSampleRate();

        if (! selectedTracks.empty())
            entry.targets = describeTargets (old);

        history.push_back (std::move (entry));
        // Used up by this step, so a second edit within the same `ScopedScriptLine` is recorded
        // without the line.
        scriptLine = {};

        // The undo manager takes ownership in `perform` below; `actions` keeps only a plain
        // pointer so that mixer changes can find the step.
        auto* action = new StateChangeAction (*this, state, std::make_shared<const DocumentState> (std::move (newState)),
                                              selection, newSelection, (int) history.size() - 1);
        actions.push_back (action);
        // One transaction for each edit keeps one undo equal to one history entry, which
        // `goToHistoryPosition` counts on.
        undoManager.beginNewTransaction (name);
        undoManager.perform (action);
    }

    // Names a track where the name is clear and numbers it otherwise, with the main audio as 1 and
    // the first track as 2. For tracks "Bass", "Keys" and "keys", all chosen, the result is
    // "Bass", 3, 4, since the last two differ only in case. It uses the state before the edit,
    // because the edit may remove or reorder tracks.
    juce::var Document::describeTargets (const DocumentState& old) const
    {
        juce::Array<juce::var> targets;

        if (selectedTracks.count (SourceKey::mainAudio) > 0)
            targets.add (1);

        for (size_t i = 0; i < old.tracks.size(); ++i)
        {
            const auto& track = old.tracks[i];

            if (selectedTracks.count (track.id) == 0)
                continue;

            const bool unique = std::none_of (old.tracks.begin(), old.tracks.end(), [&] (const Track& other)
                                              {
                                                  return &other != &track && other.name.equalsIgnoreCase (track.name);
                                              });

            if (track.name.isNotEmpty() && ! track.name.equalsIgnoreCase ("main") && unique)
                targets.add (track.name);
            else
                targets.add ((int) i + 2);
        }

        return targets;
    }

    // The one place where `state` is replaced after construction, for edits, undo, redo and
    // `applyAsOpened` alike. The selections are brought into line with the new state before any
    // listener is called.
    void Document::setStateInternal (StatePtr newState, Range newSelection)
    {
        jassert (newState != nullptr);

        // Kept transcripts come back into a state that lacks them; an unedited document stays unedited.
        if (auto withWords = withTranscript (newState); withWords != newState)
        {
            // Moves the saved pointer along with the replacement; otherwise the pointers would
            // differ and adding the transcript would look like an edit.
            if (newState == savedState)
                savedState = withWords;

            newState = std::move (withWords);
        }

        {
            // Only the swap is under the lock, so a thread in `getState` does not wait for the
            // callbacks further down.
            const juce::SpinLock::ScopedLockType sl (stateLock);
            state = std::move (newState);
        }

        // A shared chain is left as it is, since its channels are not this document's alone to
        // set.
        if (! insertsShared)
            updateInsertChannels();

        const auto length = getLength();
        const auto start = std::max<int64> (0, newSelection.getStart());
        selection = { start, std::max (start, std::min (length, newSelection.getEnd())) };

        // This is -1 when the track has gone, and every channel number is at least that, so the
        // loop below then clears the whole choice.
        const int sourceChannels = channelsOfSource (*state, channelSource);

        for (auto it = selectedChannels.begin(); it != selectedChannels.end();)
            it = *it >= sourceChannels ? selectedChannels.erase (it) : std::next (it);

        for (auto it = selectedTracks.begin(); it != selectedTracks.end();)
            it = *it != SourceKey::mainAudio && state->findTrack (*it) == nullptr ? selectedTracks.erase (it) : std::next (it);

        // Comes before the listeners, so whoever takes care of workspaces knows of them before
        // anyone reacts to the new state. It gets the full list each time, not just the additions.
        if (onNewWorkspaces)
            onNewWorkspaces (workspacesOf (*state));

        // Both are sent on every change of state, even if the selection came out the same.
        notify (&Listener::documentChanged);
        notify (&Listener::selectionChanged);
    }

    //==============================================================================
    bool Document::goToHistoryPosition (int position)
    {
        // Positions outside the history are pulled to its nearest end: with four steps, 9 means 4
        // and -1 means 0.
        position = juce::jlimit (0, (int) history.size(), position);

        // The actions themselves move `historyPosition`, so the loop ends by their work; the early
        // return keeps it from spinning if the undo manager has nothing left to undo.
        while (historyPosition > position)
            if (! undoManager.undo())
                return false;

        while (historyPosition < position && undoManager.redo())
        {
        }

        // False when redo stopped short; the document then stays at the last step it reached.
        return historyPosition >= position;
    }

    bool Document::canUndo() const  { return historyPosition > 0; }
    bool Document::canRedo() const  { return historyPosition < (int) history.size(); }
    bool Document::undo()           { return canUndo() && goToHistoryPosition (historyPosition - 1); }
    bool Document::redo()           { return canRedo() && goToHistoryPosition (historyPosition + 1); }

    //==============================================================================
    bool Document::isEdited() const
    {
        // Compares pointers, not contents: undoing back to the saved snapshot makes the document
        // unedited again, while an edit that happens to restore the same audio does not.
        return state != savedState || neverSaved;
    }

    void Document::markAsSaved()
    {
        savedState = state;
        neverSaved = false;
        notify (&Listener::fileChanged);
    }

    // Swaps in a fuller or later form of what was opened, without a history entry, and refuses
    // once the user has changed anything.
    bool Document::applyAsOpened (DocumentState opened)
    {
        if (state != savedState)
            return false;

        // Set before installing, so that `setStateInternal` recognises the saved state and keeps
        // the two pointers equal if it adds a transcript.
        savedState = std::make_shared<const DocumentState> (std::move (opened));
        setStateInternal (savedState, selection);
        return true;
    }

    void Document::setFile (const juce::File& file)
    {
        audioFile = file;
        // Registered before the listeners run, so that lines they log already have the name
        // hidden.
        Diagnostics::keepOutOfLog (file);
        notify (&Listener::fileChanged);
    }

    void Document::setProjectFile (const juce::File& file)
    {
        projectFile = file;
        Diagnostics::keepOutOfLog (file);
        notify (&Listener::fileChanged);
    }

    juce::String Document::getDisplayName() const
    {
        // The project's name wins over the audio file's when both are set.
        if (projectFile != juce::File())
            return projectFile.getFileName();

        if (audioFile != juce::File())
            return audioFile.getFileName();

        return "Untitled " + juce::String (untitledNumber);
    }

    void Document::setAppContext (AppContext* context, ScratchSpace* scratchSpace)
    {
        appContext = context;
        scratch = scratchSpace;
    }

    //==============================================================================
    void Document::setSelection (Range range)
    {
        const auto start = std::max<int64> (0, range.getStart());
        const auto end = std::max (start, std::min (getLength(), range.getEnd()));
        const Range clamped (start, end);

        // Listeners hear only of real changes, so one that sets the same range again does not
        // start an endless round.
        if (clamped != selection)
        {
            selection = clamped;
            notify (&Listener::selectionChanged);
        }
    }

    Document::Range Document::getSelectionOrAll() const
    {
        // A selection without length, a mere cursor, counts as none.
        return selection.isEmpty() ? Range (0, getLength()) : selection;
    }

    // Choosing channels and choosing tracks exclude each other. An empty set, or one that names
    // all channels, means no choice of channels: for a track it falls back to the track as a
    // whole, for the main audio normally to no restriction at all.
    void Document::setSelectedChannels (std::set<int> channels, int source)
    {
        const int numChannels = channelsOfSource (*state, source);

        if (numChannels < 0)
            return;

        for (auto it = channels.begin(); it != channels.end();)
            it = *it < 0 || *it >= numChannels ? channels.erase (it) : std::next (it);

        // Of a stereo source, {0, 1} is the same as {}, so "everything" has one form only and the
        // tests for empty elsewhere hold.
        if ((int) channels.size() == numChannels)
            channels.clear();

        if (! channels.empty())
        {
            // Remembered for each source, so that the side can be offered again after another
            // track was chosen; `getRememberedSide` reads it.
            rememberedSides[source] = channels;
        }
        else
        {
            rememberedSides.erase (source);

            if (source != SourceKey::mainAudio)
            {
                setSelectedTracks ({ source });
                return;
            }
        }

        // The source matters only while channels are chosen. When both the old and the new set are
        // empty, this returns and leaves a choice of tracks as it is.
        if (channels == selectedChannels && (channels.empty() || source == channelSource))
            return;

        selectedChannels = std::move (channels);
        channelSource = source;
        selectedTracks.clear();
        notify (&Listener::selectionChanged);
    }

    void Document::setSelectedTracks (std::set<int> tracks)
    {
        // The main audio is not in `tracks`, hence the one added: with three tracks, four ids mean
        // all, which is kept as the empty set.
        if (tracks.size() == state->tracks.size() + 1)
            tracks.clear();

        // The same tracks still count as a change while channels are chosen, because that choice
        // has to be dropped.
        if (tracks == selectedTracks && selectedChannels.empty())
            return;

        selectedChannels.clear();
        selectedTracks = std::move (tracks);
        notify (&Listener::selectionChanged);
    }

    std::set<int> Document::getRememberedSide (int source) const
    {
        const auto found = rememberedSides.find (source);

        if (found == rememberedSides.end() || found->second.empty())
            return {};

        const int numChannels = channelsOfSource (*state, source);
        // A set is sorted, so its last element is the highest channel and one test covers them
        // all. If {1} was remembered and the track is now mono, the answer is empty, but the entry
        // stays and counts again if the channel comes back.
        return *found->second.rbegin() < numChannels ? found->second : std::set<int>();
    }

    // Chosen channels come first and aim at their own source only; then chosen tracks; with
    // neither, every track is a target.
    bool Document::isTrackTargeted (int id) const
    {
        if (! selectedChannels.empty())
            return id == channelSource;

        if (! selectedTracks.empty())
            return selectedTracks.count (id) > 0;

        return true;
    }

    bool Document::targetsAllTracks() const
    {
        return selectedTracks.empty() && selectedChannels.empty();
    }

    std::vector<int> Document::getTargetedTracks() const
    {
        std::vector<int> result;

        if (isTrackTargeted (SourceKey::mainAudio))
            result.push_back (SourceKey::mainAudio);

        for (auto& track : state->tracks)
            if (isTrackTargeted (track.id))
                result.push_back (track.id);

        return result;
    }

    // Empty stands for "all tracks" here, unlike `getTargetedTracks`, which lists them.
    std::vector<int> Document::getContentTracks() const
    {
        return targetsAllTracks() ? std::vector<int>() : getTargetedTracks();
    }

    std::vector<int> Document::getChosenChannels() const
    {
        return { selectedChannels.begin(), selectedChannels.end() };
    }

    // Points into the current snapshot, so don't keep it across a change of state; hold the result
    // of `getState` for that. Null when the track has gone.
    const EditList* Document::getTrackAudio (int id) const
    {
        if (id == SourceKey::mainAudio)
            return &state->audio;

        const auto* track = state->findTrack (id);
        return track != nullptr ? &track->audio : nullptr;
    }

    std::vector<std::shared_ptr<const Workspace>> Document::getAllWorkspaces() const
    {
        return workspacesOf (*state);
    }

    void Document::updateInsertChannels()
    {
        if (inserts == nullptr)
            return;

        // The chain may be playing: only the message thread may change it.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
            if (! mm->isThisTheMessageThread())
                return;

        // One or two channels are passed on without speaker places; from three up, the places are
        // worked out from the channel names, so a change of names matters here too.
        const int count = state->audio.getNumChannels();
        inserts->setChannels (count, count >= 3 ? Speakers::fromNames (state->channelNames, count)
                                                : std::vector<juce::AudioChannelSet::ChannelType>());
    }

    //==============================================================================
    void Document::applyMixerAndBypass (const std::map<int, TrackControls>& controls, bool bypass)
    {
        // Sets only the tracks found in the map; controls of other tracks keep their values.
        for (auto& [key, value] : controls)
            mixer->set (key, value);

        if (inserts == nullptr)
        {
            // A chain made here is our own, so it must be marked as such before
            // `updateInsertChannels` gives it this document's channels, and the destructor will
            // detach it.
            inserts = InsertChainInterface::createEmpty();
            insertsShared = false;
            updateInsertChannels();
        }

        inserts->setBypassAll (bypass);
    }

    void Document::performMixerAndBypass (std::map<int, TrackControls> after, bool bypassBefore, bool bypassAfter)
    {
        // The snapshot of the mixer has to be taken before the action runs, or undo would restore
        // the new values. The bypass state from before comes from the caller.
        auto action = std::make_unique<MixerAndBypassAction> (*this, mixer->snapshot(), std::move (after),
                                                              bypassBefore, bypassAfter);
        // Run directly and not through the undo manager, which would make it a step of its own and
        // put its count out of line with `history`.
        action->perform();

        // The change joins the step that is applied now, so that undoing or redoing that step
        // undoes or redoes it too; with no step applied there is nothing to join, and it stays
        // a plain change outside the history.
        if (historyPosition > 0)
            actions[(size_t) historyPosition - 1]->joined.push_back (std::move (action));
    }

    //==============================================================================
    std::optional<BlendSettings> Document::getActiveBlend() const
    {
        // Blending needs at least one of the two; with neither set, edits are plain cuts whatever
        // the settings say.
        if (appContext == nullptr && scratch == nullptr)
            return std::nullopt;

        return blendSettings.enabled ? std::optional<BlendSettings> (blendSettings) : std::nullopt;
    }

    std::optional<BlendSettings> Document::getWordBlend() const
    {
        auto blend = getActiveBlend();

        // Words sit close together, so their blend is held to 10 ms: a setting of 25 becomes 10,
        // one of 4 stays 4. Only the copy is changed, not the document's settings.
        if (blend)
            blend->lengthMs = std::min (blend->lengthMs, 10.0);

        return blend;
    }

    std::optional<EditList> Document::blendReplacement (const EditList& audio, Range range, const EditList& replacement,
                                                        bool wordBlend) const
    {
        const auto blend = wordBlend ? getWordBlend() : getActiveBlend();

        // The scratch space is tested again because an `AppContext` alone is enough for
        // `getActiveBlend`. No value means that no blend was made and the caller has to do the
        // replacement itself.
        if (! blend || scratch == nullptr)
            return std::nullopt;

        return Blend::blendReplacement (audio, range, replacement, *blend, *scratch);
    }

    // The counterpart for removing a range, under the same conditions and with the same meaning of
    // an empty result.
    std::optional<EditList> Document::blendErase (const EditList& audio, Range range, bool wordBlend) const
    {
        const auto blend = wordBlend ? getWordBlend() : getActiveBlend();

        if (! blend || scratch == nullptr)
            return std::nullopt;

        return Blend::blendedErase (audio, range, *blend, *scratch);
    }

    // Changes the state in place, which is possible only because `perform` calls it before the
    // state becomes an immutable snapshot.
    void Document::applyLinkCrossfades (DocumentState& edited)
    {
        applyCrossfades (edited);
    }
}
