#pragma once

#include "document/Workspace.h"

#include <vector>

namespace varn
{
    /** One stretch of an edit list: frames of one workspace, or silence. */
    struct Segment
    {
        std::shared_ptr<const Workspace> workspace;   // null: silence
        juce::int64 offset = 0;                       // first frame within the workspace
        juce::int64 length = 0;                       // number of frames

        bool isSilence() const noexcept     { return workspace == nullptr; }

        bool operator== (const Segment& other) const noexcept
        {
            return workspace == other.workspace && length == other.length
                && (workspace == nullptr || offset == other.offset);
        }

        bool operator!= (const Segment& other) const noexcept   { return ! operator== (other); }
    };

    //==============================================================================
    /** The audio of a document, a track or a clip: a sequence of segments over immutable
        workspaces. A value type: copies share the workspaces, and every edit returns a new
        list, so a list held by a document state never changes and may be read from any
        number of threads. Lists being built with append belong to one thread.

        Every list keeps: no empty segment; starts[i] is the sum of the lengths before i;
        no two neighbours that could be one segment (two silences, or a continuation within
        the same workspace). */
    class EditList
    {
    public:
        using int64 = juce::int64;
        using Range = juce::Range<juce::int64>;

        //==============================================================================
        /** An empty list. */
        EditList (int numChannels, double sampleRate);

        /** An empty list of no channels, a placeholder to assign to. */
        EditList() = default;

        /** One segment over the whole workspace (none when it is empty). */
        static EditList fromWorkspace (std::shared_ptr<const Workspace> workspace);

        /** One silent segment (an empty list for a length of 0 or less). */
        static EditList silence (int numChannels, double sampleRate, int64 length);

        //==============================================================================
        /** Appends a segment, merging it into the last one where it continues it. Segments of
            length 0 or less are ignored. */
        void append (const Segment& segment);

        /** Appends the other list's segments one by one (channels and rate not compared). */
        void append (const EditList& other);

        //==============================================================================
        int getNumChannels() const noexcept                     { return numChannels; }
        double getSampleRate() const noexcept                   { return sampleRate; }
        int64 getLength() const noexcept                        { return length; }
        bool isEmpty() const noexcept                           { return length == 0; }

        const std::vector<Segment>& getSegments() const noexcept    { return segments; }
        const std::vector<int64>& getStarts() const noexcept        { return starts; }
        int getNumSegments() const noexcept                     { return (int) segments.size(); }

        /** The index of the segment holding the position, or -1 outside 0 .. length. */
        int findSegment (int64 position) const;

        /** Fills every channel of dest from destStart for numFrames with the list's frames
            from position; silence and frames outside 0 .. length read as zeros, and channels
            are matched as Workspace::read does. The one way to read a list's samples. */
        void read (juce::AudioBuffer<float>& dest, int destStart, int64 position, int numFrames) const;

        /** The frames from position as read() would give them, without a copy: one pointer
            per channel into `channels` (getNumChannels() of them). False (and nothing set)
            unless the frames lie inside one segment of a workspace that holds them as floats. */
        bool readInPlace (const float** channels, int64 position, int numFrames) const;

        /** Each workspace used, once, in order of first appearance. */
        std::vector<std::shared_ptr<const Workspace>> getWorkspaces() const;

        /** True when the starts and lengths add up and every segment lies within a workspace
            of the list's channel count. */
        bool isValid() const;

        /** Same channels, rate and segments. */
        bool operator== (const EditList& other) const noexcept;
        bool operator!= (const EditList& other) const noexcept   { return ! operator== (other); }

        //==============================================================================
        // Edits: each returns a new list with this list's channels and rate. Ranges are
        // clamped to 0 .. length.

        /** The frames inside the range. */
        EditList extract (Range range) const;

        /** The list without the range. */
        EditList erase (Range range) const;

        /** The other list put in at the position (clamped to 0 .. length). */
        EditList insert (int64 position, const EditList& other) const;

        /** The range taken out and the other list put in its place, whatever its length. A
            range beyond the end puts the other list right after the last frame. */
        EditList replace (Range range, const EditList& other) const;

        /** Silence of the length put in at the position. */
        EditList insertSilence (int64 position, int64 silenceLength) const;

        /** The frames inside the range turned into silence; the length stays. */
        EditList silenceRange (Range range) const;

        /** The same segments played at another rate; nothing is converted. */
        EditList withSampleRate (double newRate) const;

    private:
        int numChannels = 0;
        double sampleRate = 0.0;
        int64 length = 0;
        std::vector<Segment> segments;
        std::vector<int64> starts;

        // The index of the segment holding a position known to lie within 0 .. length.
        int segmentAt (int64 position) const noexcept;

        JUCE_LEAK_DETECTOR (EditList)
    };
}
