/*
 * Keeps transcripts in step with the audio they describe while that audio is edited.
 * `pendingTranscripts` holds the words together with the audio they refer to, and withTranscript
 * maps them onto the audio of a state that lacks their lanes. Setting and nudging both go through
 * applyTranscript, which drops the old lane so that a new one is built. A removal by the user is
 * noted in the state and keeps the lane from coming back.
 */
#include "document/Document.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "document/TranscriptMapping.h"

namespace varn
{
    namespace
    {
        using Kind = AnnotationLane::Kind;

        // The audio a kept transcript maps onto in the state, or null when its source is gone.
        const EditList* currentAudioOf (const DocumentState& state, int source)
        {
            // Channel keys share the main audio, so a lost channel must be caught here: once one
            // channel is left, a transcript of channel 1 has no audio.
            if (SourceKey::isChannel (source) && SourceKey::channelOf (source) >= state.audio.getNumChannels())
                return nullptr;

            return Document::getTranscriptAudio (state, source);
        }
    }

    //==============================================================================
    const EditList* Document::getTranscriptAudio (const DocumentState& state, int source)
    {
        if (! SourceKey::isTrack (source))
            return &state.audio;

        const auto* track = state.findTrack (source);
        return track != nullptr ? &track->audio : nullptr;
    }

    // Returns the given pointer itself when there is nothing to add. The shared state must not
    // change, so it is copied once, at the first missing lane. `pendingTranscripts` is left as it
    // is and can serve other states too.
    Document::StatePtr Document::withTranscript (StatePtr given) const
    {
        if (pendingTranscripts.empty() || given == nullptr)
            return given;

        std::optional<DocumentState> copy;

        for (auto& [source, transcript] : pendingTranscripts)
        {
            const auto& working = copy.has_value() ? *copy : *given;

            if (working.transcriptsRemoved.count (source) != 0
                 || working.annotations.findLane (Kind::transcript, source) != nullptr)
                continue;

            const auto* audio = currentAudioOf (working, source);

            if (audio == nullptr)
                continue;

            auto words = mapToEditedAudio (transcript.audio, transcript.words, *audio);

            if (! copy.has_value())
                copy.emplace (*given);

            copy->annotations.addLane (transcript.name, Kind::transcript, std::move (words), source);
            copy->annotations.clipTo (copy->audio.getLength());
        }

        if (! copy.has_value())
            return given;

        return std::make_shared<const DocumentState> (std::move (*copy));
    }

    //==============================================================================
    int Document::getTranscriptSource() const
    {
        // A choice that names no single source gives the main audio, as with two selected tracks
        // or two of its channels.
        if (! selectedChannels.empty())
        {
            if (SourceKey::isTrack (channelSource))
                return channelSource;

            if (selectedChannels.size() == 1)
                return SourceKey::forChannel (*selectedChannels.begin());
        }
        else if (selectedTracks.size() == 1)
        {
            return *selectedTracks.begin();
        }

        return SourceKey::mainAudio;
    }

    // Only a channel falls back to the main audio. A track is returned even without a transcript,
    // so getTranscript can still give null for the result.
    int Document::getShownTranscriptSource() const
    {
        const auto candidate = getTranscriptSource();

        if (SourceKey::isChannel (candidate) && getTranscript (candidate) == nullptr)
            return SourceKey::mainAudio;

        return candidate;
    }

    const AnnotationLane* Document::getTranscript (int source) const
    {
        return state->annotations.findLane (Kind::transcript, source);
    }

    juce::String Document::getSourceName (int source) const
    {
        if (source == SourceKey::mainAudio)
            return "the main audio";

        if (SourceKey::isChannel (source))
            return state->getChannelName (SourceKey::channelOf (source));

        const auto* track = state->findTrack (source);
        return track != nullptr ? track->name : juce::String ("a track");
    }

    //==============================================================================
    void Document::setTranscript (const EditList& audio, std::vector<Annotation> words, const juce::String& name, int source)
    {
        auto laneName = name;

        // The default name gets its source added, as in "Transcript: Ch 2" for an unnamed second
        // channel.
        if (source != SourceKey::mainAudio && name == "Transcript")
            laneName << ": " << getSourceName (source);

        applyTranscript (source, { audio, std::move (words), laneName });
    }

    void Document::applyTranscript (int source, TranscriptSource transcript)
    {
        pendingTranscripts[source] = std::move (transcript);

        DocumentState edited (*state);
        // The removal mark and the old lane must both go, as either makes withTranscript skip this
        // source.
        edited.transcriptsRemoved.erase (source);

        if (const auto* lane = edited.annotations.findLane (Kind::transcript, source))
            edited.annotations.removeLane (lane->id);

        const auto next = withTranscript (std::make_shared<const DocumentState> (std::move (edited)));

        // A transcript describes the audio; it is no change of the document.
        if (! isEdited())
            savedState = next;

        setStateInternal (next, selection);
    }

    // Moves the stored words and returns them, or nothing if the source has none stored. The moved
    // words replace the stored ones, so repeated offsets add up.
    std::optional<std::vector<Annotation>> Document::nudgeTranscript (int source, int64 offset)
    {
        const auto found = pendingTranscripts.find (source);

        if (found == pendingTranscripts.end())
            return {};

        auto transcript = found->second;
        const auto length = transcript.audio.getLength();
        const auto last = std::max<int64> (0, length - 1);

        for (auto& word : transcript.words)
        {
            const auto start = juce::jlimit<int64> (0, last, word.range.getStart() + offset);
            const auto movedEnd = word.range.getEnd() + offset;
            // Keeps each word at least one frame long. With 100 frames of audio, 90..98 moved by 5
            // becomes 95..100, and moved by 20 it becomes 99..100; 10..20 moved by -30 becomes
            // 0..1.
            const auto end = start < movedEnd ? std::min (movedEnd, std::max (length, start + 1)) : start + 1;
            word.range = { start, end };
        }

        auto words = transcript.words;
        applyTranscript (source, std::move (transcript));
        return words;
    }

    //==============================================================================
    void Document::setAnnotationLane (Kind kind, const juce::String& laneName, std::vector<Annotation> items,
                                      const juce::String& undoName)
    {
        DocumentState edited (*state);

        // `laneName` is used only when the lane has to be made.
        if (const auto* lane = edited.annotations.findLane (kind))
            edited.annotations.setItems (lane->id, std::move (items));
        else
            edited.annotations.addLane (laneName, kind, std::move (items), SourceKey::mainAudio);

        const auto length = edited.audio.getLength();
        edited.annotations.clipTo (length);
        edited.automation.clipTo (length);
        perform (undoName, std::move (edited), selection);
    }

    void Document::removeAnnotationLane (int laneId)
    {
        DocumentState edited (*state);
        const auto* lane = edited.annotations.findLane (laneId);

        if (lane == nullptr)
            return;

        // Without this mark withTranscript could add the lane again from `pendingTranscripts`. It
        // is set before removeLane, because `lane` points into the annotations.
        if (lane->kind == Kind::transcript)
            edited.transcriptsRemoved.insert (lane->source);

        edited.annotations.removeLane (laneId);
        perform (tr ("Remove Transcript"), std::move (edited), selection);
    }
}
