#pragma once

#include "analysis/TranscriptWords.h"
#include "document/Document.h"
#include "document/TimeFormat.h"
#include "effects/Problem.h"
#include "views/TimelineView.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace varn
{
    /** What the waveform view draws over its lanes: the marker lane's loop, regions and
        markers with stacked labels, the ranges a search found, the chord and key row with the
        chord being heard, and the floating cursor-info box. Free functions of their inputs, so
        that the view, its tests and the screenshots draw the same. Message thread.
    */
    namespace WaveformOverlays
    {
        using Range = juce::Range<juce::int64>;

        constexpr int markerLaneHeight = 18;
        constexpr int chordRowTop = 18, chordRowHeight = 15;
        constexpr juce::uint32 labelBackdrop = 0xD0101114;
        constexpr juce::uint32 foundColour = 0xFFFFC04D;

        /** How marker and region labels are written. */
        struct LabelStyle
        {
            bool showTimes = false;         // the option showMarkerTimes
            double sampleRate = 44100.0;
            TimeUnit unit = TimeUnit::minSecMs;
        };

        /** The loop, the regions and the markers of the list as shown (the caller applies a
            drag to a copy first). Markers more than 200 px left of the view reserve no label row. */
        void paintMarkers (juce::Graphics& g, const MarkerList& markers, const TimelineView& timeline,
                           int width, int height, const LabelStyle& style);

        /** Dashed lines at the found starts (and ends, with a shade between, for ranges); found
            is in order, without overlaps. */
        void paintFound (juce::Graphics& g, const std::vector<Range>& found, bool startsOnly,
                         const TimelineView& timeline, int height);

        //==============================================================================
        /** The main audio's chords lane and keys lane, either may be null. */
        const AnnotationLane* getChordsLane (const DocumentState& state);
        const AnnotationLane* getKeysLane (const DocumentState& state);

        /** The range of the last chord containing the position; none without a chords lane. */
        std::optional<Range> findChordAt (const DocumentState& state, juce::int64 position);

        /** The chord and key row between y 18 and 33, names transposed by the semitones. */
        void paintChords (juce::Graphics& g, const DocumentState& state, std::optional<Range> heardChord,
                          int semitones, const TimelineView& timeline, int width);

        /** The transport's pitch offset as the whole semitones the chord row shows (halves to even). */
        int semitonesOf (double pitch);

        //==============================================================================
        /** One line of the cursor-info box: a text, or the words around the word under the mouse. */
        struct CursorLine
        {
            juce::String text;
            std::optional<WordInContext> parts;
            bool small = false;

            float getHeight() const noexcept    { return small ? 13.5f : 24.3f; }
        };

        /** What the box tells about a position. */
        struct CursorInfoSource
        {
            const Document& document;
            juce::int64 position = 0;           // under the mouse, within the document
            bool showSelection = false;
            TimeUnit unit = TimeUnit::minSecMs;
            bool showTranscript = false;        // the option showTranscriptLane
            bool showProblems = false;          // the option showProblemsLane
            const std::vector<Problem>* problems = nullptr;
            double samplesPerPixel = 1.0;
        };

        std::vector<CursorLine> getCursorInfo (const CursorInfoSource& source);

        /** The box beside the pointer: to its right, or left when it would pass the width; above
            it, or below near the top. */
        juce::Rectangle<int> placeCursorInfo (juce::Point<float> point, const std::vector<CursorLine>& lines, int width);

        void paintCursorInfo (juce::Graphics& g, juce::Rectangle<int> box, const std::vector<CursorLine>& lines);
    }
}
