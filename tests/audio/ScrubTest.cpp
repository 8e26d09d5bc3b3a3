/*
 * Checks that a scrub plays a short faded snippet from the position under the mouse and loops it
 * until the position moves or the scrub stops. The tests start a scrub on a document of generated
 * audio and pull blocks out through the transport's scrub rendering, so no audio device is opened.
 * Apart from the fade test, samples are compared with the source at indexes clear of the fades,
 * where the gain is one.
 */
#include "audio/Transport.h"

#include "AudioTestSupport.h"
#include "TransportProbe.h"
#include "SanitizerBuild.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // A transport without a device: the test plays the scrubber itself.
        struct Scrubbing
        {
            juce::AudioDeviceManager manager;
            Transport transport { manager, nullptr };

            juce::AudioBuffer<float> render (int channels, int n, double deviceRate)
            {
                juce::AudioBuffer<float> out (channels, n);
                out.clear();
                // The snippet is read on another thread, so a block rendered before it arrives
                // would not hold the samples the tests compare.
                EXPECT_TRUE (TransportProbe::waitForScrubSnippet (transport));
                TransportProbe::renderScrub (transport, juce::AudioSourceChannelInfo (&out, 0, n), deviceRate);
                return out;
            }
        };

        // With source samples of 1.0 the output is the gain itself, so the number of samples below
        // 1.0 at the start is the fade-in length. The bound on k ends the count if the gain never
        // reaches one.
        int rampLength (const juce::AudioBuffer<float>& b)
        {
            int k = 0;
            while (k < b.getNumSamples() && b.getSample (0, k) < 1.0f)
                ++k;
            return k;
        }
    }

    TEST (Scrub, SnippetLengthAndFadesFollowTheRate)
    {
        struct Case { double rate, ms; int length, fade; };
        // 50 ms at 48000 is 2400 samples and the 96-sample fade is 2 ms; at 8000 the same 2 ms
        // gives 16. One millisecond at 48000 would be only 48 samples, so the third case expects
        // 64, with a fade of a quarter of that.
        for (const auto& c : { Case { 48000, 50, 2400, 96 }, Case { 8000, 10, 80, 16 }, Case { 48000, 1, 64, 16 } })
        {
            Scrubbing s;
            Document doc (test::listOf (test::constantAudio (1, 48000, 1.0f), c.rate), {}, {});
            s.transport.startScrub (doc, 100, c.ms);
            EXPECT_EQ (s.transport.getScrubLength(), c.length) << c.rate << " " << c.ms;
            EXPECT_TRUE (s.transport.isScrubbing());

            const auto out = s.render (1, c.length, c.rate); // one pass at the snippet's own rate
            EXPECT_EQ (rampLength (out), c.fade);
            EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.0f);
            EXPECT_FLOAT_EQ (out.getSample (0, 1), 1.0f / (float) c.fade);
            // The fade-out mirrors the fade-in: full gain at length - fade, then down to one step
            // above zero on the last sample, so the next pass can start from zero.
            EXPECT_FLOAT_EQ (out.getSample (0, c.length - c.fade), 1.0f);
            EXPECT_NEAR (out.getSample (0, c.length - 1), 1.0f / (float) c.fade, 1e-6f);
            s.transport.stopScrub();
        }
    }

    TEST (Scrub, SnippetsRepeatAndFollowTheMouse)
    {
        Scrubbing s;
        const auto audio = test::positionAudio (2, 10000);
        Document doc (test::listOf (audio, 48000), {}, {});
        s.transport.startScrub (doc, 5000, 10); // 480 samples, 96-sample fades
        auto out = s.render (2, 960, 48000);
        EXPECT_EQ (out.getSample (1, 200), audio.getSample (1, 5200));
        EXPECT_EQ (out.getSample (1, 680), audio.getSample (1, 5200)); // the snippet repeats
        EXPECT_EQ (s.transport.getScrubPosition(), 5000);

        s.transport.scrubTo (20000); // beyond the end: silence
        out = s.render (2, 480, 48000);
        EXPECT_EQ (out.getMagnitude (0, 480), 0.0f);

        // Once stopped, a move is ignored: the position stays at 20000 and the scrub doesn't start
        // again.
        s.transport.stopScrub();
        s.transport.scrubTo (100);
        EXPECT_EQ (s.transport.getScrubPosition(), 20000);
        EXPECT_FALSE (s.transport.isScrubbing());
    }

    TEST (Scrub, ChannelsAndRatesOfTheDevice)
    {
        {
            Scrubbing s; // mono on a stereo device: both outputs
            const auto audio = test::positionAudio (1, 10000);
            Document doc (test::listOf (audio, 48000), {}, {});
            s.transport.startScrub (doc, 1000, 50);
            const auto out = s.render (2, 512, 48000);
            EXPECT_EQ (out.getSample (0, 300), audio.getSample (0, 1300));
            EXPECT_EQ (out.getSample (1, 300), audio.getSample (0, 1300));
        }
        {
            Scrubbing s; // stereo on a mono device: the first channel
            const auto audio = test::positionAudio (2, 10000);
            Document doc (test::listOf (audio, 48000), {}, {});
            s.transport.startScrub (doc, 1000, 50);
            EXPECT_EQ (s.render (1, 512, 48000).getSample (0, 300), audio.getSample (0, 1300));
        }
        {
            Scrubbing s; // 44100 on 48000: linear interpolation at 0.91875 per sample
            const auto audio = test::positionAudio (1, 10000);
            Document doc (test::listOf (audio, 44100), {}, {});
            s.transport.startScrub (doc, 1000, 50); // 2205 samples
            const auto out = s.render (1, 4800, 48000);
            const double p = 300 * 0.91875;
            const int i = (int) p;
            const float a = audio.getSample (0, 1000 + i), b = audio.getSample (0, 1001 + i);
            // 300 * 0.91875 is 275.625, so the output lies 0.625 of the way from source sample
            // 1275 to 1276.
            EXPECT_NEAR (out.getSample (0, 300), a + (b - a) * (float) (p - i), 1e-7f);
            // 2500 * 0.91875 is 2296.875, which wraps to 91.875, just after a 2 ms fade of about
            // 88 samples. The index is cut to 91 without interpolating, hence the wider tolerance.
            const double wrapped = std::fmod (2500 * 0.91875, 2205.0); // past the snippet's end it starts again
            EXPECT_NEAR (out.getSample (0, 2500), audio.getSample (0, 1000 + (int) wrapped), 2e-5f);
        }
    }

    TEST (Scrub, ASlowDiskHoldsNeitherTheStartNorAMoveOfTheScrub)
    {
        // Every snippet lies elsewhere on a disk that takes 200 ms to seek: the message thread
        // only asks, and the snippet plays once the read-ahead thread has read it.
        Scrubbing s;
        const auto audio = test::positionAudio (1, 100000);
        Document doc (EditList::fromWorkspace (std::make_shared<const test::SlowDisk> (audio, 48000)), {}, {});
        for (const juce::int64 position : { 5000, 60000, 20000 })
        {
            SCOPED_TRACE (position);
            // Wall time under 50 ms shows that the call didn't wait for a 200 ms seek; CPU time
            // shows that it did little work itself. Sanitizers slow the code, so their build gets
            // a larger CPU allowance.
            const auto cpu = test::threadCpuMs();
            const auto wall = juce::Time::getMillisecondCounterHiRes();
            if (position == 5000)
                s.transport.startScrub (doc, position, 10);
            else
                s.transport.scrubTo (position);
            EXPECT_LT (test::threadCpuMs() - cpu, VARN_SANITIZED_BUILD ? 50.0 : 5.0);
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - wall, 50.0);
            EXPECT_TRUE (s.transport.isScrubbing());
            EXPECT_EQ (s.render (1, 480, 48000).getSample (0, 200), audio.getSample (0, (int) position + 200));
        }
        s.transport.stopScrub();
    }
}
