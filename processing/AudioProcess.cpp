#include "processing/AudioProcess.h"

#include "document/EditList.h"
#include "document/WorkspaceWriter.h"

namespace varn
{
    bool BlockProcess::render (const EditList& source, const juce::NamedValueSet& params,
                               WorkspaceWriter& writer, const std::function<bool (double)>& progress)
    {
        const auto n = source.getLength();
        const auto channels = source.getNumChannels();
        const auto analysing = needsAnalysis();
        const double share = analysing ? 0.5 : 0.0;

        juce::AudioBuffer<float> buffer (channels, blockSize);

        const auto readBlock = [&] (juce::int64 p)
        {
            const auto count = (int) std::min<juce::int64> (blockSize, n - p);
            source.read (buffer, 0, p, count);
            return count;
        };

        if (analysing)
        {
            beginAnalysis (channels, source.getSampleRate());

            for (juce::int64 p = 0; p < n; p += blockSize)
            {
                analyse (buffer, readBlock (p));

                if (progress && ! progress (std::min (1.0, share * (double) p / (double) n)))
                    return false;
            }
        }

        prepare (params, channels, source.getSampleRate(), n);

        for (juce::int64 p = 0; p < n; p += blockSize)
        {
            const auto count = readBlock (p);
            processBlock (buffer, count, p);

            if (! writer.write (buffer, 0, count))
                return false;

            if (progress && ! progress (juce::jlimit (0.0, 1.0, share + (1.0 - share) * (double) p / (double) n)))
                return false;
        }

        return true;
    }
}
