/*
 * Checks how a StretchingSource maps the frames it plays to the frames it reads, and what a seek,
 * a new speed or a new channel count does to that. ProbeSource is the input and logs its reads,
 * prepare waits until the source can be pulled, and pull returns the first channel of what comes
 * out. To play at a given speed from the start, a test sets the speed, prepares, seeks and then
 * pulls. A speed set later takes effect at the next setNextReadPosition, and stretchers are
 * readied on a helper thread, so several tests poll with a time limit.
 */
#include "processing/StretchingSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace varn::test
{
    namespace
    {
        /** A sine (or, with frequency 0, the frame index itself) that records where it was read. */
        class ProbeSource : public juce::PositionableAudioSource
        {
        public:
            ProbeSource (juce::int64 length, double frequency, double rate = 48000.0)
                : total (length), hz (frequency), sampleRate (rate) {}

            void prepareToPlay (int, double) override {}
            void releaseResources() override {}

            void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
            {
                // Logged before the position moves on, so start is the first frame of this read.
                reads.push_back ({ position, info.numSamples });
                for (int i = 0; i < info.numSamples; ++i)
                {
                    const auto frame = position + i;
                    // With frequency 0 a sample is its own frame number, exact in a float up to
                    // 2^24, so output can be compared with positions for equality.
                    const float v = hz > 0.0 ? (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * (double) frame / sampleRate))
                                             : (float) frame;
                    // Past the end the source gives zeros, yet position keeps counting.
                    for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                        info.buffer->setSample (c, info.startSample + i, frame < total ? v : 0.0f);
                }
                position += info.numSamples;
            }

            void setNextReadPosition (juce::int64 p) override { position = p; }
            juce::int64 getNextReadPosition() const override { return position; }
            juce::int64 getTotalLength() const override { return total; }
            bool isLooping() const override { return false; }
            void setLooping (bool) override {}

            struct Read { juce::int64 start; int frames; };
            std::vector<Read> reads;
            juce::int64 position = 0;

        private:
            juce::int64 total;
            double hz, sampleRate;
        };

        /** Frequency of a signal from its rising zero crossings (interpolated). */
        double measureFrequency (const float* x, int n, double rate)
        {
            // -1 marks that no crossing has been found yet; a real one is never below 0.
            double first = -1.0, last = -1.0;
            int crossings = 0;
            for (int i = 1; i < n; ++i)
                if (x[i - 1] < 0.0f && x[i] >= 0.0f)
                {
                    // A straight line between the two samples: -0.1 then 0.3 crosses at -0.1 /
                    // -0.4 = 0.25 of a frame after i - 1.
                    const double t = (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
                    if (first < 0.0)
                        first = t;
                    last = t;
                    ++crossings;
                }
            // n crossings span n - 1 periods: 5 of them over 436.4 frames at 48 kHz give 4 x 48000
            // / 436.4 = 440 Hz. Fewer than two hold no period, and the result is 0.
            return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
        }

        /** Prepares as a player does, and waits as the read-ahead does for the helper thread's
            first primed stretcher before it pulls. */
        void prepare (StretchingSource& s, int blockSize, double rate = 48000.0)
        {
            s.prepareToPlay (blockSize, rate);
            // Gives up after 2000 x 5 ms = 10 s without failing, so a caller that depends on a
            // ready stretcher has to assert it.
            for (int i = 0; i < 2000 && ! s.isReadyToPull(); ++i)
                juce::Thread::sleep (5);
        }

        // Plays blocks x blockSize frames, one block a call, and joins channel 0 of them. The
        // other channels are played but dropped; channels sets the width of the buffer, which is
        // how the source learns the channel count.
        std::vector<float> pull (StretchingSource& s, int blockSize, int blocks, int channels = 2)
        {
            std::vector<float> out;
            juce::AudioBuffer<float> buffer (channels, blockSize);
            for (int b = 0; b < blocks; ++b)
            {
                s.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            }
            return out;
        }
    }

    // Sample values are frame numbers here, so exact equality shows that nothing is resampled,
    // delayed or lost where blocks join. Three blocks of 300 from frame 100 end at 1000.
    TEST (StretchingSource, PassesThroughAtNormalSpeedAndPitch)
    {
        ProbeSource probe (44100, 0.0);
        StretchingSource s (probe);
        prepare (s, 512);
        s.setNextReadPosition (100);

        const auto out = pull (s, 300, 3);
        for (int i = 0; i < (int) out.size(); ++i)
            ASSERT_EQ (out[(size_t) i], (float) (100 + i));

        EXPECT_EQ (s.getTotalLength(), 44100);
        EXPECT_EQ (s.getNextReadPosition(), 1000);
    }

    // Speed is held to 0.25 to 2 and pitch to 12 semitones either way. The length is in played
    // frames, source frames over speed: 44100 / 0.5 = 88200 and 44100 / 1.5 = 29400.
    TEST (StretchingSource, ClampsSpeedAndPitchAndScalesTheLength)
    {
        ProbeSource probe (44100, 0.0);
        StretchingSource s (probe);
        s.setSpeed (3.0, 20.0);
        EXPECT_EQ (s.getSpeed(), 2.0);
        EXPECT_EQ (s.getPitch(), 12.0);
        s.setSpeed (0.1, -30.0);
        EXPECT_EQ (s.getSpeed(), 0.25);
        EXPECT_EQ (s.getPitch(), -12.0);

        s.setSpeed (0.5, 0.0);
        EXPECT_EQ (s.getTotalLength(), 88200);
        s.setSpeed (1.5, 0.0);
        EXPECT_EQ (s.getTotalLength(), 29400);

        // The largest int64 has to come through unscaled; divided by 0.5 it would no longer fit
        // the type.
        ProbeSource endless (std::numeric_limits<juce::int64>::max(), 0.0);
        StretchingSource e (endless);
        e.setSpeed (0.5, 0.0);
        EXPECT_EQ (e.getTotalLength(), std::numeric_limits<juce::int64>::max());
    }

    TEST (StretchingSource, ReadsSpeedTimesTheFramesItPlays)
    {
        struct Case { double speed; int block; std::vector<int> reads; };
        // Reads must add up to speed x block without drift. 0.5 x 4095 = 2047.5, so they alternate
        // between 2048 and 2047 as the half frame is carried over.
        const std::vector<Case> cases {
            { 2.0,  512,  { 1024, 1024, 1024, 1024 } },
            { 0.75, 512,  { 384, 384, 384, 384 } },
            { 1.5,  101,  { 152, 151, 152, 151 } }, // the first block read 151 and kept half a frame
            { 0.5,  4095, { 2048, 2047, 2048, 2047 } },
            { 1.25, 5000, { 6250, 6250 } }, // longer than one stretcher call
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.speed) + "x, " + juce::String (c.block) + " frames");
            ProbeSource probe (1 << 20, 440.0);
            StretchingSource s (probe);
            s.setSpeed (c.speed, 0.0);
            prepare (s, c.block);
            ASSERT_TRUE (s.isStretcherReady());
            s.setNextReadPosition (1000);

            // The block after the seek is kept out of the counts; just its starting point is
            // checked. Seek positions are in played frames, so 1000 at speed 2 starts reading at
            // source frame 2000.
            pull (s, c.block, 1);
            EXPECT_EQ (probe.reads.front().start, std::llround (c.speed * 1000));

            for (int expected : c.reads)
            {
                // The change in position adds up the reads of the block, however many calls it
                // took.
                const auto before = probe.position;
                pull (s, c.block, 1);
                EXPECT_EQ (probe.position - before, expected);
            }
        }
    }

    TEST (StretchingSource, StretchedAudioKeepsItsPitchAndNeverRunsShort)
    {
        // The expected pitch is 440 x 2^(semitones / 12) whatever the speed: 12 up is 880, 12 down
        // is 220.
        struct Case { double speed; double semitones; double expectedHz; };
        const std::vector<Case> cases {
            { 0.5,  0.0,  440.0 },
            { 2.0,  0.0,  440.0 },
            { 0.25, 0.0,  440.0 },
            { 1.0,  12.0, 880.0 },
            { 1.5, -12.0, 220.0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.speed) + "x, " + juce::String (c.semitones) + " st");
            ProbeSource probe (1 << 22, 440.0);
            StretchingSource s (probe);
            s.setSpeed (c.speed, c.semitones);
            prepare (s, 441);
            s.setNextReadPosition (0);

            const auto out = pull (s, 441, 120);
            // Leaves out four blocks, 1764 frames or about 37 ms, so that the start does not count
            // as steady tone.
            const int skip = 441 * 4;
            EXPECT_NEAR (measureFrequency (out.data() + skip, (int) out.size() - skip, 48000.0), c.expectedHz, 3.0);

            // No gaps: every 10 ms window of the steady part carries the tone.
            for (size_t w = (size_t) skip; w + 480 <= out.size(); w += 480)
            {
                // 480 frames hold at least two cycles of the lowest tone, 220 Hz at about 218
                // frames each, so a window without a peak is a real gap.
                float peak = 0.0f;
                for (size_t i = w; i < w + 480; ++i)
                    peak = std::max (peak, std::abs (out[i]));
                ASSERT_GT (peak, 0.2f) << "window at " << w;
            }
        }
    }

    TEST (StretchingSource, FirstFrameAfterASeekLinesUpWithTheSource)
    {
        // A tone that starts at frame 24000: played at half speed from 0, it must start near 48000.
        class Onset : public ProbeSource
        {
        public:
            Onset() : ProbeSource (1 << 20, 440.0) {}
            void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
            {
                // Saved first, since the base call moves position past this block and the frames
                // to silence are counted from its start.
                const auto start = position;
                ProbeSource::getNextAudioBlock (info);
                for (int i = 0; i < info.numSamples; ++i)
                    if (start + i < 24000)
                        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                            info.buffer->setSample (c, info.startSample + i, 0.0f);
            }
        } probe;

        struct Case { double speed, semitones; };
        for (const auto& c : { Case { 0.5, 0.0 }, Case { 1.0, 12.0 }, Case { 2.0, -7.0 }, Case { 0.8, 5.0 } })
        {
            SCOPED_TRACE (juce::String (c.speed) + "x, " + juce::String (c.semitones) + " st");
            // The cases share one probe, which the case before leaves far along; the seek to 0
            // takes it back to the start.
            StretchingSource s (probe);
            s.setSpeed (c.speed, c.semitones);
            prepare (s, 512);
            s.setNextReadPosition (0);
            // 120 blocks are 61440 frames, enough to reach the latest onset, 24000 / 0.5 = 48000.
            const auto out = pull (s, 512, 120);

            int onset = -1;
            for (int i = 0; i < (int) out.size() && onset < 0; ++i)
                if (std::abs (out[(size_t) i]) > 0.05f)
                    onset = i;

            EXPECT_NEAR (onset, 24000 / c.speed, 400);
        }
    }

    // A new speed shows at once in getTotalLength, while blocks keep reading at the old rate until
    // setNextReadPosition is called.
    TEST (StretchingSource, ASpeedChangeWaitsForTheNextReset)
    {
        ProbeSource probe (1 << 20, 440.0);
        StretchingSource s (probe);
        s.setSpeed (2.0, 0.0);
        prepare (s, 512);
        s.setNextReadPosition (0);
        pull (s, 512, 2);

        s.setSpeed (0.5, 0.0);
        EXPECT_EQ (s.getTotalLength(), (1 << 20) * 2);
        auto before = probe.position;
        pull (s, 512, 1);
        EXPECT_EQ (probe.position - before, 1024);

        // Gives the helper thread up to 2 s to ready a stretcher at the new speed, so that the
        // seek below can use it at once.
        for (int i = 0; i < 200 && ! s.isStretcherReady(); ++i)
            juce::Thread::sleep (10);
        ASSERT_TRUE (s.isStretcherReady());

        const auto readsBefore = probe.reads.size();
        // The same played position means another source frame at another speed: 1536 was frame
        // 3072 at speed 2 and is 768 at 0.5.
        s.setNextReadPosition (s.getNextReadPosition());
        pull (s, 512, 1);
        ASSERT_GT (probe.reads.size(), readsBefore);
        EXPECT_EQ (probe.reads[readsBefore].start, 768); // half of the 1536 frames played
        before = probe.position;
        pull (s, 512, 1);
        EXPECT_EQ (probe.position - before, 256);
    }
}

