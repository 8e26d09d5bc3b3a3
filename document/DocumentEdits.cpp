/*
 * Supplies the building blocks for document edits: tidying ranges, finding a source's audio,
 * carrying positions and envelopes along with an edit, and rendering selected channels. The state
 * helpers work directly on the DocumentState they are given, so callers pass a copy they are free
 * to change. The two channel renders read audio block by block, write it to a scratch workspace
 * and wrap the finished workspace in an EditList. They return nothing if a writer can't be made, a
 * write fails or the progress callback stops them.
 */
#include "document/DocumentEdits.h"
#include "document/SourceKey.h"

namespace varn
{
    namespace
    {
        // Caps the render buffers, so memory use doesn't grow with the range. A range of 150000
        // frames goes through as 65536, 65536 and 18928.
        constexpr int blockFrames = 65536;

        std::optional<EditList> finishRender (WorkspaceWriter& writer, int numChannels, double sampleRate)
        {
            auto workspace = writer.finish();

            if (workspace == nullptr)
                return std::nullopt;

            // A render of no frames is a success, not a failure, and gives an empty list that
            // still has the right channel count and sample rate.
            if (workspace->getLength() == 0)
                return EditList (numChannels, sampleRate);

            return EditList::fromWorkspace (std::move (workspace));
        }
    }

    //==============================================================================
    std::vector<juce::Range<juce::int64>> normaliseRanges (std::vector<juce::Range<juce::int64>> ranges,
                                                           juce::Range<juce::int64> bounds)
    {
        // Returns ranges that are inside bounds, not empty, in ascending order and separated by
        // gaps. Callers rely on this to take front() as the earliest and to erase from the back
        // without cutting anything twice. With bounds [0, 60), the input [50, 80), [0, 20), [20,
        // 30) gives [0, 30), [50, 60).
        std::vector<juce::Range<juce::int64>> cleaned;

        for (auto range : ranges)
        {
            const auto start = std::max (range.getStart(), bounds.getStart());
            // A range wholly outside the bounds collapses to an empty one here and is dropped by
            // the next test.
            const auto end = std::max (start, std::min (range.getEnd(), bounds.getEnd()));

            if (end > start)
                cleaned.push_back ({ start, end });
        }

        std::stable_sort (cleaned.begin(), cleaned.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });

        std::vector<juce::Range<juce::int64>> merged;

        for (auto range : cleaned)
        {
            // The strict comparison makes ranges that just touch merge too, so 20 after an end of
            // 20 extends the last range.
            if (merged.empty() || range.getStart() > merged.back().getEnd())
                merged.push_back (range);
            else
                merged.back() = { std::min (merged.back().getStart(), range.getStart()),
                                  std::max (merged.back().getEnd(), range.getEnd()) };
        }

