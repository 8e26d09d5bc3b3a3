#pragma once

#include "helper/FrameSlicer.h"
#include "helper/MusicUnderstanding.h"

#include <array>
#include <memory>

class GetKeyMode;

namespace varn
{
    /** Finds the keys of a mono signal at the analysis rate: a chroma-profile key estimate
        for every hop, smoothed over about ten seconds, turned into ranges of one key.
        Silent frames carry the key before them on. */
    class KeyAnalyser
    {
    public:
        KeyAnalyser();
        ~KeyAnalyser();

        void push (const double* samples, int numSamples);

        /** Ends the stream; no ranges when the audio never leaves silence. */
        KeyResult finish();

    private:
        void analyseFrame (const double* frame);

        std::unique_ptr<GetKeyMode> keyMode;
        int blockSize = 0, hopSize = 0;
        std::unique_ptr<FrameSlicer> frames;
        std::vector<double> scratch;
        std::vector<int> frameKeys; // 0 for a silent frame, else 1 to 12 major, 13 to 24 minor
        std::vector<std::array<double, 24>> frameStrengths;   // each frame's, zero where it has no key
        std::array<double, 24> strengths {};   // each key's profile match, summed over the sounding frames
        int64_t totalSamples = 0;

        JUCE_DECLARE_NON_COPYABLE (KeyAnalyser)
    };
}
