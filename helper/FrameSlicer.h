#pragma once

#include "helper/AnalysisSignal.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace varn
{
    /** Cuts a stream of samples into overlapping frames of a fixed length, one every hop
        samples, the first starting at sample 0. The frames that start before the end of
        the stream but run past it are completed with zeros by finish(). */
    class FrameSlicer
    {
    public:
        FrameSlicer (int frameLengthToUse, int hopSizeToUse)
            : frameLength ((size_t) frameLengthToUse), hopSize ((size_t) hopSizeToUse)
        {
            jassert (hopSizeToUse > 0 && hopSizeToUse <= frameLengthToUse);
        }

        /** Appends samples and calls onFrame (const double*) for every frame now complete. */
        template <typename Callback>
        void push (const double* samples, int numSamples, Callback&& onFrame)
        {
            buffer.insert (buffer.end(), samples, samples + numSamples);
            pushed += numSamples;

            while (buffer.size() - readOffset >= frameLength)
                emit (onFrame);

            // Keeps the buffer from growing while the stream runs.
            if (readOffset > frameLength)
            {
                buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) readOffset);
                readOffset = 0;
            }
        }

        /** Emits the remaining frames that start before the end, padded with zeros. */
        template <typename Callback>
        void finish (Callback&& onFrame)
        {
            while (nextFrameStart < pushed)
            {
                buffer.resize (readOffset + frameLength, 0.0);
                emit (onFrame);
            }
        }

    private:
        template <typename Callback>
        void emit (Callback& onFrame)
        {
            onFrame (buffer.data() + readOffset);
            readOffset += hopSize;
            nextFrameStart += (int64_t) hopSize;
        }

        size_t frameLength, hopSize;
        std::vector<double> buffer;
        size_t readOffset = 0;
        int64_t pushed = 0, nextFrameStart = 0;

        JUCE_DECLARE_NON_COPYABLE (FrameSlicer)
    };
}
