/*
 * Applies edits to the main audio, the tracks and the things pinned to their timeline. An edit
 * checks its input, changes a local copy of the state and hands that copy to perform with a
 * selection range, so an early return on failure leaves the document as it was. The const helpers
 * at the top build the replacement audio, joined hard or blended, and render through the scratch
 * space when only chosen channels change. Edits that change the length apply the same shift to
 * main audio, tracks, markers, annotations, automation and first beat, which keeps them lined up.
 * Block moves follow the same pattern, but build the new state in a const method that returns
 * nothing when there is no valid move.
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
        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;

        juce::String scratchFailure()     { return tr ("Varn couldn't write to the scratch disk."); }
        juce::String noScratch()          { return tr ("This document has no scratch space to render channels into."); }

        juce::String channelMismatch (int given, int expected)
        {
            return tr ("The new audio has {0} channels where {1} are needed.", given, expected);
        }

        // Covers what hangs on the timeline but not the audio, which the caller must cut by the
        // same range. The first beat is a bare position, so it borrows the marker rules, and it
        // lands on fallback if a marker there would be dropped.
        void adjustAttachmentsForErase (DocumentState& state, Range range, int64 fallback)
        {
            state.markers.adjustForErase (range);
            state.annotations.adjustForErase (range);
            state.automation.adjustForErase (range);
            state.firstBeat = movedLikeAMarker (state.firstBeat, [range] (MarkerList& m) { m.adjustForErase (range); }, fallback);
        }
    }

    //==============================================================================
    // Renders

    EditList Document::replaceWithSeams (const EditList& audio, Range range, const EditList& replacement, Seams seams) const
    {
        // Only Seams::exact gives a hard join; other values go through the blend, which itself
        // falls back to a hard join.
        return seams == Seams::exact ? audio.replace (range, replacement) : blendedReplace (audio, range, replacement);
    }

    // Empty when there is no scratch space or the render fails, so callers that report errors test
    // scratch themselves to tell the two apart. The merge renders exactly the length of the range,
    // which means this never changes the length to suit a longer or shorter replacement.
    std::optional<EditList> Document::tryReplaceChannels (const EditList& audio, Range range, const std::vector<int>& channels,
                                                          const EditList& replacement, Seams seams) const
    {
        if (scratch == nullptr)
            return std::nullopt;

        auto merged = mergeChannels (audio, range, channels, replacement, *scratch, {});

        if (! merged)
            return std::nullopt;

        return replaceWithSeams (audio, range, *merged, seams);
    }

    // With channels selected, the replacement is first merged into them, so what gets joined is
    // full-width audio whose other channels still hold the original sound. Without a channel
    // selection no scratch space is needed and the result is never empty.
    std::optional<EditList> Document::tryReplaceWord (const EditList& audio, Range range, const EditList& replacement) const
    {
        auto toUse = replacement;

        if (! selectedChannels.empty())
        {
            if (scratch == nullptr)
                return std::nullopt;

            auto merged = mergeChannels (audio, range, getChosenChannels(), replacement, *scratch, {});

            if (! merged)
                return std::nullopt;

            toUse = std::move (*merged);
        }

        // The blend is optional: when none can be made, the replacement goes in with hard edges
        // instead of the edit failing.
        if (auto blended = blendReplacement (audio, range, toUse, true))
            return audio.replace (range, *blended);

        return audio.replace (range, toUse);
    }

    // Falls back to all channels of the range when there is no channel selection, no scratch space
    // or the extraction fails. A caller can't assume that the result has as many channels as were
    // chosen.
    EditList Document::channelsOf (const EditList& audio, Range range) const
    {
        if (scratch != nullptr && ! selectedChannels.empty())
            if (auto result = extractChannels (audio, range, getChosenChannels(), *scratch, {}))
                return *result;

        return audio.extract (range);
    }

    EditList Document::blendedReplace (const EditList& audio, Range range, const EditList& replacement) const
    {
        if (auto blended = blendReplacement (audio, range, replacement, false))
            return audio.replace (range, *blended);

        return audio.replace (range, replacement);
    }

    EditList Document::blendedReplace (Range range, const EditList& replacement) const
    {
        return blendedReplace (state->audio, range, replacement);
    }

    // A failed render gives back the audio unchanged, so the caller can't see the failure. Edits
    // that must report an error use tryReplaceChannels instead.
    EditList Document::replaceChannels (const EditList& audio, Range range, const std::vector<int>& channels,
                                        const EditList& replacement) const
    {
        return tryReplaceChannels (audio, range, channels, replacement).value_or (audio);
    }

    EditList Document::replaceChannels (const EditList& audio, Range range, const EditList& replacement) const
    {
        return replaceChannels (audio, range, getChosenChannels(), replacement);
    }

    // Hides a failure in the same way as replaceChannels, by returning the input audio.
    EditList Document::replaceWord (const EditList& audio, Range range, const EditList& replacement) const
    {
        return tryReplaceWord (audio, range, replacement).value_or (audio);
    }

    //==============================================================================
    // Audio edits

    Clip Document::copy (Range range) const
    {
        // A clip holds the audio of one source. That is the main audio, unless particular tracks
        // are targeted, in which case the first target that can be found supplies it; further
        // targets are not mixed in.
        const auto current = getState();
        const EditList* source = &current->audio;

        if (! targetsAllTracks())
        {
            const auto targets = getTargetedTracks();

            if (! targets.empty())
                if (auto* audio = getTrackAudio (targets.front()))
                    source = audio;
        }

        Clip clip;
        clip.audio = selectedChannels.empty() ? source->extract (range) : channelsOf (*source, range);
        // Markers and annotations belong to the document, so they come from the same range
        // whichever track supplied the audio.
        clip.markers = current->markers.extract (range);
        clip.annotations = current->annotations.extract (range);
        return clip;
    }

    // Works in one of three ways, tested in this order: selected channels, then selected tracks,
    // then the whole document. The first two put silence in the range and keep the length, since
    // removing time from part of the audio would push it out of step with the rest. Only the last
    // one takes time out. An empty range, after clamping, counts as success with nothing done.
    bool Document::erase (Range range, const juce::String& name, juce::String& error)
    {
        error.clear();
        range = clampToDocument (range);

        if (range.isEmpty())
            return true;

        DocumentState edited (*state);
        const double rate = state->audio.getSampleRate();

        if (! selectedChannels.empty())
        {
            auto* audio = audioOfSource (edited, channelSource);

            if (audio == nullptr)
                return true;

            // Tested before the render so that a document without scratch space gets its own
            // message; a failure further down is then a failed write.
            if (scratch == nullptr)
            {
                error = noScratch();
                return false;
            }

            // One channel of silence is enough for any number of chosen channels, because
            // mergeChannels repeats the source's last channel when it runs out.
            auto replaced = tryReplaceChannels (*audio, range, getChosenChannels(), EditList::silence (1, rate, range.getLength()));

            if (! replaced)
            {
                error = scratchFailure();
                return false;
            }

            *audio = std::move (*replaced);
            perform (name, std::move (edited), range);
            return true;
        }

        if (! selectedTracks.empty())
        {
            // The silence is made with each track's own channel count, and ids that have no audio
            // are passed over.
            for (int id : getTargetedTracks())
                if (auto* audio = audioOfSource (edited, id))
                    *audio = blendedReplace (*audio, range, EditList::silence (audio->getNumChannels(), rate, range.getLength()));

            perform (name, std::move (edited), range);
            return true;
        }

        const bool wholeDocument = range.getStart() == 0 && range.getEnd() == getLength();
        // Uses a hard cut when no blend can be made. The fallback is evaluated before the
        // assignment, so it also works on the uncut audio.
        edited.audio = blendErase (edited.audio, range, false).value_or (edited.audio.erase (range));
        adjustAttachmentsForErase (edited, range, range.getStart());

        // Erasing from 0 to the end empties the marker list outright instead of relying on what
        // adjustForErase leaves behind.
        if (wholeDocument)
            edited.markers = MarkerList();

        // Tracks are cut at the same place as the main audio, so later sound stays in step. They
        // get a hard cut, without the blend.
        for (auto& track : edited.tracks)
            track.audio = track.audio.erase (range);

        // The range no longer exists, so what remains is an empty selection at the point of the
        // cut.
        perform (name, std::move (edited), Range::emptyRange (range.getStart()));
        return true;
    }

    // Keeps the range and drops everything before and after it, in the main audio and in each
    // track. An empty range does nothing rather than emptying the document.
    void Document::crop (Range range)
    {
        range = clampToDocument (range);

        if (range.isEmpty())
            return;

        const auto length = getLength();
        DocumentState edited (*state);
        edited.audio = edited.audio.extract (range);

        for (auto& track : edited.tracks)
            track.audio = track.audio.extract (range);

        // The attachments see a crop as two erasures, and the one at the end must come first.
        // Cropping 1000 samples to [100, 300) erases [300, 1000) and then [0, 100); the other way
        // round, the tail would already have moved to 200 and the first range would miss part of
        // it.
        adjustAttachmentsForErase (edited, { range.getEnd(), std::max (range.getEnd(), length) }, range.getEnd());
        adjustAttachmentsForErase (edited, { 0, std::max<int64> (0, range.getStart()) }, 0);
        // The kept audio now starts at 0, so [100, 300) becomes the selection [0, 200).
        perform (tr ("Crop"), std::move (edited), { 0, std::max<int64> (0, range.getLength()) });
    }

    bool Document::silence (Range range, juce::String& error)
    {
        return silenceRanges ({ range }, tr ("Silence"), error);
    }

    // Replaces the ranges with silence in each targeted source and keeps the length, so markers
    // and other attachments need no adjusting. All ranges work on one copy of the state, so a
    // failure on a later range also discards the earlier ones.
    bool Document::silenceRanges (std::vector<Range> ranges, const juce::String& name, juce::String& error)
    {
        error.clear();
        // Sorting and merging here means that no sample is silenced twice and that front() below
        // is the earliest range.
        ranges = normaliseRanges (std::move (ranges), { 0, getLength() });

        if (ranges.empty())
            return true;

        DocumentState edited (*state);
        const double rate = state->audio.getSampleRate();
        const auto targets = getTargetedTracks();

        for (auto range : ranges)
        {
            for (int id : targets)
            {
                auto* audio = audioOfSource (edited, id);

                if (audio == nullptr)
                    continue;

                // The main audio, and any target while channels are selected, goes through
                // tryReplaceWord, which blends the joins and spares the other channels. A track
                // silenced across all its channels takes the direct route and needs no scratch
                // space.
                if (id == SourceKey::mainAudio || ! selectedChannels.empty())
                {
                    auto replaced = tryReplaceWord (*audio, range, EditList::silence (audio->getNumChannels(), rate, range.getLength()));

                    if (! replaced)
                    {
                        // tryReplaceWord comes back empty for just these two reasons.
                        error = scratch == nullptr ? noScratch() : scratchFailure();
                        return false;
                    }

                    *audio = std::move (*replaced);
                }
                else
                {
                    *audio = audio->silenceRange (range);
                }
            }
        }

        // One range stays selected. Several can't be shown as a single selection, so [10, 20) and
        // [50, 60) leave an empty one at 10.
        perform (name, std::move (edited), ranges.size() == 1 ? ranges.front() : Range::emptyRange (ranges.front().getStart()));
        return true;
    }

    // Puts generated audio into the main audio and silence into the other targeted tracks over the
    // same ranges, so old track sound doesn't play over the new. Returns false without a message,
    // and with the document unchanged, if make or a render fails.
    bool Document::replaceRanges (std::vector<Range> ranges, const std::function<std::optional<EditList> (int64)>& make,
                                  const juce::String& name)
    {
        ranges = normaliseRanges (std::move (ranges), { 0, getLength() });

        if (ranges.empty())
            return true;

        DocumentState edited (*state);
        const auto targets = getTargetedTracks();

        for (auto range : ranges)
        {
            // Called once for each merged range, not for each range passed in: two touching ranges
            // of 100 samples ask for 200 in one go.
            const auto made = make (range.getLength());

            // The length must match exactly, because neither later ranges nor attachments are
            // shifted here.
            if (! made || made->getLength() != range.getLength()
                 || made->getNumChannels() != state->audio.getNumChannels())
                return false;

            for (int id : targets)
            {
                auto* audio = audioOfSource (edited, id);

                if (audio == nullptr)
                    continue;

                if (id == SourceKey::mainAudio)
                {
                    auto replaced = tryReplaceWord (*audio, range, *made);

                    if (! replaced)
                        return false;

                    *audio = std::move (*replaced);
                }
                else
                {
                    *audio = audio->silenceRange (range);
                }
            }
        }

        perform (name, std::move (edited), ranges.size() == 1 ? ranges.front() : Range::emptyRange (ranges.front().getStart()));
        return true;
    }

    // Takes time out only when all tracks are targeted; otherwise it turns into silencing, for the
    // same reason as in erase. Ranges are clamped, sorted and merged first, which the backward
    // walk below depends on.
    bool Document::eraseRanges (std::vector<Range> ranges, const juce::String& name, juce::String& error)
    {
        error.clear();
        ranges = normaliseRanges (std::move (ranges), { 0, getLength() });

        if (ranges.empty())
            return true;

        if (! targetsAllTracks())
            return silenceRanges (std::move (ranges), name, error);

        DocumentState edited (*state);

        // From the last range back, so that the positions still to come stay valid.
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        {
            const auto range = *it;
            edited.audio = blendErase (edited.audio, range, true).value_or (edited.audio.erase (range));
            adjustAttachmentsForErase (edited, range, range.getStart());

            for (auto& track : edited.tracks)
                track.audio = track.audio.erase (range);
        }

        // The start of the first range is the one position that none of the cuts moved, so it is
        // still right in the shortened document.
        perform (name, std::move (edited), Range::emptyRange (ranges.front().getStart()));
        return true;
    }

    // Opens a gap at position in all sources at once. A length of zero or less is ignored.
    void Document::insertSilence (int64 position, int64 length)
    {
        if (length <= 0)
            return;

        DocumentState edited (*state);
        edited.audio = edited.audio.insertSilence (position, length);

        for (auto& track : edited.tracks)
            track.audio = track.audio.insertSilence (position, length);

        // These must take the same position and length as the audio above, or markers and
        // automation after the gap would sit too early by length.
        edited.markers.adjustForInsert (position, length);
        edited.annotations.adjustForInsert (position, length);
        edited.automation.adjustForInsert (position, length);
        edited.firstBeat = movedLikeAMarker (edited.firstBeat, [=] (MarkerList& m) { m.adjustForInsert (position, length); }, 0);
        perform (tr ("Insert Silence"), std::move (edited), { position, std::max (position, position + length) });
    }

    // Swaps in pieces of main audio of equal length with hard joins. Patches are applied in order,
    // so where two overlap the later one wins.
    void Document::patchAudio (const std::vector<AudioPatch>& patches, const juce::String& name)
    {
        DocumentState edited (*state);
        bool applied = false;

        for (auto& patch : patches)
        {
            const auto length = std::max<int64> (0, edited.audio.getLength());

            // A patch that is empty, out of bounds or of the wrong length or channel count is
            // skipped and the others still apply. Since accepted patches keep the length,
            // positions in later patches stay valid.
            if (patch.range.isEmpty() || patch.range.getStart() < 0 || patch.range.getEnd() > length
                 || patch.audio.getLength() != patch.range.getLength()
                 || patch.audio.getNumChannels() != edited.audio.getNumChannels())
                continue;

            edited.audio = edited.audio.replace (patch.range, patch.audio);
            applied = true;
        }

        // If every patch was skipped, no edit is made. The current selection still fits, because
        // nothing moved.
        if (applied)
            perform (name, std::move (edited), selection);
    }

    //==============================================================================
    // Track audio, drawing and blocks

    bool Document::replaceTrackAudio (Range range, const std::map<int, EditList>& results, const juce::String& name,
                                      const std::vector<int>& givenChannels, juce::String& error, Seams seams)
    {
        error.clear();
        // Channels passed in by the caller take precedence over the current channel selection.
        const auto channels = givenChannels.empty() ? getChosenChannels() : givenChannels;
        // The one source whose result may have fewer or more channels than its audio, and is then
        // merged into the listed channels. For other sources a different count is an error.
        const int restrictedSource = selectedChannels.empty() ? SourceKey::mainAudio : channelSource;
        range = clampToDocument (range);

        if (results.empty())
            return true;

        const auto newLength = results.begin()->second.getLength();
        const double rate = state->audio.getSampleRate();

        // All results must share one length, as the timeline is shifted by a single amount for all
        // sources.
        for (auto& [id, result] : results)
        {
            if (result.getLength() != newLength)
            {
                error = tr ("The processed sources came back with different lengths.");
                return false;
            }
        }

        DocumentState edited (*state);
        std::vector<int> sources { SourceKey::mainAudio };

        for (auto& track : edited.tracks)
            sources.push_back (track.id);

        // Visits each source, not just those with a result. If [100, 200) is replaced by 150
        // samples, a track without a result gets 150 samples of silence there, so its later sound
        // also moves by 50. If the length is unchanged, such a track keeps its audio.
        for (int id : sources)
        {
            auto* audio = audioOfSource (edited, id);
            const auto found = results.find (id);

            if (found != results.end())
            {
                const auto& result = found->second;

                if (id == restrictedSource && ! channels.empty() && result.getNumChannels() != audio->getNumChannels())
                {
                    // The channels that aren't replaced keep their old sound, which has the length
                    // of the range, so a result of another length can't sit beside them.
                    if (newLength != range.getLength())
                    {
                        error = tr ("Audio made from some channels must keep the length of the range.");
                        return false;
                    }

                    if (scratch == nullptr)
                    {
                        error = noScratch();
                        return false;
                    }

                    auto replaced = tryReplaceChannels (*audio, range, channels, result, seams);

                    if (! replaced)
                    {
                        error = scratchFailure();
                        return false;
                    }

                    *audio = std::move (*replaced);
                }
                else if (result.getNumChannels() != audio->getNumChannels())
                {
                    error = channelMismatch (result.getNumChannels(), audio->getNumChannels());
                    return false;
                }
                else
                {
                    *audio = replaceWithSeams (*audio, range, result, seams);
                }
            }
            else if (newLength != range.getLength())
            {
                *audio = audio->replace (range, EditList::silence (audio->getNumChannels(), rate, newLength));
            }
        }

        // Done once, after all sources have succeeded, with the clamped range that the audio used.
        edited.markers.adjustForReplace (range, newLength);
        edited.annotations.adjustForReplace (range, newLength);
        edited.automation.adjustForReplace (range, newLength);
        edited.firstBeat = movedLikeAMarker (edited.firstBeat, [=] (MarkerList& m) { m.adjustForReplace (range, newLength); }, 0);
        // Selects the new audio at its new length: 150 samples put in at 100 give [100, 250).
        perform (name, std::move (edited), { range.getStart(), std::max (range.getStart(), range.getStart() + newLength) });
        return true;
    }

    // Overwrites one channel with drawn values and keeps the length. An unknown source, a channel
    // out of range or a stroke wholly outside the audio is ignored.
    void Document::drawSamples (int source, int channel, int64 start, const std::vector<float>& samples,
                                const juce::String& name)
    {
        DocumentState edited (*state);
        auto* target = audioOfSource (edited, source);

        if (target == nullptr || channel < 0 || channel >= target->getNumChannels())
            return;

        // Clips the stroke to the audio. A start of -10 with 50 samples gives [0, 40), and the
        // first value used is samples[10], which is what s - start works out below.
        const auto s = std::max<int64> (0, start);
        const auto e = std::min (std::max<int64> (0, target->getLength()), start + (int64) samples.size());

        if (e <= s)
            return;

        juce::AudioBuffer<float> buffer (target->getNumChannels(), (int) (e - s));
        // The existing sound is read first because the buffer replaces all channels; the others
        // must go back in as they were.
        target->read (buffer, 0, s, buffer.getNumSamples());

        for (int k = 0; k < buffer.getNumSamples(); ++k)
            buffer.setSample (channel, k, juce::jlimit (-1.0f, 1.0f, samples[(size_t) (s - start + k)]));

        auto drawn = EditList::fromWorkspace (std::make_shared<const MemoryWorkspace> (std::move (buffer), target->getSampleRate()));
        *target = target->replace ({ s, e }, drawn);
        perform (name, std::move (edited), selection);
    }

    // Builds the state with a block moved, trimmed or both, and leaves the current state alone. A
    // block shows samples start to end of its audio, and at is where sample 0 of that audio would
    // lie in the document, so sample n lies at at + n. Returns nothing if the move is invalid or
    // changes nothing.
    std::optional<DocumentState> Document::withBlockMoved (int trackId, const TrackBlock& block, Range used, int64 at) const
    {
        if (trackId == SourceKey::mainAudio)
            return std::nullopt;

        const auto newStart = std::max<int64> (0, used.getStart());
        const auto newEnd = std::min (std::max<int64> (0, block.audio.getLength()), used.getEnd());

        if (newStart >= newEnd)
            return std::nullopt;

        // Stops the visible part from starting before 0. With newStart 100 and at -300 it would
        // start at -200, so newAt becomes -100 and it starts at 0. The value itself may be
        // negative, since trimmed audio can lie before the document.
        const auto newAt = at + newStart > 0 ? at : -newStart;

        if (newStart == block.start && newEnd == block.end && newAt == block.at)
            return std::nullopt;

        DocumentState edited (*state);
        auto* track = edited.findTrack (trackId);
        const auto oldVisible = block.getVisibleRange();

        if (track == nullptr || oldVisible.getEnd() > track->audio.getLength()
             || block.audio.getNumChannels() != track->audio.getNumChannels())
            return std::nullopt;

        // The neighbours must be gathered before the audio is changed below. The moved block is
        // recognised by its visible range and left out, as it is added again in its new place.
        auto others = getBlocks (*track);
        others.erase (std::remove_if (others.begin(), others.end(),
                                      [&] (const TrackBlock& b) { return b.getVisibleRange() == oldVisible; }),
                      others.end());

        // The old place is silenced before the new one is written, so a short move that overlaps
        // its old place doesn't wipe its own audio.
        track->audio = track->audio.silenceRange (oldVisible);
        const Range newVisible (newAt + newStart, newAt + newEnd);
        const auto mainLength = edited.audio.getLength();

        // A block dragged past the end lengthens the document. With 1000 samples and a block
        // ending at 1200, 200 samples of silence go on the end of the main audio and each track,
        // which keeps their lengths equal.
        if (mainLength < newVisible.getEnd())
        {
            const auto growth = newVisible.getEnd() - mainLength;
            edited.audio = edited.audio.insertSilence (mainLength, growth);

            for (auto& t : edited.tracks)
                t.audio = t.audio.insertSilence (mainLength, growth);
        }

        track->audio = track->audio.replace (newVisible, block.audio.extract ({ newStart, newEnd }));

        // Volume and pan follow the block only when its trim is unchanged; then oldVisible and the
        // new place have the same length and one offset fits all points.
        if (newStart == block.start && newEnd == block.end)
        {
            const auto found = edited.automation.bySource.find (trackId);

            if (found != edited.automation.bySource.end())
            {
                found->second.volume = movedWith (found->second.volume, oldVisible, newAt - block.at);
                found->second.pan = movedWith (found->second.pan, oldVisible, newAt - block.at);
            }
        }

        // Rebuilds the track's block list, starting with the moved block. It keeps the block's
        // full audio, not just the visible part, so trimmed ends can be brought back.
        std::vector<TrackBlock> blocks { TrackBlock { block.audio, newAt, newStart, newEnd } };

        for (auto& other : others)
        {
            const auto visible = other.getVisibleRange();

            // The moved block overwrites what it lands on, so an overlapped neighbour keeps only
            // what sticks out on either side. A neighbour over [0, 1000) with at 0, hit by [400,
            // 600), becomes a head ending at 400 and a tail starting at 600. One that is fully
            // covered disappears.
            if (visible.getStart() < newVisible.getEnd() && visible.getEnd() > newVisible.getStart())
            {
                if (visible.getStart() < newVisible.getStart())
                {
                    auto head = other;
                    // Subtracting at turns a document position into a position in the neighbour's
                    // own audio.
                    head.end = std::max (other.start, newVisible.getStart() - other.at);
                    blocks.push_back (head);
                }

                if (visible.getEnd() > newVisible.getEnd())
                {
                    auto tail = other;
                    tail.start = newVisible.getEnd() - other.at;
                    tail.end = std::max (other.end, newVisible.getEnd() - other.at);
                    blocks.push_back (tail);
                }
            }
            else if (other.start != 0 || other.end != other.audio.getLength())
            {
                // A neighbour that isn't touched is recorded only if it is trimmed; one that shows
                // its whole audio is left out of the list.
                blocks.push_back (other);
            }
        }

        track->blocks = std::move (blocks);
        // Must come after the new block list is in place, as it works on the finished state.
        applyLinkCrossfades (edited);
        return edited;
    }

    // Returns false, without making an edit, when withBlockMoved finds nothing to do.
    bool Document::moveBlock (int trackId, const TrackBlock& block, Range used, int64 at, const juce::String& name)
    {
        auto moved = withBlockMoved (trackId, block, used, at);

        if (! moved)
            return false;

        // Repeats the clamping from withBlockMoved, which returns only the state, so that the
        // selection covers the place where the block really landed. The two calculations must be
        // kept the same.
        const auto s = std::max<int64> (0, used.getStart());
        const auto e = std::max (s, std::min (std::max<int64> (0, block.audio.getLength()), used.getEnd()));
        const auto newAt = at + s > 0 ? at : -s;
        perform (name, std::move (*moved), { s + newAt, e + newAt });
        return true;
    }
}
