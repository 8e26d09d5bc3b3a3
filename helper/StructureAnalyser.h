#pragma once

#include "helper/FrameSlicer.h"
#include "helper/MusicUnderstanding.h"

#include <memory>

namespace varn
{
    /** Finds the sections of a mono signal at the analysis rate: constant-Q timbre
        features every 0.2 s, clustered into up to ten kinds of segment with a hidden Markov
        model; a section starts wherever the kind changes. */
    class StructureAnalyser
    {
    public:
        StructureAnalyser();
        ~StructureAnalyser();

        void push (const double* samples, int numSamples);

        /** Ends the stream. Audio too short to cluster, or silent, is one section. */
        StructureResult finish();

    private:
        class Features;

        void addFeatures (const double* frame);
        /** The segment kind of every feature frame; empty when there is nothing to cluster. */
        std::vector<int> segmentKindsPerFrame();

        std::unique_ptr<Features> features;
        std::unique_ptr<FrameSlicer> frames;
        int windowSize = 0, hopSize = 0;
        int64_t totalSamples = 0;
        bool heardSound = false;

        JUCE_DECLARE_NON_COPYABLE (StructureAnalyser)
    };
}
