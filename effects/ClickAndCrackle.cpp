/*
 * Finds clicks and crackle by threshold and paints over them, live in a stream or over a range of
 * an edit list. Each full block of a channel goes through Clicks::process and then
 * Crackle::process in place. Both keep a sliding history with flags that outlives the call, so
 * blocks must come in order and none may be skipped. A repair starts where a flag rises from false
 * to true, and waits until the audio after the run has arrived, which costs delay. repair() runs a
 * private engine over the range twice, first to learn which spans change, then to write them.
 */
#include "effects/ClickAndCrackle.h"

#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "effects/BlockStreaming.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        constexpr int historyShift = ClickAndCrackle::blockSize;

        // Makes room for the next block: everything moves one block towards the front and the
        // emptied end becomes zero or false. Repairs made in the history move along with it.
        template <typename Array>
        void shiftDown (Array& a) noexcept
        {
            std::copy (a.begin() + historyShift, a.end(), a.begin());
            std::fill (a.end() - historyShift, a.end(), typename Array::value_type {});
        }

        // The last flagged sample of the run that starts at first, at most maxLength long;
        // a longer run is cut there, and its rest becomes a run of its own.
        template <typename Flags>
        int endOfRun (Flags& flags, int first, int maxLength) noexcept
        {
            const int limit = first - 1 + maxLength;
            int last = first;
            while (last < limit && flags[(size_t) (last + 1)])
                ++last;

            // The callers look for a rise from unflagged to flagged, so a cut has to make one.
            // With first = 100 and maxLength = 256 the run ends at 355; if 356 is flagged too, 355
            // is cleared and the next run starts at 356.
            if (last == limit && flags[(size_t) (last + 1)])
                flags[(size_t) last] = false;

            return last;
        }

        bool isSelected (const std::vector<bool>& channels, int c)
        {
            return channels.empty() || ((size_t) c < channels.size() && channels[(size_t) c]);
        }
    }

    //==============================================================================
    void ClickAndCrackle::Clicks::prepare (double rate)
    {
        // The median in process() takes this many blocks either side: 44100 gives 2.76 and rounds
        // to 3, 192000 gives 12 and is held at 6. More than 6 would reach outside the 13 peaks,
        // which are centred on index 6.
        halfWidth = std::max (1, std::min (6, (int) (rate * 6.0 / 96000.0 + 0.5)));
        reset();
    }

    void ClickAndCrackle::Clicks::reset() noexcept
    {
        history.fill (0.0f);
        flags.fill (false);
        peaks.fill (0.0f);
        scratch.fill (0.0f);
    }

    bool ClickAndCrackle::Clicks::process (float* block, float thresholdDb, bool enabled) noexcept
    {
        // These offsets depend on each other. The newest block lies at 4492, the one six back at
        // 4492 − 6 × 512 = 1420. The last j scanned is 1287; with a run of 512 and a fade of 132
        // it reaches 1931, the last flagged sample. At the other end, j = 776 reads down to index
        // 1 and writes from 645 on. For the block before, that is 1157, just past the 644 to 1155
        // it handed back, so no sample changes after it has left.
        constexpr int newest = 4492, flagged = 1420, scanFrom = 776, scanTo = 1288, handBack = 644;
        constexpr int fade = 132;

        std::copy_n (block, blockSize, history.data() + newest);
        float peak = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            peak = std::max (peak, std::abs (block[i]));
        peaks[12] = peak;

        // The median peak of the blocks around the one six back, which is flagged now.
        const int count = 2 * halfWidth + 1;
        // nth_element reorders what it is given, and peaks must stay in time order, so it works on
        // a copy. With halfWidth 3, a click that fills up to three of the seven blocks can't lift
        // the median above the other peaks.
        std::copy_n (peaks.data() + 6 - halfWidth, count, scratch.data());
        std::nth_element (scratch.begin(), scratch.begin() + halfWidth, scratch.begin() + count);
        // At an amount of 0.5 thresholdDb is 16.5, about 6.7 times the median peak. A median of
        // zero gives a threshold of zero: any non-zero sample is then flagged, silence itself is
        // not.
        const float threshold = std::pow (10.0f, thresholdDb / 20.0f) * scratch[(size_t) halfWidth];

        // When disabled, new samples stay unflagged but the history still moves, so the delay is
        // the same as before and runs flagged earlier are still repaired.
        for (int i = flagged; i < flagged + blockSize; ++i)
            flags[(size_t) i] = enabled && std::abs (history[(size_t) i]) > threshold;

        bool repaired = false;
        float* h = history.data();

        // Only a rise from unflagged to flagged starts a repair. A run patched beyond scanTo is
        // therefore not patched again by the next block, which meets it in mid-run.
        for (int j = scanFrom; j < scanTo;)
        {
            if (flags[(size_t) j] || ! flags[(size_t) (j + 1)])
            {
                ++j;
                continue;
            }

            const int e = endOfRun (flags, j + 1, blockSize);

            // The audio mirrored about j − 65.5 replaces the click, crossfaded in and out;
            // in place, so later steps read what earlier ones wrote.
            for (int k = 0; k < fade; ++k)
                h[j - 131 + k] = (1.0f - (float) k / fade) * h[j - 131 + k] + ((float) k / fade) * h[j - k];

            // For j = 1000 and e = 1009, samples 1001 to 1009 take 868 down to 860. The fade
            // before has ended on 869 and the fade after goes on from 859, so the mirrored audio
            // runs through without a seam.
            for (int m = 0; m < e - j; ++m)
                h[j + 1 + m] = h[j - 132 - m];

            for (int q = 0; q < fade; ++q)
                h[e + 1 + q] = ((float) q / fade) * h[e + 1 + q] + ((float) (fade - q) / fade) * h[2 * j - 132 - e - q];

            repaired = true;
            j = e;
        }

        std::copy_n (history.data() + handBack, blockSize, block);
        shiftDown (history);
        shiftDown (flags);
        std::copy (peaks.begin() + 1, peaks.end(), peaks.begin());
        return repaired;
    }

    //==============================================================================
    ClickAndCrackle::Crackle::Crackle() : smoother (256 + 30) {}

    void ClickAndCrackle::Crackle::prepare (double rate)
    {
        // Above 44.1 kHz the step shrinks a hundredfold for each further 44100 Hz: 0.005 at 44100,
        // about 0.0033 at 48000, 0.00005 at 88200.
        step = rate <= 44100.0 ? 0.005f : (float) (0.005 * std::pow (100.0, -(rate / 44100.0 - 1.0)));
        reset();
    }

    void ClickAndCrackle::Crackle::reset() noexcept
    {
        history.fill (0.0f);
        flags.fill (false);
        weights.fill (0.0f);
        meanError = 0.0f;
        warmUp = 0;
    }

    bool ClickAndCrackle::Crackle::process (float* block, float thresholdDb, bool enabled) noexcept
    {
        // A position of 526 with a run of 256 and 15 samples of context writes up to 797. The
        // shift makes that 285, and the predictor reads from 291 − 5 = 286 on, so it never learns
        // from redrawn samples. The earliest write, index 1, is 513 to the block before, beyond
        // the 0 to 511 it handed back.
        constexpr int newest = 291, scanFrom = 15, scanTo = 527, context = 15, longest = 256;

        std::copy_n (block, blockSize, history.data() + newest);
        const float ratio = std::pow (10.0f, thresholdDb / 20.0f);

        // Normalised least-mean-squares prediction from the five samples before.
        for (int i = newest; i < newest + blockSize; ++i)
        {
            float prediction = 0.0f, energy = 0.0f;
            for (int k = 1; k <= 5; ++k)
            {
                const float x = history[(size_t) (i - k)];
                prediction += weights[(size_t) (k - 1)] * x;
                energy += x * x;
            }

            const float error = history[(size_t) i] - prediction;
            const float normalisedStep = step / (energy + 1.0e-6f);
            for (int k = 1; k <= 5; ++k)
                weights[(size_t) (k - 1)] += normalisedStep * error * history[(size_t) (i - k)];

            // The current error enters the mean before the comparison, so at a ratio of 10 a
            // sample must stand about 10.3 times above the earlier mean.
            meanError = 0.997f * meanError + 0.003f * std::abs (error);

            // So small a mean counts as silence and restarts the warm-up. Flags need 1000 samples
            // in a row above it, because weights that haven't settled give large errors.
            if (meanError < 1.0e-6f)
            {
                warmUp = 0;
                flags[(size_t) i] = false;
            }
            else
            {
                warmUp = std::min (warmUp + 1, 1000);
                flags[(size_t) i] = enabled && warmUp == 1000 && std::abs (error) > ratio * meanError;
            }
        }

        bool repaired = false;

        for (int pos = scanFrom; pos < scanTo;)
        {
            if (flags[(size_t) pos] || ! flags[(size_t) (pos + 1)])
            {
                ++pos;
                continue;
            }

            const int m = endOfRun (flags, pos + 1, longest);
            const int runLength = m - pos;
            const int n = runLength + 2 * context;
            double* w = smootherWeights.data();

            // Weights fall from 1 to 1/15 towards the run, are zero across it and rise again after
            // it, so the run is drawn from its neighbours alone and joins them gradually.
            for (int i = 0; i < context; ++i)
            {
                w[i] = (double) (context - i) / context;
                w[context + runLength + i] = (double) (i + 1) / context;
            }
            std::fill (w + context, w + context + runLength, 0.0);

            smoother.smooth (history.data() + pos + 1 - context, w, n, 1.0);
            repaired = true;
            pos = m;
        }

        std::copy_n (history.data(), blockSize, block);
        shiftDown (history);
        shiftDown (flags);
        return repaired;
    }

    //==============================================================================
    void ClickAndCrackle::prepare (double sampleRate, int numChannels)
    {
        channels.clear();
        for (int c = 0; c < numChannels; ++c)
        {
            auto ch = std::make_unique<Channel>();
            ch->clicks.prepare (sampleRate);
            ch->crackle.prepare (sampleRate);
            channels.push_back (std::move (ch));
        }

        reset();
    }

    // Leaves amount and activity alone, so repair() can reset the engine between its passes and
    // keep its setting.
    void ClickAndCrackle::reset() noexcept
    {
        for (auto& ch : channels)
        {
            ch->input.fill (0.0f);
            ch->output.fill (0.0f);
            ch->clicks.reset();
            ch->crackle.reset();
        }

        fill = 0;
    }

    void ClickAndCrackle::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
    {
        // Read once, so every channel and block of this call gets the same thresholds even if the
        // amount moves meanwhile. At 0.5 they are 16.5 dB and 20 dB, at 1 they are 3 dB and 10 dB.
        const float a = std::clamp (amount.load(), 0.0f, 1.0f);
        const float clickThreshold = 3.0f + 27.0f * (1.0f - a);
        const float crackleThreshold = 10.0f + 20.0f * (1.0f - a);
        const bool enabled = a > 0.0f;
        const int handled = std::min (buffer.getNumChannels(), (int) channels.size());

        if (handled <= 0)
            return;

        streamInBlocks (buffer, startSample, numSamples, handled, blockSize, fill,
                        [this] (int c) { return channels[(size_t) c]->input.data(); },
                        [this] (int c) { return channels[(size_t) c]->output.data(); },
                        [&]
                        {
                            bool repaired = false;

                            for (int c = 0; c < handled; ++c)
                            {
                                auto& ch = *channels[(size_t) c];
                                ch.output = ch.input;
                                // Joined with |= and not ||, which would skip a detector after a
                                // repair; each must see every block to keep its history and delay
                                // in step.
                                repaired |= ch.clicks.process (ch.output.data(), clickThreshold, enabled);
                                repaired |= ch.crackle.process (ch.output.data(), crackleThreshold, enabled);
                            }

                            if (repaired)
                                activity = true;
                        });
    }

    //==============================================================================
    std::optional<std::vector<AudioPatch>> ClickAndCrackle::repair (const EditList& input, juce::Range<juce::int64> range,
                                                                    float amount, const std::vector<bool>& channels,
                                                                    ScratchSpace& scratch, const ProgressCallback& progress,
                                                                    juce::String& error)
    {
        using int64 = juce::int64;
        constexpr int pieceSize = 8192;
        error.clear();

        const int numChannels = input.getNumChannels();
        const double rate = input.getSampleRate();
        const int64 start = std::max<int64> (range.getStart(), 0);
        // Frames before start only settle the peak median, the weights and the warm-up. The
        // latency added to stop pushes the last frames of the range out of the engine.
        const int64 from = std::max<int64> (0, start - (int64) (rate * 0.5));
        const int64 last = std::clamp<int64> (input.getLength(), 0, range.getEnd());
        const int64 stop = std::max (last, start) + latency;

        if (from >= stop || numChannels <= 0)
            return std::vector<AudioPatch> {};

        ClickAndCrackle engine;
        engine.prepare (rate, numChannels);
        engine.amount = amount;

        juce::AudioBuffer<float> processed (numChannels, pieceSize), original (numChannels, pieceSize);
        const double total = (double) (stop - from);

        // Runs the engine over the whole stretch once; each piece gives the processed audio
        // and, aligned with it, the input, with the output time of its first frame.
        const auto pass = [&] (auto&& eachPiece, double progressStart, double progressSpan) -> bool
        {
            for (int64 o = from; o < stop; o += pieceSize)
            {
                const int n = (int) std::min<int64> (pieceSize, stop - o);
                input.read (processed, 0, o, n);
                engine.process (processed, 0, n);
                input.read (original, 0, o - latency, n);

                if (! eachPiece (o - latency, n))
                    return false;

                const double done = (double) (o + n - from) / total;
                if (! reportProgress (progress, progressStart + progressSpan * done))
                    return false;
            }
            return true;
        };

        std::vector<juce::Range<int64>> spans;

        const bool found = pass ([&] (int64 firstTime, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                const int64 t = firstTime + i;
                if (t < start)
                    continue;

                bool changed = false;
                // The detectors only copy what they don't repair, so an exact comparison finds the
                // repaired samples.
                for (int c = 0; c < numChannels && ! changed; ++c)
                    changed = isSelected (channels, c) && processed.getSample (c, i) != original.getSample (c, i);

                if (! changed)
                    continue;

                // The end is exclusive: after a change at 99 it is 100, so a change at 164 joins
                // the span and one at 165 opens a new one.
                if (spans.empty() || t - spans.back().getEnd() > 64)
                    spans.push_back ({ t, t + 1 });
                else
                    spans.back().setEnd (t + 1);
            }
            return true;
        }, 0.0, 0.8);

        // The callback above always returns true, so false can only mean a cancel, and error is
        // still empty.
        if (! found)
            return std::nullopt;

        if (spans.empty())
            return std::vector<AudioPatch> {};

        auto writer = scratch.createWriter (numChannels, rate);
        if (writer == nullptr)
        {
            error = tr ("Varn couldn't create a scratch file. The scratch disk may be full.");
            return std::nullopt;
        }

        // The spans were measured on the first pass, so the second must start from the same state
        // to give the same audio.
        engine.reset();
        juce::AudioBuffer<float> patch (numChannels, pieceSize);
        size_t spanIndex = 0;
        bool writeFailed = false, allWritten = false;

        const bool written = pass ([&] (int64 firstTime, int n)
        {
            const juce::Range<int64> piece (firstTime, firstTime + n);

            for (; spanIndex < spans.size(); ++spanIndex)
            {
                const auto overlap = spans[spanIndex].getIntersectionWith (piece);
                if (! overlap.isEmpty())
                {
                    const int offset = (int) (overlap.getStart() - firstTime);
                    const int length = (int) overlap.getLength();

                    for (int c = 0; c < numChannels; ++c)
                        patch.copyFrom (c, 0, isSelected (channels, c) ? processed : original, c, offset, length);

                    if (! writer->write (patch, 0, length))
                    {
                        writeFailed = true;
                        return false;
                    }
                }

                // If a span runs from 8000 to 8300 and the piece ends at 8192, 192 frames are
                // written now and 108 with the next piece, so spanIndex must stay.
                if (spans[spanIndex].getEnd() > piece.getEnd())
                    break;   // the span goes on into the next piece
            }

            // Returning false once the last span is written saves the rest of the pass; allWritten
            // tells that stop from a cancel afterwards.
            allWritten = spanIndex == spans.size();
            return ! allWritten;
        }, 0.8, 0.2);

        if (writeFailed)
        {
            error = tr ("A disk error occurred while repairing. The scratch disk may be full.");
            return std::nullopt;
        }

        if (! written && ! allWritten)
            return std::nullopt;

        auto workspace = writer->finish();
        if (workspace == nullptr)
        {
            error = tr ("Varn couldn't finish writing the repaired audio.");
            return std::nullopt;
        }

        const auto audio = EditList::fromWorkspace (std::move (workspace));
        std::vector<AudioPatch> patches;
        // The spans were written back to back: 100 to 150 and 400 to 420 lie at 0 to 50 and 50 to
        // 70 of the audio.
        int64 offset = 0;

        for (const auto& span : spans)
        {
            patches.push_back ({ span, audio.extract ({ offset, offset + span.getLength() }) });
            offset += span.getLength();
        }

        return patches;
    }

    std::optional<std::vector<AudioPatch>> ClickAndCrackle::repairSelected (const EditList& input, juce::Range<juce::int64> range,
                                                                            const std::vector<bool>& channels, ScratchSpace& scratch,
                                                                            const ProgressCallback& progress, juce::String& error)
    {
        std::optional<std::vector<AudioPatch>> result;

        // The click threshold goes from 23.25 to 16.5 to 9.75 dB and the crackle threshold from 25
        // to 20 to 15 dB, so the mildest setting that finds something is the one used.
        for (float amount : { 0.25f, 0.5f, 0.75f })
        {
            result = repair (input, range, amount, channels, scratch, progress, error);
            if (! result.has_value() || ! result->empty())
                break;
        }

        return result;
    }
}
