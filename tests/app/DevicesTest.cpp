/*
 * Checks which device channels an AppContext opens for recording and playback, and what its chord
 * audition writes into an output buffer. Each test builds a ContextFixture, whose two numbers are
 * the device's input and output counts, and calls make() for a running context. Stored settings
 * have to be written before make(), because the context reads them as it starts. Dropping the
 * fixture's context and calling make() again plays the part of the next run over the same
 * settings. Channel sets are compared as bit masks, where bit 0 is the first channel.
 */
#include "ContextFixture.h"

#include "app/ChordAudition.h"
#include "audio/OutputLayout.h"
#include "audio/Transport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        juce::BigInteger bits (std::initializer_list<int> channels)
        {
            juce::BigInteger b;
            for (int c : channels)
                b.setBit (c);
            return b;
        }

        // Needs an open device: getCurrentAudioDevice() returns null when there is none, and the
        // result is used at once.
        juce::BigInteger activeOutputs (AppContext& context)
        {
            return context.deviceManager.getCurrentAudioDevice()->getActiveOutputChannels();
        }

        juce::BigInteger activeInputs (AppContext& context)
        {
            return context.deviceManager.getCurrentAudioDevice()->getActiveInputChannels();
        }

        /** Runs the audition's callback by hand over `numOutputs` outputs (the device no longer
            calls it), returning what it wrote. */
        juce::AudioBuffer<float> renderAudition (AppContext::ChordAudition& audition, int numOutputs, int numSamples)
        {
            juce::AudioBuffer<float> buffer (numOutputs, numSamples);
            buffer.clear();
            // A full-scale sample at the start of each channel plays the part of stale content. A
            // channel the callback skipped would keep a magnitude of 1.0 and so fail a check for
            // silence.
            for (int c = 0; c < numOutputs; ++c)
                buffer.setSample (c, 0, 1.0f); // whatever was there is cleared
            juce::AudioIODeviceCallbackContext ioContext;
            audition.audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), numOutputs,
                                                       numSamples, ioContext);
            return buffer;
        }
    }

    TEST (Devices, ThreeInputsGiveOnePairAndThreeSingleChannels)
    {
        test::ContextFixture fixture (3, 8);
        auto& context = fixture.make();

        std::vector<juce::String> names;
        for (const auto& choice : context.getInputChoices())
            names.push_back (choice.name);
        // Pairs are listed ahead of the single channels. The third input has no partner, so it
        // appears as mono only. The number before the colon is the choice's first channel, counted
        // from one.
        const std::vector<juce::String> expected { "1: Input 1 + 2  (stereo)", "1: Input 1  (mono)",
                                                   "2: Input 2  (mono)", "3: Input 3  (mono)" };
        EXPECT_EQ (names, expected);
        EXPECT_EQ (context.getInputChoices()[0].numChannels, 2);
        // firstChannel counts from zero while the names count from one, so "Input 3" has
        // firstChannel 2.
        EXPECT_EQ (context.getInputChoices()[3].firstChannel, 2);
        EXPECT_TRUE (context.getInputDeviceNames().isEmpty());
    }

    TEST (Devices, ArmingOpensTheRecordInputsAndDisarmingRemembersThem)
    {
        test::ContextFixture fixture (4, 8);
        auto& context = fixture.make();
        EXPECT_TRUE (activeInputs (context).isZero());

        // Closing while nothing is open does not touch the device.
        const auto setupBefore = context.deviceManager.getAudioDeviceSetup();
        context.closeInputs();
        EXPECT_EQ (context.deviceManager.getAudioDeviceSetup(), setupBefore);

        // An empty choice does not mean "record nothing": arming then falls back to the first two
        // inputs.
        context.setRecordInputs ({});
        context.armInputs();
        EXPECT_TRUE (context.inputsArmed);
        EXPECT_EQ (activeInputs (context), bits ({ 0, 1 }));

        // While open, a new choice applies at once.
        context.setRecordInputs (bits ({ 2, 3 }));
        EXPECT_EQ (activeInputs (context), bits ({ 2, 3 }));

        // Disarming closes the device's inputs but leaves recordInputs alone, so the choice is
        // there for the next arming.
        context.disarmInputs();
        EXPECT_FALSE (context.inputsArmed);
        EXPECT_TRUE (activeInputs (context).isZero());
        EXPECT_EQ (context.recordInputs, bits ({ 2, 3 }));
        // The set is stored as binary digits with the highest channel first: channels 2 and 3 are
        // 4 + 8 = 12, which reads "1100".
        EXPECT_EQ (context.getSettings().getValue ("recordInputs"), "1100");

        // The next run arms the same channels.
        fixture.context.reset();
        // The reset destroyed the first context, so the reference `context` must not be used from
        // here on. Only the settings carry the choice over to `next`.
        auto& next = fixture.make();
        next.armInputs();
        EXPECT_EQ (activeInputs (next), bits ({ 2, 3 }));
        next.disarmInputs();
    }

    TEST (Devices, OutputsAreSwitchedOnForTheMainPairAndNamedOutputsAndNeverOff)
    {
        test::ContextFixture fixture (2, 8);
        auto& context = fixture.make();
        EXPECT_EQ (activeOutputs (context), bits ({ 0, 1 }));

        OutputLayout layout;
        // The output starts at channel 4 and is two channels wide, so it adds channels 4 and 5 to
        // the main pair's 0 and 1.
        layout.outputs.push_back ({ "Cue", 4, 2 });
        context.setOutputLayout (layout);
        EXPECT_EQ (activeOutputs (context), bits ({ 0, 1, 4, 5 }));
        EXPECT_TRUE (context.getDiagnosticInfo().contains ("Named outputs: 1"));
        EXPECT_TRUE (context.getSettings().containsKey ("audioDeviceState"));

        // Dropping the named output leaves 4 and 5 open: a layout can add device channels but does
        // not take them away.
        context.setOutputLayout (OutputLayout());
        EXPECT_EQ (activeOutputs (context), bits ({ 0, 1, 4, 5 }));
    }

    TEST (Devices, OneOutputDeviceGetsChannelZeroOnly)
    {
        test::ContextFixture fixture (2, 1);
        auto& context = fixture.make();
        EXPECT_EQ (activeOutputs (context), bits ({ 0 }));

        // Off the device, the audition is rendered by this thread alone. Otherwise the device's
        // own callback could use up part of the note before the buffer is looked at.
        context.deviceManager.removeAudioCallback (context.chordAudition.get());
        context.chordAudition->piano.play ({ 57 });
        const auto out = renderAudition (*context.chordAudition, 1, 4096);
        EXPECT_GT (out.getMagnitude (0, 0, 4096), 0.01f);
    }

    // With three outputs the channels are 0 to 2, so a pair starting at 2 would need a channel 3.
    // The device opens 0 and 1 instead, while the transport's layout still holds the stored 2.
    TEST (Devices, AMainPairOnTheLastOutputIsTakenAsTheFirst)
    {
        test::ContextFixture fixture (2, 3);
        fixture.writeSettings ("outputLayout", "{\"main\": 2, \"outputs\": []}");
        auto& context = fixture.make();
        ASSERT_EQ (context.transport->getOutputLayout().main, 2);
        EXPECT_EQ (activeOutputs (context), bits ({ 0, 1 }));
    }

    TEST (Devices, ChordAuditionPlaysOnlyOnItsPairAtTheTransportLevel)
    {
        test::ContextFixture fixture;
        auto& context = fixture.make();
        context.deviceManager.removeAudioCallback (context.chordAudition.get());

        struct Case { int outputChannel; int left; };
        // Six outputs are rendered, so the last pair starts at 6 - 2 = 4. Channel 99 is pulled
        // down to 4, -3 is raised to 0, and 2 is used as it stands.
        for (const auto& c : { Case { 99, 4 }, Case { -3, 0 }, Case { 2, 2 } })
        {
            AppContext::ChordAudition audition (context);
            audition.outputChannel = c.outputChannel;
            audition.piano.play ({ 60, 64, 67 });
            const auto out = renderAudition (audition, 6, 4096);
            for (int ch = 0; ch < 6; ++ch)
            {
                const bool onPair = ch == c.left || ch == c.left + 1;
                EXPECT_EQ (out.getMagnitude (ch, 0, 4096) > 0.01f, onPair) << "outputChannel " << c.outputChannel << ", channel " << ch;
            }
        }

        // Level 0.5 halves every sample.
        AppContext::ChordAudition full (context), half (context);
        // Two new auditions given the same notes render the same samples, which leaves the
        // transport's gain as the one difference between them. Rendering one audition twice would
        // compare different moments of the decaying notes.
        full.piano.play ({ 48, 55 });
        half.piano.play ({ 48, 55 });
        const auto loud = renderAudition (full, 2, 4096);
        context.transport->setGain (0.5f);
        const auto soft = renderAudition (half, 2, 4096);
        context.transport->setGain (1.0f);
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (soft.getSample (0, i), 0.5f * loud.getSample (0, i), 1e-6f) << i;
        EXPECT_NEAR (soft.getMagnitude (1, 0, 4096), 0.5f * loud.getMagnitude (1, 0, 4096), 1e-6f);

        // A click plays on the transport's main pair.
        AppContext::ChordAudition clicked (context);
        auto layout = context.transport->getOutputLayout();
        layout.main = 2;
        context.transport->setOutputLayout (layout);
        // play() on the audition itself takes the pair from the transport's layout, whereas the
        // cases above call piano.play() and set outputChannel by hand. The layout therefore has to
        // change before this call.
        clicked.play ({ 60 });
        EXPECT_EQ (clicked.outputChannel.load(), 2);
        layout.main = 0;
        context.transport->setOutputLayout (layout);
    }
}