namespace varn::test
{
    // The stretcher in use serves two channels, so a mono block bypasses it and reads 512 frames
    // for 512 played. After the seek mono is stretched too, at 256 frames a block.
    TEST (StretchingSource, ANewChannelCountPassesThroughUntilTheNextReset)
    {
        ProbeSource probe (1 << 20, 440.0);
        StretchingSource s (probe);
        s.setSpeed (0.5, 0.0);
        prepare (s, 512);
        s.setNextReadPosition (0);
        pull (s, 512, 3, 2);

        auto before = probe.position;
        pull (s, 512, 1, 1); // mono now, no reset: straight from the source
        EXPECT_EQ (probe.position - before, 512);

        s.setNextReadPosition (s.getNextReadPosition());
        std::vector<float> out;
        // A last sample of almost zero is taken as silence, and the loop tries again up to 200
        // times.
        for (int i = 0; i < 200 && (out.empty() || std::abs (out.back()) < 1e-6f); ++i)
        {
            out = pull (s, 512, 1, 1); // silent until a mono stretcher is ready, then stretched
            if (std::abs (out.back()) < 1e-6f)
                juce::Thread::sleep (5);
        }
        before = probe.position;
        pull (s, 512, 1, 1);
        EXPECT_EQ (probe.position - before, 256);
    }
}

