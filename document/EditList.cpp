/*
 * Describes audio as segments laid end to end and builds edited lists without touching samples.
 * Everything is put together through append, which keeps segments, starts and length in step. The
 * cutting edits take pieces with extract and join them with append, so neighbours that belong
 * together merge again by themselves. Reading finds its first segment by a binary search over
 * starts and walks on from there.
 */
#include "document/EditList.h"

#include <algorithm>

namespace varn
{
    EditList::EditList (int channels, double rate)
        : numChannels (channels), sampleRate (rate)
    {
    }

    EditList EditList::fromWorkspace (std::shared_ptr<const Workspace> workspace)
    {
        jassert (workspace != nullptr);

        if (workspace == nullptr)
            return {};

        EditList list (workspace->getNumChannels(), workspace->getSampleRate());
        // Must be read before the next line: the braces are evaluated left to right, so the
        // workspace has already been moved from when the third value is reached.
        const auto frames = workspace->getLength();
        list.append (Segment { std::move (workspace), 0, frames });
        return list;
    }

    EditList EditList::silence (int channels, double rate, int64 silenceLength)
    {
        EditList list (channels, rate);
        list.append (Segment { nullptr, 0, silenceLength });
        return list;
    }

    //==============================================================================
    void EditList::append (const Segment& segment)
    {
        // Skipping empty segments keeps starts strictly increasing, which the search in segmentAt
        // relies on.
        if (segment.length <= 0)
            return;

        if (! segments.empty())
        {
            auto& last = segments.back();

            // A segment with offset 100 and length 50 is continued by one at offset 150 of the
            // same workspace. Two silences always join, as their offsets mean nothing.
            if (last.workspace == segment.workspace
                 && (segment.workspace == nullptr || last.offset + last.length == segment.offset))
            {
                last.length += segment.length;
                length += segment.length;
                return;
            }
        }

        starts.push_back (length);
        segments.push_back (segment);

        // extract passes on an offset for silence too, so it is reset here.
        if (segments.back().workspace == nullptr)
            segments.back().offset = 0;

        length += segment.length;
    }

    void EditList::append (const EditList& other)
    {
        if (&other == this)
        {
            const auto copy = other; // appending walks the vector that grows
            append (copy);
            return;
        }

        for (const auto& segment : other.segments)
            append (segment);
    }

    //==============================================================================
    int EditList::segmentAt (int64 position) const noexcept
    {
        // Finds the first start beyond the position and steps back one. With starts 0, 100 and
        // 250, position 99 gives 0 and position 100 gives 1. An empty list gives -1 and a position
        // past the end gives the last segment, so callers check the range first.
        const auto next = std::upper_bound (starts.begin(), starts.end(), position);
        return (int) (next - starts.begin()) - 1;
    }

    int EditList::findSegment (int64 position) const
    {
        if (position < 0 || position >= length)
            return -1;

        return segmentAt (position);
    }

    void EditList::read (juce::AudioBuffer<float>& dest, int destStart, int64 position, int numFrames) const
    {
        if (numFrames < 1)
            return;

        jassert (destStart >= 0 && destStart + numFrames <= dest.getNumSamples());

        const auto validStart = juce::jmax (position, (int64) 0);
        const auto validEnd = juce::jmin (length, position + numFrames);

        // Part of the request lies outside the list, so all of it is zeroed and the loop below
        // overwrites the valid part. For position -10, 50 frames and a length of 100, frames 0 to
        // 40 are valid and land 10 frames after destStart.
        if (validEnd - validStart < numFrames)
            dest.clear (destStart, numFrames);

        if (validEnd <= validStart)
            return;

        // validStart is below length here, so the list has segments and the index can't be -1 when
        // cast.
        for (auto i = (size_t) segmentAt (validStart); i < segments.size() && starts[i] < validEnd; ++i)
        {
            const auto& segment = segments[i];
            const auto pieceStart = juce::jmax (starts[i], validStart);
            const auto pieceEnd = juce::jmin (starts[i] + segment.length, validEnd);
            const auto into = destStart + (int) (pieceStart - position);
            const auto count = (int) (pieceEnd - pieceStart);

            if (segment.workspace != nullptr)
                segment.workspace->read (dest, into, segment.offset + (pieceStart - starts[i]), count);
            else
                dest.clear (into, count);
        }
    }

