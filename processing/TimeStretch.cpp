/*
 * Stretches or shrinks audio in time and shifts its pitch by pushing it block by block through a
 * real-time RubberBand stretcher. The requested length ratio is first summed into a map from input
 * frames to output positions, which gives the output length, the local ratios and the progress.
 * Rendering then runs in a fixed order: measure the start delay, feed a silent lead-in, feed the
 * source, flush with silence, and pad if the stretcher falls short. The driver class sits between
 * stretcher and writer and holds the counts of frames still to drop and already written, which
 * decide when each phase ends.
 */
#include "processing/TimeStretch.h"

#include "processing/StretcherAlignment.h"

#include "document/Localization.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>

namespace varn
{
    namespace
    {
        using RubberBand::RubberBandStretcher;

        constexpr int mapBlock = 512;
        constexpr int plainStep = 4096;
        constexpr int curveStep = 1024;
        constexpr int retrieveBlock = 8192;

        double clampRatio (double r) { return juce::jlimit (0.05, 20.0, r); }

        /** Entry k: the output position of input frame k * 512; the last entry is the total. */
        std::vector<double> makeOutputMap (juce::int64 n, const TimeStretch::Settings& settings)
        {
            // With n = 1000 and a ratio of 2 the entries are 0, 1024 and 2000: a full block of 512
            // frames, then the remaining 488. Any n above zero therefore gives at least two
            // entries.
            std::vector<double> map;
            map.reserve ((size_t) (n / mapBlock + 2));
            map.push_back (0.0);
            for (juce::int64 off = 0; off < n; off += mapBlock)
            {
                const auto b = juce::jmin ((juce::int64) mapBlock, n - off);
                // The curve is sampled at the middle of each block, with the position scaled to
                // 0..1, so one ratio stands for all its frames.
                const double r = settings.lengthCurve ? clampRatio (settings.lengthCurve ((double) (off + b / 2) / (double) n))
                                                      : settings.lengthRatio;
                map.push_back (map.back() + (double) b * r);
            }
            return map;
        }

        double mapAt (const std::vector<double>& map, juce::int64 x)
        {
            // Interpolates inside the block that holds x. With n = 1024 the map has three entries,
            // and x = 1024 gives k = 2, where no next entry exists, so the total is returned
            // instead of reading past the end.
            const auto k = (size_t) (x / mapBlock);
            if (k + 1 < map.size())
                return map[k] + (map[k + 1] - map[k]) * (double) (x % mapBlock) / mapBlock;
            return map.back();
        }

