/*
 * Repairs clipped audio by finding the level at which samples pile up and redrawing the runs at or
 * beyond it from their surroundings. Each channel is scanned in short blocks: a histogram sets the
 * low and high clip levels, then the runs past them are smoothed with almost no weight on the
 * clipped samples. The levels carry over from block to block, so a channel's audio has to go
 * through in order. Rendering works in large overlapping windows, handing repairs and scan
 * positions from one to the next, then applies the makeup gain. An optional limiter follows, which
 * holds back one block so that its gain can fall before a peak arrives, and therefore needs a
 * flush at the end.
 */
#include "processing/repair/Declipper.h"

#include "document/EditList.h"
#include "document/WorkspaceWriter.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        // The bins are 0.005 wide and cover -1 to 1, so bin 200 starts at 0. A sample of 0.5 lands
        // in bin 300; 1.0 and anything above go into bin 399.
        constexpr int bins = 400;
        constexpr int centreBin = 200;

        int binOf (float v)
        {
            return std::clamp (static_cast<int> ((v + 1.0f) / 0.005f), 0, bins - 1);
        }

        // Rebuilds the histogram for this block but keeps the extremes and clip levels in the
        // channel. A block without a spike leaves the old levels standing, so clipping found
        // earlier still applies.
        void findClipLevels (Declipper::Channel& ch, const std::vector<float>& input, int begin, int end)
        {
            auto& h = ch.histogram;
            std::fill (h.begin(), h.end(), 0.0f);

            for (int i = begin; i < end; ++i)
            {
                const float v = input[(size_t) i];

                if (v > ch.highestSeen)
                {
                    ch.highestSeen = v;
                    // Half the highest peak bounds the search: a peak of 0.8 gives bin 280, and no
                    // clip level is looked for further in than that. Peaks of 0.2 or less don't
                    // move the bound.
                    if (v > 0.2f)
                        ch.highestBin = binOf (v / 2.0f);
                }
                else if (v < ch.lowestSeen)
                {
                    ch.lowestSeen = v;
                    if (v < -0.2f)
                        ch.lowestBin = binOf (v / 2.0f);
                }

                h[(size_t) binOf (v)] += 1.0f;
            }

            // The number of samples that may lie outside the search point before it gives up: 1 %
            // of the block at sensitivity 0, 5 % at 1.
            const float mass = ch.massFraction * (float) (end - begin);
            const float centre = h[centreBin];
            // A clip level shows as a bin far fuller than one further in and than the bin at zero.
            // At sensitivity 0.5 it needs more than 6 times the former and 5.1 times the latter.
            // The strict comparison keeps an empty bin from passing.
            const auto isSpike = [&] (int i, int n)
            {
                return h[(size_t) i] > ch.neighbourRatio * h[(size_t) n] && h[(size_t) i] > ch.centreRatio * centre;
            };

            if (ch.lowestBin > 0 && mass > 0.0f)
            {
                float sum = 0.0f;

                for (int i = 0; i < bins; ++i)
                {
                    // Looks inwards from the negative end. The level is set shift + 5 bins inside
                    // the spike, so samples wavering near it are caught too: a spike in bin 20
                    // with shift 0 gives n = 25 and a level of -0.875.
                    const int n = std::clamp (i + ch.shift + 5, 0, bins - 1);

                    if (isSpike (i, n))
                    {
                        const float level = -1.0f + 0.005f * (float) n;
                        if (level > -1.0f)
                            ch.lowClip = level;
                        break;
                    }

                    // The count trails the search by shift bins, so a larger saturation setting
                    // lets the search go further in before the limit stops it.
                    if (i >= ch.shift)
                        sum += h[(size_t) (i - ch.shift)];

                    if (i + 1 >= ch.lowestBin || sum >= mass)
                        break;
                }
            }

            if (ch.highestBin <= bins - 2 && mass > 0.0f)
            {
                float sum = 0.0f;

                // The mirror image from the positive end. The upper edge of bin n is used here,
                // hence n + 1: a spike in bin 380 with shift 0 gives n = 375 and a level of 0.88.
                for (int i = bins - 1; i >= 0; --i)
                {
                    const int n = std::clamp (i - ch.shift - 5, 0, bins - 1);

                    if (isSpike (i, n))
                    {
                        const float level = -1.0f + 0.005f * (float) (n + 1);
                        if (level < 1.0f)
                            ch.highClip = level;
                        break;
                    }

                    if (i + ch.shift <= bins - 1)
                        sum += h[(size_t) (i + ch.shift)];

                    if (i - 1 <= ch.highestBin || sum >= mass)
                        break;
                }
            }
        }

        // Redraws output[first .. first + n) with the clipped run runBegin..runEnd weighted
        // almost to nothing, so it is rebuilt from the context on both sides.
        void smoothWindow (Declipper::Channel& ch, std::vector<float>& output, int first, int n, int runBegin, int runEnd)
        {
            // n may not exceed maxRun + 2 × margin, the size of the weights and the smoother;
            // repairSpan keeps to this by capping the run. For a run at 1000 to 1009 and a margin
            // of 48, first is 952, n is 106 and the weights at 48 to 57 are lowered.
            auto* w = ch.weights.data();
            std::fill (w, w + n, 1.0);
            std::fill (w + (runBegin - first), w + (runEnd - first) + 1, 1.0e-7);
            ch.smoother.smooth (output.data() + first, w, n, ch.lambda);
        }
    }

    //==============================================================================
    Declipper::Channel::Channel (double r, const Settings& s)
        : maxRun (std::max (1, static_cast<int> (r * 0.025))),
          margin (std::max (2, static_cast<int> (r * 0.001))),
          blockLength (std::max (16, static_cast<int> (r * 0.011609977 + 0.5))),
          lambda (std::max (s.smoothing, 0.0001f)),
          shift (static_cast<int> (s.saturation * 100.0f + 0.5f)),
          neighbourRatio (2.0f * s.sensitivity + 10.0f * (1.0f - s.sensitivity)),
          centreRatio (0.2f * s.sensitivity + 10.0f * (1.0f - s.sensitivity)),
          massFraction (0.01f * (1.0f - s.sensitivity) + 0.05f * s.sensitivity),
          histogram ((size_t) bins, 0.0f),
          weights ((size_t) (maxRun + 2 * margin), 1.0),
          smoother (maxRun + 2 * margin)
    {
    }

    // Detects on input and writes repairs to output, so a redrawn stretch can't alter the levels
    // or the runs found after it. position comes back as the first sample not yet scanned, which
    // can lie beyond end when the last run crosses it. Returns the number of runs redrawn, or -1
    // when keepGoing says stop.
    int Declipper::repairSpan (Channel& ch, std::vector<float>& output, const std::vector<float>& input,
                               int start, int end, int& position, const std::function<bool()>& keepGoing)
    {
        const int size = static_cast<int> (std::min (input.size(), output.size()));
        end = std::min (end, size);
        int repaired = 0;
        int m = std::max (position, start);

        for (int blockStart = start, count = 0; blockStart < end; blockStart += ch.blockLength, ++count)
        {
            // About every 0.7 s of audio at 48 kHz: a cancel is heard within a few milliseconds.
            if (keepGoing && count % 64 == 63 && ! keepGoing())
            {
                position = m;
                return -1;
            }
            const int blockEnd = std::min (end, blockStart + ch.blockLength);
            findClipLevels (ch, input, blockStart, blockEnd);

            // A run from the block before may have reached into this one; scanning resumes behind
            // it rather than at the block start.
            m = std::max (m, blockStart);

            while (m < blockEnd)
            {
                const float v = input[(size_t) m];
                const bool high = v >= ch.highClip;

                if (! high && v > ch.lowClip)
                {
                    ++m;
                    continue;
                }

                // The run may go on past the block and past end, up to the data's size, but not
                // beyond maxRun samples (1200 at 48 kHz). A longer one is taken in pieces, each
                // redrawn by itself.
                int c = m;
                while (c + 1 < size && c + 1 - m < ch.maxRun
                       && (high ? input[(size_t) (c + 1)] >= ch.highClip : input[(size_t) (c + 1)] <= ch.lowClip))
                    ++c;

                // Both sides need a full margin of context; a run closer than that to either edge
                // is left as it is and skipped.
                if (m >= ch.margin && c + ch.margin < (int) output.size())
                {
                    smoothWindow (ch, output, m - ch.margin, 2 * ch.margin + c - m + 1, m, c);
                    ++repaired;
                }

                m = c + 1;
            }
        }

        position = m;
        return repaired;
    }

    // Handles the whole channel as one span, with a copy as the untouched input. Passing no
    // keepGoing means it can't be cancelled.
    int Declipper::repairChannel (std::vector<float>& samples, double sampleRate, const Settings& settings)
    {
        Channel channel (sampleRate, settings);
        const auto input = samples;
        int position = 0;
        return repairSpan (channel, samples, input, 0, (int) samples.size(), position);
    }

    bool Declipper::render (const EditList& input, const Settings& settings, WorkspaceWriter& writer,
                            const ProgressCallback& progress)
    {
        constexpr int blockFrames = 262144;
        const int numChannels = input.getNumChannels();
        const double rate = input.getSampleRate();
        const juce::int64 length = input.getLength();

        // One per channel, kept for the whole file, because the clip levels learnt in one block
        // are used in the next.
        std::vector<Channel> channels;
        for (int c = 0; c < numChannels; ++c)
            channels.emplace_back (rate, settings);

        const Channel shape (rate, settings);
        // The room on both sides of a block: 1392 frames at 48 kHz. A run starting on the block's
        // last frame still fits, along with its right margin.
        const int pre = shape.maxRun + 4 * shape.margin;
        // Where each channel's scan stopped, counted from the start of the file, since the window
        // begins elsewhere for each block.
        std::vector<juce::int64> absolute ((size_t) numChannels, 0);
        std::vector<std::vector<float>> carries ((size_t) numChannels), histories ((size_t) numChannels);

        // Decibels to a linear factor: 6 dB gives about 2.0. At -100 dB or below the factor is
        // exactly 0, which is silence.
        const float makeupGain = settings.makeup > -100.0f ? std::pow (10.0f, settings.makeup / 20.0f) : 0.0f;
        const float ceiling = settings.ceiling > -100.0f ? std::pow (10.0f, settings.ceiling / 20.0f) : 0.0f;

        SoftClipper clipper (numChannels, ceiling, [&writer] (const juce::AudioBuffer<float>& b, int n)
        {
            return writer.write (b, 0, n);
        });

        juce::AudioBuffer<float> read (std::max (numChannels, 1), 2 * pre + blockFrames);
        juce::AudioBuffer<float> out (std::max (numChannels, 1), blockFrames);
        std::vector<float> original, work;

        for (juce::int64 o = 0; o < length; o += blockFrames)
        {
            const int n = (int) std::min<juce::int64> (length - o, blockFrames);
            const int total = 2 * pre + n;
            read.clear();
            input.read (read, 0, o - pre, total);

            for (int c = 0; c < numChannels; ++c)
            {
                const float* samples = read.getReadPointer (c);
                original.assign (samples, samples + total);
                work = original;

                // A run just after the block start takes its left context from what was
                // written, repairs included, not from the clipped input.
                auto& history = histories[(size_t) c];
                std::copy (history.begin(), history.end(), work.begin() + (pre - (int) history.size()));

                auto& carry = carries[(size_t) c];
                // The block's first samples may already have been redrawn with the block before;
                // those values replace the freshly read ones.
                std::copy_n (carry.begin(), std::min<size_t> (carry.size(), (size_t) (pre + n)), work.begin() + pre);

                const juce::int64 windowStart = o - pre;
                // Skips what the last block's final run already covered. With pre = 1392 and a
                // block at 262144, a run ending at 262200 leaves 262201, so the scan starts at
                // window index 1449 and not at 1392.
                int position = (int) std::max<juce::int64> (pre, absolute[(size_t) c] - windowStart);
                // Spreads a block's progress over its channels: with two, the second starts
                // halfway through the block's share.
                const auto done = (double) o + (double) n * c / std::max (1, numChannels);
                if (repairSpan (channels[(size_t) c], work, original, pre, pre + n, position,
                                [&] { return reportProgress (progress, done / (double) length); }) < 0)
                    return false;
                absolute[(size_t) c] = windowStart + position;

                out.copyFrom (c, 0, work.data() + pre, n);

                // Repairs that reached past the block's end are handed to the next block.
                const int carryEnd = std::max (pre + n, std::min (total, position + channels[(size_t) c].margin + 1));
                // position is one past the last run, and that run's redraw reaches margin samples
                // beyond its end, so the carry takes in the whole of it.
                carry.assign (work.begin() + pre + n, work.begin() + carryEnd);
                // The last pre samples of the block, or the entire block when it is shorter.
                history.assign (work.begin() + std::max (pre, n), work.begin() + pre + n);
            }

            // Applied to the output copy only, so the history and the carry stay at the input's
            // level and match the next window.
            out.applyGain (0, n, makeupGain);

            if (settings.softClip)
            {
                if (! clipper.push (out, 0, n))
                    return false;
            }
            else if (! writer.write (out, 0, n))
            {
                return false;
            }

            if (! reportProgress (progress, (double) (o + n) / (double) length))
                return false;
        }

        // The clipper still holds its last block; without the flush the end of the audio would be
        // missing.
        return ! settings.softClip || clipper.flush();
    }

    //==============================================================================
    SoftClipper::SoftClipper (int numChannels, float ceilingLinear, Sink s)
        : ceiling (ceilingLinear), sink (std::move (s)),
          held (std::max (numChannels, 1), blockSize), incoming (std::max (numChannels, 1), blockSize)
    {
        held.clear();
        incoming.clear();
    }

    // Takes the peak over all channels, so they share one gain and the balance between them holds.
    // With a ceiling of 0.891 a peak of 1.2 needs about 0.742; the factor 0.9999 leaves a little
    // room for rounding.
    float SoftClipper::neededGain (const juce::AudioBuffer<float>& block, int length) const
    {
        float peak = 0.0f;

        for (int c = 0; c < block.getNumChannels(); ++c)
            peak = std::max (peak, block.getMagnitude (c, 0, length));

        return peak > ceiling ? ceiling * 0.9999f / peak : 1.0f;
    }

    // Ramps the held block from the current gain to target and passes it to the sink. Callers pass
    // a target no higher than the held block needs; as the start is limited likewise, no point of
    // the line between them is too high.
    bool SoftClipper::writeHeld (float target)
    {
        // The first block has no block before it to start its gain drop early: start the
        // ramp no higher than the block itself allows, or its peak would pass the ceiling.
        gain = std::min (gain, neededGain (held, heldLength));
        // The last frame stops one step short of target, where the next block begins. From 1 to
        // 0.5 over 4 frames the gains are 1, 0.875, 0.75 and 0.625.
        const float step = (target - gain) / (float) std::max (heldLength, 1);

        for (int c = 0; c < held.getNumChannels(); ++c)
        {
            auto* x = held.getWritePointer (c);
            for (int k = 0; k < heldLength; ++k)
                x[k] *= gain + (float) k * step;
        }

        gain = target;
        return sink (held, heldLength);
    }

    // Writes the held block, then lets the incoming one take its place. Taking the lower of the
    // two gains brings the level down during the held block, before the louder one starts.
    bool SoftClipper::advance()
    {
        if (hasHeld)
        {
            const float target = std::min (neededGain (held, heldLength), neededGain (incoming, incomingLength));
            if (! writeHeld (target))
                return false;
        }

        // The buffers trade places without copying. The old samples left in incoming don't matter,
        // as its length is reset and they get overwritten.
        std::swap (held, incoming);
        heldLength = incomingLength;
        hasHeld = true;
        incomingLength = 0;
        return true;
    }

    // Accepts a stretch of any length and collects it into full blocks; output begins once a
    // second block is full. False means the sink refused.
    bool SoftClipper::push (const juce::AudioBuffer<float>& source, int sourceStart, int numFrames)
    {
        while (numFrames > 0)
        {
            const int n = std::min (numFrames, blockSize - incomingLength);

            for (int c = 0; c < incoming.getNumChannels(); ++c)
            {
                // A source with fewer channels leaves the rest silent; without the clear they
                // would replay samples from an older block.
                if (c < source.getNumChannels())
                    incoming.copyFrom (c, incomingLength, source, c, sourceStart, n);
                else
                    incoming.clear (c, incomingLength, n);
            }

            incomingLength += n;
            sourceStart += n;
            numFrames -= n;

            if (incomingLength == blockSize && ! advance())
                return false;
        }

        return true;
    }

    bool SoftClipper::flush()
    {
        // A part-filled block has to move into held first, which also writes the block before it.
        if (incomingLength > 0 && ! advance())
            return false;

        if (hasHeld && heldLength > 0)
        {
            // Cleared before writing, so a second flush doesn't write the block again. With
            // nothing to follow, the block's own need sets the final gain.
            hasHeld = false;
            return writeHeld (neededGain (held, heldLength));
        }

        return true;
    }
}