    bool EditList::readInPlace (const float** channels, int64 position, int numFrames) const
    {
        // With at least one frame, these checks also put position below length, as segmentAt
        // needs.
        if (numFrames < 1 || position < 0 || position + numFrames > length)
            return false;

        const auto i = (size_t) segmentAt (position);
        const auto& segment = segments[i];
        // The frames must not cross into the next segment. append doesn't compare channel counts,
        // so a workspace whose count differs from the list's is refused here.
        if (segment.workspace == nullptr || position + numFrames > starts[i] + segment.length
             || segment.workspace->getNumChannels() != numChannels)
            return false;

        return segment.workspace->getFramesInPlace (channels, segment.offset + (position - starts[i]), numFrames);
    }

    std::vector<std::shared_ptr<const Workspace>> EditList::getWorkspaces() const
    {
        std::vector<std::shared_ptr<const Workspace>> result;

        for (const auto& segment : segments)
            if (segment.workspace != nullptr && std::find (result.begin(), result.end(), segment.workspace) == result.end())
                result.push_back (segment.workspace);

        return result;
    }

    // Recomputes each start from the lengths before it. Neighbours left unmerged don't make a list
    // invalid.
    bool EditList::isValid() const
    {
        if (segments.size() != starts.size())
            return false;

        int64 total = 0;

        for (size_t i = 0; i < segments.size(); ++i)
        {
            const auto& segment = segments[i];

            if (starts[i] != total || segment.length <= 0)
                return false;

            if (segment.workspace != nullptr
                 && (segment.offset < 0
                      || segment.offset + segment.length > segment.workspace->getLength()
                      || segment.workspace->getNumChannels() != numChannels))
                return false;

            total += segment.length;
        }

        return total == length;
    }

    bool EditList::operator== (const EditList& other) const noexcept
    {
        // starts needs no comparison, since it follows from the segment lengths. Because append
        // merges, a list cut and rejoined equals the uncut one.
        return numChannels == other.numChannels && sampleRate == other.sampleRate
            && length == other.length && segments == other.segments;
    }

    //==============================================================================
    EditList EditList::extract (Range range) const
    {
        EditList result (numChannels, sampleRate);
        const auto start = juce::jmax (range.getStart(), (int64) 0);
        const auto end = juce::jmin (range.getEnd(), length);

        if (start >= end)
            return result;

        for (auto i = (size_t) segmentAt (start); i < segments.size() && starts[i] < end; ++i)
        {
            const auto& segment = segments[i];
            // Frames to skip at the head of a segment, above 0 only for the first one. For a
            // segment starting at 100 with offset 1000 and a range of 120 to 140, this is 20,
            // giving offset 1020 and length 20.
            const auto into = juce::jmax ((int64) 0, start - starts[i]);
            const auto pieceEnd = juce::jmin (starts[i] + segment.length, end);
            result.append (Segment { segment.workspace, segment.offset + into, pieceEnd - (starts[i] + into) });
        }

        return result;
    }

    EditList EditList::erase (Range range) const
    {
        const auto start = juce::jmax (range.getStart(), (int64) 0);
        const auto end = juce::jmin (range.getEnd(), length);

        if (start >= end)
            return *this;

        auto result = extract ({ 0, start });
        result.append (extract ({ end, length }));
        return result;
    }

    EditList EditList::insert (int64 position, const EditList& other) const
    {
        const auto at = juce::jlimit ((int64) 0, length, position);
        auto result = extract ({ 0, at });
        result.append (other);
        result.append (extract ({ at, length }));
        return result;
    }

    EditList EditList::replace (Range range, const EditList& other) const
    {
        const auto start = juce::jmax (range.getStart(), (int64) 0);
        auto result = extract ({ 0, start });
        result.append (other);
        // The outer jmax covers a range wholly before 0, such as -20 to -5: the tail then starts
        // at 0 and nothing is lost. For a start beyond the end, extract returns an empty tail.
        result.append (extract ({ juce::jmax (start, juce::jmin (range.getEnd(), length)), length }));
        return result;
    }

    EditList EditList::insertSilence (int64 position, int64 silenceLength) const
    {
        if (silenceLength <= 0)
            return *this;

        return insert (position, silence (numChannels, sampleRate, silenceLength));
    }

    EditList EditList::silenceRange (Range range) const
    {
        const auto start = juce::jlimit ((int64) 0, length, range.getStart());
        // Clamping keeps the silence as long as the frames it replaces. With length 100 and a
        // range of 80 to 130, 20 frames are silenced; unclamped, 50 would go in and lengthen the
        // list.
        const auto end = juce::jlimit (start, length, range.getEnd());
        return replace ({ start, end }, silence (numChannels, sampleRate, end - start));
    }

    EditList EditList::withSampleRate (double newRate) const
    {
        auto result = *this;
        result.sampleRate = newRate;
        return result;
    }
}
