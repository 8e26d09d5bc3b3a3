/*
 * Adds, removes, combines and refills tracks, and replaces stretches of the main audio. An edit
 * copies the shared state, changes the copy and hands it to `perform`, so a check that fails
 * before that leaves the document as it was. Tracks must stay as long as the main audio, which is
 * why silence is added in several places. Mixer controls and the insert bypass are set by separate
 * calls, outside the state.
 */
#include "document/Document.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "document/TrackBlocks.h"

namespace varn
{
    namespace
    {
        // Gives default controls, so a mute is dropped; only the output can be carried over.
        TrackControls neutral (const TrackControls& old, bool keepOutput)
        {
            TrackControls controls;
            controls.output = keepOutput ? old.output : juce::String();
            return controls;
        }

        TrackControls mutedControls()
        {
            TrackControls controls;
            controls.muted = true;
            return controls;
        }

        juce::String mismatch (int given, int expected)
        {
            return tr ("The new audio has {0} channels where {1} are needed.", given, expected);
        }
    }

    // Fits the audio to the document, which does not grow: with a length of 1000, audio of 600
    // frames gets 400 frames of silence appended, and audio of 1500 keeps its first 1000.
    int Document::addTrack (const juce::String& name, const EditList& audio, bool muted)
    {
        const auto length = getLength();
        DocumentState edited (*state);
        Track track;
        track.id = edited.nextTrackId++;
        track.name = name;
        track.audio = audio.getLength() < length ? audio.insertSilence (audio.getLength(), length - audio.getLength())
                                                 : audio.extract ({ 0, length });
        const int id = track.id;
        edited.tracks.push_back (std::move (track));

        // Set before the state is installed, so the mixer already holds the mute when the track
        // appears in the document.
        if (muted)
            mixer->set (id, mutedControls());

        perform (tr ("New Track"), std::move (edited), selection);
        return id;
    }

    // Lengthens the document if the audio runs past its end. With 1000 frames, position 900 and
    // 300 frames of audio, the main audio and the existing tracks get 200 frames of silence, and
    // the new track is 1200 frames long. A position of 5000 is limited to 1000.
    int Document::addTrackAt (const juce::String& name, const EditList& audio, int64 position)
    {
        const auto length = getLength();
        const auto start = juce::jlimit<int64> (0, length, position);
        const auto end = start + audio.getLength();
        DocumentState edited (*state);

        if (end > length)
        {
            edited.audio = edited.audio.insertSilence (length, end - length);

            for (auto& track : edited.tracks)
                track.audio = track.audio.insertSilence (length, end - length);
        }

        Track track;
        track.id = edited.nextTrackId++;
        track.name = name;
        track.audio = EditList::silence (audio.getNumChannels(), edited.audio.getSampleRate(), std::max (length, end))
                          .replace ({ start, end }, audio);
        const int id = track.id;
        edited.tracks.push_back (std::move (track));
        perform (tr ("Add Track"), std::move (edited), selection);
        return id;
    }

    void Document::removeTrack (int id)
    {
        removeTracks ({ id });
    }

    // Ids that match no track are ignored, and nothing is performed when none match. The tracks
    // found decide the edit's name.
    void Document::removeTracks (const std::set<int>& ids)
    {
        DocumentState edited (*state);
        const auto before = edited.tracks.size();
        std::set<int> removed;

        for (auto& track : edited.tracks)
            if (ids.count (track.id) > 0)
                removed.insert (track.id);

        edited.tracks.erase (std::remove_if (edited.tracks.begin(), edited.tracks.end(),
                                             [&] (const Track& t) { return ids.count (t.id) > 0; }),
                             edited.tracks.end());

        if (edited.tracks.size() != before)
            perform (removed.size() == 1 ? tr ("Delete Track") : tr ("Delete Tracks"), std::move (edited), selection);
    }

    void Document::renameTrack (int id, const juce::String& name)
    {
        DocumentState edited (*state);
        auto* track = edited.findTrack (id);

        if (track == nullptr || track->name == name)
            return;

        track->name = name;
        perform (tr ("Rename Track"), std::move (edited), selection);
    }

    // Lists the unmuted sources to merge, main audio first, then tracks in display order. The
    // order matters, because combineTracks writes into the first id: 3, 5 puts the mix in track 3.
    // Without a track selection all unmuted sources count; a channel selection gives an empty
    // list.
    std::vector<int> Document::getTracksToCombine() const
    {
        if (! selectedChannels.empty())
            return {};

        const auto controls = mixer->snapshot();
        const auto isMuted = [&] (int key) { auto f = controls.find (key); return f != controls.end() && f->second.muted; };
        const bool trackChoice = ! selectedTracks.empty();
        std::vector<int> result;

        if (! isMuted (SourceKey::mainAudio) && (! trackChoice || selectedTracks.count (SourceKey::mainAudio) > 0))
            result.push_back (SourceKey::mainAudio);

        for (auto& track : state->tracks)
            if (! isMuted (track.id) && (! trackChoice || selectedTracks.count (track.id) > 0))
                result.push_back (track.id);

        return result;
    }

