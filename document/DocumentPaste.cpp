/*
 * Puts clips and clip markers into a document and applies sample rate changes to it. Both replace
 * and insertRecording end in paste, which overwrites in place, inserts into or overwrites chosen
 * channels, or shifts the material after the range, depending on the insert flag, the channel and
 * track choices and whether the range is empty. Edits are built on a copy of the state that
 * reaches perform last, so a conversion that fails in paste leaves the state as it was.
 * Throughout, the main audio and the tracks are kept at one length.
 */
#include "document/Document.h"

#include "document/ApproximateEquality.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"
#include "document/SourceKey.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;

        // Belongs with an audio change that adds the same length at the same position, as it moves
        // only what is attached to positions. The first beat follows the rules for markers.
        void adjustAttachmentsForInsert (DocumentState& state, int64 position, int64 length)
        {
            state.markers.adjustForInsert (position, length);
            state.annotations.adjustForInsert (position, length);
            state.automation.adjustForInsert (position, length);
            state.firstBeat = movedLikeAMarker (state.firstBeat, [=] (MarkerList& m) { m.adjustForInsert (position, length); }, 0);
        }

        // The fallback is where the first beat goes when the erase removes it; paste passes the
        // start of the replaced range.
        void adjustAttachmentsForErase (DocumentState& state, Range range, int64 fallback)
        {
            state.markers.adjustForErase (range);
            state.annotations.adjustForErase (range);
            state.automation.adjustForErase (range);
            state.firstBeat = movedLikeAMarker (state.firstBeat, [range] (MarkerList& m) { m.adjustForErase (range); }, fallback);
        }

        // A loop alone counts, so a clip that holds nothing else can still be pasted as markers.
        bool hasMarkers (const MarkerList& markers)
        {
            return ! markers.markers.empty() || ! markers.regions.empty() || markers.loop.has_value();
        }

        juce::String channelsFailure()
        {
            return tr ("Varn couldn't convert the clip's channels. The scratch disk may be full.");
        }

        juce::String noConversion()
        {
            return tr ("This document has no scratch space to convert the clip's channels in.");
        }
    }

    //==============================================================================
    bool Document::paste (const Clip& clip, Range range, const juce::String& name, bool insert, juce::String& error)
    {
        // Cleared first so that text from an earlier call can't pass for a failure of this one.
        // Each path below that returns false sets it again.
        error.clear();
        const int64 length = getLength();
        const int64 n = std::max<int64> (0, clip.audio.getLength());
        const double rate = state->audio.getSampleRate();
        // In a document of 1000, -20 to 1300 becomes 0 to 1000. The start isn't held to the
        // length: 1200 to 1500 gives an empty range at 1200, and the overwriting case below fills
        // the gap up to it with silence.
        const int64 s = std::max<int64> (0, range.getStart());
        const int64 e = std::max (s, std::min (length, range.getEnd()));
        const bool channelChoice = ! selectedChannels.empty();
        const bool trackChoice = ! selectedTracks.empty();

        // The clip in a source's channel count, each count converted once per paste.
        std::map<int, EditList> converted;
        // An empty clip has no samples to convert, so it is returned whatever its channel count.
        // Otherwise a differing count needs both the converter and a scratch space; without them
        // the paste fails with a message.
        auto conformedTo = [&] (int channels) -> std::optional<EditList>
        {
            if (channels == clip.audio.getNumChannels() || n == 0)
                return clip.audio;

            if (auto found = converted.find (channels); found != converted.end())
                return found->second;

            if (scratch == nullptr || ! channelConverter)
            {
                error = noConversion();
                return std::nullopt;
            }

            auto result = channelConverter (clip.audio, channels, *scratch);

            // The length is checked as well as the width, because the other sources get exactly n
            // samples and a longer or shorter result would put this one out of step.
            if (! result || result->getNumChannels() != channels || result->getLength() != n)
            {
                error = channelsFailure();
                return std::nullopt;
            }

            // The assignment yields the map's entry, so the map keeps the audio and the caller
            // gets a copy.
            return converted[channels] = std::move (*result);
        };

        auto replaceChosenChannels = [&] (DocumentState& edited, Range over) -> bool
        {
            auto* audio = audioOfSource (edited, channelSource);

            // A source that doesn't exist counts as success: its audio is passed over and the
            // caller still goes on to perform.
            if (audio == nullptr)
                return true;

            if (scratch == nullptr)
            {
                error = noConversion();
                return false;
            }

            auto replaced = tryReplaceChannels (*audio, over, getChosenChannels(), clip.audio);

            if (! replaced)
            {
                error = channelsFailure();
                return false;
            }

            *audio = std::move (*replaced);
            return true;
        };

        DocumentState edited (*state);

        // Nothing after the range is shifted in this case. An empty clip goes on to the cases
        // below, where it changes nothing if channels are chosen and otherwise removes the range.
        if (! insert && (channelChoice || trackChoice) && n > 0)
        {
            // Overwrite in place; the document grows at its end to hold the clip.
            const Range over (s, s + n);

            // Every source grows by the same amount: a clip of 500 at 800 in a document of 1000
            // adds 300 to each.
            if (length < over.getEnd())
            {
                edited.audio = edited.audio.insertSilence (length, over.getEnd() - length);

                for (auto& track : edited.tracks)
                    track.audio = track.audio.insertSilence (length, over.getEnd() - length);
            }

            // Chosen channels take precedence over chosen tracks when both are set.
            if (channelChoice)
            {
                if (! replaceChosenChannels (edited, over))
                    return false;
            }
            else
            {
                // Sources that aren't targeted keep their audio over the range, unlike in the
                // shifting case, where they get silence.
                for (int id : getTargetedTracks())
                    if (auto* audio = audioOfSource (edited, id))
                    {
                        auto clipAudio = conformedTo (audio->getNumChannels());

                        // Sources already changed are discarded with the local copy, so a late
                        // failure leaves no half-done paste.
                        if (! clipAudio)
                            return false;

                        *audio = blendedReplace (*audio, over, *clipAudio);
                    }
            }

            perform (name, std::move (edited), over);
            return true;
        }

        if (channelChoice && s == e)
        {
            // An insertion into the chosen channels: the others of that source and every
            // other source get silence of the clip's length.
            if (n == 0)
                return true;

            auto* source = audioOfSource (edited, channelSource);
            std::optional<EditList> merged;

            // Without such a source merged stays empty and every source gets silence, so the
            // insertion still has the clip's length everywhere.
            if (source != nullptr)
            {
                if (scratch == nullptr)
                {
                    error = noConversion();
                    return false;
                }

                // Merging over silence gives a piece as wide as the source: with channel 1 of a
                // stereo source chosen, channel 0 is silent and channel 1 carries the clip.
                merged = mergeChannels (EditList::silence (source->getNumChannels(), rate, n), { 0, n },
                                        getChosenChannels(), clip.audio, *scratch, {});

                if (! merged)
                {
                    error = channelsFailure();
                    return false;
                }
            }

            const Range at (s, s);
            edited.audio = edited.audio.replace (at, channelSource == SourceKey::mainAudio && merged
                                                         ? *merged
                                                         : EditList::silence (edited.audio.getNumChannels(), rate, n));

            for (auto& track : edited.tracks)
                track.audio = track.audio.replace (at, track.id == channelSource && merged
                                                           ? *merged
                                                           : EditList::silence (track.audio.getNumChannels(), rate, n));

            // The replaced range was empty, so there is nothing to erase first.
            adjustAttachmentsForInsert (edited, s, n);
            perform (name, std::move (edited), { s, s + n });
            return true;
        }

        if (channelChoice)
        {
            // Chosen channels with a selection are overwritten from its start, for the clip's
            // length cut at the document's end.
            const Range over (s, std::max (s, std::min (length, s + n)));

            // The start lies before the document's end here, so this holds only for an empty clip.
            // The selection's end doesn't limit the length: in a document of 1000 with 800 to 850
            // selected, a clip of 500 overwrites 800 to 1000.
            if (over.isEmpty())
                return true;

            if (! replaceChosenChannels (edited, over))
                return false;

            perform (name, std::move (edited), over);
            return true;
        }

        // Shifting: every source loses the range and gains the clip's length there, the
        // targeted ones the clip, the others silence, so all stay aligned.
        if (s == e && n == 0 && ! hasMarkers (clip.markers) && clip.annotations.lanes.empty())
            return true;

        // With no tracks chosen the main audio takes the clip and the tracks get silence.
        const auto targets = trackChoice ? getTargetedTracks() : std::vector<int> { SourceKey::mainAudio };
        const Range replaced (s, e);

        // Replaces the range in one source by exactly n samples. When a clip of 500 replaces 200
        // samples, each source gets 300 longer, targeted or not.
        auto fill = [&] (EditList& audio, int id) -> bool
        {
            if (std::find (targets.begin(), targets.end(), id) == targets.end())
            {
                audio = audio.replace (replaced, EditList::silence (audio.getNumChannels(), rate, n));
                return true;
            }

            auto clipAudio = conformedTo (audio.getNumChannels());

            if (! clipAudio)
                return false;

            audio = blendedReplace (audio, replaced, *clipAudio);
            return true;
        };

        if (! fill (edited.audio, SourceKey::mainAudio))
            return false;

        for (auto& track : edited.tracks)
            if (! fill (track.audio, track.id))
                return false;

        // The order matters: the old range is erased, room for the clip is opened, and only then
        // are the clip's markers merged, or the insertion would shift them too. When 500 samples
        // replace 200 to 300, a marker at 350 goes to 250 and then to 750.
        adjustAttachmentsForErase (edited, replaced, s);
        adjustAttachmentsForInsert (edited, s, n);
        // Only this case brings the clip's markers and annotations along; the cases above leave
        // them out.
        edited.markers.mergeAt (s, clip.markers);
        edited.annotations.mergeAt (s, clip.annotations);
        perform (name, std::move (edited), { s, s + n });
        return true;
    }

    bool Document::replace (const Clip& clip, int64 position, const juce::String& name, juce::String& error)
    {
        const int64 length = getLength();
        // The replaced range is cut at the document's end but the clip isn't: in a document of
        // 1000, a clip of 500 at 800 replaces 800 to 1000 and the document becomes 1300 long.
        const int64 s = position < 0 ? 0 : std::min (length, position);
        const int64 e = std::max (s, std::min (length, s + std::max<int64> (0, clip.audio.getLength())));
        return paste (clip, { s, e }, name, false, error);
    }

    bool Document::insertRecording (const Clip& clip, const juce::String& name, juce::String& error)
    {
        // A channel choice would send the recording into those channels alone, so it is cleared
        // before paste reads it. The insert flag then keeps paste out of its overwriting case.
        if (! selectedChannels.empty())
            setSelectedChannels ({}, channelSource);

        return paste (clip, selection, name, true, error);
    }

    void Document::pasteMarkers (const Clip& clip, int64 position, const juce::String& name)
    {
        if (! hasMarkers (clip.markers))
            return;

        const int64 length = getLength();
        DocumentState edited (*state);
        // Merged markers can land past the end, so the list is clipped afterwards: in a document
        // of 1000, a clip marker at 300 pasted at 900 would sit at 1200.
        edited.markers.mergeAt (juce::jlimit<int64> (0, length, position), clip.markers);
        edited.markers.clipTo (length);
        perform (name, std::move (edited), selection);
    }

    bool Document::nudgeMarkers (Range range, int64 offset, const juce::String& name)
    {
        DocumentState edited (*state);

        if (! edited.markers.nudge (range, offset, getLength()))
            return false;

        perform (name, std::move (edited), selection);
        return true;
    }

    //==============================================================================
    void Document::modifySampleRate (double sampleRate)
    {
        // The negated comparison also rejects NaN, which fails every ordering test; the second
        // test stops infinity.
        if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || approximatelyEqual (sampleRate, state->audio.getSampleRate()))
            return;

        DocumentState edited (*state);
        // No position is rescaled, unlike in applyConvertedSampleRate, and the selection stays as
        // it is.
        edited.audio = edited.audio.withSampleRate (sampleRate);

        for (auto& track : edited.tracks)
        {
            track.audio = track.audio.withSampleRate (sampleRate);

            // Blocks hold audio of their own, so they need the new rate besides the track's audio.
            for (auto& block : track.blocks)
                block.audio = block.audio.withSampleRate (sampleRate);
        }

        perform (tr ("Modify Sample Rate"), std::move (edited), selection);
    }

    bool Document::applyConvertedSampleRate (const EditList& audio, const std::vector<EditList>& trackAudio,
                                             const juce::String& name)
    {
        // All checks come before the copy is made. The lists are matched to tracks by index, so
        // they must come in track order, one for each track, with the length and rate of the new
        // main audio.
        if (trackAudio.size() != state->tracks.size() || audio.getNumChannels() != state->audio.getNumChannels()
             || ! (audio.getSampleRate() > 0.0))
            return false;

        for (auto& list : trackAudio)
            if (list.getLength() != audio.getLength() || ! approximatelyEqual (list.getSampleRate(), audio.getSampleRate()))
                return false;

        const int64 oldLength = getLength();
        const int64 newLength = std::max<int64> (0, audio.getLength());
        DocumentState edited (*state);
        edited.audio = audio;

        for (size_t i = 0; i < trackAudio.size(); ++i)
            edited.tracks[i].audio = trackAudio[i];

        // The conversion is treated as one replacement of the whole old length, so all attachments
        // adjust to the new length together.
        const Range whole (0, oldLength);
        edited.markers.adjustForReplace (whole, newLength);
        edited.annotations.adjustForReplace (whole, newLength);
        edited.automation.adjustForReplace (whole, newLength);
        edited.firstBeat = movedLikeAMarker (edited.firstBeat, [=] (MarkerList& m) { m.adjustForReplace (whole, newLength); }, 0);

        Range rescaled;

        // An empty document would mean a division by zero, so its selection becomes the empty
        // range. Otherwise positions scale with the length: 24000 of 48000 becomes 22050 of 44100.
        if (oldLength >= 1)
        {
            auto scaled = [=] (int64 position) { return (int64) std::round ((double) position * (double) newLength / (double) oldLength); };
            const auto start = scaled (selection.getStart());
            const auto end = scaled (selection.getEnd());
            rescaled = { start, std::max (start, end) };
        }

        perform (name, std::move (edited), rescaled);
        return true;
    }
}
