/*
 * Rewrites audio block by block with another channel count and hands back the result as a new
 * EditList. Each block is read, mapped to the output channels by one of four rules and written to
 * a scratch writer, whose finish gives the workspace for the new list. A failed write, a stop from
 * the progress callback or a missing workspace gives up the whole conversion.
 */
#include "processing/ChannelConversion.h"

#include "document/Speakers.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"

namespace varn
{
    std::optional<EditList> convertChannels (const EditList& audio, int numChannels, ScratchSpace& scratch,
                                             const ProgressCallback& progress,
                                             const juce::StringArray& channelNames)
    {
        if (numChannels == audio.getNumChannels() && ! audio.isEmpty())
            return audio;

        // There is nothing to write, so an empty list with the wanted count does, at 44100 Hz if
        // the source has no rate.
        if (audio.isEmpty())
            return EditList (numChannels, audio.getSampleRate() > 0.0 ? audio.getSampleRate() : 44100.0);

        if (numChannels <= 0)
            return std::nullopt;

        auto writer = scratch.createWriter (numChannels, audio.getSampleRate());
        if (writer == nullptr)
            return std::nullopt;

        constexpr int blockFrames = 65536;
        const juce::int64 length = audio.getLength();
        const int sourceChannels = audio.getNumChannels();
        const int size = (int) std::min<juce::int64> (blockFrames, length);
        juce::AudioBuffer<float> in (std::max (sourceChannels, 1), size), out (numChannels, size);

        for (juce::int64 start = 0; start < length; start += blockFrames)
        {
            const int n = (int) std::min<juce::int64> (blockFrames, length - start);
            in.clear();
            // Averaging adds into out and the last rule leaves extra channels untouched, so both
            // need it silent for each block.
            out.clear();
            audio.read (in, 0, start, n);

            // Tested first, so mono to stereo is a plain copy and not a fold-down.
            if (sourceChannels == 1)
            {
                for (int c = 0; c < numChannels; ++c)
                    out.copyFrom (c, 0, in, 0, 0, n);
            }
            else if (numChannels == 2)
            {
                Speakers::foldDownToStereo (in, sourceChannels, n, out, 0, channelNames);
            }
            else if (numChannels == 1)
            {
                // Six source channels weigh 1/6 each, so the mix can't peak above the loudest of
                // them.
                for (int c = 0; c < sourceChannels; ++c)
                    out.addFrom (0, 0, in, c, 0, n, 1.0f / (float) sourceChannels);
            }
            else
            {
                for (int c = 0; c < std::min (sourceChannels, numChannels); ++c)
                    out.copyFrom (c, 0, in, c, 0, n);
            }

            if (! writer->write (out, 0, n))
                return std::nullopt;

            if (! reportProgress (progress, (double) start / (double) length))
                return std::nullopt;
        }

        auto workspace = writer->finish();
        if (workspace == nullptr)
            return std::nullopt;

        return EditList::fromWorkspace (workspace);
    }
}