    // Writes `mix` into the first id and removes the other tracks listed. The length of the mix is
    // not checked, so the caller must render it at the document's length. Fewer than two ids count
    // as success without a change.
    bool Document::combineTracks (const std::vector<int>& ids, const EditList& mix, juce::String& error)
    {
        error.clear();

        if (ids.size() < 2)
            return true;

        const int first = ids.front();

        if (first != SourceKey::mainAudio && state->findTrack (first) == nullptr)
        {
            error = tr ("The track to combine into no longer exists.");
            return false;
        }

        DocumentState edited (*state);
        juce::StringArray names;

        for (int id : ids)
        {
            const auto* track = edited.findTrack (id);
            names.add (id == SourceKey::mainAudio ? juce::String ("Main") : track != nullptr ? track->name : juce::String());
        }

        edited.tracks.erase (std::remove_if (edited.tracks.begin(), edited.tracks.end(), [&] (const Track& t)
                             {
                                 return t.id != first && std::find (ids.begin(), ids.end(), t.id) != ids.end();
                             }),
                             edited.tracks.end());

        if (first == SourceKey::mainAudio)
        {
            edited.audio = mix;
        }
        else if (auto* track = edited.findTrack (first))
        {
            // Looked up after the erase, which can move tracks within the vector and leave older
            // pointers wrong.
            track->audio = mix;
            track->name = names.joinIntoString (" + ");
        }

        // Channel keys belong to the main audio, so they are reset with it, but not when a track
        // is the target.
        const auto resets = [first] (int key) { return key == first || (first == SourceKey::mainAudio && SourceKey::isChannel (key)); };

        for (auto it = edited.automation.bySource.begin(); it != edited.automation.bySource.end();)
        {
            if (resets (it->first))
            {
                it->second.volume = {};
                it->second.pan = {};

                if (it->second.isEmpty())
                {
                    // `erase` returns the next entry, and `continue` skips the increment that
                    // would jump over it.
                    it = edited.automation.bySource.erase (it);
                    continue;
                }
            }

            ++it;
        }

        auto& lanes = edited.annotations.lanes;
        lanes.erase (std::remove_if (lanes.begin(), lanes.end(), [&] (const AnnotationLane& l) { return resets (l.source); }),
                     lanes.end());

        perform (tr ("Combine Tracks"), std::move (edited), selection);

        auto controls = mixer->snapshot();

        for (auto& [key, value] : controls)
            if (resets (key))
                value = neutral (value, true);

        // The loop has reset the entries that exist. This also creates one for the main audio if
        // it has none, but not for a track.
        if (first == SourceKey::mainAudio || controls.count (first) > 0)
            controls[first] = neutral (controls[first], true);

        const bool bypass = getInserts()->isBypassAll();
        performMixerAndBypass (std::move (controls), bypass, bypass);
        setSelectedTracks ({ first });
        return true;
    }

    // Makes the mix the main audio and drops the tracks. If the mix already contains the inserts,
    // they are bypassed so that they do not process it twice, and their automation goes; otherwise
    // the main audio's plugin curves are kept.
    void Document::replaceWithMixdown (const EditList& mix, const juce::String& name, bool insertsIncluded)
    {
        DocumentState edited (*state);
        edited.audio = mix;
        edited.tracks.clear();

        AutomationSet kept;

        if (! insertsIncluded)
        {
            const auto main = edited.automation.bySource.find (SourceKey::mainAudio);

            if (main != edited.automation.bySource.end() && ! main->second.plugins.empty())
                kept.bySource[SourceKey::mainAudio].plugins = main->second.plugins;
        }

        edited.automation = std::move (kept);

        auto controls = mixer->snapshot();

        for (auto& [key, value] : controls)
            if (! SourceKey::isTrack (key))
                value = neutral (value, false);

        const bool bypass = getInserts()->isBypassAll();
        // Selected tracks no longer exist in the new state, so the choice is cleared before that
        // is installed.
        selectedTracks.clear();
        selectedChannels.clear();
        perform (name, std::move (edited), selection);
        performMixerAndBypass (std::move (controls), bypass, bypass || insertsIncluded);
    }

    // Silences whole blocks rather than cutting them out, so the track keeps its length. Hits at
    // 100..200 and 400..500 give a hull of 100..500 and an empty selection at 100. With no hit the
    // copy is discarded and the result is false.
    bool Document::deleteBlocks (Range range, const juce::String& name)
    {
        std::vector<int> considered;

        // A channel selection limits the search to the track owning the channels; with main-audio
        // channels the list stays empty and nothing is deleted.
        if (! selectedChannels.empty())
        {
            if (SourceKey::isTrack (channelSource))
                considered.push_back (channelSource);
        }
        else
        {
            for (auto& track : state->tracks)
                if (selectedTracks.empty() || selectedTracks.count (track.id) > 0)
                    considered.push_back (track.id);
        }

        DocumentState edited (*state);
        std::optional<Range> hull;

        for (int id : considered)
        {
            auto* track = edited.findTrack (id);

            if (track == nullptr)
                continue;

            std::vector<TrackBlock> kept;

            for (auto& block : getBlocks (*track))
            {
                const auto visible = block.getVisibleRange();
                // An empty range hits the block it stands in, start included, end excluded.
                // Otherwise they must overlap: 100..200 misses a block at 200..300, while 100..201
                // silences all of it.
                const bool hit = range.isEmpty() ? visible.contains (range.getStart())
                                                 : range.getStart() < visible.getEnd() && visible.getStart() < range.getEnd();

                if (hit)
                {
                    track->audio = track->audio.silenceRange (visible);
                    hull = hull ? hull->getUnionWith (visible) : visible;
                }
                else if (block.start != 0 || block.end != block.audio.getLength())
                {
                    // Only a block that uses part of its audio is stored; one that uses it whole
                    // is not.
                    kept.push_back (block);
                }
            }

            track->blocks = std::move (kept);
        }

        if (! hull)
            return false;

        perform (name, std::move (edited), Range::emptyRange (hull->getStart()));
        return true;
    }