namespace varn::test
{
    TEST (StretchingSource, StretchersPreparedAheadServeTheFirstResetOfTheirChannelCount)
    {
        // A chain of six channels changing speed while it plays at normal speed: what is
        // prepared ahead leaves the play alone, and the reset that applies the new speed finds
        // a stretcher for six channels at once (once one waited about a second for it).
        for (const int channels : { 2, 6 })
        {
            SCOPED_TRACE (std::to_string (channels) + " channels");
            ProbeSource probe (1 << 20, 440.0);
            StretchingSource s (probe);
            prepare (s, 512);
            s.setNextReadPosition (0);
            pull (s, 512, 2, channels);

            s.prepareFor (0.5, 0.0, channels);
            EXPECT_EQ (s.getSpeed(), 1.0);
            // Pulling goes on during the wait, so each pass shows that the preparation leaves the
            // playing speed and the source position alone.
            for (int i = 0; i < 500 && ! s.isStretcherReadyFor (0.5, 0.0); ++i)
            {
                auto before = probe.position;
                pull (s, 512, 1, channels);
                ASSERT_EQ (probe.position - before, 512) << "the old speed plays on";
                juce::Thread::sleep (5);
            }
            ASSERT_TRUE (s.isStretcherReadyFor (0.5, 0.0));

            // Setting the speed does not touch the play by itself; the seek to the current
            // position applies it, and the very next block, pulled without a wait, must sound.
            s.setSpeed (0.5, 0.0);
            s.setNextReadPosition (s.getNextReadPosition());
            const auto out = pull (s, 512, 1, channels);
            float peak = 0.0f;
            for (auto v : out)
                peak = std::max (peak, std::abs (v));
            EXPECT_GT (peak, 0.1f) << "the first block after the reset is stretched sound, not silence";
        }
    }
}

