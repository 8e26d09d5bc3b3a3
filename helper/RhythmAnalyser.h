#pragma once

#include "helper/FrameSlicer.h"
#include "helper/MusicUnderstanding.h"

#include <memory>

class DetectionFunction;
class DownBeat;

namespace varn
{
    /** Finds the beats, the bar starts and the tempo of a mono signal at the analysis rate:
        an onset curve (complex spectral difference) feeds a tempo tracker, and the beats
        with the low-rate audio feed a downbeat finder (four beats to the bar). */
    class RhythmAnalyser
    {
    public:
        RhythmAnalyser();
        ~RhythmAnalyser();

        void push (const double* samples, int numSamples);
        /** The two halves of push, which may run on two threads: the onset curve, and the
            low-rate audio the bars are found in. */
        void pushForOnsets (const double* samples, int numSamples);
        void pushForBars (const double* samples, int numSamples);

        /** Ends the stream; no tempo and no beats for audio too short or too quiet. */
        RhythmResult finish();

        /** The tempo of beat times: the median spacing over spans of up to eight beats, so
            the frame grid of the beat positions hardly shows in it. None for fewer than
            two beats. */
        static std::optional<float> tempoOf (const std::vector<double>& beatTimes);

    private:
        void addOnsetFrame (const double* frame);

        std::unique_ptr<DetectionFunction> onsets;
        std::unique_ptr<DownBeat> downBeat;
        FrameSlicer onsetFrames, downBeatBlocks;
        std::vector<double> onsetCurve;
        std::vector<bool> onsetFrameLoud;
        std::vector<float> floatBlock;

        JUCE_DECLARE_NON_COPYABLE (RhythmAnalyser)
    };
}
