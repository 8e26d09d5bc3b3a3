/*
 * Turns loudness figures per frame and raw samples into lists of Problem values. For plosives and
 * harsh S's, frames are first picked by level, a median over them gives the usual level, and runs
 * of frames that stand out against it become sample ranges; hum is copied straight from the
 * analysis. Held samples are found by scanning the EditList block by block, clicks come from
 * ClickRepair, and the combined search drops the clicks that held samples account for. Nothing is
 * kept between calls. The search loops written here give up with an empty list once the progress
 * callback refuses.
 */
#include "effects/ProblemFinder.h"

#include "processing/analysis/ContentAnalysis.h"
#include "document/EditList.h"
#include "effects/ClickRepair.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Frame = ContentAnalysis::Frame;

        // Adds two dB levels as powers, so two equal levels of -20 dB give about -17 dB. The tiny
        // 1e-30 keeps the logarithm finite when both powers vanish.
        float powerSum (float a, float b)
        {
            return (float) (10.0 * std::log10 (std::pow (10.0, a / 10.0) + std::pow (10.0, b / 10.0) + 1e-30));
        }

        // These three levels are what the searches compare with each other. Band 1 enters none of
        // them.
        float lowLevel (const Frame& f)     { return f.bands[0]; }
        float midLevel (const Frame& f)     { return powerSum (f.bands[2], f.bands[3]); }
        float highLevel (const Frame& f)    { return powerSum (f.bands[4], f.bands[5]); }

        // Flags the frames loud enough to judge, one flag per frame, and with speechOnly only
        // those positioned inside a speech range. Both searches read the same flags for their
        // reference level and for their runs, so quiet frames neither shift the median nor start a
        // problem.
        std::vector<bool> getFramesToSearch (const ContentAnalysis& analysis, bool speechOnly)
        {
            // The floor lies 30 dB under the speech level, so speech at -20 dB is searched down to
            // -50 dB. Without a usable speech level the overall RMS takes its place, and the floor
            // then stops at -100 dB.
            const float floor = analysis.speechLevelDb > -120.0f ? analysis.speechLevelDb - 30.0f
                                                                 : std::max (analysis.rmsDb - 30.0f, -100.0f);
            std::vector<bool> searched (analysis.frames.size(), false);
            const auto& speech = analysis.speechRanges;
            size_t cursor = 0;

            for (size_t n = 0; n < analysis.frames.size(); ++n)
            {
                // Written as a negated comparison so that a NaN level is skipped as well.
                if (! (analysis.frames[n].level > floor))
                    continue;

                if (speechOnly)
                {
                    // Frames and ranges both run forward, so one cursor serves every frame.
                    const auto position = analysis.getFramePosition (n);
                    // The end of a range is exclusive: a frame positioned exactly on it moves the
                    // cursor to the next range. The cursor never goes back, so the speech ranges
                    // have to be in ascending order.
                    while (cursor < speech.size() && speech[cursor].getEnd() <= position)
                        ++cursor;

                    if (cursor == speech.size() || position < speech[cursor].getStart())
                        continue;
                }

                searched[n] = true;
            }

            return searched;
        }

        // The median (the element at index count / 2) of one level of the frames that count;
        // none with fewer than 10 of them, too little to tell what is usual.
        template <typename Counts, typename Level>
        std::optional<float> referenceLevel (const std::vector<Frame>& frames, Counts counts, Level level)
        {
            std::vector<float> values;
            for (size_t n = 0; n < frames.size(); ++n)
                if (counts (n))
                    values.push_back (level (frames[n]));

            if (values.size() < 10)
                return std::nullopt;

            // With ten values this is index 5, the upper of the two middle ones. nth_element
            // reorders the collected copy, not the frames.
            const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
            std::nth_element (values.begin(), middle, values.end());
            return *middle;
        }

        // The problem's samples: from the start of the window behind the first frame's
        // bands up to the end of the last frame, within the analysed range.
        juce::Range<int64> framesToRange (const ContentAnalysis& analysis, size_t first, size_t end)
        {
            // At least 10 ms are taken, however short the window: 480 samples at 48 kHz.
            const int64 back = std::llround (analysis.sampleRate * std::max (analysis.windowSeconds, 0.01));
            const int64 stop = std::min (analysis.getFramePosition (end), analysis.range.getEnd());
            // The window is counted back from where the frame after the first one begins. Both
            // limits matter at the edges: a run in the first frames would otherwise start before
            // the analysed range, and one in the last frames behind its end.
            const int64 begin = std::max (analysis.range.getStart(),
                                          std::min (analysis.getFramePosition (first + 1), stop) - back);
            return { begin, std::max (begin, stop) };
        }

        // Walks on from the first frame of a run while no more than two frames in a row fail;
        // gives the last frame that passed and the largest amount any frame gave.
        template <typename Passes>
        std::pair<size_t, float> extendRun (size_t first, size_t count, float amount, Passes passes)
        {
            size_t last = first;

            for (size_t j = first + 1; j < count; ++j)
            {
                if (const auto more = passes (j))
                {
                    last = j;
                    amount = std::max (amount, *more);
                }

                // One failing frame is bridged, the second in a row ends the run. With last at 10,
                // a failure at 11 is forgiven if 12 passes; if 12 fails too, the run ends at 10,
                // so failing frames at the tail are not counted in.
                if (j + 1 >= count || j >= last + 2)
                    break;
            }

            return { last, amount };
        }

        /** Frames between two questions of a search: a few milliseconds of an hour's work. */
        constexpr size_t framesPerQuestion = 4096;

        // The channel flags stay empty, which means every channel, and the frequency stays 0;
        // callers that know better fill them in afterwards.
        Problem makeProblem (Problem::Kind kind, juce::Range<int64> range, float level)
        {
            Problem problem;
            problem.kind = kind;
            problem.range = range;
            problem.level = level;
            return problem;
        }

    }

    //==============================================================================
    std::vector<Problem> ProblemFinder::find (const ContentAnalysis& analysis, bool speechOnly, const ProgressCallback& progress)
    {
        auto problems = findPlosives (analysis, speechOnly, progress);
        const auto sibilance = findSibilance (analysis, speechOnly, progress);
        // An empty list from either search may mean a cancel or nothing found, so the callback is
        // asked once more before the two are joined. This relies on a callback that keeps refusing
        // once it has refused; otherwise half a result would pass as a whole one.
        if (! reportProgress (progress, 0.0))
            return {};
        problems.insert (problems.end(), sibilance.begin(), sibilance.end());
        // This sort is not stable, so the order of a plosive and a harsh S with the same start is
        // not defined.
        std::sort (problems.begin(), problems.end(),
                   [] (const Problem& a, const Problem& b) { return a.range.getStart() < b.range.getStart(); });
        return problems;
    }

    // Starting a plosive takes more than continuing one: 15 dB over the usual low level to start,
    // 9 dB to go on, and the limit against the mid level loosens from 6 to 12 dB below it. With a
    // usual level of -50 dB a pop starts at -35 dB and lasts down to -41 dB, so a wavering level
    // does not split it.
    std::vector<Problem> ProblemFinder::findPlosives (const ContentAnalysis& analysis, bool speechOnly, const ProgressCallback& progress)
    {
        const auto& frames = analysis.frames;
        const auto searched = getFramesToSearch (analysis, speechOnly);
        const auto usual = referenceLevel (frames, [&] (size_t n) { return searched[n]; }, lowLevel);

        if (! usual)
            return {};

        const float reference = *usual;
        const size_t count = frames.size();
        std::vector<Problem> problems;

        for (size_t c = 0, nextQuestion = 0; c < count;)
        {
            // Compared with >= because c jumps over whole runs and could miss an exact multiple.
            // The progress value stays at 0.0; the call serves to notice a cancel.
            if (c >= nextQuestion)
            {
                if (! reportProgress (progress, 0.0))
                    return {};
                nextQuestion = c + framesPerQuestion;
            }
            const float low = lowLevel (frames[c]);

            const auto startsPlosive = [&]
            {
                if (! searched[c] || low < reference + 15.0f || c < 4 || low < midLevel (frames[c]) - 6.0f)
                    return false;

                // It must rise out of something quieter a few frames before.
                float quietest = low;
                // Looks four to six frames back, as far as there are that many. A low level of -30
                // dB needs one of these frames at -40 dB or less, which rules out a rumble that
                // was there all along.
                for (size_t back = 4; back <= 6 && back <= c; ++back)
                    quietest = std::min (quietest, lowLevel (frames[c - back]));

                return low - quietest >= 10.0f;
            };

            if (! startsPlosive())
            {
                ++c;
                continue;
            }

            // The level reported is the largest excess over the reference within the run, starting
            // from that of the first frame.
            const auto [last, amount] = extendRun (c, count, low - reference, [&] (size_t j) -> std::optional<float>
            {
                const float l = lowLevel (frames[j]);
                if (searched[j] && l >= reference + 9.0f && l >= midLevel (frames[j]) - 12.0f)
                    return l - reference;
                return std::nullopt;
            });

            const size_t end = last + 1;

            // A low band that stays up this long is the voice or the room, not a pop.
            if (end - c < 16)
                problems.push_back (makeProblem (Problem::plosive, framesToRange (analysis, c, end), amount));

            // Goes past the run whether it was reported or not. Stepping frame by frame through
            // one that was too long could find a shorter run at its end and report that.
            c = end;
        }

        return problems;
    }

    // Works like findPlosives, but weighs the highs of unvoiced frames against the mid level of
    // the voice. With a reference of -30 dB, a run starts above -30 dB with the highs more than 3
    // dB over the frame's own mids, and goes on above -33 dB as long as the highs still exceed the
    // mids.
    std::vector<Problem> ProblemFinder::findSibilance (const ContentAnalysis& analysis, bool speechOnly, const ProgressCallback& progress)
    {
        const auto& frames = analysis.frames;
        const auto searched = getFramesToSearch (analysis, speechOnly);
        // Only frames with a pitch count here, so the reference is the voice itself and not the
        // hiss being measured. Fewer than ten such frames give no reference and therefore no
        // problems.
        const auto voiced = referenceLevel (frames, [&] (size_t n) { return searched[n] && frames[n].pitch > 0.0f; }, midLevel);

        if (! voiced)
            return {};

        const float reference = *voiced;
        const size_t count = frames.size();
        std::vector<Problem> problems;

        const auto isUnvoiced = [&] (size_t n) { return searched[n] && frames[n].pitch <= 0.0f; };

        for (size_t j = 0, nextQuestion = 0; j < count;)
        {
            if (j >= nextQuestion)
            {
                if (! reportProgress (progress, 0.0))
                    return {};
                nextQuestion = j + framesPerQuestion;
            }
            const float high = highLevel (frames[j]);

            if (! (isUnvoiced (j) && high > midLevel (frames[j]) + 3.0f && high > reference))
            {
                ++j;
                continue;
            }

            const auto [last, amount] = extendRun (j, count, high - reference, [&] (size_t k) -> std::optional<float>
            {
                const float h = highLevel (frames[k]);
                if (isUnvoiced (k) && h - reference > -3.0f && h > midLevel (frames[k]))
                    return h - reference;
                return std::nullopt;
            });

            // last is inclusive: a difference of 1 is two frames, 49 is fifty. A single frame is
            // too brief, and a longer run is steady noise rather than an S.
            if (last - j >= 1 && last - j <= 49)
                problems.push_back (makeProblem (Problem::sibilance, framesToRange (analysis, j, last + 1), amount));

            j = last + 1;
        }

        return problems;
    }

    std::vector<Problem> ProblemFinder::findHum (const ContentAnalysis& analysis, juce::Range<juce::int64> range)
    {
        // A frequency of zero or less stands for no hum in the analysis.
        if (analysis.humFrequency <= 0.0f || range.isEmpty())
            return {};

        auto problem = makeProblem (Problem::hum, range, analysis.humLevelDb);
        problem.frequency = analysis.humFrequency;
        return { problem };
    }

    std::vector<Problem> ProblemFinder::findClicks (const EditList& list, juce::Range<juce::int64> range,
                                                    const ProgressCallback& progress)
    {
        std::vector<Problem> problems;

        for (const auto& click : ClickRepair::findObvious (list, range, progress))
        {
            auto problem = makeProblem (Problem::click, click.range, 0.0f);
            problem.channels = click.channels;
            problems.push_back (std::move (problem));
        }

        return problems;
    }

    // Follows one run of equal samples per channel, storing its start and value outside the block
    // loop so that a run crossing block borders is measured whole. Finished runs are collected per
    // channel, sorted by start, and then joined across channels into problems.
    std::vector<Problem> ProblemFinder::findDamaged (const EditList& list, juce::Range<juce::int64> range,
                                                     const ProgressCallback& progress)
    {
        struct Found
        {
            int64 start, end;
            int channel;
            float value;
        };

        constexpr int blockLength = 65536;
        const int64 start = std::max<int64> (range.getStart(), 0);
        // Cuts the range to the audio; a range wholly outside it ends up empty and is turned away
        // below.
        const int64 end = std::max (start, std::min (std::max<int64> (list.getLength(), 0), range.getEnd()));
        const int channels = list.getNumChannels();
        // 20 ms is 960 samples at 48 kHz. The minimum of 2 stops single samples from counting as
        // runs at very low rates.
        const int64 shortest = std::max<int64> (std::llround (list.getSampleRate() * 0.02), 2);

        if (end <= start || channels < 1)
            return {};

        // Compared in single precision: the float nearest 0.01 lies just below the double.
        const auto isLoudEnough = [] (float value) { return std::abs (value) >= 0.01f; };

        std::vector<int64> runStart ((size_t) channels, start);
        std::vector<float> runValue ((size_t) channels, 0.0f);
        std::vector<Found> found;
        juce::AudioBuffer<float> buffer (channels, (int) std::min<int64> (blockLength, end - start));

        for (int64 blockStart = start; blockStart < end; blockStart += blockLength)
        {
            const int n = (int) std::min<int64> (blockLength, end - blockStart);
            list.read (buffer, 0, blockStart, n);

            for (int c = 0; c < channels; ++c)
            {
                const float* x = buffer.getReadPointer (c);
                int64& runFrom = runStart[(size_t) c];
                float& value = runValue[(size_t) c];
                int i = 0;

                // Only the first sample of the whole scan seeds the value. Later blocks compare
                // their first sample with the value carried over.
                if (blockStart == start)
                    value = x[i++];

                for (; i < n; ++i)
                {
                    if (x[i] == value)
                        continue;

                    const int64 p = blockStart + i;

                    // The size test keeps digital silence out: a long run of zeros is held at one
                    // value too, but is no damage.
                    if (p - runFrom >= shortest && isLoudEnough (value))
                        found.push_back ({ runFrom, p, c, value });

                    runFrom = p;
                    value = x[i];
                }
            }

            if (! reportProgress (progress, (double) (blockStart + n - start) / (double) std::max<int64> (end - start, 1)))
                return {};
        }

        // Runs still open at the end of the range were never closed by a change of value, so they
        // are tested here.
        for (int c = 0; c < channels; ++c)
            if (end - runStart[(size_t) c] >= shortest && isLoudEnough (runValue[(size_t) c]))
                found.push_back ({ runStart[(size_t) c], end, c, runValue[(size_t) c] });

        // Runs were added as they ended, block by block and channel by channel, so their starts
        // are not in order. The joining below looks only at the latest problem and needs them
        // sorted.
        std::stable_sort (found.begin(), found.end(), [] (const Found& a, const Found& b) { return a.start < b.start; });

        std::vector<Problem> problems;

        for (const auto& f : found)
        {
            const float level = std::max (20.0f * std::log10 (std::abs (f.value)), -100.0f);

            // Overlapping runs become one problem: channel 0 held over 1000 to 3000 and channel 1
            // over 2500 to 4000 give 1000 to 4000 with both flags set and the louder level. Runs
            // that merely touch stay apart.
            if (! problems.empty() && f.start < problems.back().range.getEnd() && problems.back().range.getStart() < f.end)
            {
                auto& last = problems.back();
                last.range = last.range.getUnionWith ({ f.start, f.end });
                last.channels[(size_t) f.channel] = true;
                last.level = std::max (last.level, level);
                continue;
            }

            auto problem = makeProblem (Problem::damagedAudio, { f.start, f.end }, level);
            problem.channels.assign ((size_t) channels, false);
            problem.channels[(size_t) f.channel] = true;
            problems.push_back (std::move (problem));
        }

        // Flags that are all set become the empty list that means every channel, which is also how
        // mono damage ends up. This has to wait until the joining is done, because that indexes
        // the flags.
        for (auto& problem : problems)
            if (std::all_of (problem.channels.begin(), problem.channels.end(), [] (bool b) { return b; }))
                problem.channels.clear();

        return problems;
    }

    bool ProblemFinder::canLookFor (Problem::Kind kind, const ContentAnalysis& analysis)
    {
        if (kind == Problem::click || kind == Problem::damagedAudio)
            return true;

        // A missing frame list is accepted as a true "nothing there" only for a range under 10 ms,
        // that is fewer than 480 samples at 48 kHz.
        return ! analysis.frames.empty() || (double) analysis.range.getLength() < 0.01 * analysis.sampleRate;
    }

    void ProblemFinder::merge (std::vector<Problem>& into, const std::vector<Problem>& more)
    {
        // Neither list needs to be sorted beforehand. They must be two different vectors, since
        // inserting a vector's own elements into itself by range is not allowed.
        into.insert (into.end(), more.begin(), more.end());
        std::stable_sort (into.begin(), into.end(),
                          [] (const Problem& a, const Problem& b) { return a.range.getStart() < b.range.getStart(); });
    }

    std::vector<Problem> ProblemFinder::findClicksAndDamage (const EditList& list, juce::Range<juce::int64> range,
                                                             const ProgressCallback& progress)
    {
        auto clicks = findClicks (list, range, progressSlice (progress, 0.0, 0.5));
        const auto damaged = findDamaged (list, range, progressSlice (progress, 0.5, 0.5));
        std::erase_if (clicks, [&damaged] (const Problem& click)
        {
            return std::any_of (damaged.begin(), damaged.end(), [&click] (const Problem& d)
            {
                // The damage is widened by two samples on each side. For damage over 1000 to 2000,
                // a click starting at 2001 is dropped and one starting at 2002 stays.
                const auto start = d.range.getStart() - 2, end = d.range.getEnd() + 2;
                return click.range.getStart() < std::max (start, end) && start < click.range.getEnd();
            });
        });
        merge (clicks, damaged);
        return clicks;
    }
}
