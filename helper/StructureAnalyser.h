#pragma once

#include "helper/FrameSlicer.h"
#include "helper/MusicUnderstanding.h"

#include <memory>

class FFTReal;

namespace varn
{
    /** Finds the sections of a mono signal at the analysis rate. With a bar grid from the
        rhythm, each bar gets its chords (treble and bass pitch classes), its spectral envelope
        and its loudness, and a section starts on a bar where the bars that follow stop
        repeating the bars before it, four or eight bars back. Without bars, constant-Q timbre
        features every 0.2 s are clustered into up to ten kinds of segment with a hidden Markov
        model, and a section starts wherever the kind changes. */
    class StructureAnalyser
    {
    public:
        StructureAnalyser();
        ~StructureAnalyser();

        void push (const double* samples, int numSamples);

        /** Ends the stream; bars are the bar starts in seconds (empty when none were found).
            Audio too short to segment, or silent, is one section. */
        StructureResult finish (const std::vector<double>& bars);

    private:
        class Features;

        struct BarFrame;

        void addFeatures (const double* frame);
        void addBarFrame (const double* frame);
        /** Section starts (seconds after 0) on the bar grid; empty when it is too short. */
        std::vector<double> barSectionStarts (const std::vector<double>& bars, double duration) const;
        /** The segment kind of every feature frame; empty when there is nothing to cluster. */
        std::vector<int> segmentKindsPerFrame();

        std::unique_ptr<Features> features;
        std::unique_ptr<FrameSlicer> frames, barFrames;
        std::unique_ptr<FFTReal> fft;
        std::vector<double> window, spectrum, magnitudes;
        std::vector<int> trebleClass, bassClass, band;
        std::vector<BarFrame> barFrameFeatures;
        int windowSize = 0, hopSize = 0;
        int64_t totalSamples = 0;
        bool heardSound = false;

        JUCE_DECLARE_NON_COPYABLE (StructureAnalyser)
    };
}
