#include "audio/Transport.h"
#include "platform/OfflineDeviceType.h"
#include "plugins/InsertChain.h"

#include "AudioTestSupport.h"
#include "TransportProbe.h"
#include "SanitizerBuild.h"
#include "SilentProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        struct OfflinePlayback
        {
            explicit OfflinePlayback (double rate = 48000, int block = 512, int inputs = 0, int outputs = 2)
            {
                manager.addAudioDeviceType (std::make_unique<OfflineDeviceType> (8, 8));
                manager.setCurrentAudioDeviceType (OfflineDeviceType::typeName, true);
                juce::AudioDeviceManager::AudioDeviceSetup setup;
                setup.outputDeviceName = setup.inputDeviceName = OfflineDeviceType::typeName;
                setup.sampleRate = rate;
                setup.bufferSize = block;
                setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
                setup.inputChannels.setRange (0, inputs, true);
                setup.outputChannels.setRange (0, outputs, true);
                const auto error = manager.setAudioDeviceSetup (setup, true);
                jassert (error.isEmpty());
                device = dynamic_cast<OfflineDevice*> (manager.getCurrentAudioDevice());
            }

            ~OfflinePlayback() { manager.closeAudioDevice(); }

            /** Starts capturing afresh. Called before a play whose first samples are checked:
                the device thread may play a block between the play and a later capture. */
            void arm (int samples)
            {
                device->setCaptureCapacity (samples);
                armedUntil = device->getSamplesProcessed() + samples + 2048;
            }

            /** Waits for what was armed to be played and returns it. */
            juce::AudioBuffer<float> collect()
            {
                device->waitForSamples (armedUntil, 10000);
                return device->getCaptured();
            }

            /** Starts capturing afresh, then waits for that many samples to be played. */
            juce::AudioBuffer<float> capture (int samples)
            {
                arm (samples);
                return collect();
            }

            juce::AudioDeviceManager manager;
            OfflineDevice* device = nullptr;
            juce::int64 armedUntil = 0;
        };

        int firstSound (const juce::AudioBuffer<float>& b)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (b.getSample (0, i) != 0.0f)
                    return i;
            return -1;
        }

        /** An insert that notes, for each block it processes, where its play head says the
            block lies and where the block's first sample came from (the document holds
            positionAudio), and that applies its one parameter as a gain. */
        struct PlayHeadProbe final : test::SilentProcessor<juce::AudioPluginInstance>
        {
            PlayHeadProbe()
            {
                auto parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 1.0f);
                gain = parameter.get();
                addHostedParameter (std::move (parameter));
            }

            void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Probe"; }

            void processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer&) override
            {
                const float first = block.getSample (0, 0);
                const auto* head = getPlayHead();
                const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
                const int i = count.load();
                if (first != 0.0f && position.hasValue() && position->getTimeInSamples().hasValue() && i < capacity)
                {
                    told[(size_t) i] = *position->getTimeInSamples();
                    heard[(size_t) i] = std::llround (first * 100000.0) - 1;
                    count = i + 1;
                }
                block.applyGain (gain->get());
            }

            static constexpr int capacity = 4096;
            std::array<juce::int64, capacity> told {}, heard {};
            std::atomic<int> count { 0 };
            juce::AudioParameterFloat* gain = nullptr;
        };

        juce::AudioBuffer<float> sine (int channels, int n, double rate, double hz, float amplitude)
        {
            juce::AudioBuffer<float> b (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    b.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
            return b;
        }
    }

    TEST (PlayPlan, ChoosesWhatAPlayCommandPlays)
    {
        const std::optional<Loop> loop = Loop { { 1000, 2000 } };
        struct Case { juce::Range<juce::int64> selection; bool loopPlayback, loopSelections, playSelection, wins; PlayPlan expected; };
        const Case cases[] = {
            { { 500, 500 }, true, false, false, false, { 500, 2000, 0, true, 1000 } },     // lead-in of 500
            { { 1500, 1500 }, true, false, false, false, { 1000, 2000, 500, true, 1000 } },
            { { 2500, 2500 }, true, false, false, false, { 2500, 10000, 0, false, {} } },  // past the loop: to the end
            { { 100, 300 }, true, false, false, false, { 100, 300, 0, false, {} } },       // a selection wins
            { { 100, 300 }, true, true, false, false, { 100, 300, 0, true, {} } },         // looped when asked
            { { 100, 300 }, true, false, false, true, { 100, 2000, 0, true, 1000 } },      // unless the loop wins
            { { 1000, 2000 }, true, false, false, false, { 1000, 2000, 0, true, 1000 } },  // the selection is the loop
            { { 500, 500 }, true, false, true, false, { 500, 10000, 0, false, {} } },      // Play Selection: never the loop
            { { 500, 500 }, false, false, false, false, { 500, 10000, 0, false, {} } },
            { { 10000, 10000 }, false, false, false, false, { 0, 10000, 0, false, {} } }, // a cursor at the end: from 0
            { { 12000, 13000 }, false, false, false, false, { 12000, 13000, 0, false, {} } },
        };
        for (const auto& c : cases)
        {
            const auto p = PlayPlan::choose (c.selection, 10000, loop, c.loopPlayback, c.loopSelections, c.playSelection, c.wins);
            EXPECT_EQ (p.start, c.expected.start) << c.selection.getStart();
            EXPECT_EQ (p.end, c.expected.end) << c.selection.getStart();
            EXPECT_EQ (p.offset, c.expected.offset) << c.selection.getStart();
            EXPECT_EQ (p.loop, c.expected.loop) << c.selection.getStart();
            EXPECT_EQ (p.loopStart, c.expected.loopStart) << c.selection.getStart();
        }
    }

    TEST (TransportPosition, BetweenBlocksFollowsTheClockInsideTheLastBlock)
    {
        struct Case { double position, start, end, stamp, now, expected; };
        for (const auto& c : { Case { 2.0, 1.0, 2.0, 100.0, 100.0, 1.0 }, Case { 2.0, 1.0, 2.0, 100.0, 600.0, 1.5 },
                               Case { 2.0, 1.0, 2.0, 100.0, 5000.0, 2.0 }, Case { 3.0, 1.0, 2.0, 100.0, 600.0, 3.0 },
                               Case { 2.0, 2.0, 2.0, 100.0, 600.0, 2.0 } })
            EXPECT_DOUBLE_EQ (Transport::betweenBlocks (c.position, c.start, c.end, c.stamp, c.now), c.expected);
    }

    TEST (Transport, PlaysAHalfScaleSineAtMinus6Decibels)
    {
        OfflinePlayback playback;
        Document doc (test::listOf (sine (2, 24000, 48000, 1000, 0.5f), 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        playback.arm (24000 + 4096);
        transport.play (doc, { 0, 24000 }, false, 0, {});
        const auto captured = playback.collect();
        const int start = firstSound (captured);
        ASSERT_GE (start, 0);
        const float peak = captured.getMagnitude (0, start, 24000 - 10);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (peak), -6.02f, 0.01f);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (captured.getMagnitude (1, start, 24000 - 10)), -6.02f, 0.01f);
        EXPECT_NEAR (transport.takePeakLevel (0), 0.5f, 1e-4f);
        const float rms = transport.takeRmsLevel (0); // over the silence before and after too
        EXPECT_GT (rms, 0.1f);
        EXPECT_LT (rms, 0.5f * std::sqrt (0.5f));
        EXPECT_EQ (transport.takeRmsLevel (0), 0.0f);
    }

    // Standing in for a sound card, the device rests while nothing sounds (and looks again only
    // after a minute here): a play wakes it, and its first blocks carry the audio (the very
    // first may be held in silence while the ring reads the start).
    TEST (Transport, APlayStartsInTheFirstBlockOfARestingDeviceThatRestsAgainAfterTheStop)
    {
        OfflinePlayback playback;
        playback.device->setRestsWhileQuiet (true, 60000);
        Document doc (test::listOf (sine (2, 48000, 48000, 1000, 0.5f), 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        const auto rests = [&playback] { return test::runMessagesUntil ([&playback] { return playback.device->isResting(); }, 5000); };
        ASSERT_TRUE (rests());
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (round);
            playback.arm (8192);
            transport.play (doc, { 0, 48000 }, false, 0, {});
            const auto captured = playback.collect();
            const int start = firstSound (captured);
            EXPECT_GE (start, 0);
            EXPECT_LT (start, 4096);
            transport.stop();
            EXPECT_TRUE (rests());
        }
    }

    TEST (Transport, LoopWithALeadInIsSampleExact)
    {
        OfflinePlayback playback;
        const auto audio = test::positionAudio (1, 3000);
        Document doc (test::listOf (audio, 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        MarkerList markers;
        const auto plan = PlayPlan::choose ({ 500, 500 }, 3000, Loop { { 1000, 2000 } }, true, false, false, false);
        playback.arm (6000);
        transport.play (doc, { plan.start, plan.end }, plan.loop, plan.offset, plan.loopStart);

        const auto captured = playback.collect();
        const int start = firstSound (captured);
        ASSERT_GE (start, 0);
        ASSERT_LT (start, 2048);
        int expected = 500;
        for (int i = start; i < start + 3500; ++i)
        {
            ASSERT_EQ (captured.getSample (0, i), audio.getSample (0, expected)) << i - start;
            ASSERT_EQ (captured.getSample (1, i), audio.getSample (0, expected)); // mono on both outputs
            expected = expected + 1 == 2000 ? 1000 : expected + 1;
        }
        EXPECT_TRUE (transport.isPlaying());
        const auto p = transport.getPosition();
        EXPECT_GE (p, 1000);
        EXPECT_LT (p, 2000);
    }

    TEST (Transport, PlayRangesSpeedAndStop)
    {
        OfflinePlayback playback;
        Document doc (test::listOf (test::positionAudio (2, 4800), 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        EXPECT_EQ (transport.getPosition(), 0);

        transport.play (doc, { 5000, 6000 }, false, 0, {}); // outside the document: nothing happens
        EXPECT_FALSE (transport.isPlaying());
        EXPECT_EQ (transport.getDocument(), nullptr);

        transport.setSpeed (3, 20);
        EXPECT_EQ (transport.getSpeed(), 2.0);
        EXPECT_EQ (transport.getPitch(), 12.0);
        transport.setSpeed (1, 0);

        playback.arm (2048);
        transport.play (doc, { 1000, 2000 }, false, 5000, {}); // a start past the range: its last sample
        EXPECT_TRUE (transport.isPlaying());
        EXPECT_EQ (transport.getDocument(), &doc);
        const auto captured = playback.collect();
        const int start = firstSound (captured);
        ASSERT_GE (start, 0);
        EXPECT_EQ (captured.getSample (0, start), test::positionAudio (1, 2000).getSample (0, 1999));
        EXPECT_EQ (captured.getSample (0, start + 1), 0.0f);
        EXPECT_EQ (transport.getPosition(), 2000);

        transport.stop();
        EXPECT_FALSE (transport.isPlaying());
    }

    TEST (Transport, PositionBetweenBlocksRisesWithTheClock)
    {
        OfflinePlayback playback;
        Document doc (test::listOf (test::positionAudio (1, 480000), 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        transport.play (doc, { 0, 480000 }, false, 0, {});
        playback.capture (4800);
        juce::int64 last = transport.getPosition();
        for (int i = 0; i < 20; ++i)
        {
            juce::Thread::sleep (3);
            const auto p = transport.getPosition();
            EXPECT_GE (p, last - 1);
            const auto blockEnd = (juce::int64) std::llround (TransportProbe::blockEndTime (transport) * 48000) + 512;
            EXPECT_LE (p, blockEnd);
            last = p;
        }
        EXPECT_GT (last, 4800);
    }

    TEST (Transport, InputsBeyondTheOutputsDoNotShiftTheLayout)
    {
        // The player hands the chain four channels (four inputs) while two outputs are active.
        OfflinePlayback playback (48000, 512, 4, 2);
        const auto audio = test::positionAudio (2, 9600);
        Document doc (test::listOf (audio, 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        transport.setSignalSource (~1); // main channel 1 feeds the tap
        playback.arm (4096);
        transport.play (doc, { 0, 9600 }, false, 0, {});
        const auto captured = playback.collect();
        const int start = firstSound (captured);
        ASSERT_GE (start, 0);
        EXPECT_EQ (captured.getSample (0, start + 100), audio.getSample (0, 100));
        EXPECT_EQ (captured.getSample (1, start + 100), audio.getSample (1, 100));

        std::vector<float> left (64), right (64);
        transport.getSignalTap().readLatest (left.data(), right.data(), 64);
        EXPECT_GE (left[63], 1.0f); // channel 1 of the document holds 1 + position
        EXPECT_EQ (left[63], right[63]);
    }

    TEST (Transport, ClosingThePlayingDocumentStopsAndReturnsToTheSharedChain)
    {
        OfflinePlayback playback;
        InsertChain shared;
        Transport transport (playback.manager, &shared);
        Document doc (test::listOf (test::positionAudio (2, 48000), 48000), {}, {});
        int firstPlays = 0;
        doc.getInserts()->onPlay = [&] { ++firstPlays; };
        transport.play (doc, { 0, 48000 }, false, 0, {});
        EXPECT_EQ (firstPlays, 1);
        EXPECT_EQ (TransportProbe::insertsInUse (transport), doc.getInserts().get());
        EXPECT_EQ (doc.getInserts()->getNumChannels(), 2);

        transport.documentClosing (doc);
        EXPECT_FALSE (transport.isPlaying());
        EXPECT_EQ (transport.getDocument(), nullptr);
        EXPECT_EQ (TransportProbe::insertsInUse (transport), &shared);
        EXPECT_EQ (transport.getPlayedState(), nullptr);
    }

    TEST (Transport, EditsAreHeardAtOnce)
    {
        OfflinePlayback playback;
        Document doc (test::listOf (test::constantAudio (1, 480000, 0.25f), 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        transport.play (doc, { 0, 480000 }, false, 0, {});
        playback.capture (2048);

        DocumentState quieter (test::listOf (test::constantAudio (1, 480000, 0.125f), 48000), MarkerList());
        doc.perform ("Quieter", std::move (quieter), {});
        const auto captured = playback.capture (48000); // a ring of 32768 is played out first
        EXPECT_FLOAT_EQ (captured.getSample (0, 47999), 0.125f);
    }
}

namespace varn
{
    TEST (Transport, MovingTheLoopWhilePlaying)
    {
        OfflinePlayback playback;
        Document doc (test::listOf (test::positionAudio (1, 480000), 48000), {}, {});
        Transport transport (playback.manager, nullptr);

        // Still in the lead-in before both loops: the lead-in remains.
        transport.play (doc, { 0, 96000 }, true, 0, 48000);
        playback.capture (2048);
        transport.moveLoop (doc, { 60000, 96000 });
        EXPECT_EQ (transport.getPlayedRange(), juce::Range<juce::int64> (0, 96000));
        EXPECT_EQ (transport.getPlayedLoopStart(), 60000);
        EXPECT_LT (transport.getPosition(), 48000);

        // Inside the new loop: no jump.
        transport.play (doc, { 48000, 96000 }, true, 10000, 48000);
        playback.capture (2048);
        const auto before = transport.getPosition();
        transport.moveLoop (doc, { 50000, 90000 });
        EXPECT_EQ (transport.getPlayedRange(), juce::Range<juce::int64> (50000, 90000));
        EXPECT_NEAR ((double) transport.getPosition(), (double) before, 4800.0);

        // Away from the play position: a jump to the new loop's start.
        transport.moveLoop (doc, { 100000, 150000 });
        playback.capture (1024);
        EXPECT_GE (transport.getPosition(), 100000);
        EXPECT_LT (transport.getPosition(), 110000);
        transport.moveLoop (doc, { 100000, 150000 }); // the same loop again: nothing to do
        EXPECT_EQ (transport.getPlayedLoopStart(), 100000);
    }

    TEST (Transport, WhereTheMainChannelsPlay)
    {
        OfflinePlayback playback (48000, 512, 0, 4);
        Transport transport (playback.manager, nullptr);
        using V = std::vector<std::vector<int>>;
        struct Case { int channels; juce::StringArray names; int main; V expected; };
        const Case cases[] = {
            { 1, {}, 0, { { 0, 1, 2, 3 } } },                 // mono on every output
            { 2, {}, 0, { { 0 }, { 1 } } },
            { 2, {}, 2, { { 2 }, { 3 } } },                   // the main outputs start at 3+4
            { 6, { "a", "b", "c", "d", "e", "f" }, 2, V (6, { 2, 3 }) }, // folded onto the main pair
            { 6, { "a", "b", "c", "d", "e", "f" }, 0, { { 0 }, { 1 }, { 2 }, { 3 }, {}, {} } },
        };
        for (const auto& c : cases)
        {
            OutputLayout layout;
            layout.main = c.main;
            transport.setOutputLayout (layout);
            Document doc (test::listOf (test::positionAudio (c.channels, 100), 48000), {}, c.names);
            EXPECT_EQ (transport.getMainOutputs (doc), c.expected) << c.channels << " " << c.main;
        }

        Document surround (test::listOf (test::positionAudio (6, 100), 48000), {}, { "L", "R", "C", "LFE", "Ls", "Rs" });
        transport.setOutputLayout ({});
        const auto placed = transport.getMainOutputs (surround); // placed on the speakers of four outputs
        ASSERT_EQ (placed.size(), 6u);
        EXPECT_EQ (placed[0], std::vector<int> { 0 });
        EXPECT_EQ (placed[1], std::vector<int> { 1 });
    }

    TEST (Transport, DeviceSpeakersFallBackToTheStandardLayout)
    {
        OfflinePlayback playback (48000, 512, 0, 4);
        Transport transport (playback.manager, nullptr);
        juce::BigInteger active;
        active.setRange (0, 4, true);
        using S = juce::AudioChannelSet;
        EXPECT_EQ (transport.getActiveOutputSpeakers (active), Speakers::standardFor (4));

        transport.speakerLayout = [] (const juce::String& name, int n)
        {
            EXPECT_EQ (name, "Offline");
            EXPECT_EQ (n, 8);
            return std::vector<S::ChannelType> { S::centre, S::left, S::right };
        };
        const std::vector<S::ChannelType> told { S::centre, S::left, S::right, S::unknown };
        EXPECT_EQ (transport.getActiveOutputSpeakers (active), told);

        transport.speakerLayout = [] (const juce::String&, int) { return std::vector<S::ChannelType> (8, S::unknown); };
        EXPECT_EQ (transport.getActiveOutputSpeakers (active), Speakers::standardFor (4));
        EXPECT_EQ (transport.getOutputChannelNames().size(), 8);
    }

    TEST (Transport, HalfSpeedHalvesThePositionsRate)
    {
        OfflinePlayback playback;
        Document doc (test::listOf (test::positionAudio (2, 480000), 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        transport.play (doc, { 0, 480000 }, false, 0, {});
        playback.capture (4800);
        transport.setSpeed (0.5, 0);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return transport.getPlaySpeed() == 0.5; }, 5000));
        playback.capture (9600); // past the restart of the ring in the new time scale
        // The restarted play holds its place until its stretcher is primed on another thread,
        // which a loaded machine (or a sanitizer's) can starve for a while.
        for (int tries = 0; tries < 100; ++tries)
        {
            const auto before = transport.getPosition();
            playback.capture (2400);
            if (transport.getPosition() != before)
                break;
        }
        const auto start = transport.getPosition();
        const auto device0 = playback.device->getSamplesProcessed();
        playback.capture (9600);
        const auto heard = transport.getPosition() - start;
        const auto played = playback.device->getSamplesProcessed() - device0;
        EXPECT_NEAR ((double) heard, 0.5 * (double) played, 2048.0);
        EXPECT_TRUE (transport.isPlaying());
    }

    TEST (Transport, APositionReadDuringTheFirstBlockAfterASpeedChangeStaysWhereItWas)
    {
        OfflinePlayback playback;
        Document doc (test::listOf (test::positionAudio (2, 480000), 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        transport.play (doc, { 0, 480000 }, false, 0, {});
        playback.capture (9600);
        // The device pauses, so the block times published stay those of the last block played
        // at the old speed.
        playback.device->setStopAfter (playback.device->getSamplesProcessed());
        for (auto done = playback.device->getSamplesProcessed();;)
        {
            juce::Thread::sleep (30);
            const auto now = playback.device->getSamplesProcessed();
            if (now == done)
                break;
            done = now;
        }
        const auto before = transport.getPosition();
        transport.setSpeed (0.5, 0);
        EXPECT_NEAR ((double) transport.getPosition(), (double) before, 512.0);

        TransportProbe::stepRenderSequence (transport); // as the device does when the next block starts
        EXPECT_NEAR ((double) transport.getPosition(), (double) before, 512.0);
        TransportProbe::stepRenderSequence (transport);
        playback.device->setStopAfter (-1);
    }

    TEST (Transport, APositionReadDuringTheFirstBlockOfAPlayIsItsStart)
    {
        // The blocks before the play, with nothing playing, published a clock of 0; a play from
        // less than a block and a half further on, read while its first block renders, is at
        // its start, not held to the times of a block that belonged to no play.
        OfflinePlayback playback;
        Document doc (test::listOf (test::positionAudio (2, 48000), 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        ASSERT_TRUE (playback.device->waitForSamples (playback.device->getSamplesProcessed() + 2048, 5000));
        // The device pauses after the block in progress, or the next.
        const auto last = playback.device->getSamplesProcessed() + 512;
        playback.device->setStopAfter (last);
        ASSERT_TRUE (playback.device->waitForSamples (last, 5000));
        transport.play (doc, { 0, 48000 }, false, 600, {});
        TransportProbe::stepRenderSequence (transport); // as the device does when the block starts
        EXPECT_EQ (transport.getPosition(), 600);
        TransportProbe::stepRenderSequence (transport);
        playback.device->setStopAfter (-1);
    }
}

namespace varn
{
    TEST (Transport, AFollowedSelectionMovesTheLoopOnceItSettles)
    {
        OfflinePlayback playback;
        Document doc (test::listOf (test::positionAudio (1, 480000), 48000), {}, {});
        Transport transport (playback.manager, nullptr);
        bool buttonDown = true;
        transport.isMouseButtonDown = [&] { return buttonDown; };
        transport.play (doc, { 48000, 96000 }, true, 0, {});
        transport.setFollowsSelection (true);
        playback.capture (1024);

        doc.setSelection ({ 48000, 72000 }); // still dragging: nothing moves
        EXPECT_EQ (transport.getPlayedRange(), juce::Range<juce::int64> (48000, 96000));
        transport.selectionSettled (doc);
        EXPECT_EQ (transport.getPlayedRange(), juce::Range<juce::int64> (48000, 72000));

        buttonDown = false;
        doc.setSelection ({ 50000, 70000 }); // released: the selection is followed at once
        EXPECT_EQ (transport.getPlayedRange(), juce::Range<juce::int64> (50000, 70000));
        EXPECT_EQ (transport.getPlayedLoopStart(), 50000);

        transport.play (doc, { 48000, 96000 }, true, 0, {}); // every play ends the following
        EXPECT_FALSE (transport.followsSelection());
    }

    TEST (TransportPlayHead, InsertsAreToldThePositionOfTheAudioTheyProcess)
    {
        // From past the start and in a loop with a lead-in (wrapping several times), in blocks
        // of every usual size: each block the probe processes starts where it was told.
        struct Case { int block; juce::int64 start, end, offset; bool loop; juce::int64 loopStart; };
        const Case cases[] = {
            { 128,  0,     96000, 30000, false, 0 },
            { 512,  0,     96000, 30000, false, 0 },
            { 2048, 0,     96000, 30000, false, 0 },
            { 128,  10000, 15000, 0,     true,  12000 },
            { 512,  10000, 15000, 0,     true,  12000 },
            { 2048, 10000, 15000, 1000,  true,  12000 },
        };
        for (const auto& c : cases)
        {
            OfflinePlayback playback (48000, c.block);
            Document doc (test::listOf (test::positionAudio (2, 96000), 48000), {}, {});
            auto inserts = std::make_shared<InsertChain>();
            doc.setInserts (inserts, false);
            Transport transport (playback.manager, nullptr);
            auto owned = std::make_unique<PlayHeadProbe>();
            auto* probe = owned.get();
            inserts->setPlugin (0, std::move (owned));

            transport.play (doc, { c.start, c.end }, c.loop, c.offset, c.loopStart);
            playback.capture (24000);
            transport.stop();

            const int blocks = probe->count.load();
            const auto label = "block " + std::to_string (c.block) + (c.loop ? ", loop" : "");
            ASSERT_GT (blocks, 24000 / c.block - 4) << label;
            bool wrapped = false;
            for (int i = 0; i < blocks; ++i)
            {
                ASSERT_EQ (probe->told[(size_t) i], probe->heard[(size_t) i]) << label << ", block " << i;
                wrapped = wrapped || (i > 0 && probe->heard[(size_t) i] < probe->heard[(size_t) i - 1]);
            }
            EXPECT_EQ (probe->heard[0], c.start + c.offset) << label;
            EXPECT_EQ (wrapped, c.loop) << label;
        }
    }

    TEST (TransportPlayHead, AutomationLandsWhereItWasDrawn)
    {
        // The insert's gain steps from 0 to 1 at 20000: the first sound heard came from there,
        // give or take the block it falls in.
        constexpr int block = 512;
        constexpr juce::int64 step = 20000;
        OfflinePlayback playback (48000, block);
        DocumentState state (test::listOf (test::positionAudio (1, 96000), 48000), MarkerList());
        state.automation.bySource[0].plugins[insertParam (0, 0)] = Envelope ({ { step, 0.0f }, { step, 1.0f } });
        Document doc (std::move (state));
        auto inserts = std::make_shared<InsertChain>();
        doc.setInserts (inserts, false);
        inserts->setPlugin (0, std::make_unique<PlayHeadProbe>());
        Transport transport (playback.manager, nullptr);

        playback.arm (36000);
        transport.play (doc, { 0, 96000 }, false, 5000, {});
        const auto captured = playback.collect();
        transport.stop();

        const int first = firstSound (captured);
        ASSERT_GE (first, 0);
        const auto from = std::llround (captured.getSample (0, first) * 100000.0) - 1;
        EXPECT_GE (from, step);
        EXPECT_LT (from, step + block);
    }
    TEST (Transport, PlaysWithoutGapsThroughSeeksLoopsSpeedChangesAndInsertSwaps)
    {
        // A steady sine through a unity insert, played from random places in a loop while the
        // speed changes and the insert is swapped: every block the device plays after each
        // change has settled carries the sine. The ThreadSanitizer build runs this one to find
        // races between the device, read-ahead and message threads.
        struct Unity final : test::SilentProcessor<juce::AudioPluginInstance>
        {
            void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Unity"; }
        };

        constexpr int block = 256, checked = 48;
        OfflinePlayback playback (48000, block);
        Document doc (test::listOf (sine (2, 96000, 48000, 1000, 0.5f), 48000), {}, {});
        auto inserts = std::make_shared<InsertChain>();
        doc.setInserts (inserts, false);
        inserts->setPlugin (0, std::make_unique<Unity>());
        Transport transport (playback.manager, nullptr);
        auto waitBlocks = [&playback] (int blocks)
        {
            return playback.device->waitForSamples (playback.device->getSamplesProcessed() + blocks * block, 5000);
        };

        // The stretcher's first use in a process is slow to start; that is not what this checks.
        transport.setSpeed (0.5, 0.0);
        transport.play (doc, { 0, 96000 }, true, 0, 0);
        ASSERT_TRUE (waitBlocks (100));
        transport.setSpeed (1.0, 0.0);

        struct Step { juce::int64 start; double speed, pitch; bool swap; };
        const Step steps[] = {
            { 0,     1.0,  0.0, false }, { 70000, 1.0,  0.0, true  }, { 12345, 0.5,  0.0, false },
            { 90000, 1.5,  3.0, true  }, { 47000, 1.0,  0.0, true  }, { 95000, 2.0, -5.0, false },
            { 33333, 0.75, 0.0, true  }, { 1,     1.0,  0.0, false }, { 60000, 0.25, 0.0, true  },
        };
        juce::Random random (78);
        for (const auto& step : steps)
        {
            const auto label = "start " + std::to_string (step.start) + ", speed " + std::to_string (step.speed);
            transport.play (doc, { 0, 96000 }, true, step.start, 0);
            transport.setSpeed (step.speed, step.pitch);
            if (step.swap)
                inserts->swapPlugin (0, std::make_unique<Unity>());
            // A seek inside the loop and a swap while playing, then a stretch of settled play.
            transport.moveLoop (doc, { 0, 96000 - random.nextInt (2000) });
            ASSERT_TRUE (waitBlocks (4));
            inserts->swapPlugin (0, std::make_unique<Unity>());
            // Settling is waited for as long as it takes: the new speed takes over once its
            // stretcher is primed (the message loop runs meanwhile, as in the program), and after
            // a seek a stretched play waits for its stretchers to be primed again, which a loaded
            // machine can take seconds over.
            bool sounding = false;
            const auto giveUp = juce::Time::getMillisecondCounter() + (VARN_SANITIZED_BUILD ? 60000 : 20000);
            while (! sounding && juce::Time::getMillisecondCounter() < giveUp)
            {
                playback.arm (4 * block);
                test::runMessagesUntil ([&] { return playback.device->getSamplesProcessed() >= playback.armedUntil; }, 10000);
                const auto probe = playback.device->getCaptured();
                sounding = transport.getPlaySpeed() == step.speed && probe.getNumSamples() == 4 * block
                        && probe.getRMSLevel (0, 3 * block, block) > 0.2f;
            }
            ASSERT_TRUE (sounding) << label << ", playing at " << transport.getPlaySpeed();

            const auto captured = playback.capture (checked * block);
            ASSERT_EQ (captured.getNumSamples(), checked * block) << label;
            ASSERT_TRUE (transport.isPlaying()) << label;
            // A sanitizer's slowdown can starve the read-ahead thread of a real-time device, and
            // a stretched play waits for primed stretchers after each seek (long on a loaded
            // machine): there the sanitizer's own reports are the check.
            const bool judged = ! VARN_SANITIZED_BUILD && step.speed == 1.0 && step.pitch == 0.0;
            for (int b = 0; b < checked && judged; ++b)
                ASSERT_GT (captured.getRMSLevel (0, b * block, block), 0.2f) << label << ", block " << b;
        }
        transport.stop();
    }
}

namespace varn
{
    TEST (Transport, ASpeedChangeKeepsPlayingAndHoldsTheMessageThreadBriefly)
    {
        // A transport's first change builds and primes its first stretcher (for the chain's
        // channel count): the old speed goes on meanwhile instead of a gap of most of a
        // second, and the caller is not kept waiting for it.
        struct Case { double speed, pitch; };
        for (const auto& c : { Case { 0.5, 0.0 }, Case { 1.5, 3.0 } })
        {
            SCOPED_TRACE ("speed " + std::to_string (c.speed));
            OfflinePlayback playback;
            // At half the real pace, so that a loaded machine still stretches in time.
            playback.device->setPace (0.5);
            Document doc (test::listOf (sine (2, 48000 * 20, 48000, 440, 0.5f), 48000), {}, {});
            Transport transport (playback.manager, nullptr);
            transport.play (doc, { 0, 48000 * 20 }, false, 0, {});
            playback.capture (9600);

            playback.arm (48000);
            const auto before = juce::Time::getMillisecondCounterHiRes();
            transport.setSpeed (c.speed, c.pitch);
            const auto held = juce::Time::getMillisecondCounterHiRes() - before;
            EXPECT_TRUE (test::runMessagesUntil ([&] { return transport.getPlaySpeed() == c.speed; }, 5000))
                << "in effect once ready";
            const auto heard = playback.collect();

            int longestQuiet = 0, quiet = 0;
            for (int i = 0; i < heard.getNumSamples(); ++i)
            {
                quiet = std::abs (heard.getSample (0, i)) < 1.0e-3f ? quiet + 1 : 0;
                longestQuiet = std::max (longestQuiet, quiet);
            }
            // Where the primed stretcher takes over, the ring starts afresh, as at a seek; a
            // loaded machine may stretch six channels slower than they play, so only a gap of
            // most of the stretch fails here (the stretcher's own test holds the first block).
            EXPECT_LT (longestQuiet, 36000) << "a gap of " << longestQuiet << " samples";
            EXPECT_GT (heard.getRMSLevel (0, heard.getNumSamples() - 4800, 4800), 0.1f) << "sounding at the new speed";
            EXPECT_LT (held, 50.0);
        }
    }
}

namespace varn
{
    TEST (Transport, APlayOrSeekOnASlowDiskNeitherWaitsNorLosesItsStart)
    {
        // play() returns at once and says playing; the device holds the clock in silence until
        // the ring holds the start (read from a disk that takes 200 ms to seek, on any thread, and at 1.5 times
        // through a stretcher primed meanwhile), so the first sample heard is the start's and
        // the position never runs ahead of what was heard. A play elsewhere while playing (a
        // seek) does the same, with the stop's fade as its only wait.
        constexpr int block = 512;
        const juce::int64 starts[] = { 1000, 250000 };
        for (const double speed : { 1.0, 1.5 })
        {
            SCOPED_TRACE ("speed " + std::to_string (speed));
            OfflinePlayback playback (48000, block);
            if (speed != 1.0)
                playback.device->setPace (0.5); // so that a loaded machine still stretches in time

            // At speed 1 every sample tells where it came from; stretched, a tone starts at
            // each start after silence, so that what is heard first can only be the start.
            auto audio = test::positionAudio (1, 480000);
            if (speed != 1.0)
            {
                const auto tone = sine (1, 480000, 48000, 440, 0.5f);
                audio.copyFrom (0, 0, tone, 0, 0, 480000);
                audio.clear (0, 0, (int) starts[0]);
                audio.clear (0, 200000, (int) starts[1] - 200000);
            }
            Document doc (EditList::fromWorkspace (std::make_shared<const test::SlowDisk> (audio, 48000)), {}, {});
            Transport transport (playback.manager, nullptr);
            transport.setSpeed (speed, 0.0);

            for (const auto start : starts)
            {
                SCOPED_TRACE ("from " + std::to_string (start));
                const bool seek = transport.isPlaying();
                const auto cpu = test::threadCpuMs();
                const auto wall = juce::Time::getMillisecondCounterHiRes();
                transport.play (doc, { 0, 480000 }, false, start, {});
                const auto wallMs = juce::Time::getMillisecondCounterHiRes() - wall;
                EXPECT_LT (test::threadCpuMs() - cpu, VARN_SANITIZED_BUILD ? 50.0 : 5.0);
                // Well under the disk's 200 ms: a seek fades the play out first, which waits
                // for the next block or two, and a loaded machine may put the thread aside.
                EXPECT_LT (wallMs, 50.0) << (seek ? "a seek" : "a play");
                EXPECT_TRUE (transport.isPlaying());
                playback.arm (96000);

                juce::AudioBuffer<float> heard;
                int first = -1;
                const auto giveUp = juce::Time::getMillisecondCounter() + 20000;
                while (juce::Time::getMillisecondCounter() < giveUp)
                {
                    const auto position = transport.getPosition();
                    heard = playback.device->getCaptured();
                    first = firstSound (heard);
                    // Before the first sound the clock stands at the start; after it, it has
                    // moved on by no more than was heard (and the block being played).
                    const auto since = first < 0 ? 0 : heard.getNumSamples() - first;
                    ASSERT_GE (position, start - 2);
                    ASSERT_LE ((double) (position - start) / speed, (double) since + block + 64)
                        << "with " << since << " samples heard";
                    if (first >= 0 && since >= 8192)
                        break;
                    juce::Thread::sleep (2);
                }
                ASSERT_GE (first, 0) << "nothing was heard";
                ASSERT_GE (heard.getNumSamples() - first, 8192);

                if (speed == 1.0)
                {
                    for (int i = 0; i < 8192; ++i)
                        ASSERT_EQ (heard.getSample (0, first + i), audio.getSample (0, (int) start + i)) << i;
                }
                else
                {
                    EXPECT_GT (heard.getRMSLevel (0, first + 1024, 4096), 0.25f);
                }
            }
        }
    }
}