    // The new audio may differ in length from the range, but not in channels from the main audio.
    // If the length changes, the tracks get silence of the new length there: 150 frames in place
    // of 100..200 move what follows by 50. At equal length the tracks stay untouched.
    bool Document::replaceAudio (Range range, const EditList& audio, const juce::String& name, juce::String& error,
                                 Seams seams)
    {
        error.clear();

        if (audio.getNumChannels() != state->audio.getNumChannels())
        {
            error = mismatch (audio.getNumChannels(), state->audio.getNumChannels());
            return false;
        }

        range = clampToDocument (range);
        const auto newLength = audio.getLength();
        DocumentState edited (*state);

        edited.audio = replaceWithSeams (edited.audio, range, audio, seams);

        if (newLength != range.getLength())
            for (auto& track : edited.tracks)
                track.audio = track.audio.replace (range, EditList::silence (track.audio.getNumChannels(),
                                                                             track.audio.getSampleRate(), newLength));

        edited.markers.adjustForReplace (range, newLength);
        edited.annotations.adjustForReplace (range, newLength);
        edited.automation.adjustForReplace (range, newLength);
        edited.firstBeat = movedLikeAMarker (edited.firstBeat, [=] (MarkerList& m) { m.adjustForReplace (range, newLength); }, 0);
        perform (name, std::move (edited), { range.getStart(), range.getStart() + newLength });
        return true;
    }

    //==============================================================================
    namespace
    {
        // A part that goes into the range of the main audio or of a named track must match it
        // exactly, or the sources would fall out of step (or mix channel counts).
        bool checkPart (const DocumentState& state, const juce::String& trackName, const EditList& part,
                        juce::Range<juce::int64> range, juce::String& error)
        {
            // A name without a track falls back to the main audio's channel count, which the
            // callers also pass to putInTrack.
            const auto* track = trackName.isEmpty() ? nullptr : state.findTrack (trackName);
            const int expected = track != nullptr ? track->audio.getNumChannels() : state.audio.getNumChannels();

            if (part.getNumChannels() != expected)
            {
                error = mismatch (part.getNumChannels(), expected);
                return false;
            }

            if (part.getLength() != range.getLength())
            {
                error = tr ("The separated audio does not have the length of the range.");
                return false;
            }

            return true;
        }
    }

    // Puts `kept` back into the main audio and `part` into the named track. Returns the track's
    // id, or 0 on failure, as real ids start at 1.
    int Document::applySeparation (Range range, const EditList& kept, const EditList& part, const juce::String& trackName,
                                   const juce::String& name, juce::String& error)
    {
        error.clear();
        // Clamped first, because checkPart compares the lengths with the range that is really
        // replaced.
        range = clampToDocument (range);

        if (! checkPart (*state, {}, kept, range, error) || ! checkPart (*state, trackName, part, range, error))
            return 0;

        DocumentState edited (*state);
        edited.audio = edited.audio.replace (range, kept);
        bool created = false;
        const int id = putInTrack (edited, range, trackName, part, state->audio.getNumChannels(),
                                   state->audio.getSampleRate(), getLength(), created);

        // Only a track made by this call is muted; an existing one keeps its controls.
        if (created)
            mixer->set (id, mutedControls());

        perform (name, std::move (edited), range);
        return id;
    }

    // Does for several parts what applySeparation does for one, in a single edit. One stem that
    // does not fit stops the call before anything changes. The mixer is not touched here.
    bool Document::applyStems (Range range, const EditList& rest, const std::vector<std::pair<juce::String, EditList>>& stems,
                               const juce::String& name, juce::String& error)
    {
        error.clear();
        range = clampToDocument (range);

        if (! checkPart (*state, {}, rest, range, error))
            return false;

        for (auto& [stemName, audio] : stems)
            if (! checkPart (*state, stemName, audio, range, error))
                return false;

        DocumentState edited (*state);
        edited.audio = edited.audio.replace (range, rest);

        for (auto& [stemName, audio] : stems)
        {
            bool created = false;
            putInTrack (edited, range, stemName, audio, state->audio.getNumChannels(),
                        state->audio.getSampleRate(), getLength(), created);
        }

        perform (name, std::move (edited), range);
        return true;
    }
}
