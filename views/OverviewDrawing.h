#pragma once

#include "app/look/ContentColours.h"
#include "document/Document.h"
#include "processing/WaveformSummary.h"
#include "views/TimelineView.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace varn
{
    /** The drawing of the overview strip: the whole document's mix across the width, song
        sections as coloured bands, silences in the chosen display, markers and regions, the
        selection or insertion point, the box around what the waveform view shows, and the
        playhead. A pure function of its Scene; the strip computes the mix columns (one per
        pixel) and keeps them between paints. Message thread.
    */
    namespace OverviewDrawing
    {
        using Range = juce::Range<juce::int64>;

        /** A silence as drawn: the pixel columns [x0, x1) and its length in seconds. */
        struct SilenceSpan
        {
            int x0 = 0, x1 = 0;
            double seconds = 0.0;
        };

        struct Scene
        {
            const DocumentState& state;
            const Document& document;                   // the selection and the channel choice
            const WaveformSummary::Columns& mix;        // one column per pixel of the width
            const std::vector<Range>& silences;         // the analyser's silences of 3 s or more
            bool hasAnalyser = false;
            const ContentColours& colours;
            bool showSections = true;                   // the option showChords
            bool showMarkers = true;                    // the option showOverviewMarkers
            const TimelineView& timeline;
            float playheadX = -1.0f;
        };

        void paint (juce::Graphics& g, juce::Rectangle<int> bounds, const Scene& scene);

        /** The silences as column spans of a strip `width` wide at s samples a pixel. */
        std::vector<SilenceSpan> getSilenceSpans (const std::vector<Range>& silences, double samplesPerPixel,
                                                  int width, double sampleRate);

        /** "1:15" above 59 s, else "42 s", of the length rounded to whole seconds (halves to even). */
        juce::String getSilenceLabel (double seconds);

        /** The view box's left and right edges; never narrower than 4 px. */
        juce::Range<float> getViewBox (const TimelineView& timeline, double samplesPerPixel, int width);
    }
}
