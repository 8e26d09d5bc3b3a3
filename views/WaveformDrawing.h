#pragma once

#include "document/Document.h"
#include "effects/Problem.h"
#include "processing/WaveformSummary.h"
#include "views/TimelineView.h"
#include "views/TrackLane.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <vector>

namespace varn
{
    /** The drawing of the waveform view's lanes: background, marker and mix lanes, centre
        lines and dividers, the end-of-audio shade, the waveform of every channel row as
        summary columns or sample lines, lane names, the selection or insertion point, the
        scrub line and the playhead. Pure functions of what the view gathers into a Scene, so
        the same drawing serves the view, its tests and the benchmark.

        Drawing cost follows the clip: summary columns are computed for the clip's width plus
        one column, once per source, into buffers the caller keeps from one paint to the next,
        and every colour is filled with one call. Message thread (a paint never reads a file:
        zoomed out the columns come from the workspaces' overviews).
    */
    namespace WaveformDrawing
    {
        /** Drawn values that replace samples of one channel while a pencil stroke is drawn. */
        struct SampleOverride
        {
            int sourceId = 0;
            int channel = 0;
            juce::int64 start = 0;
            const std::vector<float>* values = nullptr;
        };

        /** What one paint reads. */
        struct Scene
        {
            const DocumentState& state;                     // the drawn snapshot (a block drag's preview or the current state)
            const DocumentState& current;                   // the document's current state: audibility is judged on it
            const std::map<int, TrackControls>& mixer;      // TrackMixer::snapshot()
            const std::vector<TrackLane>& lanes;            // laid out from `state`
            const TimelineView& timeline;
            juce::Rectangle<int> bounds;                    // the view's local bounds
            int markerLaneHeight = 18;
            /** The problems marked on a row; empty when unset. */
            std::function<std::vector<Problem> (const TrackLane&)> problemsOf;
            const SampleOverride* pencil = nullptr;

            juce::Rectangle<int> getLanesArea() const;
            juce::Rectangle<int> getTracksArea() const;
        };

        /** The buffers a view keeps between paints. */
        struct Buffers
        {
            WaveformSummary::Columns columns;
            juce::AudioBuffer<float> samples;
        };

        //==============================================================================
        /** Background, marker and mix lanes, the rows with their waveforms (clipped to the
            tracks area), the end-of-audio shade and the lane names. Returns whether some drawn
            audio still lacks its complete overview (the view then repaints until it has it). */
        bool paintLanes (juce::Graphics& g, const Scene& scene, Buffers& buffers);

        /** The waveform columns (one sample per pixel or more) of the rows in the clip. */
        bool paintWaveform (juce::Graphics& g, const Scene& scene, WaveformSummary::Columns& columns);

        /** The sample lines (less than one sample per pixel), dotted below 0.2. */
        bool paintSampleLines (juce::Graphics& g, const Scene& scene, juce::AudioBuffer<float>& samples);

        /** The selection in the targeted rows (over the whole view when every track is
            targeted without a channel subset), or the dashed insertion point. */
        void paintSelection (juce::Graphics& g, const Scene& scene, const Document& document);

        void paintScrubLine (juce::Graphics& g, float x, int height);
        void paintPlayhead (juce::Graphics& g, float x, int height);

        /** The name shown on a lane: its own, or marked "(muted)" when it is not heard. */
        juce::String getLaneName (const DocumentState& state, const std::map<int, TrackControls>& mixer,
                                  const TrackLane& lane);

        //==============================================================================
        /** Every workspace of the audio has its overview completely built. Any thread. */
        bool overviewsComplete (const EditList& audio);

        /** The pixel column from top to bottom, rounded to whole pixels, at least 1 high. */
        juce::Rectangle<int> columnRect (int x, float top, float bottom);

        /** Fills the columns (as columnRect makes them, left to right) in the current colour:
            the same pixels as filling each, each once. */
        void fillColumns (juce::Graphics& g, const juce::RectangleList<int>& columns);

        /** Graphics::drawDashedLine's dashes (starting with a dash), filled as one path: the
            same pixels for dashes apart by more than a pixel, at the cost of one edge table
            instead of one per dash. A thickness of 1 goes to drawDashedLine, which draws such
            lines another way. */
        void drawDashedLine (juce::Graphics& g, juce::Line<float> line, const float* dashLengths, int numDashLengths,
                             float thickness);

        /** −(zoom × v) clipped to −1 … 1: the vertical place of a value in a half row. */
        float verticalPlace (float value, float zoom);
    }
}
