// The finding half of ClickRepair.

#include "effects/ClickRepair.h"

#include "effects/ClickRepairModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Click = ClickRepair::Click;

        // A prediction looks back over this many samples. The windows in find() and findObvious()
        // therefore start 32 samples early, and a defect can still disturb the errors of the 32
        // samples after it.
        constexpr int order = 32;

        // The end never comes before the start, so a range wholly past the list turns out empty:
        // in a list of 1000 samples, 1200 to 1500 becomes 1200 to 1200.
        juce::Range<int64> clampToList (const EditList& list, juce::Range<int64> range)
        {
            const int64 start = std::max<int64> (range.getStart(), 0);
            return { start, std::max (std::min (list.getLength(), range.getEnd()), start) };
        }

        // An empty vector names every channel; a channel past the end of a shorter one is not
        // named.
        bool names (const std::vector<bool>& channels, int channel)
        {
            return channels.empty() || ((size_t) channel < channels.size() && channels[(size_t) channel]);
        }

        // Only adds: a flag already set stays set, and into grows when more covers further
        // channels.
        void addFlags (std::vector<bool>& into, const std::vector<bool>& more)
        {
            into.resize (std::max (into.size(), more.size()), false);
            for (size_t i = 0; i < more.size(); ++i)
                if (more[i])
                    into[i] = true;
        }

        // Stable, so clicks with the same start keep the order in which they were found.
        void sortByStart (std::vector<Click>& clicks)
        {
            std::stable_sort (clicks.begin(), clicks.end(),
                              [] (const Click& a, const Click& b) { return a.range.getStart() < b.range.getStart(); });
        }

        // The typical error of a block as the threshold factor scales it.
        double thresholdOf (const std::vector<double>& errors, int n, double factor, std::vector<double>& scratch)
        {
            // nth_element reorders, and the caller still reads errors by position, so the median
            // is taken from a copy. The caller owns scratch, so its memory serves again for the
            // next block.
            scratch.assign (errors.begin(), errors.begin() + n);
            std::nth_element (scratch.begin(), scratch.begin() + n / 2, scratch.end());
            // For normally distributed errors, the median magnitude divided by 0.6745 is the
            // standard deviation, and a few clicks hardly move a median. A median of 0.001 with a
            // factor of 10 gives about 0.0148. The floor keeps near-silent blocks, whose median is
            // close to zero, from flagging tiny errors.
            return std::max (factor * scratch[(size_t) n / 2] / 0.6745, 1e-4);
        }
    }

    //==============================================================================
    std::vector<Click> ClickRepair::find (const EditList& list, juce::Range<juce::int64> range,
                                          const Settings& settings, const ProgressCallback& progress)
    {
        // Goes block by block and channel by channel: fits a predictor, marks the samples it
        // predicts badly, bridges them and fits again, then gathers what still stands out into
        // runs. Runs hold list positions, so one can carry on over a block boundary. A cancel
        // returns an empty vector, the same as finding nothing; a caller that must tell them apart
        // has to note the cancel itself, as findObvious() does.
        constexpr int blockLength = 4096, history = order, spread = 16;

        const auto clamped = clampToList (list, range);
        const int64 start = clamped.getStart(), end = clamped.getEnd();
        const int channels = list.getNumChannels();

        if (end - start < 128 || channels < 1)
            return {};

        const double rate = list.getSampleRate();
        const double sensitivity = juce::jlimit (1.0, 10.0, (double) settings.sensitivity);
        // Every 4.5 steps of sensitivity halve the factor: 20 at 1, 10 at 5.5 and 5 at 10.
        const double factor = 20.0 * std::pow (2.0, -2.0 * (sensitivity - 1.0) / 9.0);
        const int64 longest = (int64) std::ceil (settings.maxLengthMs / 1000.0 * rate);

        juce::AudioBuffer<float> buffer (channels, blockLength + history);
        std::vector<double> x ((size_t) (blockLength + history)), bridged ((size_t) blockLength);
        std::vector<double> errors ((size_t) blockLength), scratch;
        std::vector<bool> marked ((size_t) blockLength);
        std::vector<std::vector<juce::Range<int64>>> runs ((size_t) channels);

        for (int64 position = start; position < end;)
        {
            const int n = (int) std::min<int64> (end - position, blockLength);
            // The 32 samples before the block come along as history for predicting its first
            // samples; block points just past them.
            list.read (buffer, 0, position - history, n + history);

            // A last block of fewer than 64 samples gets no model and gives no runs, though
            // progress still counts it.
            for (int c = 0; c < channels && n >= 64; ++c)
            {
                const float* samples = buffer.getReadPointer (c);
                std::copy (samples, samples + n + history, x.begin());
                const double* block = x.data() + history;

                // The model is fitted to from, but the errors are always those of the real block,
                // so a model learnt from bridged audio is measured against the clicks themselves.
                // Each call overwrites errors and returns the threshold that belongs to them; the
                // two must be used together.
                auto measure = [&] (const double* from)
                {
                    const auto a = clickmodel::predictionCoefficients ({ { from, n } }, order);
                    clickmodel::predictionErrors (a, block, 0, n, errors.data());
                    return thresholdOf (errors, n, factor, scratch);
                };

                double threshold = measure (block);
                std::fill (marked.begin(), marked.end(), false);

                // Re-estimate with the suspect samples bridged, so that clicks do not
                // spoil the model that is meant to expose them.
                for (int pass = 0; pass < 4; ++pass)
                {
                    // Marks only add up from pass to pass. A pass that adds none ends the loop,
                    // and after the fourth the last errors and threshold stand as they are.
                    bool more = false;

                    for (int i = 0; i < n; ++i)
                    {
                        if (errors[(size_t) i] > threshold && ! marked[(size_t) i])
                        {
                            more = true;
                            // The neighbours of a hit are bridged with it: a hit at 500 marks 484
                            // to 516, less at the block's edges.
                            for (int k = std::max (i - spread, 0); k <= std::min (i + spread, n - 1); ++k)
                                marked[(size_t) k] = true;
                        }
                    }

                    if (! more)
                        break;

                    // Closes gaps no wider than the longest click, so that a defect with a quiet
                    // middle is bridged as one. With longest at 45, marks at 100 and 130 also take
                    // in 101 to 129.
                    for (int i = 0, last = -1; i < n; ++i)
                    {
                        if (! marked[(size_t) i])
                            continue;

                        if (last >= 0 && i - last > 1 && i - last <= longest)
                            std::fill (marked.begin() + last + 1, marked.begin() + i, true);

                        last = i;
                    }

                    // Each pass bridges the original block anew, since marked runs may have grown
                    // or joined since the last one.
                    std::copy (block, block + n, bridged.begin());

                    for (int i = 0; i < n;)
                    {
                        if (! marked[(size_t) i])
                        {
                            ++i;
                            continue;
                        }

                        int runEnd = i;
                        while (runEnd < n && marked[(size_t) runEnd])
                            ++runEnd;

                        // A straight line between the nearest unmarked samples: from 0.0 to 0.4
                        // across three samples it gives 0.1, 0.2 and 0.3. Where a run touches the
                        // edge of the block there is no neighbour on that side, and zero stands in
                        // for it.
                        const double low = i > 0 ? bridged[(size_t) i - 1] : 0.0;
                        const double high = runEnd < n ? bridged[(size_t) runEnd] : 0.0;
                        const int length = runEnd - i;

                        for (int k = 0; k < length; ++k)
                            bridged[(size_t) (i + k)] = low + (high - low) * (k + 1) / (length + 1);

                        i = runEnd;
                    }

                    threshold = measure (bridged.data());
                }

                auto& channelRuns = runs[(size_t) c];

                // Uses the errors and threshold of the last measure(). The first 32 samples of the
                // list are left out, as there is no full history in the list to predict them from.
                for (int i = 0; i < n; ++i)
                {
                    const int64 p = position + i;

                    if (errors[(size_t) i] <= threshold || p < history)
                        continue;

                    // The end is exclusive: with an end of 101, a hit at up to 117 extends the run
                    // and one at 118 starts another.
                    if (! channelRuns.empty() && p - channelRuns.back().getEnd() <= spread)
                        channelRuns.back().setEnd (p + 1);
                    else
                        channelRuns.push_back ({ p, p + 1 });
                }
            }

            position += n;

            if (! reportProgress (progress, (double) (position - start) / (double) (end - start)))
                return {};
        }

        std::vector<Click> clicks;

        for (int c = 0; c < channels; ++c)
        {
            for (const auto& run : runs[(size_t) c])
            {
                // A longer run is taken for sound and dropped. With a limit of 1 ms at 44100 Hz,
                // runs of up to 45 + 16 = 61 samples stay.
                if (run.getLength() > longest + spread)
                    continue;

                // Two samples of margin either side, held inside the searched range: a run from
                // 100 to 103 becomes 98 to 105.
                const int64 s = std::max (start, run.getStart() - 2);
                const juce::Range<int64> widened { s, std::max (s, std::min (end, std::max (run.getEnd() + 2, run.getStart() - 2))) };

                // A click that meets this run takes it in and gains the channel, so a defect heard
                // in several channels comes out as one click. Ranges that only touch count as
                // meeting.
                auto joined = std::find_if (clicks.begin(), clicks.end(), [&] (const Click& click)
                {
                    return click.range.getStart() <= widened.getEnd() && widened.getStart() <= click.range.getEnd();
                });

                if (joined != clicks.end())
                {
                    joined->range = joined->range.getUnionWith (widened);
                    joined->channels[(size_t) c] = true;
                }
                else
                {
                    Click click { widened, std::vector<bool> ((size_t) channels, false) };
                    click.channels[(size_t) c] = true;
                    clicks.push_back (std::move (click));
                }
            }
        }

        // The clicks were gathered one channel after another, so they aren't in time order yet.
        sortByStart (clicks);
        return clicks;
    }

    //==============================================================================
    namespace
    {
        /** The crackle finder's five-tap predictor (the history newest first) and error level,
            as named values so that they stay in registers: of one channel (double), or of two
            side by side in one register each (Pair), which takes half the instructions. */
        template <typename Value>
        struct CracklePredictor
        {
            // followChannels() fills and unpacks these fields by position, so their order here
            // must match the lists there.
            Value w0 {}, w1 {}, w2 {}, w3 {}, w4 {};
            Value h0 {}, h1 {}, h2 {}, h3 {}, h4 {};
            Value errorLevel {};
        };

        using Pair = double __attribute__ ((vector_size (16)));
        using PairBits = long long __attribute__ ((vector_size (16)));

        inline double magnitude (double v)   { return std::abs (v); }
        // −0.0 has only its sign bit set, so masking its bits out of each half gives the absolute
        // value. Having both overloads lets followSample() be written once for either type.
        inline Pair magnitude (Pair v)       { return (Pair) ((PairBits) v & ~(PairBits) Pair { -0.0, -0.0 }); }

        /** One sample through the normalised LMS predictor: true (all bits) where its error is a
            hit. The sums run as trees and the step's scale is made from the samples alone, so
            that the one chain from sample to sample (weights, prediction, error, weights) stays
            short. */
        template <typename Value>
        auto followSample (CracklePredictor<Value>& s, Value x, double step, double factor)
        {
            // The prediction and the weight updates both use the history as it was before x; x
            // enters it only at the end. Moving the shift up would let the sample help to predict
            // itself.
            const Value prediction = (s.w0 * s.h0 + s.w1 * s.h1) + (s.w2 * s.h2 + s.w3 * s.h3) + s.w4 * s.h4;
            // The small constant keeps the division below finite when the history is silent.
            const Value energy = 1e-6 + ((s.h0 * s.h0 + s.h1 * s.h1) + (s.h2 * s.h2 + s.h3 * s.h3) + s.h4 * s.h4);
            const Value error = x - prediction;
            const Value gain = error * (step / energy);
            s.w0 += gain * s.h0;
            s.w1 += gain * s.h1;
            s.w2 += gain * s.h2;
            s.w3 += gain * s.h3;
            s.w4 += gain * s.h4;
            // Oldest first, since any other order would overwrite a sample before it had moved on.
            s.h4 = s.h3;
            s.h3 = s.h2;
            s.h2 = s.h1;
            s.h1 = s.h0;
            s.h0 = x;
            // The error enters the level before it is compared with it. The extra 0.001 keeps very
            // quiet audio from giving hits: with a factor of 17.8 (25 dB) and a level of 0.0001,
            // the error must pass about 0.0028.
            s.errorLevel = 0.997 * s.errorLevel + 0.003 * magnitude (error);
            return magnitude (error) > factor * s.errorLevel + 0.001;
        }

        /** One channel's predictor over a block, its hits flagged. */
        void followChannel (CracklePredictor<double>& state, const float* samples, int n, double step, double factor,
                            std::uint8_t* hits)
        {
            // Works on a local copy because a write through a std::uint8_t pointer may alias
            // anything, and could force the state to be reloaded after every hit. It is stored
            // back at the end so that the next block carries on from it.
            auto s = state;
            for (int i = 0; i < n; ++i)
                hits[i] = followSample (s, (double) samples[i], step, factor) ? 1 : 0;
            state = s;
        }

        /** Two channels' predictors over a block, each in its half of the registers. */
        void followChannels (CracklePredictor<double>& first, CracklePredictor<double>& second,
                             const float* a, const float* b, int n, double step, double factor,
                             std::uint8_t* hitsA, std::uint8_t* hitsB)
        {
            const auto join = [] (double x, double y) { return Pair { x, y }; };
            CracklePredictor<Pair> s { join (first.w0, second.w0), join (first.w1, second.w1), join (first.w2, second.w2),
                                       join (first.w3, second.w3), join (first.w4, second.w4),
                                       join (first.h0, second.h0), join (first.h1, second.h1), join (first.h2, second.h2),
                                       join (first.h3, second.h3), join (first.h4, second.h4),
                                       join (first.errorLevel, second.errorLevel) };
            for (int i = 0; i < n; ++i)
            {
                // Comparing vectors sets all bits of a half that is true, which reads as −1. It is
                // turned into exactly 1 because findCrackle() searches the hits for that byte.
                const auto hit = followSample (s, Pair { (double) a[i], (double) b[i] }, step, factor);
                hitsA[i] = hit[0] != 0 ? 1 : 0;
                hitsB[i] = hit[1] != 0 ? 1 : 0;
            }
            const auto split = [] (CracklePredictor<Pair>& from, int lane, CracklePredictor<double>& to)
            {
                to = { from.w0[lane], from.w1[lane], from.w2[lane], from.w3[lane], from.w4[lane],
                       from.h0[lane], from.h1[lane], from.h2[lane], from.h3[lane], from.h4[lane], from.errorLevel[lane] };
            };
            split (s, 0, first);
            split (s, 1, second);
        }
    }

    std::vector<Click> ClickRepair::findCrackle (const EditList& list, juce::Range<juce::int64> range,
                                                 float thresholdDb, const ProgressCallback& progress)
    {
        // Turns short runs of badly predicted samples into clicks. Predictor states and open runs
        // live outside the block loop, so both carry on over a block boundary and the blocks must
        // be read in order. As in find(), a cancel returns an empty vector.
        constexpr int blockLength = 8192;

        const auto clamped = clampToList (list, range);
        const int64 start = clamped.getStart(), end = clamped.getEnd();
        const int channels = list.getNumChannels();

        if (end <= start || channels < 1)
            return {};

        const double rate = list.getSampleRate();
        const double factor = std::pow (10.0, thresholdDb / 20.0);
        // The same rule as in ClickAndCrackle::Crackle::prepare(): constant up to 44.1 kHz, then a
        // hundredfold smaller for each further 44100 Hz.
        const double step = rate <= 44100.0 ? 0.005 : 0.005 * std::pow (100.0, -(rate / 44100.0 - 1.0));
        const int64 longest = (int64) std::ceil (rate * 0.002);

        std::vector<CracklePredictor<double>> states ((size_t) channels);
        // −1 means that no run is open. No real position can be mistaken for it, as start is never
        // negative.
        std::vector<int64> runStarts ((size_t) channels, -1);
        std::vector<std::vector<std::uint8_t>> hits ((size_t) channels, std::vector<std::uint8_t> ((size_t) blockLength));
        std::vector<Click> clicks;
        juce::AudioBuffer<float> buffer (channels, blockLength);

        for (int64 blockStart = start; blockStart < end; blockStart += blockLength)
        {
            const int n = (int) std::min<int64> (blockLength, end - blockStart);
            list.read (buffer, 0, blockStart, n);

            // The predictors, two channels at a time; then the runs of hits, channel by channel.
            for (int c = 0; c < channels; c += 2)
            {
                // Channels go in pairs, and an odd last one goes alone through the same formula.
                if (c + 1 < channels)
                    followChannels (states[(size_t) c], states[(size_t) c + 1], buffer.getReadPointer (c),
                                    buffer.getReadPointer (c + 1), n, step, factor, hits[(size_t) c].data(),
                                    hits[(size_t) c + 1].data());
                else
                    followChannel (states[(size_t) c], buffer.getReadPointer (c), n, step, factor, hits[(size_t) c].data());
            }

            for (int c = 0; c < channels; ++c)
            {
                auto& runStart = runStarts[(size_t) c];
                const auto* flags = hits[(size_t) c].data();

                for (int i = 0; i < n; ++i)
                {
                    // Hits are rare: with no run open, the next one is looked for directly.
                    if (runStart < 0)
                    {
                        // memchr looks for the byte 1 and nothing else, so the hits must hold
                        // exactly 0 or 1. If none is left, this channel has nothing more to do in
                        // the block.
                        const auto* next = static_cast<const std::uint8_t*> (std::memchr (flags + i, 1, (size_t) (n - i)));
                        if (next == nullptr)
                            break;
                        i = (int) (next - flags);
                    }

                    const int64 p = blockStart + i;
                    // The predictors start from zero weights and an empty history, so hits in the
                    // first 65 samples of the range, while they settle, don't count.
                    const bool hit = flags[i] != 0 && p > start + 64;

                    if (hit)
                    {
                        if (runStart < 0)
                            runStart = p;
                        continue;
                    }

                    if (runStart < 0)
                        continue;

                    const int64 runEnd = std::max (p, runStart);

                    // The first sample that isn't a hit is the exclusive end of the run. At 44100
                    // Hz a run of up to 89 samples (2 ms) becomes a burst and a longer one is
                    // dropped; either way the run is closed afterwards.
                    if (runEnd - runStart <= longest)
                    {
                        const int64 s = std::max (start, runStart - 2);
                        const juce::Range<int64> burst { s, std::max (s, std::min (end, runEnd + 2)) };
                        bool absorbed = false;

                        // Searches from the latest click backwards and gives up at the first one
                        // that ends more than 64 samples before the burst, so the search stays
                        // short however many clicks there are.
                        for (auto k = clicks.size(); k-- > 0;)
                        {
                            auto& other = clicks[k];

                            if (other.range.getEnd() < s - 64)
                                break;

                            if (s <= other.range.getEnd() && other.range.getStart() <= burst.getEnd())
                            {
                                other.range = other.range.getUnionWith (burst);
                                other.channels[(size_t) c] = true;
                                absorbed = true;
                                break;
                            }
                        }

                        if (! absorbed)
                        {
                            Click click { burst, std::vector<bool> ((size_t) channels, false) };
                            click.channels[(size_t) c] = true;
                            clicks.push_back (std::move (click));
                        }
                    }

                    runStart = -1;
                }
            }

            if (! reportProgress (progress, (double) (blockStart + n - start) / (double) (end - start)))
                return {};
        }

        // Each block is read one channel after another, so a later channel may have added an
        // earlier click.
        sortByStart (clicks);
        return clicks;
    }

    //==============================================================================
    std::vector<Click> ClickRepair::findObvious (const EditList& list, juce::Range<juce::int64> range,
                                                 const ProgressCallback& progress)
    {
        // Both finders return an empty vector for a cancel as well as for no result, so the
        // callback keeps the difference here. Once set, it also answers every later question with
        // a stop.
        bool cancelled = false;
        const auto stage = [&] (double from, double span) -> ProgressCallback
        {
            // from and span are copied because they end with the call to stage, while cancelled
            // and progress outlive the callback. In the second stage, 0.5 is passed on as 0.7 +
            // 0.2 × 0.5 = 0.8.
            return [&, from, span] (double p)
            {
                if (! reportProgress (progress, from + span * p))
                    cancelled = true;
                return ! cancelled;
            };
        };

        // The two finders only propose. Their candidates are put together here, and the main loop
        // below keeps those that pass its tests: clipping, prediction error, step, onset and cut
        // to silence, in that order.
        auto candidates = find (list, range, { 5.0f, 1.0 }, stage (0.0, 0.7));
        if (cancelled)
            return {};

        const auto crackle = findCrackle (list, range, 25.0f, stage (0.7, 0.2));
        if (cancelled || ! reportProgress (progress, 0.9))
            return {};

        // Asked at every burst and every candidate below: music can give thousands of each, and
        // each candidate's model is fitted afresh.
        for (const auto& burst : crackle)
        {
            if (! reportProgress (progress, 0.9))
                return {};
            // Needs a true overlap: unlike in the two finders, ranges that merely touch stay
            // separate here.
            auto joined = std::find_if (candidates.begin(), candidates.end(), [&] (const Click& click)
            {
                return burst.range.getStart() < click.range.getEnd() && click.range.getStart() < burst.range.getEnd();
            });

            if (joined != candidates.end())
            {
                joined->range = joined->range.getUnionWith (burst.range);
                addFlags (joined->channels, burst.channels);
            }
            else
            {
                candidates.push_back (burst);
            }
        }

        // The search for neighbours below stops at the first candidate that starts past the
        // window, which only works in start order.
        sortByStart (candidates);

        const int channels = list.getNumChannels();
        const double rate = list.getSampleRate();
        // 20 ms of surroundings either side and a guard of 2 ms; at 44100 Hz these are 882 and 89
        // samples, with 45 to the millisecond.
        const int64 margin = std::llround (rate * 0.02);
        const int guard = (int) std::ceil (rate * 0.002);
        const int millisecond = (int) std::ceil (rate / 1000.0);

        // The furthest end among the candidates up to each one, to find overlaps quickly.
        std::vector<int64> furthestEnd (candidates.size());
        // Starts are sorted but ends are not: ends of 500, 300 and 400 give 500, 500 and 500. A
        // walk back can stop at the first entry that isn't past the window's start, as no earlier
        // candidate reaches in.
        for (size_t i = 0; i < candidates.size(); ++i)
            furthestEnd[i] = std::max (i > 0 ? furthestEnd[i - 1] : std::numeric_limits<int64>::min(),
                                       candidates[i].range.getEnd());

        juce::AudioBuffer<float> buffer;
        std::vector<std::vector<double>> window ((size_t) channels);
        std::vector<double> errors;
        std::vector<bool> excluded;
        std::vector<Click> kept;

        struct Figures
        {
            // inside and outside are the largest prediction errors in the candidate and around it.
            // jump is the largest step between neighbouring samples in it, divided by the largest
            // around it.
            double inside = 0.0, outside = 0.0, jump = 0.0;
            bool clipped = false;
        };
        std::vector<Figures> figures ((size_t) channels);

        for (size_t index = 0; index < candidates.size(); ++index)
        {
            if (! reportProgress (progress, 0.9 + 0.1 * (double) index / (double) candidates.size()))
                return {};
            const auto& candidate = candidates[index];
            const int64 s = candidate.range.getStart(), e = candidate.range.getEnd();
            // The window starts 32 samples earlier than the margin needs, to give its first
            // predictions a history. cs and ce are the candidate's bounds within it; at 44100 Hz
            // cs is 882 + 32 = 914.
            const int64 ws = s - margin - order;
            const int64 we = std::max (e + margin, ws);
            const int len = (int) (we - ws);
            const int cs = (int) (s - ws), ce = (int) (e - ws);

            buffer.setSize (std::max (channels, 1), std::max (len, 1), false, false, true);
            list.read (buffer, 0, ws, len);

            for (int c = 0; c < channels; ++c)
                window[(size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + len);

            // Other candidates nearby are kept out of the figures of the surroundings.
            excluded.assign ((size_t) len, false);
            const auto exclude = [&] (const Click& other)
            {
                // Reaches 32 samples past the end of the other candidate, because predictions
                // there still draw on its samples.
                const int64 from = std::max<int64> (other.range.getStart() - ws - 2, 0);
                const int64 to = std::min<int64> (other.range.getEnd() - ws + order, len);
                for (int64 n = from; n < to; ++n)
                    excluded[(size_t) n] = true;
            };

            // j is lowered before furthestEnd is read, so the test is about the candidate examined
            // next.
            for (size_t j = index; j-- > 0 && furthestEnd[j] > ws;)
                if (candidates[j].range.getEnd() > ws)
                    exclude (candidates[j]);

            for (size_t j = index + 1; j < candidates.size() && candidates[j].range.getStart() < we; ++j)
                if (candidates[j].range.getEnd() > ws)
                    exclude (candidates[j]);

            // Clipping in the candidate and a millisecond either side.
            const int clipFrom = std::max (cs - millisecond, 0), clipTo = std::min (ce + millisecond, len);
            bool allLookClipped = channels > 0;
            std::vector<std::pair<int, bool>> clipping ((size_t) channels);

            for (int c = 0; c < channels; ++c)
            {
                const auto& x = window[(size_t) c];
                int loud = 0, firstLoud = -1, lastLoud = -1;
                bool full = false;

                for (int n = clipFrom; n < clipTo; ++n)
                {
                    const double level = std::abs (x[(size_t) n]);
                    if (level >= 0.96)
                    {
                        ++loud;
                        firstLoud = firstLoud < 0 ? n : firstLoud;
                        lastLoud = n;
                    }
                    full = full || level >= 0.99;
                }

                // Clipping flattens the top of a loud waveform, which rises to the flat run and
                // falls from it; a click that reaches full scale out of quiet audio or silence
                // is a click.
                const auto sizeAt = [&] (int n) { return n >= 0 && n < len ? std::abs (x[(size_t) n]) : 0.0; };
                // Looks at the quieter of the two samples just outside the loud stretch: 0.9, 1,
                // 1, 1, 0.85 can stay clipping, while 0.1, 1, 1, 1, 0.05 can't. Anything outside
                // the window counts as zero.
                if (loud > 0 && std::min (sizeAt (firstLoud - 1), sizeAt (lastLoud + 1)) < 0.5)
                    full = false;

                clipping[(size_t) c] = { loud, full };
                allLookClipped = allLookClipped && loud > 2 && full;
            }

            // Dropped before any model is fitted, but only when every channel looks clipped; a
            // single clipped channel is ruled out on its own below.
            if (allLookClipped)
                continue;

            errors.resize ((size_t) len);

            for (int c = 0; c < channels; ++c)
            {
                const auto& x = window[(size_t) c];
                auto& f = figures[(size_t) c];
                // Fitted to the audio before and after only, so the candidate has no part in the
                // model it is measured by.
                const auto a = clickmodel::leastSquaresCoefficients ({ { x.data(), cs }, { x.data() + ce, len - ce } }, order);

                f = {};
                if (len > order)
                    clickmodel::predictionErrors (a, x.data(), order, len, errors.data() + order);

                for (int n = order; n < len; ++n)
                {
                    const double error = errors[(size_t) n];

                    // The two samples before the candidate and the 32 from its end on count on
                    // neither side, since they may hold its edge or be predicted from it. Counted
                    // as surroundings, they would hide the defect.
                    if (n >= cs && n < ce)
                        f.inside = std::max (f.inside, error);
                    else if ((n < cs - 2 || n >= ce + order) && ! excluded[(size_t) n])
                        f.outside = std::max (f.outside, error);
                }

                const auto [loud, full] = clipping[(size_t) c];
                // One or two loud samples alone aren't enough: a prediction error above 0.35 has
                // to come with them. Three or more count without it.
                f.clipped = full && (loud > 2 || f.inside > 0.35);

                double stepInside = 0.0, stepOutside = 0.0;

                for (int n = 1; n < len; ++n)
                {
                    const double step = std::abs (x[(size_t) n] - x[(size_t) n - 1]);

                    // Steps in the 2 ms around the candidate are left out unless they lie right at
                    // it, so that the tail of a defect isn't taken for its surroundings.
                    if (n >= cs - 1 && n <= ce + 1)
                        stepInside = std::max (stepInside, step);
                    else if ((n < cs - guard || n > ce + guard) && ! excluded[(size_t) n])
                        stepOutside = std::max (stepOutside, step);
                }

                // The floor prevents a division by zero in surroundings without any step, where
                // even a small step inside gives a huge ratio.
                f.jump = stepInside / std::max (1e-9, stepOutside);
            }

            bool qualifies = false;
            int best = 0;
            double bestRatio = -1.0;

            for (int c = 0; c < channels; ++c)
            {
                const auto& f = figures[(size_t) c];
                // Four times the largest error around it: steady noise never stands so far out (its
                // largest error over 40 ms is about three and a half times its typical one).
                qualifies = qualifies || (f.inside > 0.01 && f.inside > 4.0 * f.outside && ! f.clipped);

                const double ratio = f.inside / std::max (f.outside, 1e-9);
                // The step and peak tests below look at one channel only, the one with the highest
                // ratio. It needn't be the channel that qualified.
                if (ratio > bestRatio)
                {
                    bestRatio = ratio;
                    best = c;
                }
            }

            if (! qualifies || figures[(size_t) best].jump < 2.0)
                continue;

            // The attack of a louder sound is no click; but a defect that stands thirty times
            // over its surroundings' error, with a step of four times theirs, and half as large
            // again as anything in the louder sound that follows, is one even where a syllable
            // or a note begins under it.
            const auto& strongest = figures[(size_t) best];
            auto overwhelming = strongest.inside > 30.0 * strongest.outside && strongest.jump >= 4.0;
            if (overwhelming)
            {
                const auto& x = window[(size_t) best];
                double peakInside = 0.0, peakAfter = 0.0;
                for (int n = cs; n < ce; ++n)
                    peakInside = std::max (peakInside, std::abs (x[(size_t) n]));
                // Starts 5 ms after the candidate, clear of its tail, and in effect ends with the
                // window 20 ms after it, before the 25 ms limit. With a peak of 0.6 inside and 0.3
                // after, 0.6 > 0.45 holds.
                for (int n = std::min (len, ce + 5 * millisecond); n < std::min (len, ce + 25 * millisecond); ++n)
                    peakAfter = std::max (peakAfter, std::abs (x[(size_t) n]));
                overwhelming = peakInside > 1.5 * peakAfter;
            }
            // An overwhelming defect is excused from the onset test only; the cut test holds for
            // every candidate that gets this far.
            if ((! overwhelming && isOnset (list, candidate.range)) || isCutToSilence (list, candidate.range, candidate.channels))
                continue;

            // Accepted: find each clear channel's own extent of the defect.
            Click click { {}, std::vector<bool> ((size_t) channels, false) };
            // Starting from the candidate's own bounds means that the refinement can only widen
            // it.
            int first = cs, last = ce;

            for (int c = 0; c < channels; ++c)
            {
                const auto& f = figures[(size_t) c];

                // Twice the surroundings is enough here, where four times was needed to qualify:
                // once the defect is accepted, its weaker traces in other channels are taken
                // along. A channel that qualified passes this too, so at least one flag is set.
                if (! (f.inside > 0.01 && f.inside > 2.0 * f.outside && ! f.clipped))
                    continue;

                click.channels[(size_t) c] = true;

                const auto& x = window[(size_t) c];
                // Keeps at least 2 ms out of this second fit, as far as the window allows, so that
                // a tail after a short candidate doesn't shape the model.
                const int length = std::min (std::max (ce - cs, guard), len - cs);
                const auto a = clickmodel::leastSquaresCoefficients (
                    { { x.data(), cs }, { x.data() + cs + length, len - cs - length } }, order);

                const int from = std::max (cs - guard, order), to = std::min (cs + length, len);
                if (to > from)
                    clickmodel::predictionErrors (a, x.data(), from, to, errors.data() + from);

                // errors has just been rewritten for this channel, and only between from and to,
                // so the reads below must stay inside that stretch.
                double peak = 0.0;
                for (int n = std::max (cs, from); n < std::min (ce, to); ++n)
                    peak = std::max (peak, errors[(size_t) n]);

                int refinedStart = cs;
                // Moves back without a break while the errors stay above a tenth of the peak, by 2
                // ms at the most. With a peak of 0.5 it stops at the first error of 0.05 or less.
                if (cs > order && guard > 0)
                    while (refinedStart > cs - guard && refinedStart - 1 >= from
                           && errors[(size_t) refinedStart - 1] > 0.1 * peak)
                        --refinedStart;

                int refinedEnd = ce;
                // Growth forwards ends at cs + length, so a candidate that is already 2 ms or
                // longer keeps its end.
                while (refinedEnd < cs + length && refinedEnd < to && errors[(size_t) refinedEnd] > 0.1 * peak)
                    ++refinedEnd;

                first = std::min (first, refinedStart);
                last = std::max (last, refinedEnd);
            }

            click.range = { ws + first, ws + std::max (first, last) };

            // Widening can make neighbours meet, so a click that touches or overlaps the last one
            // kept is merged into it.
            if (! kept.empty() && click.range.getStart() <= kept.back().range.getEnd())
            {
                kept.back().range = kept.back().range.getUnionWith (click.range);
                addFlags (kept.back().channels, click.channels);
            }
            else
            {
                kept.push_back (std::move (click));
            }
        }

        return kept;
    }

    //==============================================================================
    bool ClickRepair::isOnset (const EditList& list, juce::Range<juce::int64> range)
    {
        const double r = list.getSampleRate() / 1000.0;
        const int channels = list.getNumChannels();
        const int64 s = range.getStart(), e = range.getEnd();
        const auto ms = [r] (double count) { return (int64) std::llround (count * r); };

        struct Levels
        {
            double level = 0.0, difference = 0.0;
        };

        // Gives the RMS of the samples and of the steps between them, over all channels together.
        // There is no value when fewer than 8 samples lie inside the list, as can happen at its
        // start or end.
        const auto measure = [&] (int64 from, int64 to) -> std::optional<Levels>
        {
            const auto stretch = juce::Range<int64> (from, std::max (from, to)).getIntersectionWith ({ 0, list.getLength() });
            const int n = (int) stretch.getLength();

            if (n < 8 || channels < 1)
                return std::nullopt;

            juce::AudioBuffer<float> buffer (channels, n);
            list.read (buffer, 0, stretch.getStart(), n);

            double sum = 0.0, differences = 0.0;

            for (int c = 0; c < channels; ++c)
            {
                const float* x = buffer.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                {
                    sum += (double) x[i] * x[i];
                    if (i > 0)
                        differences += ((double) x[i] - x[i - 1]) * ((double) x[i] - x[i - 1]);
                }
            }

            const double count = (double) channels * n;
            return Levels { std::sqrt (sum / count), std::sqrt (differences / count) };
        };

        // The gaps of 1 ms before and 5 ms after keep the defect itself out of both levels.
        const auto before = measure (s - ms (20), s - ms (1));
        const auto after = measure (e + ms (5), e + ms (25));

        // Without a level on both sides nothing speaks for an onset, so the candidate isn't turned
        // down for it.
        if (! before || ! after)
            return false;

        // A louder sound raises both; the slow swell of low noise (brown noise, rumble) raises the
        // level alone, and a click in it is no onset.
        constexpr double sixDb = 1.9952623149688797;
        // 6 dB is a factor of about 2: from an RMS of 0.05 the later level must pass 0.0998, and
        // the steps must rise by as much. After pure silence any sound with steps in it is enough.
        return after->level > before->level * sixDb && after->difference > before->difference * sixDb;
    }

    bool ClickRepair::isCutToSilence (const EditList& list, juce::Range<juce::int64> range,
                                      const std::vector<bool>& channels)
    {
        const int64 ms = (int64) std::ceil (list.getSampleRate() / 1000.0);

        // Silent means that no named channel goes above 5e-4, about −66 dB of full scale. A
        // stretch with fewer than 2 samples inside the list counts as not silent.
        const auto isSilent = [&] (int64 from, int64 to)
        {
            const auto stretch = juce::Range<int64> (from, std::max (from, to)).getIntersectionWith ({ 0, list.getLength() });
            const int n = (int) stretch.getLength();

            if (n < 2)
                return false;

            juce::AudioBuffer<float> buffer (std::max (list.getNumChannels(), 1), n);
            list.read (buffer, 0, stretch.getStart(), n);

            for (int c = 0; c < list.getNumChannels(); ++c)
            {
                if (! names (channels, c))
                    continue;

                const float* x = buffer.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                    if (std::abs (x[i]) > 5e-4f)
                        return false;
            }

            return true;
        };

        const int64 s = range.getStart(), e = range.getEnd();
        // True when exactly one side is silent, as where a sound starts or stops dead. A click
        // alone in silence has both sides silent and gives false, so it is kept. Two samples next
        // to the range are left out on each side, as they may still belong to the defect.
        return isSilent (s - 2 - ms, s - 2) != isSilent (e + 2, e + 2 + ms);
    }
}