        // The map's local ratio at input frame x (the slope of its 512-frame block).
        double ratioAt (const std::vector<double>& map, juce::int64 n, juce::int64 x)
        {
            // Positions before the start take the first block's ratio and positions past the end
            // take the last one's. The caller relies on this, because it asks for positions that
            // lag behind the input. The map must cover at least one frame, which render ensures by
            // refusing an output shorter than one frame.
            x = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, n - 1), x);
            const auto k = (size_t) (x / mapBlock);
            // The last block can be short, so the slope is divided by its real size: 488 and not
            // 512 when n is 1000.
            const auto b = juce::jmin ((juce::int64) mapBlock, n - (juce::int64) k * mapBlock);
            return clampRatio ((map[k + 1] - map[k]) / (double) juce::jmax ((juce::int64) 1, b));
        }

        // Twelve semitones up gives 2.0, twelve down gives 0.5, and zero gives 1.0.
        double pitchScale (double semitones) { return (double) std::pow (2.0f, (float) semitones / 12.0f); }

        /** Drives one real-time stretcher: feeds it input and writes what comes out, skipping
            the stretcher's start delay and stopping at the output length. */
        class Driver
        {
        public:
            Driver (RubberBandStretcher& s, int channels, int delay, juce::int64 outputLength, WorkspaceWriter& w)
                : stretcher (s), out (channels, retrieveBlock), toDrop (delay), wanted (outputLength), writer (w),
                  pointers ((size_t) channels)
            {
            }

            bool feed (juce::AudioBuffer<float>& input, int frames)
            {
                std::vector<const float*> in ((size_t) input.getNumChannels());
                for (int c = 0; c < input.getNumChannels(); ++c)
                    in[(size_t) c] = input.getReadPointer (c);
                // The final flag stays false even for the last input, so the tail is pushed out by
                // the silence render feeds afterwards. The frame count must not exceed the maximum
                // process size set on the stretcher.
                stretcher.process (in.data(), (size_t) frames, false);
                return collect();
            }

            bool isDone() const noexcept { return written >= wanted; }
            juce::int64 getWritten() const noexcept { return written; }

        private:
            // Empties the stretcher after each feed and returns false only when the writer fails.
            // It goes on retrieving once the wanted length is reached, but discards those frames.
            bool collect()
            {
                for (int c = 0; c < out.getNumChannels(); ++c)
                    pointers[(size_t) c] = out.getWritePointer (c);

                for (int available = stretcher.available(); available > 0; available = stretcher.available())
                {
                    const int got = (int) stretcher.retrieve (pointers.data(), (size_t) juce::jmin (available, retrieveBlock));
                    if (got <= 0)
                        break;

                    // The delay can span several retrievals. With 3000 frames to drop and 2048
                    // arriving each time, the first batch is skipped whole and the second loses
                    // 952 and keeps 1096.
                    const int skip = juce::jmin (got, toDrop);
                    toDrop -= skip;
                    // Caps the last write so that the output never runs past the wanted length.
                    const int keep = (int) juce::jmin ((juce::int64) (got - skip), wanted - written);
                    if (keep > 0)
                    {
                        if (! writer.write (out, skip, keep))
                            return false;
                        written += keep;
                    }
                }
                return true;
            }

            RubberBandStretcher& stretcher;
            juce::AudioBuffer<float> out;
            // Delay frames still to be discarded; counts down to zero and stays there.
            int toDrop;
            const juce::int64 wanted;
            juce::int64 written = 0;
            WorkspaceWriter& writer;
            std::vector<float*> pointers;
        };
    }

    //==============================================================================
    juce::int64 TimeStretch::getOutputLength (juce::int64 inputLength, const Settings& settings)
    {
        if (! settings.lengthCurve)
            return juce::jmax ((juce::int64) 0, (juce::int64) std::llround (settings.lengthRatio * (double) inputLength));

        // Uses the same map as render, so a curve's announced length and its rendered length
        // agree.
        return juce::jmax ((juce::int64) 0, (juce::int64) std::llround (makeOutputMap (inputLength, settings).back()));
    }

    juce::int64 TimeStretch::getMinimumLength (double sampleRate)
    {
        return (juce::int64) (sampleRate * 0.25);
    }

    bool TimeStretch::render (const EditList& source, const Settings& settings, WorkspaceWriter& writer,
                              const ProgressCallback& progress, juce::String& error)
    {
        error.clear();
        const auto n = source.getLength();
        const auto map = makeOutputMap (n, settings);
        const auto outputLength = juce::jmax ((juce::int64) 0, (juce::int64) std::llround (map.back()));

        if (n < getMinimumLength (source.getSampleRate()) || outputLength < 1)
        {
            error = tr ("The selection is too short to change its pitch or duration: select at least a quarter of a second.");
            return false;
        }

        const int channels = juce::jmax (1, source.getNumChannels());
        const bool curves = settings.lengthCurve || settings.pitchCurve;
        const int step = curves ? curveStep : plainStep;
        auto pitchAt = [&] (double position)
        {
            // The clamp matters at the start, where the lagging position is negative, and keeps
            // the curve's argument within 0..1.
            return pitchScale (settings.pitchCurve ? settings.pitchCurve (juce::jlimit (0.0, 1.0, position)) : settings.pitchSemitones);
        };

        const auto options = StretcherAlignment::getOptions (settings.keepFormants, (bool) settings.pitchCurve);
        const double rate = (double) std::lround (source.getSampleRate());
        const double firstRatio = ratioAt (map, n, 0), firstScale = pitchAt (0.0);
        // Making the stretchers, measuring their delay and priming them take a while before the
        // first block: a cancel is heard between them too.
        const auto cancelled = [&error, &progress]
        {
            // Returns true when the user has cancelled. The error is emptied because callers tell
            // a cancel from a failure by the empty text.
            if (reportProgress (progress, 0.0))
                return false;
            error.clear();
            return true;
        };
        RubberBandStretcher stretcher ((size_t) rate, (size_t) channels, options, firstRatio, firstScale);
        if (cancelled())
            return false;
        stretcher.setMaxProcessSize ((size_t) juce::jmax (step, plainStep));

        // Output starts after a lead-in of silence and a measured delay. The stretcher's own pad
        // and delay tell how far behind the input its output runs, so ratio and pitch are taken
        // where the audio now leaving it came from.
        const int leadIn = StretcherAlignment::getLeadIn (stretcher);
        // The start delay is counted in output frames, so dividing by the ratio turns it into
        // input frames. A pad of 2048 and a delay of 3000 at ratio 1.5 give a lag of 2048 + 2000 =
        // 4048 input frames.
        const auto lag = (juce::int64) (stretcher.getPreferredStartPad() + stretcher.getStartDelay() / firstRatio);
        // Measured with the same rate, options, ratio, scale and lead-in as the real run, since
        // the driver drops exactly this many frames. A negative result ends the render with the
        // error still empty.
        const int startDelay = StretcherAlignment::measureStartDelay (rate, options, firstRatio, firstScale, leadIn,
                                                                      [&cancelled] { return ! cancelled(); });
        if (startDelay < 0)
            return false;
        Driver driver (stretcher, channels, startDelay, outputLength, writer);
        const auto writeFailed = [&error]
        {
            error = "Varn couldn't write to the scratch disk. It may be full.";
            return false;
        };

        // Only real changes reach the stretcher: each one makes it rebuild part of its state.
        const auto setRatios = [&stretcher] (double ratio, double scale)
        {
            if (ratio != stretcher.getTimeRatio())
                stretcher.setTimeRatio (ratio);
            if (scale != stretcher.getPitchScale())
                stretcher.setPitchScale (scale);
        };

        juce::AudioBuffer<float> input (channels, juce::jmax (step, plainStep));
        input.clear();
        // The lead-in goes through the driver like real audio, so the output it causes counts
        // against the delay to drop. It is split to fit the buffer: 10000 frames go in as 4096,
        // 4096 and 1808.
        for (int left = leadIn; left > 0;)
        {
            const int k = juce::jmin (left, input.getNumSamples());
            if (! driver.feed (input, k))
                return writeFailed();
            left -= k;
            if (cancelled())
                return false;
        }

        // Stops early once the output is full, even if input remains.
        for (juce::int64 inPos = 0; inPos < n && ! driver.isDone();)
        {
            const int count = (int) juce::jmin ((juce::int64) step, n - inPos);
            const auto behind = inPos - lag;
            // The first blocks ask for a negative position, which both lookups clamp to the start
            // of the selection.
            setRatios (ratioAt (map, n, behind), pitchAt ((double) behind / (double) n));

            source.read (input, 0, inPos, count);
            if (! driver.feed (input, count))
                return writeFailed();

            inPos += count;
            if (! reportProgress (progress, mapAt (map, inPos) / (double) outputLength))
            {
                error.clear();
                return false;
            }
        }

        // Flush: silence at the final ratio until the last input has come out.
        setRatios (ratioAt (map, n, n - 1), pitchAt (1.0));

        input.clear();
        // Bounds the flush, so it ends even if the stretcher stops producing. With 40960 frames
        // missing and a 4096-frame buffer the estimate is 10 + 64 = 74 feeds, and the loop gives
        // up after 592.
        const auto expectedFeeds = (outputLength - driver.getWritten()) / input.getNumSamples() + 64;
        for (juce::int64 i = 0; ! driver.isDone() && i < expectedFeeds * 8; ++i)
            if (! driver.feed (input, input.getNumSamples()))
                return writeFailed();

        // Fills whatever is still missing, so a successful render has exactly outputLength frames.
        if (! driver.isDone() && ! writer.writeSilence (outputLength - driver.getWritten()))
            return writeFailed();

        return true;
    }
}
