/*
 * Checks the insert chain with small in-process plug-ins, mostly gains whose value shows which
 * slot they came from, so no installed plug-in is needed. The tests go from slot changes, play
 * position and automation through block processing to saving a setup as JSON, and end with offline
 * renders to scratch files. Expected levels are products of the gains in the path, and expected
 * positions follow from the latencies the plug-ins report. Where a test attaches a listener or a
 * preview to a chain, it takes it away before that object is destroyed.
 */
#include "plugins/InsertChain.h"
#include "plugins/MultichannelPlugin.h"

#include "PluginTestSupport.h"
#include "SilentProcessor.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Set = juce::AudioChannelSet;
        using test::LayoutProcessor;

        // Makes a plug-in that accepts any layout, with its gain parameter set afterwards through
        // the parameter object. The latency is only reported: the audio itself isn't delayed,
        // which the render tests rely on.
        std::unique_ptr<LayoutProcessor> gainOf (float gain, int latency = 0)
        {
            auto p = std::make_unique<LayoutProcessor> (LayoutProcessor::any(), 0.0f, latency);
            *p->gain = gain;
            return p;
        }

        // The slot must hold a LayoutProcessor, since the result of the cast is used directly.
        float gainIn (const InsertChain& chain, int slot)
        {
            return dynamic_cast<LayoutProcessor*> (chain.getPlugin (slot))->gain->get();
        }

        // An object with a name is what the normalising tests below treat as a slot. The var
        // shares ownership of the new object by reference counting, so nothing has to delete it.
        juce::var slotObject (const juce::String& name)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("name", name);
            return juce::var (o);
        }

        // Builds an object with one property and no name. With a key such as "bypassAll" it stands
        // for the chain-wide entry that follows the slots in a setup.
        juce::var chainObject (const char* key, juce::var value)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty (key, value);
            return juce::var (o);
        }
    }

    TEST (InsertChain, MovingASlotCarriesEverythingItHolds)
    {
        // Moving up and moving down shift the slots between in opposite directions, so both are
        // tried.
        for (const auto& [from, to] : { std::pair { 0, 3 }, std::pair { 3, 0 } })
        {
            InsertChain chain;
            for (int i = 0; i < 4; ++i)
                chain.setPlugin (i, gainOf (0.1f * (float) (i + 1)));
            chain.setBypassed (from, true);
            chain.setFromPlan (from);
            chain.noteSetting (from, "Gain", "0.5");
            // Slot 5 lies outside the moved range and must keep its contents in both directions.
            chain.setMissing (5, slotObject ("Lost"));
            int changes = 0;
            chain.onChange = [&] { ++changes; };

            chain.moveSlot (from, to);
            EXPECT_EQ (changes, 1);
            EXPECT_FLOAT_EQ (gainIn (chain, to), 0.1f * (float) (from + 1));
            EXPECT_TRUE (chain.isBypassed (to));
            EXPECT_TRUE (chain.isFromPlan (to));
            EXPECT_EQ (chain.getNotes (to), (InsertChain::Notes { { "Gain", "0.5" } }));
            // The slots between shift by one, without their flags.
            const int shift = from < to ? 1 : -1;
            // Moving 0 to 3 checks slots 0 to 2, each now holding its upper neighbour: slot 0 has
            // gain 0.2. Moving 3 to 0 checks slots 1 to 3, each holding its lower neighbour: slot
            // 1 has gain 0.1. The added 1 turns a slot number into the gain it was given.
            for (int i = juce::jmin (from, to) + (from < to ? 0 : 1); i < juce::jmax (from, to) + (from < to ? 0 : 1); ++i)
            {
                EXPECT_FLOAT_EQ (gainIn (chain, i), 0.1f * (float) (i + shift + 1)) << i;
                EXPECT_FALSE (chain.isBypassed (i));
                EXPECT_FALSE (chain.isFromPlan (i));
            }
            EXPECT_EQ (chain.getMissingName (5), "Lost");

            // Moving a slot onto itself or to 8, one past the last slot, does nothing and must not
            // call onChange.
            chain.moveSlot (2, 2);
            chain.moveSlot (0, 8);
            EXPECT_EQ (changes, 1);
        }

        // A missing slot moves with its setup and left-out flag.
        InsertChain chain;
        chain.setLeftOut (1, slotObject ("Kept"));
        chain.moveSlot (1, 6);
        EXPECT_EQ (chain.getMissingName (6), "Kept");
        EXPECT_TRUE (chain.isLeftOut (6));
        EXPECT_TRUE (chain.getSlotSetup (1).isVoid());
    }

    TEST (InsertChain, PlayHeadCountsIn120BeatsPerMinute)
    {
        InsertChain chain;
        // 96000 samples are 2 seconds at 48000 Hz, the rate in force here without any
        // prepareToPlay. At 120 beats per minute that is 4 quarter notes, exactly one 4/4 bar, so
        // the bar count, which starts at 0, is 1 and that bar starts at 4.
        chain.setPlayPosition (true, 96000);
        const auto info = chain.playHead.getPosition();
        ASSERT_TRUE (info.hasValue());
        EXPECT_EQ (*info->getTimeInSamples(), 96000);
        EXPECT_DOUBLE_EQ (*info->getTimeInSeconds(), 2.0);
        EXPECT_DOUBLE_EQ (*info->getPpqPosition(), 4.0);
        EXPECT_EQ (*info->getBarCount(), 1);
        EXPECT_DOUBLE_EQ (*info->getPpqPositionOfLastBarStart(), 4.0);
        EXPECT_DOUBLE_EQ (*info->getBpm(), 120.0);
        EXPECT_EQ (info->getTimeSignature()->numerator, 4);
        EXPECT_TRUE (info->getIsPlaying());
        EXPECT_FALSE (info->getLoopPoints().hasValue());

        // Every plug-in of the chain sees it, and none after it leaves.
        chain.setPlugin (0, gainOf (1.0f));
        EXPECT_EQ (chain.getPlugin (0)->getPlayHead(), &chain.playHead);
        // Swapping in null empties the slot and hands the plug-in to the caller. It may now
        // outlive the chain, so it must no longer point at the chain's play head.
        auto out = chain.swapPlugin (0, nullptr);
        EXPECT_EQ (out->getPlayHead(), nullptr);
    }

    TEST (InsertChain, AutomationMovesOnlyParametersThatExist)
    {
        InsertChain chain;
        chain.setPlugin (0, gainOf (0.5f));
        chain.setPlugin (2, gainOf (0.5f));
        TrackAutomation automation;
        // A single breakpoint holds its value at every position.
        const auto flat = [] (float v) { return Envelope (std::vector<Breakpoint> { { 0, v } }); };
        automation.plugins[insertParam (0, 0)] = flat (1.3f);   // above the range: applied as 1
        automation.plugins[insertParam (0, 1)] = flat (0.2f);   // past the parameters
        automation.plugins[insertParam (1, 0)] = flat (0.2f);   // an empty slot
        automation.plugins[insertParam (8, 0)] = flat (0.2f);   // no slot 8
        // A straight line from 0 to 1 over 1000 samples, so the value at a position is simply
        // position / 1000: 0.5 at 500 and 0.8 at 800.
        automation.plugins[insertParam (2, 0)] = Envelope ({ { 0, 0.0f }, { 1000, 1.0f } });

        chain.applyAutomation (automation, 500);
        EXPECT_FLOAT_EQ (gainIn (chain, 0), 1.0f);
        EXPECT_NEAR (gainIn (chain, 2), 0.5f, 1e-6f);

        // A parameter the user holds is left alone.
        chain.setTouched (insertParam (2, 0), true);
        chain.applyAutomation (automation, 800);
        EXPECT_NEAR (gainIn (chain, 2), 0.5f, 1e-6f);
        chain.setTouched (insertParam (2, 0), false);
        chain.applyAutomation (automation, 800);
        EXPECT_NEAR (gainIn (chain, 2), 0.8f, 1e-6f);
    }

    TEST (InsertChain, ProcessesThroughSlotsAndPreview)
    {
        InsertChain chain;
        chain.prepareToPlay (48000, 256);
        juce::AudioBuffer<float> buffer (2, 256);

        // An empty chain leaves the block alone but counts it.
        buffer.clear();
        buffer.setSample (0, 10, 1.0f);
        chain.process (buffer, 0, 256);
        EXPECT_EQ (buffer.getSample (0, 10), 1.0f);
        EXPECT_EQ (chain.processedSamples.load(), 256);

        chain.setPlugin (1, gainOf (0.5f));
        chain.setPlugin (4, gainOf (0.5f));
        auto preview = gainOf (0.5f);
        chain.setPreview (preview.get());
        // Each of slot 1, slot 4 and the preview halves the signal. All three give 0.125, without
        // slot 4 it is 0.25, and bypass-all leaves only the preview at 0.5. In input mode
        // process() leaves the block as it is.
        struct Case { bool bypassAll, bypassSlot4, inputMode; float expected; };
        for (const auto& c : { Case { false, false, false, 0.125f }, Case { false, true, false, 0.25f },
                               Case { true, false, false, 0.5f }, Case { false, false, true, 1.0f } })
        {
            chain.setBypassAll (c.bypassAll);
            chain.setBypassed (4, c.bypassSlot4);
            chain.inputMode = c.inputMode;
            buffer.clear();
            buffer.setSample (1, 10, 1.0f);
            chain.process (buffer, 0, 256);
            EXPECT_FLOAT_EQ (buffer.getSample (1, 10), c.expected);
        }

        // In input mode the recorder's blocks run through the chain from sample 0.
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        // The last case left input mode on and both slots active, so the impulse again passes
        // three halvings, this time by way of processInput.
        chain.processInput (buffer, 1);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.125f);
        chain.inputMode = false;
        // Outside input mode processInput must leave the block alone. If it ran, the sample would
        // drop from 0.125 to about 0.016.
        chain.processInput (buffer, 1);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.125f);
        // The chain was given a raw pointer and the test still owns the preview, so it has to be
        // withdrawn before the preview is destroyed. Its play head goes with it.
        chain.setPreview (nullptr);
        EXPECT_EQ (preview->getPlayHead(), nullptr);

        // Latency is summed over the slots that process.
        chain.setPlugin (1, gainOf (1.0f, 300));
        chain.setPlugin (4, gainOf (1.0f, 200));
        EXPECT_EQ (chain.getLatencySamples(), 500);
        chain.setBypassed (4, true);
        EXPECT_EQ (chain.getLatencySamples(), 300);
        chain.setBypassAll (true);
        EXPECT_EQ (chain.getLatencySamples(), 0);
    }

    TEST (InsertChain, SwappingTellsListenersFirstAndClearsTheSlotsFlags)
    {
        // Records each notice together with what the slot holds at that moment, which is how the
        // test can tell whether listeners hear of a change before or after it is made.
        struct Watcher final : InsertChain::Listener
        {
            void insertChanging (int slot, juce::AudioPluginInstance* oldPlugin, juce::AudioPluginInstance* newPlugin) override
            {
                seen.push_back ({ slot, oldPlugin, newPlugin, chain->getPlugin (slot) });
            }
            struct Call { int slot; juce::AudioPluginInstance *oldPlugin, *newPlugin, *inSlot; };
            InsertChain* chain = nullptr;
            std::vector<Call> seen;
        };
        InsertChain chain;
        Watcher watcher;
        watcher.chain = &chain;
        chain.listeners.add (&watcher);

        // This first call is recorded as seen[0], with the swap below as seen[1]. The bypass flag
        // and the note are set in between, so that the swap has something to clear.
        chain.setPlugin (3, gainOf (1.0f));
        auto* first = chain.getPlugin (3);
        chain.setBypassed (3, true);
        chain.noteSetting (3, "Gain", "1");
        auto second = gainOf (1.0f);
        // Kept because second is empty once it has been moved into the chain.
        auto* secondPtr = second.get();
        auto old = chain.swapPlugin (3, std::move (second));

        EXPECT_EQ (old.get(), first);
        ASSERT_EQ (watcher.seen.size(), 2u);
        EXPECT_EQ (watcher.seen[1].oldPlugin, first);
        EXPECT_EQ (watcher.seen[1].newPlugin, secondPtr);
        EXPECT_EQ (watcher.seen[1].inSlot, first); // told before the change
        EXPECT_FALSE (chain.isBypassed (3));
        EXPECT_TRUE (chain.getNotes (3).empty());
        // The watcher is destroyed before the chain, as it was declared later, so it must leave
        // the listener list first.
        chain.listeners.remove (&watcher);
    }

    TEST (InsertChain, ChannelsReplanOnlyWhenTheyChange)
    {
        InsertChain chain;
        auto plugin = std::make_unique<LayoutProcessor> (LayoutProcessor::only ({ Set::stereo() }));
        chain.setPlugin (0, std::move (plugin));
        int changes = 0;
        chain.onChange = [&] { ++changes; };

        // A new chain already has two channels, so this asks for what is there and must not report
        // a change.
        chain.setChannels (2, {});
        EXPECT_EQ (changes, 0);
        chain.setChannels (6, { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround });
        EXPECT_EQ (changes, 1);
        // The built-in host cannot copy this plug-in: the channels past its pair pass dry.
        EXPECT_EQ (chain.describeChannels (0), "As 2 channels (C LFE Ls Rs dry)");
        EXPECT_EQ (chain.describeChannels (1), "");
        // A request for no channels is raised to 1. That differs from 6, so it counts as the
        // second change.
        chain.setChannels (0, {});
        EXPECT_EQ (chain.getNumChannels(), 1);
        EXPECT_EQ (changes, 2);
    }

    //==============================================================================
    TEST (InsertChainSetup, SavesAndRestoresAnEqualChain)
    {
        InsertChain chain;
        chain.setPlugin (0, gainOf (0.25f));
        chain.setPlugin (3, gainOf (0.75f));
        chain.setBypassed (3, true);
        chain.setMissing (5, slotObject ("Gone"));
        chain.setBypassAll (true);

        // Going through text, and not just passing the var on, shows that everything in the setup
        // survives being stored as JSON.
        const auto text = juce::JSON::toString (chain.getSetup());
        const auto setup = InsertChain::normaliseSetup (juce::JSON::parse (text));
        // Eight slots and one more entry at index 8 for chain-wide values, which is present here
        // because bypass-all is on.
        ASSERT_EQ (setup.size(), 9);

        // What a restore does with the setup: each slot from its state, or missing.
        InsertChain restored;
        for (int i = 0; i < InsertChain::numSlots; ++i)
        {
            const auto& slot = setup[i];
            if (slot.isVoid())
                continue;
            // A slot saved from a live plug-in carries its state. One without it was missing when
            // it was saved, and goes back as missing with the whole object.
            if (! slot.hasProperty ("state"))
            {
                restored.setMissing (i, slot);
                continue;
            }
            // Gain 1 differs from both saved gains, so 0.25 and 0.75 can only come from the state.
            auto plugin = gainOf (1.0f);
            juce::MemoryBlock state;
            ASSERT_TRUE (state.fromBase64Encoding (slot["state"].toString()));
            plugin->setStateInformation (state.getData(), (int) state.getSize());
            restored.setPlugin (i, std::move (plugin));
            // Has to follow setPlugin, since putting a plug-in into a slot clears its bypass flag.
            restored.setBypassed (i, slot["bypassed"]);
        }
        restored.setBypassAll (setup[8]["bypassAll"]);

        // Saving the restored chain must give the same text again, which covers slots, flags, the
        // missing entry and bypass-all in one comparison.
        EXPECT_EQ (juce::JSON::toString (restored.getSetup()), text);
        EXPECT_FLOAT_EQ (gainIn (restored, 3), 0.75f);
        EXPECT_EQ (setup[0]["name"].toString(), "Layout");
        EXPECT_EQ (setup[0]["parameters"][0].toString(), "Gain");
        EXPECT_TRUE (setup[0]["plugin"].toString().startsWith ("<PLUGIN"));
    }

    TEST (InsertChainSetup, NormalisesStoredValuesOfAnyShape)
    {
        const auto slot = slotObject ("A");
        const auto bypassAll = chainObject ("bypassAll", true);
        const auto windows = chainObject ("windows", juce::Array<juce::var>());
        const auto array = [] (std::initializer_list<juce::var> items) { return juce::var (juce::Array<juce::var> (items)); };
        // Makes n void entries, the form in which an empty slot appears in a setup.
        const auto voids = [] (int n) { return std::vector<juce::var> ((size_t) n); };

        struct Case { const char* what; juce::var stored; std::vector<juce::var> expected; };
        auto eight = voids (8);
        eight[0] = slot;
        auto twelve = juce::Array<juce::var>();
        for (int i = 0; i < 12; ++i)
            twelve.add (slotObject (juce::String (i)));
        std::vector<juce::var> firstEight;
        for (int i = 0; i < 8; ++i)
            firstEight.push_back (twelve[i]);
        // The chain object stands third in the stored array and must end up at index 8, behind the
        // padding. Taken for a slot, it would appear in slot 2.
        auto twoAndChain = voids (8);
        twoAndChain[0] = twoAndChain[1] = slot;
        twoAndChain.push_back (bypassAll);
        auto windowsOnly = voids (8);
        windowsOnly.push_back (windows);
        auto named = voids (8);
        named[0] = slot;
        named[1] = slot;

        // Short arrays are padded to eight slots and long ones are cut, so the last four of twelve
        // are dropped. A trailing object counts as the chain entry only when it has no name.
        const Case cases[] = {
            { "three slots", array ({ slot, {}, {} }), eight },
            { "twelve slots", juce::var (twelve), firstEight },
            { "two slots and the chain", array ({ slot, slot, bypassAll }), twoAndChain },
            { "the chain object alone", array ({ windows }), windowsOnly },
            { "a trailing object with a name is a slot", array ({ slot, slot }), named },
        };
        for (const auto& c : cases)
        {
            const auto result = InsertChain::normaliseSetup (c.stored);
            ASSERT_TRUE (result.isArray()) << c.what;
            ASSERT_EQ (result.size(), (int) c.expected.size()) << c.what;
            // Compares the JSON text, and so the contents. Comparing the vars would ask whether
            // they hold the same object.
            for (int i = 0; i < result.size(); ++i)
                EXPECT_EQ (juce::JSON::toString (result[i]), juce::JSON::toString (c.expected[(size_t) i])) << c.what << " " << i;
        }
        // A value that isn't an array is handed back unchanged.
        EXPECT_EQ (InsertChain::normaliseSetup ("text").toString(), "text");
    }

    TEST (InsertChainSetup, SavesWhatIsThereAndNothingMore)
    {
        // An empty chain saves nothing, even with bypass-all on.
        InsertChain empty;
        empty.setBypassAll (true);
        EXPECT_TRUE (empty.getSetup().isVoid());
        EXPECT_FALSE (empty.hasAnyInserts());

        // A missing slot is saved as it was read; the others are void.
        InsertChain missing;
        // The name is left empty so that getMissingName has to take "Described" from the plug-in
        // description stored as XML.
        auto stored = slotObject ("");
        auto xml = juce::PluginDescription();
        xml.name = "Described";
        stored.getDynamicObject()->setProperty ("plugin", xml.createXml()->toString());
        stored.getDynamicObject()->setProperty ("bypassed", true);
        missing.setMissing (2, stored);
        const auto setup = missing.getSetup();
        // Eight entries and not nine: with bypass-all off no chain entry is added.
        ASSERT_EQ (setup.size(), 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (setup[i].isVoid(), i != 2);
        // The very same object comes back, not one rebuilt from it, so properties the chain
        // doesn't know are kept too. The bypass flag is read out of it as well.
        EXPECT_EQ (setup[2].getDynamicObject(), stored.getDynamicObject());
        EXPECT_TRUE (missing.isBypassed (2));
        EXPECT_TRUE (missing.hasAnyInserts());
        EXPECT_EQ (missing.getMissingName (2), "Described");
        // With neither a name nor readable XML, a missing slot falls back to "Plug-In". A slot
        // that is simply empty gives an empty name.
        missing.setMissing (3, chainObject ("plugin", "not xml"));
        EXPECT_EQ (missing.getMissingName (3), "Plug-In");
        EXPECT_EQ (missing.getMissingName (4), "");

        // Only the first 4096 parameter names are kept.
        struct Many final : test::SilentProcessor<juce::AudioPluginInstance>
        {
            Many() : SilentProcessor ("Many")
            {
                for (int i = 0; i < 5000; ++i)
                    addHostedParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "p" + juce::String (i), 1 },
                                                                                     "P" + juce::String (i), 0.0f, 1.0f, 0.0f));
            }
            void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Many"; }
        };
        InsertChain many;
        many.setPlugin (0, std::make_unique<Many>());
        const auto names = many.getSetup()[0]["parameters"];
        ASSERT_EQ (names.size(), 4096);
        EXPECT_EQ (names[4095].toString(), "P4095");
        // The saved slot is put back as a missing one, where parameter names can come only from
        // the stored list. Index 4096 is the first past its end and gives an empty name.
        many.setMissing (0, many.getSetup()[0]);
        EXPECT_EQ (many.getMissingParameterName (0, 17), "P17");
        EXPECT_EQ (many.getMissingParameterName (0, 4096), "");
    }

    //==============================================================================
    TEST (InsertChainRender, RemovesTheSummedLatency)
    {
        // Two slots reporting 2000 and 3000 samples (they do not delay, so sample i of the
        // output is input sample i + 5000 when compensated).
        InsertChain chain;
        chain.prepareToPlay (44100, 512);
        chain.setPlugin (0, gainOf (0.5f, 2000));
        chain.setPlugin (1, gainOf (1.0f, 3000));
        const auto input = test::ramps (2, 10000);
        const auto source = test::listOf (input);

        // Compensation drops the first 5000 samples the chain puts out and feeds silence after the
        // source ends, so outputs 5000 to 9999 are 0. Without it the output lines up with the
        // input. The length is 10000 either way.
        for (const bool compensate : { true, false })
        {
            test::Scratch scratch;
            auto writer = scratch.writer (2);
            std::vector<double> fractions;
            ASSERT_TRUE (chain.render (source, *writer, compensate, [&] (double f) { fractions.push_back (f); return true; }, nullptr, 0));
            const auto output = test::Scratch::finish (*writer);
            ASSERT_EQ (output.getNumSamples(), 10000);
            const int shift = compensate ? 5000 : 0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 10000; ++i)
                    ASSERT_EQ (output.getSample (c, i), i + shift < 10000 ? input.getSample (c, i + shift) * 0.5f : 0.0f) << c << " " << i;
            if (compensate)
            {
                // Nothing in the first block; the second starts at its sample 904.
                ASSERT_GE (fractions.size(), 2u);
                // The first block's 4096 samples all fall within the 5000 to be dropped, so
                // nothing is written yet. That leaves 5000 - 4096 = 904 to drop from the second
                // block, which writes 3192 samples, a fraction of 0.3192.
                EXPECT_EQ (fractions[0], 0.0);
                EXPECT_DOUBLE_EQ (fractions[1], (4096.0 - 904.0) / 10000.0);
            }
        }

        // Playback's preparation is back afterwards.
        EXPECT_EQ (chain.playHead.sampleRate.load(), 44100.0);
        EXPECT_FALSE (chain.playHead.playing.load());
    }

    TEST (InsertChainRender, StopsWhenProgressSaysSo)
    {
        InsertChain chain;
        chain.setPlugin (0, gainOf (0.5f));
        test::Scratch scratch;
        auto writer = scratch.writer (1);
        int calls = 0;
        // Returning false from the progress callback makes render() give up and return false. The
        // block is written before progress is asked, so one block of 4096 of the 20000 samples is
        // in the file.
        EXPECT_FALSE (chain.render (test::listOf (test::ramps (1, 20000)), *writer, true,
                                    [&] (double) { ++calls; return false; }, nullptr, 0));
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (test::Scratch::finish (*writer).getNumSamples(), 4096);

        // An empty source writes nothing and succeeds.
        auto empty = scratch.writer (1);
        // With no samples the render succeeds at once, and the empty progress function must not be
        // a problem.
        EXPECT_TRUE (chain.render (test::listOf (juce::AudioBuffer<float> (1, 0)), *empty, true, {}, nullptr, 0));
    }

    TEST (InsertChainRender, AutomationAndBypassShapeTheRender)
    {
        InsertChain chain;
        chain.setPlugin (0, gainOf (1.0f));
        chain.setPlugin (1, gainOf (0.5f));
        chain.setBypassed (1, true);
        TrackAutomation automation;
        // Document position 10000 + 300 is where the gain steps down; the render starts at 10000.
        automation.plugins[insertParam (0, 0)] = Envelope ({ { 0, 1.0f }, { 10299, 1.0f }, { 10300, 0.25f } });
        juce::AudioBuffer<float> ones (1, 1024);
        for (int i = 0; i < 1024; ++i)
            ones.setSample (0, i, 1.0f);

        test::Scratch scratch;
        auto writer = scratch.writer (1);
        // Steps fall on render samples 0, 256, 512 and so on. At 256 the document position is
        // 10256, still gain 1; at 512 it is 10512, past the drop, hence 0.25 from there.
        ASSERT_TRUE (chain.render (test::listOf (ones), *writer, true, {}, &automation, 10000));
        const auto output = test::Scratch::finish (*writer);
        // The step takes effect at the next 256-sample step (512); the bypassed slot does not run.
        EXPECT_EQ (output.getSample (0, 511), 1.0f);
        EXPECT_EQ (output.getSample (0, 512), 0.25f);
        auto* bypassed = dynamic_cast<LayoutProcessor*> (chain.getPlugin (1));
        // The plug-in counts the blocks it is given. Zero shows that the bypassed slot was skipped
        // altogether, not run with its output thrown away.
        EXPECT_EQ (bypassed->blocks.load(), 0);

        // With bypass-all on nothing runs.
        chain.setBypassAll (true);
        auto second = scratch.writer (1);
        ASSERT_TRUE (chain.render (test::listOf (ones), *second, true, {}, nullptr, 0));
        EXPECT_EQ (test::Scratch::finish (*second).getSample (0, 0), 1.0f);
    }
}
