/*
 * Repairs clicks by rebuilding the samples in each gap from the audio on both sides of it. One
 * entry point edits a caller's buffer directly. The other reads a window around each click from an
 * edit list, repairs that copy, writes just the gap to scratch storage and returns patches that
 * refer to the finished result. Both share the same per-click routine, so window size and channel
 * selection match.
 */
#include "effects/ClickRepair.h"

#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "effects/ClickRepairModel.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // Frames needed on each side of the gap: a gap of 100 gets the minimum of 512, a gap of
        // 200 gets 800.
        int64 contextOf (juce::int64 gapLength)
        {
            return std::max<int64> (512, 4 * gapLength);
        }

        // An empty list selects every channel; a non-empty list that is too short leaves the
        // channels beyond its end unrepaired.
        bool names (const std::vector<bool>& channels, int channel)
        {
            return channels.empty() || ((size_t) channel < channels.size() && channels[(size_t) channel]);
        }

        // Repairs one click in the buffer when its whole window lies inside it.
        void repairClick (juce::AudioBuffer<float>& buffer, int64 bufferStart, const ClickRepair::Click& click,
                          std::vector<double>& window)
        {
            const int64 gap = click.range.getLength();
            if (gap <= 0 || buffer.getNumChannels() < 1)
                return;

            const int64 context = contextOf (gap);
            const int64 from = click.range.getStart() - context;
            const int64 to = std::max (click.range.getEnd() + context, from);

            // A click too near the buffer's edge is left as it was. With bufferStart 0, a 10-frame
            // gap at 300 would need audio from -212, so it is skipped.
            if (from < bufferStart || to > bufferStart + buffer.getNumSamples())
                return;

            const int offset = (int) (from - bufferStart);
            const int length = (int) (to - from);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                if (! names (click.channels, c))
                    continue;

                float* samples = buffer.getWritePointer (c, offset);
                window.assign (samples, samples + length);
                clickmodel::interpolate (window, (int) context, (int) gap);

                // Only the gap is copied back, so the context samples keep their exact original
                // values.
                for (int i = 0; i < (int) gap; ++i)
                    samples[context + i] = (float) window[(size_t) (context + i)];
            }
        }
    }

    void ClickRepair::repairInPlace (juce::AudioBuffer<float>& buffer, juce::int64 bufferStart,
                                     const std::vector<Click>& clicks)
    {
        std::vector<double> window;

        // Clicks are repaired in list order on the same buffer, so a later click's context can
        // include samples an earlier one rebuilt.
        for (const auto& click : clicks)
            repairClick (buffer, bufferStart, click, window);
    }

    std::optional<std::vector<AudioPatch>> ClickRepair::repair (const EditList& list, const std::vector<Click>& clicks,
                                                                ScratchSpace& scratch, const ProgressCallback& progress,
                                                                juce::String& error)
    {
        // No clicks is a success with no patches, distinct from the nullopt used for failure and
        // cancellation.
        if (clicks.empty())
            return std::vector<AudioPatch> {};

        auto writer = scratch.createWriter (list.getNumChannels(), list.getSampleRate());
        if (writer == nullptr)
        {
            error = tr ("Varn couldn't create a scratch file. The scratch disk may be full.");
            return std::nullopt;
        }

        std::vector<int64> offsets;
        juce::AudioBuffer<float> buffer;
        std::vector<double> window;

        for (size_t i = 0; i < clicks.size(); ++i)
        {
            const auto& click = clicks[i];
            const int64 gap = std::max<int64> (click.range.getLength(), 0);
            const int64 context = contextOf (gap);
            const int64 from = click.range.getStart() - context;
            const int length = (int) (std::max (click.range.getEnd() + context, from) - from);

            buffer.setSize (std::max (list.getNumChannels(), 1), std::max (length, 1), false, false, true);
            // setSize may reuse the previous click's storage without clearing it.
            buffer.clear();
            list.read (buffer, 0, from, length);

            // The window was read to fit, so the click's context lies inside it.
            repairClick (buffer, from, click, window);

            // Taken before the write, so offsets[i] is where click i's gap begins: gaps of 10 and
            // 30 frames give offsets 0 and 10.
            offsets.push_back (writer->getFramesWritten());

            if (! writer->write (buffer, (int) context, (int) gap))
            {
                error = tr ("A disk error occurred while repairing. The scratch disk may be full.");
                return std::nullopt;
            }

            if (! reportProgress (progress, (double) (i + 1) / (double) clicks.size()))
            {
                // An empty error with nullopt tells the caller that progress reporting stopped the
                // work, not a disk failure.
                error = {};
                return std::nullopt;
            }
        }

        auto workspace = writer->finish();
        if (workspace == nullptr)
        {
            error = tr ("Varn couldn't finish writing the repaired audio.");
            return std::nullopt;
        }

        const auto repaired = EditList::fromWorkspace (workspace);
        std::vector<AudioPatch> patches;

        for (size_t i = 0; i < clicks.size(); ++i)
        {
            const int64 gap = std::max<int64> (clicks[i].range.getLength(), 0);
            patches.push_back ({ clicks[i].range, repaired.extract ({ offsets[i], offsets[i] + gap }) });
        }

        return patches;
    }
}
