/*
 * Checks how a plug-in that takes only certain bus layouts is spread over a document with some
 * other number of channels. plan() is tested as a plain table, from accepted layouts, channel
 * count and speaker types to routes. The other tests build a runner around a LayoutProcessor and
 * call setChannels(); those that run audio then call prepare() and process(), and compare the
 * buffer with a copy taken before. Further instances come from the copy factory given to the
 * constructor and are read from index 1 upwards.
 */
#include "plugins/MultichannelPlugin.h"

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Set = juce::AudioChannelSet;
        using Route = MultichannelPlugin::Route;
        using test::LayoutProcessor;
        using test::ramps;

        // The order fixes the channel numbers in the expected routes: 2 is the centre, 3 the LFE,
        // 4 and 5 the surrounds.
        const std::vector<Set::ChannelType> types51 { Set::left, Set::right, Set::centre, Set::LFE,
                                                      Set::leftSurround, Set::rightSurround };

    }

    // A Route pairs a layout with the document channels that feed it, in order. A channel listed
    // twice feeds both sides of a stereo instance, and a channel in no route stays dry.
    TEST (MultichannelPlugin, PlansEveryShapeOfDocumentAndPlugIn)
    {
        const auto stereoOnly = LayoutProcessor::only ({ Set::stereo() });
        const auto monoOnly = LayoutProcessor::only ({ Set::mono() });
        struct Case
        {
            const char* what;
            int channels;
            std::vector<Set::ChannelType> types;
            LayoutProcessor::Accepts accepts;
            std::vector<Route> expected;
        };
        // 5.1 through stereo gives the pairs 0-1 and 4-5, then the centre as 2-2, while LFE 3 is
        // left out. 5.0 wins over 5.1 when both are accepted, again keeping the LFE out. Channels
        // without usable types are paired in order, so three of them give 0-1 and 2-2.
        const Case cases[] = {
            { "mono through stereo only", 1, {}, stereoOnly, { { Set::stereo(), { 0, 0 } } } },
            { "stereo through mono only", 2, {}, monoOnly, { { Set::mono(), { 0 } }, { Set::mono(), { 1 } } } },
            { "5.1 through 5.0 and 5.1", 6, types51, LayoutProcessor::only ({ Set::create5point0(), Set::create5point1() }),
              { { Set::create5point0(), { 0, 1, 2, 4, 5 } } } },
            { "5.1 through 5.1 only", 6, types51, LayoutProcessor::only ({ Set::create5point1() }),
              { { Set::create5point1(), { 0, 1, 2, 3, 4, 5 } } } },
            { "5.1 through stereo only", 6, types51, stereoOnly,
              { { Set::stereo(), { 0, 1 } }, { Set::stereo(), { 4, 5 } }, { Set::stereo(), { 2, 2 } } } },
            { "4 without types, no discrete 4", 4, {}, LayoutProcessor::only ({ Set::mono(), Set::stereo() }),
              { { Set::stereo(), { 0, 1 } }, { Set::stereo(), { 2, 3 } } } },
            { "3 without types through mono only", 3, {}, monoOnly,
              { { Set::mono(), { 0 } }, { Set::mono(), { 1 } }, { Set::mono(), { 2 } } } },
            { "4 through discrete 4", 4, {}, LayoutProcessor::only ({ Set::discreteChannels (4) }),
              { { Set::discreteChannels (4), { 0, 1, 2, 3 } } } },
            { "types naming one speaker twice are no layout", 3, { Set::left, Set::left, Set::right }, stereoOnly,
              { { Set::stereo(), { 0, 1 } }, { Set::stereo(), { 2, 2 } } } },
            { "no channels", 0, {}, stereoOnly, {} },
        };
        for (const auto& c : cases)
            EXPECT_EQ (MultichannelPlugin::plan (c.accepts, c.channels, c.types), c.expected) << c.what;
    }

    TEST (MultichannelPlugin, MonoThroughStereoGetsTheAverageOfBothOutputs)
    {
        LayoutProcessor plugin (LayoutProcessor::only ({ Set::stereo() }), 0.5f);
        *plugin.gain = 0.5f;
        MultichannelPlugin runner (plugin, {});
        runner.setChannels (1, {});
        runner.prepare (48000, 64);
        const int blocksBefore = plugin.blocks.load(); // preparation runs one silent block

        auto buffer = ramps (1, 100);
        // process() works in place, so the input must be copied before the call.
        const auto input = buffer;
        runner.process (buffer, 0, 100); // two chunks of the 64-sample work buffer
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i) * 0.5f + 0.25f, 1e-6f) << i;
        // 100 samples split into 64 and 36, which makes two blocks. Counting from blocksBefore
        // keeps the block run by prepare() out of the sum.
        EXPECT_EQ (plugin.blocks.load() - blocksBefore, 2);
    }

    TEST (MultichannelPlugin, ChannelsWithoutAnInstancePassDry)
    {
        // Two channels through a mono-only plug-in that cannot be copied.
        LayoutProcessor plugin (LayoutProcessor::only ({ Set::mono() }));
        *plugin.gain = 0.0f;
        // A factory that returns null leaves the main plug-in as the sole instance. It takes
        // channel 0, and channel 1 has nothing to run through.
        MultichannelPlugin runner (plugin, [] { return nullptr; });
        runner.setChannels (2, {});
        runner.prepare (48000, 512);
        EXPECT_EQ (runner.getNumInstances(), 1);

        auto buffer = ramps (2, 256);
        const auto input = buffer;
        // Start 10 and length 200 cover samples 10 to 209. With the gain at 0 these turn to exact
        // zeros, so the loop also proves that nothing outside the range is touched.
        runner.process (buffer, 10, 200);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), i >= 10 && i < 210 ? 0.0f : input.getSample (0, i)) << i;
            ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i)) << i;
        }
    }

    TEST (MultichannelPlugin, DescribesItsRouting)
    {
        struct Case
        {
            LayoutProcessor::Accepts accepts;
            int channels;
            std::vector<Set::ChannelType> types;
            bool copies;
            juce::String expected;
        };
        // A channel that feeds both sides is named once, as C is here. Without copies only the
        // first route can run, so 5.1 through stereo keeps L R and lists the other four as dry.
        // Channels without types are numbered from 1. Plain stereo through two mono instances
        // gives an empty text.
        const Case cases[] = {
            { LayoutProcessor::only ({ Set::create5point0(), Set::create5point1() }), 6, types51, true, "As 5 channels (LFE dry)" },
            { LayoutProcessor::only ({ Set::stereo() }), 6, types51, true, "Multi-mono: L R | Ls Rs | C (LFE dry)" },
            { LayoutProcessor::only ({ Set::stereo() }), 6, types51, false, "As 2 channels (C LFE Ls Rs dry)" },
            { LayoutProcessor::only ({ Set::stereo() }), 4, {}, true, "Multi-mono: Ch 1 Ch 2 | Ch 3 Ch 4" },
            { LayoutProcessor::only ({ Set::mono() }), 2, {}, true, "" },
        };
        for (const auto& c : cases)
        {
            LayoutProcessor plugin (c.accepts);
            // A default-constructed CopyFactory is empty, which stands for a plug-in that cannot
            // be copied.
            MultichannelPlugin runner (plugin, c.copies ? plugin.copier() : MultichannelPlugin::CopyFactory());
            runner.setChannels (c.channels, c.types);
            EXPECT_EQ (runner.describe(), c.expected);
        }
    }

    TEST (MultichannelPlugin, SurroundThroughStereoRunsCopiesThatFollowTheMainPlugIn)
    {
        LayoutProcessor plugin (LayoutProcessor::only ({ Set::stereo() }));
        MultichannelPlugin runner (plugin, plugin.copier());
        *plugin.gain = 0.25f;
        // The gain was moved to 0.25 before this call, so the copies cannot learn it from a
        // parameter change and must take it over from the main plug-in's state.
        runner.setChannels (6, types51);
        runner.prepare (48000, 512);
        ASSERT_EQ (runner.getNumInstances(), 3);

        // The copies start from the main plug-in's state and follow its parameter moves.
        for (int i = 1; i < 3; ++i)
            EXPECT_EQ (dynamic_cast<LayoutProcessor*> (runner.getInstance (i))->gain->get(), 0.25f);
        // No messages are run between this move and the checks below, so with the runner idle the
        // copies must have the new value by the time the call returns.
        plugin.gain->setValueNotifyingHost (0.5f);
        for (int i = 1; i < 3; ++i)
            EXPECT_EQ (dynamic_cast<LayoutProcessor*> (runner.getInstance (i))->gain->get(), 0.5f);

        auto buffer = ramps (6, 300);
        const auto input = buffer;
        runner.process (buffer, 0, 300);
        // Channel 3 is the LFE, which is in no route and keeps its level. The centre, fed to both
        // sides of one stereo instance, must come back at 0.5 like the rest.
        for (int c = 0; c < 6; ++c)
            for (int i = 0; i < 300; ++i)
                ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i) * (c == 3 ? 1.0f : 0.5f), 1e-6f) << c << " " << i;

        // Back to stereo: the copies go, the main plug-in takes both channels.
        runner.setChannels (2, {});
        EXPECT_EQ (runner.getNumInstances(), 1);
        EXPECT_EQ (runner.getRoutes(), (std::vector<Route> { { Set::stereo(), { 0, 1 } } }));
    }

    TEST (MultichannelPlugin, ParameterMovesWhileBusyReachTheCopiesLater)
    {
        LayoutProcessor plugin (LayoutProcessor::only ({ Set::mono() }));
        MultichannelPlugin runner (plugin, plugin.copier());
        runner.setChannels (2, {});
        runner.prepare (48000, 512);
        // Two channels through a mono-only plug-in need two instances, and index 1 is the copy.
        auto* copy = dynamic_cast<LayoutProcessor*> (runner.getInstance (1));
        ASSERT_NE (copy, nullptr);

        // The audio thread is inside the runner (its lock held) when the parameter moves.
        juce::WaitableEvent inside, release;
        // This must be set after prepare(), which runs a block itself: that block would wait for a
        // release that this same thread gives only further down.
        plugin.onBlock = [&] { inside.signal(); release.wait(); };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 16);
            runner.process (buffer, 0, 16);
        });
        inside.wait();
        // The call has to return although the audio thread is held inside process(). The copy
        // still has its starting gain of 1 afterwards, so the move was put off and not made to
        // wait.
        plugin.gain->setValueNotifyingHost (0.3f);
        EXPECT_EQ (copy->gain->get(), 1.0f);
        release.signal();
        audio.join();
        // Cleared only after the join, when no block can be running it. The lambda refers to the
        // two local events, which are destroyed before the plug-in is.
        plugin.onBlock = nullptr;

        // The postponed move arrives only while messages run, hence the loop instead of a direct
        // check.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return std::abs (copy->gain->get() - 0.3f) < 1e-6f; }));
    }
}
