/*
 * Looks at the built-in effects from the hosting side, after they have been installed there. The
 * first test asks the base host for names, instances, error messages and copies. The others put an
 * effect into an insert chain, to see which surround channels it handles and how an offline render
 * deals with its delay. That render goes through a scratch writer and is read back for comparison
 * with the input.
 */
#include "effects/builtins/BuiltInPlugin.h"

#include "document/EditList.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginHost.h"

#include "../SignalTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // The built-in effects as plug-in hosting sees them once the program has offered them.
        class HostedBuiltIns : public ::testing::Test
        {
        protected:
            // Runs before each test, so the installation is repeated within one run and must not
            // rely on being the first.
            void SetUp() override { BuiltInPlugin::installInPluginHosting(); }
        };
    }

    TEST_F (HostedBuiltIns, TheBaseHostListsAndMakesThemByName)
    {
        const auto* host = PluginHost::builtInOnly();
        EXPECT_EQ (host->getNames(), BuiltInPlugin::getIdentifiers());

        juce::String error;
        // Asked for in lower case, yet the instance carries the identifier's own spelling.
        auto kelvane = host->create ("kelvane-1", 48000.0, error);
        ASSERT_NE (kelvane, nullptr) << error;
        EXPECT_EQ (kelvane->getName(), "Kelvane-1");
        EXPECT_EQ (kelvane->getPluginDescription().pluginFormatName, "Varn");

        // A misspelt name: nothing, and a message that lists every built-in name.
        EXPECT_EQ (host->create ("Brimtone-7", 48000.0, error), nullptr);
        EXPECT_TRUE (error.contains ("\"Brimtone-7\"")) << error;
        for (const auto& name : BuiltInPlugin::getIdentifiers())
            EXPECT_TRUE (error.contains (name)) << name;

        // A copy is a fresh instance of the same effect in its default state.
        auto* original = dynamic_cast<BuiltInPlugin*> (kelvane.get());
        ASSERT_NE (original, nullptr);
        // Moved away from its default of 0, so that finding 0 in the copy proves the setting was
        // not carried over.
        original->set ("b1Threshold", -30.0f);
        auto copy = host->createCopy (*kelvane, 48000.0, error);
        ASSERT_NE (copy, nullptr) << error;
        EXPECT_NE (copy.get(), kelvane.get());
        EXPECT_EQ (copy->getName(), "Kelvane-1");
        auto* fresh = dynamic_cast<BuiltInPlugin*> (copy.get());
        ASSERT_NE (fresh, nullptr);
        EXPECT_EQ (fresh->get ("b1Threshold"), 0.0f);
    }

    TEST_F (HostedBuiltIns, BrimtoneInASurroundSlotLeavesTheLfeDry)
    {
        using Set = juce::AudioChannelSet;
        InsertChain chain;
        chain.setChannels (6, { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround });
        chain.setPlugin (0, BuiltInPlugin::create ("Brimtone-6"));
        // Six channels less the LFE, the fourth in the list above, leave five for the effect.
        EXPECT_EQ (chain.describeChannels (0), "As 5 channels (LFE dry)");
    }

    TEST_F (HostedBuiltIns, AnOfflineRenderThroughKelvaneRemovesItsReportedDelay)
    {
        // Thresholds far above the signal: Kelvane passes it unchanged, three blocks late.
        InsertChain chain;
        chain.setChannels (2, {});
        chain.setPlugin (0, BuiltInPlugin::create ("Kelvane-3"));
        chain.prepareToPlay (44100.0, 512);
        // Three blocks of 512 samples. The chain reports this only because it has been prepared
        // with the effect already in its slot.
        EXPECT_EQ (chain.getLatencySamples(), 1536);

        const auto input = test::whiteNoise (2, 20000, -30.0, 11);
        const auto source = test::listOf (input, 44100.0);
        test::TempFolder folder;
        // Declared after the folder it works in, so it is destroyed before that folder is.
        ScratchSpace scratch (folder.get());

        for (const bool compensate : { true, false })
        {
            SCOPED_TRACE (compensate ? "compensated" : "as played");
            auto writer = scratch.createWriter (2, 44100.0);
            ASSERT_NE (writer, nullptr);
            // The same chain renders both passes. The second must begin with silence, so nothing
            // of the first may linger in the effect's delay.
            ASSERT_TRUE (chain.render (source, *writer, compensate, {}, nullptr, 0));
            const auto output = test::readAll (EditList::fromWorkspace (writer->finish()));
            // The length equals the input's either way. Without compensation the first 1536
            // samples are delay, so the last 1536 of the input are missing from the result.
            ASSERT_EQ (output.getNumSamples(), 20000);

            if (compensate)
            {
                EXPECT_LT (test::maxDelayedDifference (output, input, 0), 1.0e-5f);
            }
            else
            {
                EXPECT_LT (output.getMagnitude (0, 1536), 1.0e-6f);
                EXPECT_LT (test::maxDelayedDifference (output, input, 1536), 1.0e-5f);
            }
        }
    }
}
