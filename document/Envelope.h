#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    /** What an envelope drives: 0 volume (dB, -60 or below is silence), 1 to 0xFFFFF pan
        (-1 left to +1 right), and from 0x100000 an insert parameter (0 to 1) numbered
        0x100000 + slot x 0x10000 + parameter index. */
    using AutomationParam = int;

    constexpr AutomationParam volumeParam = 0;
    constexpr AutomationParam panParam = 1;
    constexpr AutomationParam firstInsertParam = 0x100000;

    constexpr AutomationParam insertParam (int slot, int index) noexcept  { return firstInsertParam + slot * 0x10000 + index; }
    constexpr bool isInsertParam (AutomationParam param) noexcept          { return param >= firstInsertParam; }
    constexpr int insertSlotOf (AutomationParam param) noexcept            { return (param - firstInsertParam) >> 16; }
    constexpr int insertIndexOf (AutomationParam param) noexcept           { return (param - firstInsertParam) & 0xFFFF; }

    /** The volume in dB at or below which the mixer plays silence. */
    constexpr float silentVolume = -60.0f;

    struct Breakpoint
    {
        juce::int64 position = 0;
        float value = 0.0f;

        bool operator== (const Breakpoint&) const = default;
    };

    //==============================================================================
    /** Breakpoints with linear interpolation between them, kept sorted by position (stable).
        Several points at one position make a step: the value before it comes from the
        first of them, the value at and after it from the last.
    */
    struct Envelope
    {
        std::vector<Breakpoint> points;

        Envelope() = default;
        explicit Envelope (std::vector<Breakpoint> breakpoints);

        bool operator== (const Envelope&) const = default;
        bool isEmpty() const noexcept   { return points.empty(); }

        void sort();

        //==============================================================================
        /** The interpolated value; the first value before the first point, the last after
            the last one, 0 for an empty envelope. */
        float getValueAt (juce::int64 position) const;
        /** Writes count values from start on; nothing for an empty envelope. Allocates
            nothing, so the mixer may call it on the audio thread. */
        void render (juce::int64 start, int count, float* values) const;

        //==============================================================================
        /** Inserts after every point at or before its position; returns its index. */
        int add (Breakpoint point);
        void remove (int index);
        /** New value and position, the position held between the neighbours so the order
            never changes. */
        void move (int index, Breakpoint point);

        //==============================================================================
        void adjustForInsert (juce::int64 position, juce::int64 length);
        void adjustForErase (juce::Range<juce::int64> erased);
        void adjustForReplace (juce::Range<juce::int64> replaced, juce::int64 newLength);
        /** Ends the envelope at the document's end with the value it had there. */
        void clipTo (juce::int64 length);

        /** The points of a pencil stroke replace the envelope over the stroke's span. */
        Envelope withDrawn (std::vector<Breakpoint> stroke) const;
    };

    //==============================================================================
    /** The envelope, or an empty one when none of its points lies strictly inside the document. */
    Envelope afterDeletingPoints (const Envelope& envelope, juce::int64 length);

    /** Adds a point with the envelope's value there and returns its index. The first
        volume point in the first third of the document also adds silence at 0 (a fade in),
        a last one in the final third silence at the end (a fade out). */
    int addPointAt (Envelope& envelope, AutomationParam param, juce::int64 position, juce::int64 length);

    /** Rewrites a volume envelope to fade in or out over the range, which snaps to the
        document's ends within the given distance. */
    void addFade (Envelope& envelope, juce::Range<juce::int64> range, bool fadeIn, juce::int64 length, juce::int64 snap);
}
