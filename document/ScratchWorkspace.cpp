/*
 * Serves a finished scratch file of interleaved floats as per-channel audio and deletes that file
 * when the object goes. A read turns the frame range into a byte range, fetches it through the
 * open source, spreads the samples over the destination channels and fills whatever did not arrive
 * with silence. The only state that changes after construction is the atomic cut flag, which
 * readInRange sets and hasFileChanged() reports.
 */
#include "document/ScratchWorkspace.h"

#include <vector>

namespace varn
{
    ScratchWorkspace::ScratchWorkspace (const juce::File& fileToOwn, int numChannels, double sampleRate, juce::int64 length)
        : Workspace (numChannels, sampleRate, length),
          file (fileToOwn),
          source (fileToOwn)
    {
    }

    ScratchWorkspace::~ScratchWorkspace()
    {
        file.deleteFile();
    }

    juce::String ScratchWorkspace::getDescription() const
    {
        return "scratch:" + file.getFileName();
    }

    void ScratchWorkspace::readInRange (float* const* dest, juce::int64 start, int numFrames) const
    {
        jassert (start >= 0 && start + numFrames <= getLength());
        const int channels = getNumChannels();
        const auto frameBytes = (size_t) channels * sizeof (float);
        int frames = 0;

        if (channels == 1)
        {
            // Mono lies in the file as it goes into the destination: one copy.
            frames = (int) (source.readAt (dest[0], (size_t) numFrames * frameBytes, start * (juce::int64) frameBytes) / frameBytes);
        }
        else if (channels > 1)
        {
            // One buffer for each thread lets reads run at the same time without a lock. It only
            // grows, so repeated reads of the same size allocate nothing.
            thread_local std::vector<float> interleaved;
            const auto wanted = (size_t) numFrames * (size_t) channels;

            if (interleaved.size() < wanted)
                interleaved.resize (wanted);

            // The integer division drops a frame that is only partly there: with 2 channels a
            // frame has 8 bytes, so 20 bytes count as 2 frames.
            frames = (int) (source.readAt (interleaved.data(), wanted * sizeof (float), start * (juce::int64) frameBytes) / frameBytes);
            const float* in = interleaved.data();

            if (channels == 2)
            {
                float* left = dest[0];
                float* right = dest[1];

                for (int i = 0; i < frames; ++i, in += 2)
                {
                    left[i] = in[0];
                    right[i] = in[1];
                }
            }
            else
            {
                for (int i = 0; i < frames; ++i)
                    for (int c = 0; c < channels; ++c)
                        dest[c][i] = *in++;
            }
        }

        if (frames < numFrames)
        {
            // A file that never opened also reads short, but that is what isReadable() reports, so
            // it does not count as a change.
            if (source.isOpen())
                cut = true;

            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::clear (dest[c] + frames, numFrames - frames);
        }
    }
}
