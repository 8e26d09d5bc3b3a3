/*
 * Edits automation envelopes, channel names, tempo, key and crossfade settings, and manages the
 * insert chain and the check for unsaved settings. State edits work on a copy and hand it to
 * perform, except setInitialTempo, which installs its copy directly. The automation shown in each
 * lane is kept outside the state and changed in place. Insert envelopes are stored under the main
 * audio's key and addressed by slot, so methods that remove or move a slot's envelopes must update
 * the shown lanes as well.
 */
#include "document/Document.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "document/Speakers.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Zero, negative values and NaN all give 0 and are not raised to the minimum. Positive
        // values are held to the limits, so 5 becomes 20.
        double clampTempo (double bpm)
        {
            return bpm > 0.0 ? juce::jlimit (20.0, 400.0, bpm) : 0.0;
        }

        bool tempiEqual (double a, double b)
        {
            // The difference of two equal infinities is NaN, so values that aren't finite are
            // compared directly.
            if (! std::isfinite (a) || ! std::isfinite (b))
                return a == b;

            const auto difference = std::abs (a - b);
            // The tolerance is relative to the larger value, about 2.7e-14 at 120. The first test
            // covers gaps too small for a normal double.
            return difference <= std::numeric_limits<double>::min()
                || difference <= std::ldexp (1.0, -52) * std::max (std::abs (a), std::abs (b));
        }

        // Moving a slot shifts those it passes by one towards the gap it leaves. From 1 to 3, slot
        // 1 becomes 3, 2 becomes 1 and 3 becomes 2; from 3 to 1, slot 3 becomes 1, 1 becomes 2 and
        // 2 becomes 3. No two slots get the same number, so renumbered envelopes can't collide.
        int renumberSlot (int slot, int from, int to)
        {
            if (slot == from)                               return to;
            if (from < to && from < slot && slot <= to)     return slot - 1;
            if (to < from && to <= slot && slot < from)     return slot + 1;
            return slot;
        }

        // Only insert parameters carry a slot; others come back unchanged.
        AutomationParam renumberParam (AutomationParam param, int from, int to)
        {
            return isInsertParam (param) ? insertParam (renumberSlot (insertSlotOf (param), from, to), insertIndexOf (param))
                                         : param;
        }

        // Looking up a source with [] creates its entry, so storing an empty envelope would leave
        // an empty entry behind and make the automation compare as different. Empty plugin
        // envelopes go first, as the source can be dropped only when none remain.
        void removeIfEmpty (AutomationSet& automation, int key)
        {
            const auto found = automation.bySource.find (key);

            if (found == automation.bySource.end())
                return;

            auto& plugins = found->second.plugins;

            // Erasing returns the next entry, so the loop steps forward itself only past entries
            // it keeps.
            for (auto it = plugins.begin(); it != plugins.end();)
                it = it->second.isEmpty() ? plugins.erase (it) : std::next (it);

            if (found->second.volume.isEmpty() && found->second.pan.isEmpty() && plugins.empty())
                automation.bySource.erase (found);
        }
    }

    //==============================================================================
    void Document::setEnvelope (int key, AutomationParam param, Envelope envelope, const juce::String& name)
    {
        envelope.clipTo (getLength());
        DocumentState edited (*state);
        edited.automation.bySource[key].envelopeFor (param) = std::move (envelope);
        removeIfEmpty (edited.automation, key);

        // Compared after the clean-up, so setting an empty envelope where there was none performs
        // no edit.
        if (edited.automation != state->automation)
            perform (name, std::move (edited), selection);
    }

    bool Document::removePluginAutomation (int slot, const juce::String& name)
    {
        DocumentState edited (*state);
        const auto found = edited.automation.bySource.find (SourceKey::mainAudio);

        if (found == edited.automation.bySource.end())
            return false;

        const auto removed = std::erase_if (found->second.plugins, [slot] (const auto& entry)
                                            {
                                                return insertSlotOf (entry.first) == slot;
                                            });

        if (removed == 0)
            return false;

        removeIfEmpty (edited.automation, SourceKey::mainAudio);
        // Lanes showing a parameter of this slot would otherwise refer to envelopes just removed.
        // Other slots keep their numbers here.
        std::erase_if (shownAutomation, [slot] (const auto& entry)
                       {
                           return isInsertParam (entry.second) && insertSlotOf (entry.second) == slot;
                       });

        perform (name, std::move (edited), selection);
        return true;
    }

    bool Document::movePluginAutomation (int from, int to, const juce::String& name)
    {
        // The shown lanes are renumbered even when there are no envelopes to move. A false result
        // thus means that no edit was performed, not that nothing changed.
        for (auto& [lane, param] : shownAutomation)
            param = renumberParam (param, from, to);

        DocumentState edited (*state);
        const auto found = edited.automation.bySource.find (SourceKey::mainAudio);

        if (found == edited.automation.bySource.end() || found->second.plugins.empty())
            return false;

        // A new map is needed because the keys change: in place, moving slot 1 to 3 could
        // overwrite slot 3's envelope before it had moved to 2.
        std::map<AutomationParam, Envelope> renumbered;

        for (auto& [param, envelope] : found->second.plugins)
            renumbered[renumberParam (param, from, to)] = envelope;

        found->second.plugins = std::move (renumbered);
        perform (name, std::move (edited), selection);
        return true;
    }

    void Document::setShownAutomation (int lane, std::optional<AutomationParam> param)
    {
        if (param)
            shownAutomation[lane] = *param;
        else
            shownAutomation.erase (lane);

        // What a lane shows isn't part of the state, so there is no edit to perform and listeners
        // are told directly.
        notify (&Listener::selectionChanged);
    }

    std::optional<AutomationParam> Document::getShownAutomation (int lane) const
    {
        const auto found = shownAutomation.find (lane);
        return found != shownAutomation.end() ? std::optional<AutomationParam> (found->second) : std::nullopt;
    }

    // Both ends of the range count, so 100 to 200 includes a point at 200. The test must match the
    // one in deleteShownBreakpoints, or one would report points that the other leaves. Without a
    // lane, all shown lanes are searched.
    bool Document::hasShownBreakpoints (Range range, std::optional<int> lane) const
    {
        for (auto& [shownLane, param] : shownAutomation)
        {
            if (lane && *lane != shownLane)
                continue;

            // Insert parameters are looked up under the main audio whichever lane shows them,
            // others under the lane's own key.
            if (const auto* envelope = state->automation.find (isInsertParam (param) ? SourceKey::mainAudio : shownLane, param))
                for (auto& point : envelope->points)
                    if (point.position >= range.getStart() && point.position <= range.getEnd())
                        return true;
        }

        return false;
    }

    bool Document::deleteShownBreakpoints (Range range, const juce::String& name, std::optional<int> lane)
    {
        DocumentState edited (*state);
        bool changed = false;

        for (auto& [shownLane, param] : shownAutomation)
        {
            if (lane && *lane != shownLane)
                continue;

            const int key = isInsertParam (param) ? SourceKey::mainAudio : shownLane;
            const auto* current = edited.automation.find (key, param);

            if (current == nullptr)
                continue;

            // A copy, because the envelope that current points to is overwritten below and its
            // entry may then be erased.
            auto remainder = *current;
            const auto before = remainder.points.size();
            std::erase_if (remainder.points, [range] (const Breakpoint& p)
                           {
                               return p.position >= range.getStart() && p.position <= range.getEnd();
                           });

            if (remainder.points.size() == before)
                continue;

            edited.automation.bySource[key].envelopeFor (param) = afterDeletingPoints (remainder, getLength());
            removeIfEmpty (edited.automation, key);
            changed = true;
        }

        // All lanes were changed in the same copy, so one edit covers them together.
        if (changed)
            perform (name, std::move (edited), selection);

        return changed;
    }

    //==============================================================================
    void Document::setChannelNames (const juce::StringArray& names, const juce::String& name)
    {
        // An empty list is accepted and removes the names; any other must have one name for each
        // channel.
        if ((! names.isEmpty() && names.size() != state->audio.getNumChannels()) || names == state->channelNames)
            return;

        DocumentState edited (*state);
        edited.channelNames = names;
        perform (name, std::move (edited), selection);
    }

    void Document::renameChannel (int channel, const juce::String& newName)
    {
        const int count = state->audio.getNumChannels();

        if (channel < 0 || channel >= count)
            return;

        DocumentState edited (*state);

        // The list may be empty or short, and setting an index past its end appends: with no names
        // yet, a name for channel 3 would land at index 0 without this padding.
        while (edited.channelNames.size() < count)
            edited.channelNames.add ({});

        const auto trimmed = newName.trim();

        if (edited.channelNames[channel] == trimmed)
            return;

        edited.channelNames.set (channel, trimmed);

        // A list of blanks goes back to the empty list, so clearing the last name gives the same
        // state as having no names.
        if (std::all_of (edited.channelNames.begin(), edited.channelNames.end(), [] (const juce::String& s) { return s.isEmpty(); }))
            edited.channelNames.clear();

        perform (tr ("Rename Channel"), std::move (edited), selection);
    }

    void Document::setTempo (double bpm, int beatsPerBar, std::optional<int64> firstBeat)
    {
        const auto tempo = clampTempo (bpm);
        const auto beats = juce::jlimit (1, 32, beatsPerBar);
        // Without a first beat the current one is kept, though still held within the document.
        const auto beat = juce::jlimit<int64> (0, getLength(), firstBeat.value_or (state->firstBeat));

        // The limited values are compared, so asking for 500 when the tempo is already 400
        // performs no edit if the rest is the same.
        if (tempiEqual (tempo, state->tempo) && beats == state->beatsPerBar && beat == state->firstBeat)
            return;

        DocumentState edited (*state);
        edited.tempo = tempo;
        edited.beatsPerBar = beats;
        edited.firstBeat = beat;
        perform (tr ("Set Tempo"), std::move (edited), selection);
    }

    void Document::setInitialTempo (double bpm, int beatsPerBar)
    {
        DocumentState edited (*state);
        edited.tempo = clampTempo (bpm);
        edited.beatsPerBar = juce::jlimit (1, 32, beatsPerBar);

        auto installed = std::make_shared<const DocumentState> (std::move (edited));
        // Must be read before the swap below. If the current state was the saved one, the new
        // state takes over as saved and the document still counts as unedited; otherwise the saved
        // state stays where it was.
        const bool unedited = state == savedState;

        {
            // The copy is finished before the lock is taken, so the lock is held just for the
            // pointer assignment.
            const juce::SpinLock::ScopedLockType sl (stateLock);
            state = installed;
        }

        if (unedited)
            savedState = installed;
    }

    void Document::setKey (const juce::String& key)
    {
        const auto trimmed = key.trim();

        if (trimmed == state->key)
            return;

        DocumentState edited (*state);
        edited.key = trimmed;
        perform (tr ("Set Key"), std::move (edited), selection);
    }

    bool Document::setLinearCrossfades (bool linear)
    {
        if (state->linearCrossfades == linear)
            return false;

        DocumentState edited (*state);
        edited.linearCrossfades = linear;
        perform (linear ? tr ("Linear Crossfades") : tr ("Equal Power Crossfades"), std::move (edited), selection);
        return true;
    }

    bool Document::setCrossfadeLink (std::optional<std::pair<int, int>> link)
    {
        if (state->crossfadeLink == link)
            return false;

        DocumentState edited (*state);
        edited.crossfadeLink = link;
        perform (link ? tr ("Link Tracks") : tr ("Unlink Tracks"), std::move (edited), selection);
        return true;
    }

    //==============================================================================
    std::shared_ptr<InsertChainInterface> Document::getInserts()
    {
        // The chain is made on first use, so methods here can use the result without testing for
        // null.
        if (inserts == nullptr)
        {
            inserts = InsertChainInterface::createEmpty();
            updateInsertChannels();
        }

        return inserts;
    }

    void Document::setInserts (std::shared_ptr<InsertChainInterface> chain, bool shared)
    {
        // Must come first, while inserts and insertsShared still describe the old chain.
        releaseOwnInserts();
        inserts = chain != nullptr ? std::move (chain) : InsertChainInterface::createEmpty();
        insertsShared = shared;

        // A shared chain is left as it is; only the document's own is updated for its channels.
        if (! shared)
            updateInsertChannels();
    }

    void Document::setBypassAllWithLastEdit (bool bypass)
    {
        const bool current = getInserts()->isBypassAll();

        if (bypass != current)
            performMixerAndBypass (mixer->snapshot(), current, bypass);
    }

    juce::String Document::getSettings()
    {
        // With a shared chain the setup comes from projectInsertSetup, and the shared chain isn't
        // asked.
        const auto setup = insertsShared ? projectInsertSetup : getInserts()->getSetup();
        auto text = juce::JSON::toString (setup, true, 15);

        // Each source adds its key, gain, pan, flags and output. The flags are muted then solo, so
        // muted without solo gives "10". The text is only compared whole, so a mixer control left
        // out here would never count as unsaved.
        for (auto& [key, controls] : mixer->snapshot())
            text << "|" << key << ":" << juce::String (controls.gain) << "," << juce::String (controls.pan) << ","
                 << (controls.muted ? "1" : "0") << (controls.solo ? "1" : "0") << "," << controls.output;

        return text;
    }

    void Document::markSettingsSaved()
    {
        // The reference that hasUnsavedSettings compares with, so call this once the settings have
        // been saved.
        savedSettingsText = getSettings();
        settingsUnsaved = false;
    }

    bool Document::hasUnsavedSettings()
    {
        // Outside a project the answer is false and the text isn't built. The result is also kept
        // in settingsUnsaved.
        settingsUnsaved = isProject() && getSettings() != savedSettingsText;
        return settingsUnsaved;
    }

    std::vector<juce::AudioChannelSet::ChannelType> Document::getTargetedSpeakers() const
    {
        const int count = state->audio.getNumChannels();

        // The speakers come from the main audio's channel names, so there are none to give when
        // the channel or track choice leaves the main audio out, or when it has fewer than three
        // channels.
        if (count < 3 || (! selectedChannels.empty() && channelSource != SourceKey::mainAudio)
             || (! selectedTracks.empty() && selectedTracks.count (SourceKey::mainAudio) == 0))
            return {};

        const auto types = Speakers::fromNames (state->channelNames, count);

        if (selectedChannels.empty())
            return types;

        std::vector<juce::AudioChannelSet::ChannelType> chosen;

        // Relies on every selected channel existing in the main audio, as the index isn't checked.
        for (int channel : selectedChannels)
            chosen.push_back (types[(size_t) channel]);

        return chosen;
    }
}
