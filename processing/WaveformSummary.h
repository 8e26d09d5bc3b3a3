#pragma once

#include "document/EditList.h"
#include "document/TrackMixer.h"

#include <map>
#include <vector>

namespace varn
{
    struct DocumentState;

    /** Reduces audio to one minimum and maximum per pixel column for drawing. Zoomed out
        (256 samples a column or more) it reads the workspaces' overviews instead of the
        samples, and columns whose overview is not built yet come back not valid so that the
        caller can draw them later. Static functions for the message thread; the only shared
        data they read are the overviews' finished blocks.
    */
    class WaveformSummary
    {
    public:
        struct Column
        {
            float min = 0.0f;
            float max = 0.0f;
            bool valid = false;     // false where the audio does not reach or the overview is not ready

            /** Takes the range in: widened when valid, else taken as it is. */
            void merge (float low, float high) noexcept;
        };

        using Columns = std::vector<std::vector<Column>>;   // [channel][column]

        /** Column i covers the samples from start + i * samplesPerColumn to
            start + (i + 1) * samplesPerColumn (fractional positions). */
        static void compute (const EditList& audio, double start, double samplesPerColumn, int columns, Columns& out);

        /** The same on a grid: column i is the grid's column k = firstColumn + i, covering
            origin + k * samplesPerColumn to origin + (k + 1) * samplesPerColumn. A column
            depends only on the audio and its place in the grid, so views that draw the same
            audio on the same grid (the waveform fully zoomed out and the overview strip) share
            it: zoomed out, the columns of audio whose overviews are complete are kept per
            thread for the last few grids and reused, and only columns not kept are computed. */
        static void computeOnGrid (const EditList& audio, double origin, double samplesPerColumn, juce::int64 firstColumn,
                                   int columns, Columns& out);

        /** The mix of the main audio and the tracks, by their gains, mutes and solos (pan,
            routing and automation left out), in the main audio's channels, each source on the
            grid of origin start. True when every column of every source was available. */
        static bool computeMix (const DocumentState& state, const std::map<int, TrackControls>& controls,
                                double start, double samplesPerColumn, int columns, Columns& out);

        WaveformSummary() = delete;
    };
}
