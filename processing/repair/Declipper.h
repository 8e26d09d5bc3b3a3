#pragma once

#include "document/Progress.h"
#include "processing/repair/WhittakerSmoother.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace varn
{
    class EditList;
    class WorkspaceWriter;

    /** Rebuilds the tops of clipped waveforms offline. Per channel the clip levels are found
        from the histogram of each short block; every clipped run is redrawn from the samples
        around it with a second-order Whittaker smoother. A make-up gain and an optional
        look-ahead ceiling follow. Stateless between calls. */
    class Declipper
    {
    public:
        struct Settings
        {
            float sensitivity = 0.5f;  // 0..1: how readily a histogram spike counts as a clip level
            float saturation = 0.5f;   // 0..1: how far inside the clip level samples count as clipped
            float smoothing = 0.5f;    // 0..1: the smoother's weight
            float makeup = 0.0f;       // dB after the repair; -100 or below silences
            float ceiling = 0.0f;      // dB kept by the ceiling limiter
            bool softClip = false;     // pass the output through the ceiling limiter
        };

        /** Per-channel repair state; clip levels and extremes carry from block to block. */
        struct Channel
        {
            Channel (double sampleRate, const Settings& settings);

            int maxRun, margin, blockLength;
            float lambda;
            int shift;
            float neighbourRatio, centreRatio, massFraction;
            std::vector<float> histogram;
            std::vector<double> weights;    // one per sample of the longest window
            WhittakerSmoother smoother;
            float lowClip = -1.0f, highClip = 1.0f;
            float lowestSeen = 0.0f, highestSeen = 0.0f;
            int lowestBin = 180, highestBin = 220;
        };

        //==============================================================================
        /** Repairs every clipped span of the input and writes the whole result, with the
            input's channels and length. False when cancelled or a write fails. */
        static bool render (const EditList& input, const Settings& settings, WorkspaceWriter& writer,
                            const ProgressCallback& progress);

        /** Repairs one channel in place from its first sample (no make-up, no ceiling);
            returns the number of runs repaired. */
        static int repairChannel (std::vector<float>& samples, double sampleRate, const Settings& settings);

        /** Repairs samples start..end-1: detection reads input, repairs write output (and take
            their context from it). position carries where the run walk stopped. keepGoing,
            when given, is asked every so many detection blocks; -1 once it says no. */
        static int repairSpan (Channel& channel, std::vector<float>& output, const std::vector<float>& input,
                               int start, int end, int& position, const std::function<bool()>& keepGoing = {});
    };

    /** A one-block look-ahead limiter: each 1024-frame block is held until the next one is
        known, then written with its gain ramped towards what both blocks need, so no sample
        leaves above the ceiling and a drop in gain starts one block early. */
    class SoftClipper
    {
    public:
        static constexpr int blockSize = 1024;
        using Sink = std::function<bool (const juce::AudioBuffer<float>&, int numFrames)>;

        SoftClipper (int numChannels, float ceilingLinear, Sink sink);

        /** Appends frames, advancing whenever a block fills; false when the sink fails. */
        bool push (const juce::AudioBuffer<float>& source, int sourceStart, int numFrames);

        /** Writes everything still held; false when the sink fails. */
        bool flush();

        /** Writes the held block (ramped) and makes the incoming one the held one. */
        bool advance();

    private:
        float neededGain (const juce::AudioBuffer<float>& block, int length) const;
        bool writeHeld (float target);

        float ceiling;
        Sink sink;
        juce::AudioBuffer<float> held, incoming;
        int heldLength = 0, incomingLength = 0;
        bool hasHeld = false;
        float gain = 1.0f;
    };
}