        return merged;
    }

    // Gives a pointer into the state itself, or null for an unknown track id. It must not be kept
    // after tracks are added or removed.
    EditList* audioOfSource (DocumentState& state, int source)
    {
        if (source == SourceKey::mainAudio)
            return &state.audio;

        auto* track = state.findTrack (source);
        return track != nullptr ? &track->audio : nullptr;
    }

    // Puts a single marker in a throwaway list, runs the adjustment on it and reads back where it
    // ended up. A bare position thus follows the same rules as real markers, and fallback is used
    // if the adjustment removed the marker.
    juce::int64 movedLikeAMarker (juce::int64 position, const std::function<void (MarkerList&)>& adjust,
                                  juce::int64 fallback)
    {
        MarkerList list;
        const int id = list.addMarker (position, {}, true);
        adjust (list);

        const auto* marker = list.findMarker (id);
        return marker != nullptr ? marker->position : fallback;
    }

    // Shifts the part of an envelope under range by offset and overwrites what was at the
    // destination.
    Envelope movedWith (const Envelope& envelope, juce::Range<juce::int64> range, juce::int64 offset)
    {
        if (offset == 0 || envelope.isEmpty())
            return envelope;

        const auto s = range.getStart(), e = range.getEnd();
        // The curve's value at each edge of the range is pinned as a point of its own, so the
        // moved part keeps its shape even where no breakpoint lies on the edge.
        std::vector<Breakpoint> moving { { s, envelope.getValueAt (s) } }, staying;

        for (auto& point : envelope.points)
        {
            if (point.position >= s && point.position < e)
                moving.push_back (point);
            else
                staying.push_back (point);
        }

        moving.push_back ({ e, envelope.getValueAt (e) });

        const Envelope remaining (staying);
        const auto newStart = s + offset;
        const auto newEnd = std::max (newStart, e + offset);
        std::vector<Breakpoint> result;

        // Points at the destination give way, including those exactly on its edges. Moving [100,
        // 200) by 50 clears 150 to 250.
        for (auto& point : staying)
            if (point.position < newStart || point.position > newEnd)
                result.push_back (point);

        // Pins the remaining curve at both edges of the destination, so the moved part doesn't
        // bend the curve outside it. This point and the first moved one share a position, which
        // makes a step between the two values. With no points staying there is no outer curve to
        // hold.
        if (! staying.empty())
            result.push_back ({ newStart, remaining.getValueAt (newStart) });

        for (auto point : moving)
            result.push_back ({ point.position + offset, point.value });

        if (! staying.empty())
            result.push_back ({ newEnd, remaining.getValueAt (newEnd) });

        return Envelope (std::move (result));
    }

    // Replaces range in the track of this name, or makes that track first. The channel count, rate
    // and length matter only for a new track, and created tells the caller which case it was.
    int putInTrack (DocumentState& state, juce::Range<juce::int64> range, const juce::String& name,
                    const EditList& audio, int numChannels, double sampleRate, juce::int64 length, bool& created)
    {
        if (auto* track = state.findTrack (name))
        {
            track->audio = track->audio.replace (range, audio);
            created = false;
            return track->id;
        }

        Track track;
        track.id = state.nextTrackId++;
        track.name = name;
        // A new track is silent over the full length before the audio goes in, so it lines up with
        // the other sources.
        track.audio = EditList::silence (numChannels, sampleRate, length).replace (range, audio);
        state.tracks.push_back (std::move (track));
        created = true;
        // Read from the stored track, because the local one has been moved from.
        return state.tracks.back().id;
    }

    //==============================================================================
    std::optional<EditList> extractChannels (const EditList& audio, juce::Range<juce::int64> range,
                                             const std::vector<int>& channels, ScratchSpace& scratch,
                                             const ProgressCallback& progress)
    {
        // Output channel i takes input channel channels[i], so the list sets the order as well as
        // the choice: { 1, 0 } swaps a stereo pair. The indexes must exist in audio, as they
        // aren't checked here.
        const int numOut = (int) channels.size();
        auto writer = scratch.createWriter (numOut, audio.getSampleRate());

        if (writer == nullptr)
            return std::nullopt;

        const auto total = std::max<juce::int64> (0, range.getLength());
        // At least one channel and one frame are allocated even for an empty range, where the loop
        // below doesn't run.
        juce::AudioBuffer<float> in (std::max (1, audio.getNumChannels()), (int) std::min<juce::int64> (blockFrames, std::max<juce::int64> (1, total)));
        juce::AudioBuffer<float> out (std::max (1, numOut), in.getNumSamples());

        for (juce::int64 done = 0; done < total;)
        {
            const int count = (int) std::min<juce::int64> (blockFrames, total - done);
            audio.read (in, 0, range.getStart() + done, count);

            for (int i = 0; i < numOut; ++i)
                out.copyFrom (i, 0, in, channels[(size_t) i], 0, count);

            if (! writer->write (out, 0, count))
                return std::nullopt;

            done += count;

            if (! reportProgress (progress, (double) (done - count) / (double) total))
                return std::nullopt;
        }

        return finishRender (*writer, numOut, audio.getSampleRate());
    }

    // Renders range of base with the listed channels overwritten from source. Source is read from
    // its own start, not from the start of the range, and the result is always as long as the
    // range.
    std::optional<EditList> mergeChannels (const EditList& base, juce::Range<juce::int64> range,
                                           const std::vector<int>& channels, const EditList& source,
                                           ScratchSpace& scratch, const ProgressCallback& progress)
    {
        const int numChannels = base.getNumChannels();
        auto writer = scratch.createWriter (numChannels, base.getSampleRate());

        if (writer == nullptr)
            return std::nullopt;

        const auto total = std::max<juce::int64> (0, range.getLength());
        const int bufferFrames = (int) std::min<juce::int64> (blockFrames, std::max<juce::int64> (1, total));
        const int sourceChannels = std::max (1, source.getNumChannels());
        juce::AudioBuffer<float> buffer (std::max (1, numChannels), bufferFrames);
        juce::AudioBuffer<float> from (sourceChannels, bufferFrames);

        for (juce::int64 offset = 0; offset < total;)
        {
            const int count = (int) std::min<juce::int64> (blockFrames, total - offset);
            base.read (buffer, 0, range.getStart() + offset, count);
            // Where source is shorter than the range, the rest must be silent rather than repeat
            // the previous block. With 70000 source frames and a range of 100000, the second block
            // reads 4464 frames and leaves 30000 at zero.
            from.clear();

            if (offset < source.getLength())
                source.read (from, 0, offset, (int) std::min<juce::int64> (count, source.getLength() - offset));

            // Source channels are matched by place in the list, not by number: for { 2, 3 },
            // source channel 0 goes to 2 and 1 goes to 3. When the source has too few, its last
            // channel is repeated, so mono fills them all.
            for (size_t i = 0; i < channels.size(); ++i)
                buffer.copyFrom (channels[i], 0, from, std::min ((int) i, sourceChannels - 1), 0, count);

            if (! writer->write (buffer, 0, count))
                return std::nullopt;

            offset += count;

            if (! reportProgress (progress, (double) offset / (double) total))
                return std::nullopt;
        }

        return finishRender (*writer, numChannels, base.getSampleRate());
    }
}
