/*
 * Repairs problems by rewriting the samples around them and hands the result back as patches,
 * leaving the source EditList unchanged. Hum goes first, spliced into a working copy, so that the
 * other repairs work on audio already free of it. Those are gathered into groups of neighbouring
 * problems; each group is read with a margin, repaired in memory by fixInPlace, and written to one
 * scratch workspace from which the patches are cut. Failure and cancel both give nullopt, but a
 * cancel leaves the error text empty, which is how a caller tells them apart.
 */
#include "effects/ProblemFixer.h"

#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "effects/ClickRepair.h"
#include "effects/HumRemoval.h"
#include "processing/Biquad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;

        // A quarter of the largest value, so that adding or subtracting fade widths and sample
        // positions cannot overflow.
        constexpr int64 unbounded = std::numeric_limits<int64>::max() / 4;

        // The 8 ms fade width, 384 samples at 48 kHz. Grouping and repairing must both use it, or
        // a group would not cover the samples its repairs change.
        int64 widening (double sampleRate)    { return std::llround (sampleRate * 0.008); }

        Range widen (Range range, int64 by)
        {
            const int64 start = range.getStart() - by;
            return { start, std::max (start, range.getEnd() + by) };
        }

        // Nothing lies beyond the audio's own ends to join, so a fade may run off them as if
        // the audio went on; only an edge inside the audio turns the fades inward.
        Range boundsOf (Range within, int64 length)
        {
            // For audio of 5000 samples, a range of 1000 to 5000 gives a lower bound of 1000 and
            // no upper one.
            return { within.getStart() > 0 ? within.getStart() : -unbounded,
                     within.getEnd() < length ? within.getEnd() : unbounded };
        }

        // The samples a repair may change: a click's and a hum's own range, the others' with
        // the fades beside them, cut to the bounds (where the fades then lie inside).
        Range reachOf (const Problem& problem, int64 widenBy, Range bounds)
        {
            // At 48 kHz a plosive over 10000 to 12000 reaches from 9616 to 12384; with a bound at
            // 10000 it reaches from 10000, and its fade in then uses up the first 384 samples of
            // the plosive. A problem wholly outside the bounds gives an empty range.
            const bool own = problem.kind == Problem::click || problem.kind == Problem::hum;
            return (own ? problem.range : widen (problem.range, widenBy)).getIntersectionWith (bounds);
        }

        bool startsBefore (const Problem& a, const Problem& b) { return a.range.getStart() < b.range.getStart(); }

        // Asks for the whole range to lie in the buffer; the callers skip a problem that lies in
        // it only partly.
        bool inside (Range range, int64 bufferStart, int bufferLength)
        {
            return range.getStart() >= bufferStart && range.getEnd() <= bufferStart + bufferLength;
        }

        // The section run forwards, then backwards over its own output (transposed direct
        // form II, double precision, zero state): no phase shift.
        void zeroPhase (const Biquad& filter, std::vector<double>& v)
        {
            const auto pass = [&filter] (auto begin, auto end)
            {
                // Both passes start from silence, so the filtered signal is off near the ends of
                // the buffer. The margin read around each group puts distance between those ends
                // and the samples that are kept.
                double z1 = 0.0, z2 = 0.0;
                for (auto it = begin; it != end; ++it)
                {
                    const double x = *it, y = filter.b0 * x + z1;
                    z1 = filter.b1 * x - filter.a1 * y + z2;
                    z2 = filter.b2 * x - filter.a2 * y;
                    *it = y;
                }
            };

            // Since the filter runs twice, its gain counts twice in dB: 3 dB down at the corner
            // becomes 6 dB down.
            pass (v.begin(), v.end());
            pass (v.rbegin(), v.rend());
        }

        // band = F(x) + F(x − F(x)): the filter's band with the slope of its skirt steepened;
        // each masked sample loses its share of it.
        void removeBand (float* x, int n, const Biquad& filter, const std::vector<float>& mask,
                         std::vector<double>& band, std::vector<double>& rest)
        {
            band.assign (x, x + n);
            zeroPhase (filter, band);

            rest.resize ((size_t) n);
            // Must be finished before the loop below changes x, since it needs the untouched
            // input. Where the double pass has gain g, the two bands add up to 2g - g², so a full
            // mask leaves (1 - g)²: a gain of 0.5 leaves a quarter.
            for (int i = 0; i < n; ++i)
                rest[(size_t) i] = (double) (x[i] - (float) band[(size_t) i]);
            zeroPhase (filter, rest);

            // Samples with a zero mask are not written at all and keep their exact value.
            for (int i = 0; i < n; ++i)
                if (mask[(size_t) i] > 0.0f)
                    x[i] = (float) (x[i] - mask[(size_t) i] * (band[(size_t) i] + rest[(size_t) i]));
        }

        // Maps the progress of one step into the progress of the whole. An empty callback stays
        // empty, so that later code can still see that there is none.
        ProgressCallback scaled (const ProgressCallback& progress, std::function<double (double)> map)
        {
            if (! progress)
                return {};

            return [progress, map] (double p) { return progress (juce::jlimit (0.0, 1.0, map (p))); };
        }

        // Problems whose reaches overlap or touch, repaired together in one buffer. The range is
        // the union of their reaches, cut to the audio, and becomes the range of one patch.
        struct Group
        {
            Range range;
            std::vector<Problem> problems;
        };

        std::optional<std::vector<AudioPatch>> fixWithoutHum (const EditList& audio, std::vector<Problem> problems, Range bounds,
                                                              ScratchSpace& scratch, const ProgressCallback& progress,
                                                              juce::String& error)
        {
            const double rate = audio.getSampleRate();
            const int64 length = std::max<int64> (audio.getLength(), 0);
            const int64 widenBy = widening (rate);

            std::stable_sort (problems.begin(), problems.end(), startsBefore);
            std::vector<Group> groups;

            for (const auto& problem : problems)
            {
                const auto reach = reachOf (problem, widenBy, bounds);
                // Cuts the reach to the audio; a problem wholly before or behind it becomes empty
                // and is dropped.
                const Range clamped { std::max<int64> (reach.getStart(), 0),
                                      std::max<int64> (std::max<int64> (reach.getStart(), 0), std::min (length, reach.getEnd())) };

                if (clamped.isEmpty())
                    continue;

                // A reach starting exactly at the group's end still joins it; a gap of one sample
                // opens a new group. Overlapping fades thus act on the same samples instead of
                // producing two patches that each know only one repair.
                if (groups.empty() || groups.back().range.getEnd() < clamped.getStart())
                    groups.push_back ({ clamped, {} });
                else
                    groups.back().range = groups.back().range.getUnionWith (clamped);

                groups.back().problems.push_back (problem);
            }

            // Nothing to repair is a success with no patches, not a failure, and needs no scratch
            // file.
            if (groups.empty())
                return std::vector<AudioPatch> {};

            auto writer = scratch.createWriter (audio.getNumChannels(), rate);
            if (writer == nullptr)
            {
                error = tr ("Varn couldn't create a scratch file. The scratch disk may be full.");
                return std::nullopt;
            }

            const int64 margin = std::llround (rate * 0.1);
            std::vector<int64> offsets;
            juce::AudioBuffer<float> buffer;

            for (size_t i = 0; i < groups.size(); ++i)
            {
                auto& group = groups[i];
                int64 groupMargin = margin;

                for (auto& problem : group.problems)
                {
                    // Cutting the problem to its group keeps a reach widened by 8 ms within the
                    // 100 ms margin, even at the audio's ends. Otherwise a problem running far
                    // past an end would fail the inside() test in fixInPlace and go unrepaired.
                    const int64 start = std::max (problem.range.getStart(), group.range.getStart());
                    problem.range = { start, std::max (start, std::min (problem.range.getEnd(), group.range.getEnd())) };

                    // At low rates 100 ms is less than a long click's context; read enough
                    // that every click of the group can be repaired.
                    if (problem.kind == Problem::click)
                        groupMargin = std::max (groupMargin, std::max<int64> (512, 4 * problem.range.getLength()));
                }

                // Negative near the start of the audio: a group at 1000 with a margin of 4800 is
                // read from -3800. fixInPlace gets this position to translate problem ranges into
                // buffer indices.
                const int64 readStart = group.range.getStart() - groupMargin;
                const int count = (int) (std::max (group.range.getEnd() + groupMargin, readStart) - readStart);

                buffer.setSize (std::max (audio.getNumChannels(), 1), count, false, false, true);
                audio.read (buffer, 0, readStart, count);
                ProblemFixer::fixInPlace (buffer, rate, readStart, group.problems, bounds);

                // Taken before the write, because the groups lie back to back in the file: lengths
                // of 3000 and 2000 give offsets 0 and 3000.
                offsets.push_back (writer->getFramesWritten());

                // Writes the group's range alone; the margin only served as context for the
                // repairs.
                if (! writer->write (buffer, (int) (group.range.getStart() - readStart), (int) group.range.getLength()))
                {
                    error = tr ("A disk error occurred while fixing. The scratch disk may be full.");
                    return std::nullopt;
                }

                if (! reportProgress (progress, (double) (i + 1) / (double) groups.size()))
                {
                    error = {};
                    return std::nullopt;
                }
            }

            auto workspace = writer->finish();
            if (workspace == nullptr)
            {
                error = tr ("Varn couldn't finish writing the fixed audio.");
                return std::nullopt;
            }

            const auto fixed = EditList::fromWorkspace (workspace);
            std::vector<AudioPatch> patches;

            // The offsets run parallel to the groups, so every group must have written its full
            // length for the patches to line up.
            for (size_t i = 0; i < groups.size(); ++i)
                patches.push_back ({ groups[i].range, fixed.extract ({ offsets[i], offsets[i] + groups[i].range.getLength() }) });

            return patches;
        }
    }

    //==============================================================================
    Range ProblemFixer::everywhere()
    {
        // boundsOf treats such a range as having no edge inside the audio, so the fades lie beside
        // the problems and not within them.
        return { -unbounded, unbounded };
    }

    std::optional<std::vector<AudioPatch>> ProblemFixer::fix (const EditList& audio, std::vector<Problem> problems,
                                                              ScratchSpace& scratch, const ProgressCallback& progress,
                                                              juce::String& error)
    {
        return fix (audio, std::move (problems), everywhere(), scratch, progress, error);
    }

    std::optional<std::vector<AudioPatch>> ProblemFixer::fix (const EditList& audio, std::vector<Problem> problems, Range within,
                                                              ScratchSpace& scratch, const ProgressCallback& progress,
                                                              juce::String& error)
    {
        const int64 length = std::max<int64> (audio.getLength(), 0);
        const auto bounds = boundsOf (within, length);
        std::vector<Problem> hums, others;
        // Splits the problems in their given order; the moved-from originals are not used again.
        for (auto& problem : problems)
            (problem.kind == Problem::hum ? hums : others).push_back (std::move (problem));

        if (hums.empty())
            return fixWithoutHum (audio, std::move (others), bounds, scratch, progress, error);

        // With other problems to fix, the hum takes the first 80 percent of the progress; without
        // them, all of it.
        const double share = others.empty() ? 1.0 : 0.8;
        const double humCount = (double) hums.size();
        auto copy = audio;
        std::vector<Range> humRanges;

        for (size_t i = 0; i < hums.size(); ++i)
        {
            // No widening here: removeHum fades within the range itself.
            const auto reach = reachOf (hums[i], 0, bounds);
            const int64 start = std::max<int64> (reach.getStart(), 0);
            const Range range { start, std::max (std::min (length, reach.getEnd()), start) };

            // A hum problem over no audio has nothing to take out.
            if (range.isEmpty())
                continue;

            const auto index = (double) i;
            // Reads from the copy, not from the source, so overlapping hum problems, of two
            // frequencies for instance, add up. With two hums and other problems present, the
            // second one half done reports 0.8 * 1.5 / 2 = 0.6.
            const auto withoutHum = removeHum (copy, range, hums[i].frequency, scratch,
                                               scaled (progress, [=] (double p) { return share * (p + index) / humCount; }),
                                               error);
            if (! withoutHum)
                return std::nullopt;

            // The replacement is exactly as long as the range, so the positions of the remaining
            // problems stay valid.
            copy = copy.replace (range, *withoutHum);
            humRanges.push_back (range);
        }

        const auto rest = fixWithoutHum (copy, std::move (others), bounds, scratch,
                                         scaled (progress, [=] (double p) { return share + (1.0 - share) * p; }), error);
        if (! rest)
            return std::nullopt;

        // The hum patches are cut from this copy further down, so the other repairs have to be in
        // it by then.
        for (const auto& patch : *rest)
            copy = copy.replace (patch.range, patch.audio);

        // Joins hum ranges that overlap or touch, so that no two hum patches cover the same
        // sample. The joining compares only with the latest range and needs them sorted.
        std::sort (humRanges.begin(), humRanges.end(), [] (Range a, Range b) { return a.getStart() < b.getStart(); });
        std::vector<Range> merged;
        for (const auto& range : humRanges)
        {
            if (! merged.empty() && range.getStart() <= merged.back().getEnd())
                merged.back() = merged.back().getUnionWith (range);
            else
                merged.push_back (range);
        }

        // A hum patch already carries the other repairs inside it.
        std::vector<AudioPatch> patches;
        for (const auto& range : merged)
            patches.push_back ({ range, copy.extract (range) });

        for (const auto& patch : *rest)
        {
            const bool covered = std::any_of (merged.begin(), merged.end(), [&] (Range range)
            {
                return patch.range.getStart() < range.getEnd() && range.getStart() < patch.range.getEnd();
            });

            if (! covered)
                patches.push_back (patch);
        }

        // The hum patches were added ahead of the others, so the joined list has to be put in
        // order of position.
        std::stable_sort (patches.begin(), patches.end(),
                          [] (const AudioPatch& a, const AudioPatch& b) { return a.range.getStart() < b.range.getStart(); });
        return patches;
    }

    //==============================================================================
    void ProblemFixer::fixInPlace (juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 bufferStart,
                                   const std::vector<Problem>& problems, Range within)
    {
        const int n = buffer.getNumSamples();
        const int channels = buffer.getNumChannels();
        const int64 widenBy = widening (sampleRate);
        // At least 1, because the fades divide by it and the width rounds to 0 at extremely low
        // rates.
        const double t = (double) std::max<int64> (widenBy, 1);

        std::vector<ClickRepair::Click> clicks;
        for (const auto& problem : problems)
            if (problem.kind == Problem::click)
                if (const auto reach = reachOf (problem, 0, within); ! reach.isEmpty())
                    clicks.push_back ({ reach, problem.channels });
        // Clicks come first so that the damage fades and band filters below work on repaired
        // samples; a click left in would spread through the filters into its surroundings.
        ClickRepair::repairInPlace (buffer, bufferStart, clicks);

        for (const auto& problem : problems)
        {
            const auto reach = reachOf (problem, widenBy, within);
            if (problem.kind != Problem::damagedAudio || reach.isEmpty() || ! inside (reach, bufferStart, n))
                continue;

            // Silent from widenBy in from either end of the reach and faded over the samples
            // nearer: beside the stretch, or inside it where an edge cuts the reach.
            const int first = (int) (reach.getStart() - bufferStart), last = (int) (reach.getEnd() - bufferStart) - 1;

            for (int c = 0; c < channels; ++c)
            {
                // Empty flags mean every channel; a channel beyond the end of the flags is left
                // alone.
                if (! problem.channels.empty() && ((size_t) c >= problem.channels.size() || ! problem.channels[(size_t) c]))
                    continue;

                float* x = buffer.getWritePointer (c);

                for (int i = first; i <= last; ++i)
                {
                    // m is the distance to the nearer end of the reach. With a width of 384 the
                    // gain is almost 1 at m = 0, almost 0 at m = 383, and exactly 0 from 384 on.
                    const int64 m = std::min (i - first, last - i);
                    if (m >= widenBy)
                        x[i] = 0.0f;
                    else
                        x[i] *= (float) (0.5 - 0.5 * std::cos ((double) (widenBy - m) * std::numbers::pi / (t + 1.0)));
                }
            }
        }

        // A mask stays empty until a problem of its kind turns up, which is how the filtering
        // below knows it can be skipped.
        std::vector<float> plosiveMask, sibilanceMask;

        for (const auto& problem : problems)
        {
            if (problem.kind != Problem::plosive && problem.kind != Problem::sibilance)
                continue;

            const auto reach = reachOf (problem, widenBy, within);
            if (reach.isEmpty() || ! inside (reach, bufferStart, n))
                continue;

            auto& mask = problem.kind == Problem::plosive ? plosiveMask : sibilanceMask;
            // The first problem of a kind creates the mask filled with zeros; for later ones the
            // size already fits and the values stay.
            mask.resize ((size_t) n, 0.0f);

            // A plosive loses its whole low band. An S is lowered by its level plus 3 dB, between
            // 3 and 20 dB: a level of 6 dB gives a 9 dB cut, a depth of about 0.65, and the depth
            // never goes beyond 0.9.
            const double depth = problem.kind == Problem::plosive
                                   ? 1.0
                                   : 1.0 - std::pow (10.0, -juce::jlimit (3.0, 20.0, (double) problem.level + 3.0) / 20.0);
            const int first = (int) (reach.getStart() - bufferStart), last = (int) (reach.getEnd() - bufferStart) - 1;

            for (int i = first; i <= last; ++i)
            {
                const int m = std::min (i - first, last - i);
                // Rises from 0 at the edge of the reach to the full depth after t samples, with
                // half of it at 192 of 384. Unless a bound cuts the reach, full depth begins at
                // the problem's own first sample.
                const double value = m < t ? depth * (0.5 - 0.5 * std::cos (m * std::numbers::pi / t)) : depth;
                // Overlapping problems take the deeper of their values rather than the sum, so a
                // mask never exceeds 1.
                mask[(size_t) i] = std::max (mask[(size_t) i], (float) value);
            }
        }

        if (plosiveMask.empty() && sibilanceMask.empty())
            return;

        Biquad lowPass, highPass;
        // The corner is held at 0.45 of the sample rate, below half the rate, where the filter
        // would have no meaning. At 8 kHz the high-pass thus sits at 3600 Hz instead of 4500.
        lowPass.setParameters (Biquad::Type::lowPass, sampleRate, std::min (0.45 * sampleRate, 120.0), std::numbers::sqrt2 / 2.0, 0.0);
        highPass.setParameters (Biquad::Type::highPass, sampleRate, std::min (0.45 * sampleRate, 4500.0), std::numbers::sqrt2 / 2.0, 0.0);
        std::vector<double> band, rest;

        // The masks apply to all channels alike; the channel flags are not looked at for these two
        // kinds. When both masks exist, the high band is taken from the output of the low band's
        // removal.
        for (int c = 0; c < channels; ++c)
        {
            if (! plosiveMask.empty())
                removeBand (buffer.getWritePointer (c), n, lowPass, plosiveMask, band, rest);
            if (! sibilanceMask.empty())
                removeBand (buffer.getWritePointer (c), n, highPass, sibilanceMask, band, rest);
        }
    }

    //==============================================================================
    std::optional<EditList> ProblemFixer::removeHum (const EditList& audio, juce::Range<juce::int64> range, double frequency,
                                                     ScratchSpace& scratch, const ProgressCallback& progress,
                                                     juce::String& error)
    {
        // The latency must equal the delay of HumRemoval in samples. The dry signal is delayed by
        // the same amount, and a mismatch would mix two shifted copies and move the written audio
        // in time.
        constexpr int blockLength = 65536, latency = 512;
        const int channels = audio.getNumChannels();
        const double rate = audio.getSampleRate();

        auto writer = scratch.createWriter (channels, rate);
        if (writer == nullptr)
        {
            error = tr ("Varn couldn't create a scratch file. The scratch disk may be full.");
            return std::nullopt;
        }

        // A fresh remover for each call, so no filter state leaks in from an earlier range.
        HumRemoval remover;
        remover.prepare (rate, channels);
        remover.frequency = frequency;
        remover.harmonics = 3;
        remover.q = 20.0;
        // As deep as the remover goes: a hum found and "removed" must not be found again.
        remover.depthDb = HumRemoval::maxDepthDb;
        remover.tilt = 0.0;
        remover.rumble = false;
        remover.rumbleFrequency = 20.0;

        const int64 rangeStart = range.getStart(), rangeEnd = range.getEnd();
        // Up to one second before the range runs through the remover so that its filters have
        // settled when the range begins. That output is thrown away. A range starting half a
        // second into the audio gets only half a second.
        const int64 preRoll = std::min (rangeStart, (int64) std::llround (rate));
        // The fade takes 50 ms, 2400 samples at 48 kHz, but at most half the range so that both
        // ends fit: a range of 1000 samples fades over 500. The minimum of 1 avoids dividing by
        // zero.
        const double fade = (double) std::max<int64> (std::min<int64> (std::llround (rate * 0.05), range.getLength() / 2), 1);
        // Reads past the end of the range by the latency, since its last samples leave the remover
        // that much later.
        const int64 from = rangeStart - preRoll, to = rangeEnd + latency;
        const double total = (double) (preRoll + latency + range.getLength());

        // The dry signal runs latency samples behind the input, in step with the remover.
        juce::AudioBuffer<float> dry (std::max (channels, 1), latency + blockLength);
        juce::AudioBuffer<float> block (std::max (channels, 1), blockLength);
        dry.clear();

        for (int64 position = from; position < to;)
        {
            const int n = (int) std::min<int64> (blockLength, to - position);
            audio.read (block, 0, position, n);

            // New input goes behind the 512 samples kept from before, so index i of dry holds the
            // same moment as index i of the remover's output.
            for (int c = 0; c < channels; ++c)
                dry.copyFrom (c, latency, block, c, 0, n);

            remover.process (block, 0, n);

            // Index 0 of the processed block belongs to this position. With a range starting at
            // 100000 at 48 kHz, reading begins at 52000, the output at 51488, and first is 48512,
            // so the pre-roll is skipped.
            const int64 outputStart = position - latency;
            const int first = (int) std::max<int64> (rangeStart - outputStart, 0);
            const int last = (int) std::min<int64> (rangeEnd - outputStart, n);

            for (int c = 0; c < channels; ++c)
            {
                float* wet = block.getWritePointer (c);
                const float* x = dry.getReadPointer (c);

                for (int i = first; i < last; ++i)
                {
                    const int64 p = outputStart + i;
                    // The processed share grows from 1 / fade at the first sample to 1 and falls
                    // back to 1 / fade at the last, so the result joins the untouched audio on
                    // both sides without a step.
                    const double w = std::min ({ 1.0, (double) (p - rangeStart + 1) / fade, (double) (rangeEnd - p) / fade });
                    wet[i] = (float) (x[i] + w * (wet[i] - x[i]));
                }
            }

            // A block that holds nothing but pre-roll has last at or below first and writes
            // nothing.
            if (last > first && ! writer->write (block, first, last - first))
            {
                error = tr ("A disk error occurred while removing the hum. The scratch disk may be full.");
                return std::nullopt;
            }

            // Keep the last latency samples of dry input for the next block.
            for (int c = 0; c < channels; ++c)
                std::memmove (dry.getWritePointer (c), dry.getReadPointer (c) + n, sizeof (float) * latency);

            position += n;

            // The total equals the distance from the first to the last sample read, so the final
            // block reports 1.
            if (! reportProgress (progress, (double) (position - from) / total))
            {
                error = {};
                return std::nullopt;
            }
        }

        auto workspace = writer->finish();
        if (workspace == nullptr)
        {
            error = tr ("Varn couldn't finish writing the audio without its hum.");
            return std::nullopt;
        }

        // Position 0 of the result is the start of the range, and its length is that of the range,
        // as the replace in fix needs.
        return EditList::fromWorkspace (workspace);
    }
}
