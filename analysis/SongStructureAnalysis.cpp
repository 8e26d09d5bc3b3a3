/*
 * Splits a stretch of audio into consecutive named song sections. A beat grid is settled first,
 * then the audio is measured beat by beat, the downbeat is chosen, beats are gathered into bars,
 * and boundaries are placed on bar starts. The segments between them are compared pair by pair,
 * grouped by likeness and given roles, and neighbours that belong together are joined before
 * naming. The helpers share beat indices counted from the grid's start, so the downbeat offset
 * must be final before the bars are built. When the progress callback asks to stop, the step under
 * way gives up and the result is empty.
 */
#include "analysis/SongStructure.h"
#include "helper/SectionStarts.h"
#include "platform/FFT.h"

#include "processing/analysis/TempoEstimator.h"
#include "document/EditList.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Vector = std::vector<float>;

        // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
        int64 roundAway (double x)     { return (int64) std::llround (x); }

        // A vector of almost no length is left as it is instead of being divided by nearly zero. A
        // silent beat therefore stays near zero, and its dot product with any unit vector is near
        // 0: like nothing, unlike nothing.
        void makeUnit (Vector& v)
        {
            double sum = 0.0;
            for (auto x : v)
                sum += (double) x * x;
            const auto length = std::sqrt (sum);
            if (length > 1.0e-9)
                for (auto& x : v)
                    x = (float) (x / length);
        }

        // Summed in double so that long runs of small float products don't lose precision. For
        // vectors made unit beforehand the result is their cosine similarity, from -1 to 1.
        float dot (const float* a, const float* b, size_t n)
        {
            double sum = 0.0;
            for (size_t i = 0; i < n; ++i)
                sum += (double) a[i] * b[i];
            return (float) sum;
        }

        float dot (const Vector& a, const Vector& b)     { return dot (a.data(), b.data(), std::min (a.size(), b.size())); }

        /** A square matrix of floats, row-major. */
        struct Matrix
        {
            explicit Matrix (size_t size) : n (size), values (size * size, 0.0f) {}
            float& at (size_t i, size_t j)               { return values[i * n + j]; }
            float at (size_t i, size_t j) const          { return values[i * n + j]; }
            size_t n;
            std::vector<float> values;
        };

        // The vectors run in parallel, one entry per beat of the grid. rawTimbre is the band level
        // in decibels minus the song's mean and keeps how far a beat departs from it; timbre is
        // the same direction scaled to unit length.
        struct Beats
        {
            std::vector<Vector> chroma, timbre, rawTimbre;
            std::vector<float> loudness;
            // Each beat's power by pitch class in the treble and the bass, by band and in all, from
            // the frames that lie within its bar: one set for each place the downbeat may have.
            struct Powers
            {
                std::vector<std::array<double, 12>> treble, bass;
                std::vector<std::array<double, 20>> bands;
                std::vector<double> total;
                std::vector<int> frames;
            };
            // Holds a single entry when the offset isn't searched for, so index it by offset only
            // when there is more than one.
            std::vector<Powers> powers;     // by downbeat offset
        };

        /** The value at a rank in ascending order, by selection. */
        float valueAtRank (std::vector<float> values, size_t rank)
        {
            // The list must not be empty: size() - 1 would wrap around and the read would go out
            // of bounds. The list is taken by value, so the selection reorders a copy and the
            // caller's order stays.
            rank = std::min (rank, values.size() - 1);
            std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) rank, values.end());
            return values[rank];
        }

        // Beat i begins at sample gridStart + i * beatLen. gridStart lies at or up to a beat
        // before start, so beat 0 may begin outside the range, and the last beat may run past end.
        // The positions are fractional and are rounded only when they become section edges.
        struct Grid
        {
            int64 start = 0, end = 0;
            double beatLen = 0.0, gridStart = 0.0;
            int nBeats = 0, bpb = 4, offset = 0;
            bool downbeatKnown = true;      // false when the first beat comes from the tempo finder
        };

        /** Chroma, timbre and loudness of every beat; false on cancel. */
        bool measureBeats (const EditList& audio, const Grid& g, Beats& beats, const ProgressCallback& progress)
        {
            const auto rate = audio.getSampleRate();
            // The power of two nearest to 186 ms: at 44100 Hz that is 8202.6 samples, whose
            // logarithm rounds to 13, so 8192. Frames this long tell neighbouring notes apart in
            // the low range, at the price of reaching across beats.
            const auto order = juce::jlimit (10, 15, (int) roundAway (std::log2 (rate * 0.186)));
            const auto size = 1 << order;
            const auto hop = (int) std::max<int64> (1, roundAway (rate * 0.0232));

            std::vector<float> window ((size_t) size);
            // Divided by size and not size - 1: the periodic form of the Hann window, which suits
            // a transform.
            for (int k = 0; k < size; ++k)
                window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * k / size));

            // Tables from transform bin to pitch class and band, filled once so that the frame
            // loop needs no logarithms per bin. -1 marks a bin that belongs to none.
            std::vector<int> pitchClass ((size_t) size / 2 + 1, -1), band ((size_t) size / 2 + 1, -1),
                             trebleClass ((size_t) size / 2 + 1, -1), bassClass ((size_t) size / 2 + 1, -1);
            const auto hi = std::min (rate / 2.0, 11000.0);
            // Bin 0 is left out because the logarithm of 0 Hz has no value.
            for (int k = 1; k <= size / 2; ++k)
            {
                const auto f = rate * k / size;
                // Counts semitones from A, so A is 0 and C is 3: 261.6 Hz gives -9, the remainder
                // keeps the sign, and adding 12 gives 3.
                auto c = (int) (roundAway (12.0 * std::log2 (f / 440.0)) % 12);
                c = c < 0 ? c + 12 : c;
                if (f >= 55.0 && f <= 5000.0)
                    pitchClass[(size_t) k] = c;
                if (BarSound::isTreble (f))
                    trebleClass[(size_t) k] = c;
                else if (BarSound::isBass (f))
                    bassClass[(size_t) k] = c;
                // Twenty bands of equal width in log frequency. With hi at 11000, 574.5 Hz lies
                // halfway between 30 and 11000 on that scale and falls into band 10. The limit
                // guards the top band against rounding.
                if (f >= 30.0 && f < hi)
                    band[(size_t) k] = juce::jlimit (0, 19, (int) ((std::log (f) - std::log (30.0)) / (std::log (hi) - std::log (30.0)) * 20.0));
            }

            const auto n = (size_t) g.nBeats;
            std::vector<std::array<double, 12>> chromaSums (n);
            std::vector<std::array<double, 20>> bandSums (n);
            std::vector<double> loudnessSums (n, 0.0);
            std::vector<int> counts (n, 0);
            for (auto& c : chromaSums) c.fill (0.0);
            for (auto& b : bandSums) b.fill (0.0);
            // With the downbeat found from the music, every offset gets its sums; a known one alone.
            const auto offsets = g.downbeatKnown || g.bpb > 8 ? 1 : g.bpb;
            // For 4 beats in a bar and an unknown downbeat that makes four sets, with set w
            // assuming offset w. Bars of more than 8 beats get one set, and then analyse keeps the
            // offset it has.
            beats.powers.assign ((size_t) offsets, {});
            for (auto& w : beats.powers)
            {
                w.treble.assign (n, {});
                w.bass.assign (n, {});
                w.bands.assign (n, {});
                w.total.assign (n, 0.0);
                w.frames.assign (n, 0);
            }

            FFT fft (order);
            std::vector<float> frame ((size_t) size * 2);
            const auto channels = std::max (1, audio.getNumChannels());
            // One read serves up to 257 frames, about six seconds at 44100 Hz. Reading frame by
            // frame would fetch each sample several times, as frames overlap.
            const auto blockLength = (int64) size + 256 * (int64) hop;
            juce::AudioBuffer<float> block (channels, (int) blockLength);
            int64 blockStart = g.start, blockEnd = g.start;

            // Only frames that lie wholly in the range are measured, so a remainder shorter than a
            // frame at the end adds nothing.
            for (auto pos = g.start; pos + size <= g.end; pos += hop)
            {
                if (pos + size > blockEnd)
                {
                    // Cancelling is asked for once per block, not per frame. The fraction stops at
                    // 0.8 because the comparisons that follow take the rest.
                    if (! reportProgress (progress, 0.8 * (double) (pos - g.start) / (double) (g.end - g.start)))
                        return false;
                    blockStart = pos;
                    // Cut at the range's end. The loop condition keeps pos + size within it, so a
                    // fresh block covers at least the frame at hand.
                    blockEnd = std::min (pos + blockLength, g.end);
                    audio.read (block, 0, blockStart, (int) (blockEnd - blockStart));
                }

                // A frame counts for the beat under its centre. With a beat of 22050 samples, the
                // grid at 0 and a frame of 8192 at 20000, the centre 24096 falls into beat 1
                // although the frame begins in beat 0.
                const auto b = (int64) std::floor (((double) size / 2.0 + (double) pos - g.gridStart) / g.beatLen);
                if (b < 0 || b >= g.nBeats)
                    continue;


                // Channels are added onto this frame, so the last spectrum must be cleared first,
                // together with the upper half that receives no audio.
                std::fill (frame.begin(), frame.end(), 0.0f);
                for (int c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::add (frame.data(), block.getReadPointer (c, (int) (pos - blockStart)), size);
                juce::FloatVectorOperations::multiply (frame.data(), window.data(), size);
                fft.performFrequencyOnlyForwardTransform (frame.data(), true);

                // The small floor keeps the logarithms finite in silence: 1e-10 gives -100 dB, the
                // same level a beat without any frame is given below.
                std::array<double, 20> frameBands;
                frameBands.fill (1.0e-10);
                double total = 1.0e-10;
                std::array<double, 12> frameTreble {}, frameBass {};
                auto& chroma = chromaSums[(size_t) b];
                for (int k = 1; k <= size / 2; ++k)
                {
                    const auto p = (double) frame[(size_t) k] * frame[(size_t) k];
                    if (pitchClass[(size_t) k] >= 0)
                        chroma[(size_t) pitchClass[(size_t) k]] += p;
                    if (band[(size_t) k] >= 0)
                        frameBands[(size_t) band[(size_t) k]] += p;
                    total += p;
                    if (trebleClass[(size_t) k] >= 0)
                        frameTreble[(size_t) trebleClass[(size_t) k]] += p;
                    else if (bassClass[(size_t) k] >= 0)
                        frameBass[(size_t) bassClass[(size_t) k]] += p;
                }
                for (size_t j = 0; j < 20; ++j)
                    bandSums[(size_t) b][j] += frameBands[j];
                // Loudness averages the decibels of the frames, while timbre further down takes
                // the decibels of the average power. A single loud hit therefore weighs less in
                // the loudness.
                loudnessSums[(size_t) b] += 10.0 * std::log10 (total);
                // The bar sums leave out frames that reach into a neighbouring bar: the next bar's
                // first chord would show in the last frames of this one.
                for (size_t w = 0; w < beats.powers.size(); ++w)
                {
                    // With one set the offset is the grid's own; with several, the index of the
                    // set is the offset it stands for.
                    const auto offset = offsets == 1 ? std::max (g.offset, 0) : (int) w;
                    const auto firstBar = (int64) g.bpb + offset;
                    // The first bar also holds the beats before the first full bar. With 4 beats
                    // and offset 1 it spans beats 0 to 4, and beat 10 lies in the bar from 9 to
                    // 12. This must agree with how analyse lays out the bar starts, or the sums
                    // would be cleaned for other bars than the ones they describe.
                    const auto barFirst = b < firstBar ? 0 : firstBar + (b - firstBar) / g.bpb * g.bpb;
                    const auto barEnd = std::min ((int64) g.nBeats, barFirst == 0 ? firstBar : barFirst + g.bpb);
                    // In a bar shorter than two frames hardly any frame would fit, so there every
                    // frame counts. Otherwise the whole frame, not just its centre, has to lie
                    // between the bar lines.
                    const auto withinBar = (double) (barEnd - barFirst) * g.beatLen < 2.0 * size
                                           || ((double) pos >= g.gridStart + (double) barFirst * g.beatLen
                                                && (double) (pos + size) <= g.gridStart + (double) barEnd * g.beatLen);
                    if (! withinBar)
                        continue;
                    auto& sums = beats.powers[w];
                    for (size_t j = 0; j < 12; ++j)
                    {
                        sums.treble[(size_t) b][j] += frameTreble[j];
                        sums.bass[(size_t) b][j] += frameBass[j];
                    }
                    for (size_t j = 0; j < 20; ++j)
                        sums.bands[(size_t) b][j] += frameBands[j];
                    sums.total[(size_t) b] += total;
                    // Kept apart from counts, which includes the frames that cross a bar line:
                    // each average must divide by the number of frames that went into its own sum.
                    ++sums.frames[(size_t) b];
                }
                ++counts[(size_t) b];
            }

            beats.chroma.assign (n, Vector (12, 0.0f));
            beats.timbre.assign (n, Vector (20, 0.0f));
            // Beats under no frame's centre keep these values: zero chroma and timbre, and the
            // level of silence.
            beats.loudness.assign (n, -100.0f);
            Vector meanTimbre (20, 0.0f);
            int valid = 0;

            for (size_t i = 0; i < n; ++i)
            {
                if (counts[i] > 0)
                {
                    for (size_t j = 0; j < 20; ++j)
                        beats.timbre[i][j] = (float) (10.0 * std::log10 (bandSums[i][j] / counts[i]));
                    beats.loudness[i] = (float) (loudnessSums[i] / counts[i]);
                    for (size_t j = 0; j < 20; ++j)
                        meanTimbre[j] += beats.timbre[i][j];
                    ++valid;
                }

                const auto m = *std::max_element (chromaSums[i].begin(), chromaSums[i].end());
                auto& c = beats.chroma[i];
                double mean = 0.0;
                for (size_t j = 0; j < 12; ++j)
                {
                    // Relative to the beat's strongest class, so level drops out, and compressed
                    // so that weaker notes still show: the strongest class gives log 11, about
                    // 2.4, and one with a tenth of its power log 2, about 0.7.
                    c[j] = m > 0.0 ? (float) std::log (1.0 + 10.0 * chromaSums[i][j] / m) : 0.0f;
                    mean += c[j];
                }
                // With the mean removed, a beat with equal power in all classes becomes zero, and
                // beats with different notes can have a negative similarity instead of a merely
                // smaller one.
                for (auto& v : c)
                    v -= (float) (mean / 12.0);
                makeUnit (c);
            }

            // Averaged over measured beats only; the zeros of the others would pull the mean
            // towards 0 dB. Taking it away leaves what sets a beat apart from the song's overall
            // sound.
            for (auto& v : meanTimbre)
                v /= (float) std::max (valid, 1);
            for (size_t i = 0; i < n; ++i)
                if (counts[i] > 0)
                    for (size_t j = 0; j < 20; ++j)
                        beats.timbre[i][j] -= meanTimbre[j];
            // Copied before the scaling below, since ownBoundaries sums these over a bar and needs
            // strong departures to weigh more than slight ones.
            beats.rawTimbre = beats.timbre;
            for (auto& t : beats.timbre)
                makeUnit (t);
            return true;
        }

        /** The chromas of `count` beats from i (clamped to the last) in a row, made unit. */
        Vector chromaRun (const Beats& beats, int i, int count)
        {
            // The beats are strung together, not summed, so two runs are alike only when their
            // chords come in the same order. Past the end the last beat is repeated, which keeps
            // each run at count * 12 values and comparable with the others.
            Vector v;
            v.reserve ((size_t) count * 12);
            const auto last = (int) beats.chroma.size() - 1;
            for (int k = 0; k < count; ++k)
            {
                const auto& c = beats.chroma[(size_t) std::min (i + k, last)];
                v.insert (v.end(), c.begin(), c.end());
            }
            makeUnit (v);
            return v;
        }

        // starts is ascending, begins with 0 and must not be empty when the methods are called.
        // The first bar can be longer than the others and the last one shorter, so lengths come
        // from neighbouring starts and not from the beats per bar.
        struct Bars
        {
            std::vector<int> starts;    // beat indices
            int nBeats = 0;

            int count() const                       { return (int) starts.size(); }
            int endOf (int b) const                 { return b + 1 < count() ? starts[(size_t) b + 1] : nBeats; }

            // Turns a beat position into bars with a fraction. With starts 0, 5 and 9, beat 7 is
            // past the second start, in a bar of 4 beats, and gives 1 + 2 / 4 = 1.5. The bar is
            // looked up by the rounded beat, so 4.7 counts from the bar at 5 and gives 0.925.
            double position (double x) const
            {
                const auto r = roundAway (x);
                const auto u = (int) (std::upper_bound (starts.begin(), starts.end(), r,
                                                        [] (int64 v, int s) { return v < s; }) - starts.begin());
                const auto b = std::max (u, 1) - 1;
                const auto len = std::max (endOf (b) - starts[(size_t) b], 1);
                return b + (x - starts[(size_t) b]) / len;
            }

            // The nearest bar start, not the bar that contains x: 1.5 becomes 2. Near the end of
            // the song this can equal count(), so check it before using it as an index.
            int indexOf (double x) const            { return (int) roundAway (position (x)); }
        };

        bool hasLetter (const juce::String& text)
        {
            return text.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        }

        /** Boundaries from the helper's section starts, snapped to bar starts. */
        std::vector<int> boundariesFromHelper (const std::vector<int64>& sections, const Grid& g, const Bars& bars)
        {
            // Beat 0 is a boundary whatever the helper says, so the first segment begins with the
            // song.
            std::vector<int> result { 0 };
            for (auto p : sections)
            {
                // The helper counts samples from the start of the range, hence the added g.start
                // before the change to beats.
                const auto x = ((double) (p + g.start) - g.gridStart) / g.beatLen;
                auto best = bars.starts.front();
                for (auto s : bars.starts)
                    if (std::abs (s - x) < std::abs (best - x))
                        best = s;
                // A start nearest to the first bar adds nothing, as 0 is in the list already. Two
                // starts that snap to the same bar are reduced to one below.
                if (best > 0)
                    result.push_back (best);
            }
            std::sort (result.begin(), result.end());
            result.erase (std::unique (result.begin(), result.end()), result.end());
            return result;
        }

        // Rewards bars where singing stops or begins around a pause of three bars or more. Words
        // become bar positions, and neighbouring ones are checked for gaps. If the last word
        // before a gap is at 7.5 and the next at 12.1, bar 9 is marked for the end of the singing
        // and bar 12 for its return, each only if enough words surround that side.
        void addLyricGapBonuses (std::vector<double>& bonus, const std::vector<Annotation>& words, const Grid& g, const Bars& bars)
        {
            std::vector<double> positions;
            for (auto& w : words)
            {
                const auto x = ((double) w.range.getStart() - g.gridStart) / g.beatLen;
                if (x >= 0.0 && x < g.nBeats && hasLetter (w.text))
                    positions.push_back (bars.position (x));
            }
            std::sort (positions.begin(), positions.end());

            const auto nBars = bars.count();
            const auto countIn = [&] (double from, double to)
            {
                return std::count_if (positions.begin(), positions.end(), [=] (double p) { return p >= from && p < to; });
            };

            for (size_t u = 0; u <= positions.size(); ++u)
            {
                // The song's start and end stand in for the missing neighbour, so a long
                // instrumental opening or ending counts as a gap too.
                const auto prev = u == 0 ? 0.0 : positions[u - 1];
                const auto next = u < positions.size() ? positions[u] : (double) nBars;
                if (next - prev < 3.0)
                    continue;
                const auto after = (int64) std::floor (prev);
                // At least three words in the two bars up to the gap, so a stray word doesn't mark
                // a boundary. The small surplus lets the last word count itself, as the upper
                // limit is exclusive.
                if (u > 0 && countIn (prev - 2.0, prev + 0.001) >= 3 && after >= -1 && after + 2 < nBars)
                    bonus[(size_t) (after + 2)] = std::max (bonus[(size_t) (after + 2)], 1.0);
                const auto at = roundAway (next);
                if (u < positions.size() && countIn (next, next + 2.0) >= 3 && at >= 1 && at < nBars)
                    bonus[(size_t) at] = std::max (bonus[(size_t) at], 1.0);
            }
        }

        /** False on cancel: with thousands of beats the beat-by-beat comparison is long work, so
            goOn is asked at every row and every lag. */
        bool addRepetitionBonuses (std::vector<double>& bonus, const Beats& beats, const Grid& g, const Bars& bars,
                                   const std::function<bool()>& goOn)
        {
            // Looks for long passages whose chords come back later and rewards the bars where both
            // passes begin. Each beat stands for the two bars that follow it, since a single chord
            // would match in far too many places.
            const auto n = g.nBeats, bpb = g.bpb;
            std::vector<Vector> twoBar ((size_t) n);
            for (int i = 0; i < n; ++i)
                twoBar[(size_t) i] = chromaRun (beats, i, 2 * bpb);

            // Only the half above the diagonal is filled. That is enough, because the scan below
            // reads row r and column r + lag with a positive lag.
            Matrix m ((size_t) n);
            std::vector<float> all;
            all.reserve ((size_t) n * (size_t) (n - 1) / 2);
            for (int i = 0; i < n; ++i)
            {
                if (! goOn())
                    return false;
                for (int j = i + 1; j < n; ++j)
                {
                    const auto v = dot (twoBar[(size_t) i], twoBar[(size_t) j]);
                    m.at ((size_t) i, (size_t) j) = v;
                    all.push_back (v);
                }
            }
            if (all.empty())
                return true;

            // Both ranks from the one list, in place: a copy of each for thousands of beats is
            // long work. The higher rank lies above the median once the median is in place.
            const auto middle = all.begin() + (std::ptrdiff_t) (all.size() / 2);
            std::nth_element (all.begin(), middle, all.end());
            const auto med = *middle;
            const auto high = all.begin() + (std::ptrdiff_t) std::min (all.size() - 1, all.size() * 99 / 100);
            std::nth_element (middle, high, all.end());
            const auto p99 = *high;
            all = {};
            // Set between the song's own median and its 99th percentile, so it fits songs with few
            // chords as well as varied ones. A median of 0.2 and a percentile of 0.9 give 0.62.
            const auto threshold = med + 0.6f * (p99 - med);

            struct Repeat { float score; int start, end, lag; };
            std::vector<Repeat> repeats;
            std::vector<double> diagonal, prefix;

            // Lags start at 12 bars, so a riff repeating every few bars doesn't count as a
            // returning part. The upper limit leaves room for the six bars a repeat must last.
            for (int lag = 12 * bpb; lag <= n - (6 * bpb + 1); ++lag)
            {
                if (! goOn())
                    return false;
                const auto count = n - lag;
                // Running sums along the diagonal: any window's mean is then one subtraction,
                // whatever its length.
                prefix.assign ((size_t) count + 1, 0.0);
                for (int r = 0; r < count; ++r)
                    prefix[(size_t) r + 1] = prefix[(size_t) r] + m.at ((size_t) r, (size_t) (r + lag));

                diagonal.resize ((size_t) count);
                for (int i = 0; i < count; ++i)
                {
                    // A window of four bars around the beat, cut at the ends of the diagonal.
                    // Smoothing bridges single beats that differ, which would otherwise break a
                    // repeat in two.
                    const auto from = std::max (0, i - 2 * bpb), to = std::min (count, i + 2 * bpb);
                    diagonal[(size_t) i] = (prefix[(size_t) to] - prefix[(size_t) from]) / std::max (1, to - from);
                }

                for (int i = 0; i < count;)
                {
                    if (diagonal[(size_t) i] <= threshold)
                    {
                        ++i;
                        continue;
                    }
                    // Extends the stretch while the smoothed similarity stays above the threshold,
                    // and keeps it only from six bars on. The scan goes on after it, so stretches
                    // on one lag don't overlap.
                    auto e = i;
                    double sum = 0.0;
                    while (e < count && diagonal[(size_t) e] > threshold)
                        sum += diagonal[(size_t) e++];
                    if (e - i >= 6 * bpb)
                        repeats.push_back ({ (float) (sum / (e - i)), i, e, lag });
                    i = e;
                }
            }

            // Best first, so that of several repeats with nearly the same start and lag the
            // strongest is kept and the others are dropped as near it.
            std::stable_sort (repeats.begin(), repeats.end(), [] (auto& a, auto& b) { return a.score > b.score; });
            std::vector<Repeat> kept;
            for (auto& r : repeats)
            {
                const auto near = std::any_of (kept.begin(), kept.end(), [&] (auto& k)
                                               { return std::abs (k.start - r.start) < 4 * bpb && std::abs (k.lag - r.lag) < 4 * bpb; });
                if (near)
                    continue;
                kept.push_back (r);
                for (auto beat : { r.start, r.start + r.lag })
                {
                    const auto index = bars.indexOf (beat);
                    // Bar 0 is a boundary anyway, and an index equal to the count is the song's
                    // end. The half bonus covers only part of a segment's cost, so a repeat tips
                    // the balance but doesn't force a cut. The larger value stands where several
                    // hints meet.
                    if (index > 0 && index < bars.count())
                        bonus[(size_t) index] = std::max (bonus[(size_t) index], 0.5);
                }
            }
            return true;
        }

        /** What each bar sounds like, from its beats' powers. */
        std::vector<BarSound> barSounds (const Beats::Powers& powers, const Bars& bars)
        {
            std::vector<BarSound> sounds;
            for (int b = 0; b < bars.count(); ++b)
            {
                std::array<double, 12> treble {}, bass {};
                std::array<double, 20> bands {};
                double total = 0.0;
                int frames = 0;
                const auto from = bars.starts[(size_t) b], to = bars.endOf (b);
                for (auto i = (size_t) from; i < (size_t) to; ++i)
                {
                    frames += powers.frames[i];
                    for (size_t j = 0; j < 12; ++j)
                    {
                        treble[j] += powers.treble[i][j];
                        bass[j] += powers.bass[i][j];
                    }
                    for (size_t j = 0; j < 20; ++j)
                        bands[j] += powers.bands[i][j];
                    total += powers.total[i];
                }
                // Bands and total become averages per frame, so a short last bar compares with a
                // full one. A bar without frames divides by 1 and stays zero.
                for (auto& v : bands)
                    v /= std::max (frames, 1);
                sounds.push_back (BarSound::of (treble, bass, bands, total / std::max (frames, 1)));
            }
            return sounds;
        }

        /** None on cancel. */
        std::optional<std::vector<int>> ownBoundaries (const Beats& beats, const Grid& g, const Bars& bars,
                                                       const std::vector<BarSound>& sounds, const std::vector<Annotation>* words,
                                                       const std::function<bool()>& goOn)
        {
            // Chooses the cuts that give the best total score over the song: each segment earns by
            // how alike its bars are, pays a fixed cost, and gains the bonus of the bar it starts
            // on. The hints are collected first, because the search below reads them for each
            // candidate start.
            const auto nBars = bars.count();
            std::vector<double> bonus ((size_t) nBars, 0.0);
            if (words != nullptr)
                addLyricGapBonuses (bonus, *words, g, bars);
            // Below 18 bars no repeat can be found: the smallest lag is 12 bars and the shortest
            // repeat 6.
            if (g.nBeats >= 18 * g.bpb && ! addRepetitionBonuses (bonus, beats, g, bars, goOn))
                return std::nullopt;
            // Bars where the song stops repeating itself (its chords, bass, sound and level four
            // or eight bars back) start a part: parts that differ only in their chords over the
            // same drums look alike bar by bar, so the block similarity alone joins them. The
            // bonus outweighs a segment's cost: such a bar always starts a segment.
            // A last bar shorter than the others is the song ringing out, not a bar of its form.
            const auto whole = nBars > 1 && bars.endOf (nBars - 1) - bars.starts.back() < g.bpb
                                   ? std::vector<BarSound> (sounds.begin(), sounds.end() - 1) : sounds;
            for (auto b : findSectionStarts (whole))
                bonus[(size_t) b] = std::max (bonus[(size_t) b], 2.0);

            std::vector<Vector> features ((size_t) nBars);
            for (int b = 0; b < nBars; ++b)
            {
                // Timbre and chroma are each made unit before they are joined, so both weigh the
                // same whatever their number of values or their scale.
                Vector t (20, 0.0f), c (12, 0.0f);
                for (int i = bars.starts[(size_t) b]; i < bars.endOf (b); ++i)
                {
                    for (size_t j = 0; j < 20; ++j) t[j] += beats.rawTimbre[(size_t) i][j];
                    for (size_t j = 0; j < 12; ++j) c[j] += beats.chroma[(size_t) i][j];
                }
                makeUnit (t);
                makeUnit (c);
                t.insert (t.end(), c.begin(), c.end());
                makeUnit (t);
                features[(size_t) b] = std::move (t);
            }

            const auto side = (size_t) nBars + 1;
            // Sums over the bar similarity matrix with an extra row and column of zeros, so any
            // square block along the diagonal is summed from four entries. The zeros spare the
            // first bar a special case.
            std::vector<double> prefix (side * side, 0.0);
            for (size_t i = 1; i < side; ++i)
            {
                if (! goOn())
                    return std::nullopt;
                for (size_t j = 1; j < side; ++j)
                    prefix[i * side + j] = prefix[(i - 1) * side + j] + prefix[i * side + j - 1] - prefix[(i - 1) * side + j - 1]
                                           + dot (features[i - 1], features[j - 1]);
            }
            const auto blockSum = [&] (size_t s, size_t e)
            {
                return prefix[e * side + e] - prefix[s * side + e] - prefix[e * side + s] + prefix[s * side + s];
            };

            // best[e] is the highest score for cutting the first e bars, and back[e] is where the
            // last segment of that cutting starts.
            std::vector<double> best (side, -1.0e30);
            std::vector<int> back (side, 0);
            best[0] = 0.0;
            for (int e = 1; e <= nBars; ++e)
                for (int len = 2; len <= 24; ++len)
                {
                    // Lengths reaching before the song are cut to start at bar 0, which is also
                    // how a first segment of one bar can arise.
                    const auto s = std::max (e - len, 0);
                    if (best[(size_t) s] <= -1.0e29)
                        continue;
                    // The block's sum divided by its length makes a segment of L identical bars
                    // earn L, less the cost of 1.5. Eight identical bars score 6.5 whole but 5 as
                    // four and four, so they stay together. If the halves had nothing in common,
                    // the whole would score 32 / 8 - 1.5 = 2.5 and the split 5, so they part.
                    const auto candidate = best[(size_t) s] + blockSum ((size_t) s, (size_t) e) / std::min (e, len) - 1.5
                                           + (s >= 1 ? bonus[(size_t) s] : 0.0);
                    if (candidate > best[(size_t) e])
                    {
                        best[(size_t) e] = candidate;
                        back[(size_t) e] = s;
                    }
                }

            std::vector<int> boundaries;
            // Follows the stored starts from the end back to bar 0, so beat 0 is in the list. Bars
            // turn into beats here, the unit boundariesFromHelper returns as well.
            for (auto e = nBars; e != 0;)
            {
                e = back[(size_t) e];
                boundaries.push_back (bars.starts[(size_t) e]);
            }
            std::sort (boundaries.begin(), boundaries.end());
            boundaries.erase (std::unique (boundaries.begin(), boundaries.end()), boundaries.end());
            return boundaries;
        }

        std::set<juce::String> wordSet (const std::vector<Annotation>& words, juce::Range<int64> range)
        {
            std::set<juce::String> set;
            for (auto& w : words)
            {
                // A word belongs to the segment that holds its midpoint, so one sung across a
                // boundary isn't counted on both sides.
                const auto mid = w.range.getStart() + (w.range.getEnd() - w.range.getStart()) / 2;
                if (! range.contains (mid))
                    continue;
                // Case and punctuation go, so "Don't," and "don't" are the same word. Tokens with
                // nothing left are passed over.
                const auto text = w.text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz'");
                if (text.isNotEmpty())
                    set.insert (text);
            }
            return set;
        }

        // Shared words over all different words: {love, me, do} and {love, me, too} share 2 of 4
        // and give 0.5. An empty set gives 0, which also avoids dividing zero by zero.
        double jaccard (const std::set<juce::String>& a, const std::set<juce::String>& b)
        {
            if (a.empty() || b.empty())
                return 0.0;
            size_t both = 0;
            for (auto& w : a)
                both += b.count (w);
            return (double) both / (double) (a.size() + b.size() - both);
        }
    }

    std::vector<SongStructure::Section> SongStructure::analyse (const EditList& audio, juce::Range<juce::int64> range,
                                                                const Settings& settings, const ProgressCallback& progress)
    {
        const auto rate = audio.getSampleRate();
        Grid g;
        g.start = std::max<int64> (range.getStart(), 0);
        g.end = std::max (g.start, std::min (range.getEnd(), std::max<int64> (audio.getLength(), 0)));
        // Written as a negated comparison so that a rate that isn't a number is refused as well.
        if (! (rate > 0.0) || g.end - g.start < (int64) (10.0 * rate))
            return {};

        // The tempo comes from the first source that has one: the settings, then the helper's
        // beats, then the tempo finder. Only the last marks the downbeat as unknown by itself.
        auto tempo = settings.tempo;
        auto first = settings.firstBeat;
        if (tempo <= 0.0 && settings.system != nullptr)
            if (auto grid = SystemMusicAnalysis::fitGrid (*settings.system, rate))
            {
                tempo = grid->tempo;
                // The anchor is counted from the start of the range, while the grid works in
                // positions of the whole audio.
                first = grid->anchor + g.start;
            }
        if (tempo <= 0.0)
        {
            // Reports a standing 0 so the bar doesn't jump, and serves only to pass on a cancel.
            const ProgressCallback goOn = [&] (double) { return reportProgress (progress, 0.0); };
            // A first estimate from at most the opening minute, then refined over the whole range,
            // where a small error in tempo would add up to a drift of beats.
            const auto beat = TempoEstimator::findBeat (audio, { g.start, g.start + std::min (g.end - g.start, (int64) (rate * 60.0)) }, goOn);
            if (! beat)
                return {};
            const auto refined = TempoEstimator::refine (audio, { g.start, g.end }, *beat, goOn);
            // Asked again before the refined beat is used, as the refining may have ended early on
            // a cancel.
            if (! reportProgress (progress, 0.0))
                return {};
            tempo = refined.tempo;
            first = refined.position;
            g.downbeatKnown = false;
        }

        if (! settings.firstBeatIsDownbeat)
            g.downbeatKnown = false;
        g.bpb = juce::jlimit (1, 32, settings.beatsPerBar);
        g.beatLen = rate * 60.0 / tempo;
        // Steps back from the known beat by whole beats to the last one at or before the start.
        // With a beat of 22050, the start at 0 and the known beat at 50000, 2.27 rounds up to 3
        // beats and gives -16150.
        g.gridStart = (double) first - std::ceil (((double) first - (double) g.start) / g.beatLen) * g.beatLen;
        const auto beatCount = std::ceil (((double) g.end - g.gridStart) / g.beatLen);
        // Compared while still a double: a very high tempo could give a count that doesn't fit an
        // int. The upper limit also bounds the memory of the beat matrix.
        if (beatCount < 8.0 * g.bpb || beatCount > maxBeats)
            return {};
        g.nBeats = (int) beatCount;
        g.offset = (int) (roundAway (((double) first - g.gridStart) / g.beatLen) % g.bpb);

        Beats beats;
        if (! measureBeats (audio, g, beats, progress))
            return {};

        const auto bpb = g.bpb;
        if (! reportProgress (progress, 0.9))
            return {};

        // The tempo finder's beat need not be a downbeat: the bar starts where the chords change
        // most, as they mostly do on the first beat of a bar. Each offset's own sums leave the
        // frames across its bar lines out, so each beat's chord is heard clean of the next.
        if (beats.powers.size() > 1)
        {
            // The search begins at the offset already known, and another one must be better by a
            // margin, so equal results keep it.
            auto best = std::max (g.offset, 0);
            double bestChange = -1.0;
            for (int k = 0; k < bpb; ++k)
            {
                const auto offset = (std::max (g.offset, 0) + k) % bpb;
                const auto& sums = beats.powers[(size_t) offset];
                // Bands and level are passed empty because only the chords are compared here.
                const auto chordOf = [&] (int i) { return BarSound::of (sums.treble[(size_t) i], sums.bass[(size_t) i], {}, 0.0); };
                double change = 0.0;
                int count = 0;
                // Compares the beat before each assumed bar line with the beat after it. The mean
                // is used because a larger offset can have one bar line fewer. The start at offset
                // + bpb matches the layout of the bars below.
                for (auto i = offset + bpb; i < g.nBeats; i += bpb, ++count)
                    change += BarSound::chordDistance (chordOf (i - 1), chordOf (i));
                if (count > 0 && change / count > bestChange + 1.0e-9)
                {
                    bestChange = change / count;
                    best = offset;
                }
            }
            g.offset = best;
        }
        // Must follow the choice of the offset: the sums have to be the ones cleaned for these bar
        // lines.
        const auto& powers = beats.powers[beats.powers.size() > 1 ? (size_t) g.offset : 0];

        Bars bars;
        bars.nBeats = g.nBeats;
        bars.starts.push_back (0);
        // The beats before the first full bar join the first bar: with 4 beats and offset 1 the
        // bars start at 0, 5 and 9.
        for (auto s = bpb + std::max (g.offset, 0); s < g.nBeats; s += bpb)
            bars.starts.push_back (s);

        const auto sounds = barSounds (powers, bars);
        const auto* words = settings.transcriptWords;
        // A helper answer with no section start after the first bar says nothing about the form
        // ("sections": [0.0] is one section for the whole song): the own segmentation decides.
        auto boundaries = settings.system != nullptr ? boundariesFromHelper (settings.system->sections, g, bars)
                                                     : std::vector<int> {};
        // Asked all through what follows: with thousands of beats, bars are compared pair by pair.
        const std::function<bool()> goOn = [&] { return reportProgress (progress, 0.9); };
        if (boundaries.size() < 2)
        {
            auto own = ownBoundaries (beats, g, bars, sounds, words, goOn);
            if (! own)
                return {};
            boundaries = std::move (*own);
        }
        // Under two bars at the end is the last part ringing out, not a part of its own.
        if (boundaries.size() > 1 && g.nBeats - boundaries.back() < 2 * bpb)
            boundaries.pop_back();

        // Segments between the boundaries, in beats and in samples.
        struct Segment { int first, end; juce::Range<int64> range; std::set<juce::String> words; bool lyrics = false;
                         float loudness = 0.0f; int group = 0; Kind kind = section; };
        std::vector<Segment> segments;
        for (size_t k = 0; k < boundaries.size(); ++k)
        {
            Segment s;
            s.first = boundaries[k];
            s.end = k + 1 < boundaries.size() ? boundaries[k + 1] : g.nBeats;
            // Both edges use the same rounding, so one segment's end is the next one's start, with
            // no gap or overlap. Limiting them matters at the ends, where beats can reach outside
            // the range.
            const auto from = juce::jlimit (g.start, g.end, roundAway (g.gridStart + g.beatLen * s.first));
            const auto to = juce::jlimit (from, g.end, roundAway (g.gridStart + g.beatLen * s.end));
            s.range = { from, to };
            segments.push_back (std::move (s));
        }
        const auto count = segments.size();

        // How unlike two bars of this song are anyway (bars of other chords, mostly): drums and a
        // shared scale make any two bars look alike, so segments are alike by what they share
        // beyond that.
        double typicalDistance = 1.0;
        {
            // The distances of all pairs of bars, whose median becomes the yardstick for
            // similarity below. The lower limit of 0.01 avoids dividing by zero in a song whose
            // bars are all the same.
            std::vector<float> distances;
            for (size_t i = 0; i < sounds.size(); ++i)
            {
                if (! goOn())
                    return {};
                for (size_t j = i + 1; j < sounds.size(); ++j)
                    distances.push_back ((float) BarSound::distance (sounds[i], sounds[j]));
            }
            if (! distances.empty())
                typicalDistance = std::max (0.01, (double) valueAtRank (distances, distances.size() / 2));
        }

        Matrix sim (count);
        for (size_t a = 0; a < count; ++a)
        {
            if (! goOn())
                return {};
            sim.at (a, a) = 1.0f;
            for (size_t b = a + 1; b < count; ++b)
            {
                const auto& sa = segments[a];
                const auto& sb = segments[b];
                // With equal lengths sa counts as the shorter. The two are told apart by address,
                // so both must stay references to the segments and not copies.
                const auto& shorter = (sb.end - sb.first) < (sa.end - sa.first) ? sb : sa;
                const auto& longer = &shorter == &sa ? sb : sa;
                const auto ls = shorter.end - shorter.first, ll = longer.end - longer.first;

                // The shorter slid along the longer bar by bar, with a bar of slack at each end.
                const auto firstBar = [&] (const Segment& x) { return bars.indexOf (x.first); };
                const auto endBar = [&] (const Segment& x) { return x.end >= g.nBeats ? bars.count() : bars.indexOf (x.end); };
                const auto shortBars = endBar (shorter) - firstBar (shorter);
                double chromaSim = 0.0;
                // For 4 bars against bars 8 to 15 the start runs from 7 to 13, seven placings. The
                // best one counts, so parts match even if one has a bar of lead-in. Bars outside
                // the song are skipped and the mean is over the rest.
                for (auto o = firstBar (longer) - 1; o <= endBar (longer) - shortBars + 1; ++o)
                {
                    double sum = 0.0;
                    int cells = 0;
                    for (int k = 0; k < shortBars; ++k)
                        if (o + k >= 0 && o + k < bars.count())
                        {
                            const auto d = BarSound::distance (sounds[(size_t) (firstBar (shorter) + k)], sounds[(size_t) (o + k)]);
                            // Identical bars give 1, bars as far apart as is usual in this song 0,
                            // and bars at twice that distance or more -1.
                            sum += juce::jlimit (-1.0, 1.0, 1.0 - d / typicalDistance);
                            ++cells;
                        }
                    if (cells > 0)
                        chromaSim = std::max (chromaSim, sum / cells);
                }

                Vector ts (20, 0.0f), tl (20, 0.0f);
                for (int i = shorter.first; i < shorter.end; ++i)
                    for (size_t j = 0; j < 20; ++j) ts[j] += beats.timbre[(size_t) i][j];
                for (int i = longer.first; i < longer.end; ++i)
                    for (size_t j = 0; j < 20; ++j) tl[j] += beats.timbre[(size_t) i][j];
                makeUnit (ts);
                makeUnit (tl);
                const auto timbreSim = dot (ts, tl);

                // The bar match counts far more than the overall timbre, and unequal lengths cost
                // up to a tenth. For 4 against 8 bars, a timbre of 0.8 and a bar match of 0.6,
                // that is 0.95 * (0.12 + 0.51), about 0.6.
                sim.at (a, b) = sim.at (b, a) = (float) ((0.9 + 0.1 * ls / std::max (ll, 1)) * (0.15 * timbreSim + 0.85 * chromaSim));
            }
        }

        // An empty transcript counts as none, so the lyric rules are switched off instead of
        // taking the whole song for instrumental.
        const auto hasWords = words != nullptr && ! words->empty();
        double meanLoudness = 0.0;
        for (auto& s : segments)
        {
            if (words != nullptr)
            {
                s.words = wordSet (*words, s.range);
                // Three different words are needed to count as sung; one or two may be a shout or
                // a word spilling over from the next part.
                s.lyrics = s.words.size() > 2;
            }
            double sum = 0.0;
            for (int i = s.first; i < s.end; ++i)
                sum += beats.loudness[(size_t) i];
            s.loudness = (float) (sum / std::max (1, s.end - s.first));
            meanLoudness += s.loudness;
        }
        // The mean over segments, each with the same weight whatever its length; the chorus score
        // below measures against it.
        meanLoudness /= (double) std::max<size_t> (1, count);

        float threshold = 0.8f;
        if (count > 1)
        {
            std::vector<float> pairs;
            for (size_t a = 0; a < count; ++a)
                for (size_t b = a + 1; b < count; ++b)
                    pairs.push_back (sim.at (a, b));
            std::sort (pairs.begin(), pairs.end());
            const auto med = pairs[pairs.size() / 2], top = pairs.back();
            // Adapts to the song: a median of 0.3 and a best pair of 0.9 give 0.54. The floor of
            // 0.45 keeps a song whose parts are all unlike from being grouped by its least bad
            // pair.
            threshold = std::max (0.45f, med + 0.4f * (top - med));
        }

        // Agglomerative grouping: the best-linked pair of groups merges while its link holds.
        std::vector<std::vector<size_t>> groups;
        for (size_t s = 0; s < count; ++s)
            groups.push_back ({ s });
        for (;;)
        {
            double bestLink = -1.0e30;
            size_t best1 = 0, best2 = 0;
            bool found = false;
            for (size_t g1 = 0; g1 < groups.size(); ++g1)
                for (size_t g2 = g1 + 1; g2 < groups.size(); ++g2)
                {
                    // With a transcript, sung and unsung parts don't merge. The first member can
                    // speak for its group because this very rule keeps the groups uniform.
                    if (hasWords && segments[groups[g1][0]].lyrics != segments[groups[g2][0]].lyrics)
                        continue;
                    const auto& smaller = groups[g1].size() <= groups[g2].size() ? groups[g1] : groups[g2];
                    const auto& other = &smaller == &groups[g1] ? groups[g2] : groups[g1];
                    double link = 0.0;
                    // Each member of the smaller group looks for its best match in the other, and
                    // the mean of those is the link. One close relative is enough, so variants of
                    // a part can join step by step.
                    for (auto a : smaller)
                    {
                        float most = -1.0f;
                        for (auto b : other)
                            most = std::max (most, sim.at (a, b));
                        link += most;
                    }
                    link /= (double) smaller.size();
                    if (link >= bestLink)
                    {
                        bestLink = link;
                        best1 = g1;
                        best2 = g2;
                        found = true;
                    }
                }
            if (! found || bestLink < threshold)
                break;
            // best2 is greater than best1, so erasing it doesn't move the group just extended.
            groups[best1].insert (groups[best1].end(), groups[best2].begin(), groups[best2].end());
            groups.erase (groups.begin() + (std::ptrdiff_t) best2);
        }

        {
            std::vector<int> groupOf (count, -1);
            for (size_t gi = 0; gi < groups.size(); ++gi)
                for (auto s : groups[gi])
                    groupOf[s] = (int) gi;
            // Numbers the groups by first appearance, so the letters of unnamed sections follow
            // the song. Refilling the groups in song order also sorts their members, and front()
            // is then the earliest one, which the rules below rely on.
            std::map<int, int> ids;
            for (size_t s = 0; s < count; ++s)
                if (ids.find (groupOf[s]) == ids.end())
                    ids[groupOf[s]] = (int) ids.size();
            groups.assign (ids.size(), {});
            for (size_t s = 0; s < count; ++s)
            {
                segments[s].group = ids[groupOf[s]];
                groups[(size_t) segments[s].group].push_back (s);
            }
        }

        const auto groupCount = groups.size();
        // The mean over all pairs of members, so a group of three averages three comparisons. A
        // group of one has nothing to compare and gives 0, which also avoids a division by zero.
        const auto lyricSimilarity = [&] (size_t gi)
        {
            const auto& members = groups[gi];
            if (members.size() < 2)
                return 0.0;
            double sum = 0.0;
            int pairs = 0;
            for (size_t i = 0; i < members.size(); ++i)
                for (size_t k = i + 1; k < members.size(); ++k, ++pairs)
                    sum += jaccard (segments[members[i]].words, segments[members[k]].words);
            return sum / pairs;
        };
        const auto anyLyrics = [&] (size_t gi)
        {
            return std::any_of (groups[gi].begin(), groups[gi].end(), [&] (size_t s) { return segments[s].lyrics; });
        };

        // Groups start without a role and get one from the rules below, whose order matters:
        // chorus, pre-chorus, verse, then instrumental, with the later rules passing over groups
        // that have a role.
        std::vector<Kind> groupKind (groupCount, section);
        int chorusGroup = -1;
        double bestScore = -1.0e9;
        for (size_t gi = 0; gi < groupCount; ++gi)
        {
            const auto& members = groups[gi];
            if (members.size() < 2 || (hasWords && ! anyLyrics (gi)))
                continue;
            double loud = 0.0;
            for (auto s : members)
                loud += segments[s].loudness - meanLoudness;
            // Rewards loudness, recurring words and a third appearance, and marks down a group
            // that opens the song. Three members averaging 3 dB above the mean with a lyric
            // similarity of 0.6 score 1 + 1.8 + 0.3 = 3.1, or 2.6 if the first of them is the
            // first segment.
            const auto score = loud / (double) members.size() / 3.0 + (hasWords ? 3.0 * lyricSimilarity (gi) : 0.0)
                               + (members.size() > 2 ? 0.3 : 0.0) - (members.front() == 0 ? 0.5 : 0.0);
            if (score > bestScore)
            {
                bestScore = score;
                chorusGroup = (int) gi;
            }
        }

        // False past the last segment, so callers can ask about s + 1 without a check of their
        // own.
        const auto inGroup = [&] (size_t s, int gi) { return s < count && segments[s].group == gi; };
        if (chorusGroup >= 0)
        {
            // If one other repeated group follows every member of the chosen group, the chosen one
            // is what leads up to the chorus, and the role passes to the follower. The starting
            // group is remembered because chorusGroup changes inside the loop.
            const auto original = chorusGroup;
            for (size_t gi = 0; gi < groupCount; ++gi)
            {
                if ((int) gi == original)
                    continue;
                int followed = 0;
                for (auto s : groups[(size_t) original])
                    if (inGroup (s + 1, (int) gi))
                        ++followed;
                if (followed == (int) groups[(size_t) chorusGroup].size() && groups[gi].size() >= 2 && (! hasWords || anyLyrics (gi)))
                    chorusGroup = (int) gi;
            }
            groupKind[(size_t) chorusGroup] = chorus;

            const auto chorusFirstLength = segments[groups[(size_t) chorusGroup].front()].end - segments[groups[(size_t) chorusGroup].front()].first;
            for (size_t gi = 0; gi < groupCount; ++gi)
            {
                if ((int) gi == chorusGroup || groups[gi].size() < 2)
                    continue;
                // A pre-chorus runs straight into the chorus each time it occurs, is shorter than
                // the first chorus and, with a transcript, mostly repeats its words. The last test
                // keeps out a short verse, whose words change.
                const auto allLead = std::all_of (groups[gi].begin(), groups[gi].end(), [&] (size_t s) { return inGroup (s + 1, chorusGroup); });
                const auto& lead = segments[groups[gi].front()];
                if (allLead && lead.end - lead.first < chorusFirstLength && (! hasWords || lyricSimilarity (gi) >= 0.3))
                    groupKind[gi] = preChorus;
            }
        }

        {
            // Among the repeated groups still without a role, the one filling the most beats is
            // the verse; on a tie the earlier one stays. This also works when no chorus was found.
            int verseGroup = -1, longest = -1;
            for (size_t gi = 0; gi < groupCount; ++gi)
            {
                if (groupKind[gi] != section || groups[gi].size() < 2 || (hasWords && ! anyLyrics (gi)))
                    continue;
                int total = 0;
                for (auto s : groups[gi])
                    total += segments[s].end - segments[s].first;
                if (total > longest)
                {
                    longest = total;
                    verseGroup = (int) gi;
                }
            }
            if (verseGroup >= 0)
                groupKind[(size_t) verseGroup] = verse;
        }

        if (hasWords)
            for (size_t gi = 0; gi < groupCount; ++gi)
                if (groupKind[gi] == section && groups[gi].size() >= 2 && ! anyLyrics (gi))
                    groupKind[gi] = instrumental;

        // From here on roles belong to single segments, so the steps below can treat members of
        // one group differently.
        for (auto& s : segments)
            s.kind = groupKind[(size_t) s.group];

        // A sung part that occurs once next to a verse is taken for a verse with other chords, and
        // the one after it is asked first. Repeating until nothing changes lets the role spread
        // along a row of such parts; it ends because each change uses up one unnamed segment.
        // Taking over the neighbour's group lets the two be joined later.
        if (hasWords)
            for (bool changed = true; changed;)
            {
                changed = false;
                for (size_t s = 0; s < count; ++s)
                {
                    auto& seg = segments[s];
                    if (seg.kind != section || groups[(size_t) seg.group].size() != 1 || ! seg.lyrics)
                        continue;
                    if (s + 1 < count && segments[s + 1].kind == verse)
                    {
                        seg.kind = verse;
                        seg.group = segments[s + 1].group;
                        changed = true;
                    }
                    else if (s > 0 && segments[s - 1].kind == verse)
                    {
                        seg.kind = verse;
                        seg.group = segments[s - 1].group;
                        changed = true;
                    }
                }
            }

        {
            const auto roleGroup = std::any_of (groupKind.begin(), groupKind.end(), [] (Kind k) { return k != section; });
            const auto isRole = [] (Kind k) { return k == verse || k == preChorus || k == chorus; };
            int firstRole = -1, lastRole = -1;
            for (size_t s = 0; s < count; ++s)
                if (isRole (segments[s].kind))
                {
                    if (firstRole < 0)
                        firstRole = (int) s;
                    lastRole = (int) s;
                }

            // Without a verse, pre-chorus or chorus to measure from, the unnamed parts keep their
            // letters.
            if (roleGroup && firstRole >= 0)
            {
                for (size_t s = 0; s < count; ++s)
                {
                    auto& seg = segments[s];
                    if (seg.kind != section && seg.kind != instrumental)
                        continue;
                    // Position decides: before the first role an intro, or a verse if it is sung,
                    // and after the last role an outro.
                    if ((int) s < firstRole)
                        seg.kind = hasWords && seg.lyrics ? verse : intro;
                    else if ((int) s > lastRole)
                        seg.kind = outro;
                    else
                    {
                        // Between the roles, a part whose group occurs only once there is a
                        // bridge. One that returns keeps its letter or stays instrumental.
                        bool sibling = false;
                        for (auto other = (size_t) firstRole; other <= (size_t) lastRole; ++other)
                            sibling = sibling || (other != s && segments[other].group == seg.group);
                        if (! sibling)
                            seg.kind = bridge;
                    }
                }
            }
        }

        std::vector<Section> sections;
        // Twenty bars. Neighbours of one group join while the whole stays within it: 8 + 8 bars
        // become one section, and a third 8 would make 24, so it starts a new one.
        const auto longestSpan = (int64) (g.beatLen * 20.0 * bpb);
        for (auto& seg : segments)
        {
            if (! sections.empty())
            {
                auto& last = sections.back();
                const auto sameGroup = last.group == seg.group && seg.range.getEnd() - last.start <= longestSpan;
                // Neighbouring intros or outros become one whatever their groups or length, as a
                // song has one beginning and one ending.
                const auto sameEdge = last.kind == seg.kind && (seg.kind == intro || seg.kind == outro);
                if (sameGroup || sameEdge)
                {
                    last.end = seg.range.getEnd();
                    continue;
                }
            }
            sections.push_back ({ seg.range.getStart(), seg.range.getEnd(), seg.group, seg.kind, {} });
        }
        if (sections.empty())
            return {};
        // Pins the outer edges to the range itself, so the sections cover it exactly.
        sections.front().start = g.start;
        sections.back().end = g.end;

        // A number is added only where a name occurs more than once: a single bridge stays
        // "Bridge", two choruses become "Chorus 1" and "Chorus 2". Lettered sections aren't
        // numbered, so returning ones share a name.
        std::map<juce::String, int> uses, numbered;
        for (auto& s : sections)
        {
            // Letters stop at Z, so groups from the 26th on share it.
            s.name = s.kind == section ? "Section " + juce::String::charToString ((juce::juce_wchar) ('A' + std::min (s.group, 25)))
                                       : getName (s.kind);
            if (s.kind != section)
                ++uses[s.name];
        }
        for (auto& s : sections)
            if (s.kind != section && uses[s.name] > 1)
                s.name << " " << ++numbered[s.name];

        // The answer is ignored here: the work is done, so a cancel at this point no longer
        // discards it.
        reportProgress (progress, 1.0);
        return sections;
    }
}