namespace varn::test
{
    TEST (StretchingSource, ASeekWhileANewSpeedIsPreparedPlaysOnAtTheOldOne)
    {
        // Playing at half speed while 1.5 times with 3 semitones is prepared: once the spares
        // have settled, a seek still finds a stretcher for the speed playing. (The spares were
        // all primed again for the new speed, and the play stayed silent until it switched.)
        ProbeSource probe (1 << 20, 440.0);
        StretchingSource s (probe);
        s.setSpeed (0.5, 0.0);
        prepare (s, 512);
        s.setNextReadPosition (0);
        pull (s, 512, 2);

        s.prepareFor (1.5, 3.0, 2);
        // Asks for two ready stretchers in total, at least one of them for the next speed. 1 + 1
        // counts as settled, but so does 2 + 0, where the seek would find none for the speed
        // playing; the peak check below catches that.
        auto settled = [&s]
        {
            const int next = s.readyStretchersFor (1.5, 3.0), playing = s.readyStretchersFor (0.5, 0.0);
            return next >= 1 && next + playing >= 2;
        };
        // Settled twice in a row, 20 ms apart: the helper may be between two primings.
        bool wasSettled = false;
        // Ends after 1000 x 20 ms = 20 s at the latest; the assertion below then reports it.
        for (int i = 0; i < 1000; ++i)
        {
            const bool now = settled();
            if (now && wasSettled)
                break;
            wasSettled = now;
            juce::Thread::sleep (20);
        }
        ASSERT_TRUE (settled());
        EXPECT_EQ (s.getSpeed(), 0.5);

        s.setNextReadPosition (20000);
        // Taken after the seek, so the growth checked at the end comes from the pull.
        const auto before = probe.position;
        const auto out = pull (s, 512, 1);
        float peak = 0.0f;
        for (auto v : out)
            peak = std::max (peak, std::abs (v));
        EXPECT_GT (peak, 0.1f) << "sound at the old speed after the seek, not silence";
        EXPECT_EQ (s.getSpeed(), 0.5);
        EXPECT_GT (probe.position, before);
    }
}
