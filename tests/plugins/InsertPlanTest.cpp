/*
 * Checks that an InsertPlan turns an InsertChain into what the plan states with as few changes as
 * it can. Each test builds a plan or takes one from a chain with InsertPlan::of, applies it, then
 * reads the chain back. applyTo gets the chain's present plan as its second argument, so that plan
 * is taken afresh before each call. LayoutHost stands in for the real plug-in host, and its count
 * of created plug-ins shows whether a slot was rebuilt or kept.
 */
#include "plugins/InsertChain.h"
#include "plugins/InsertPlan.h"

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using test::LayoutProcessor;

        // Makes in-process plug-ins named "Layout"; counts what it creates.
        struct LayoutHost final : PluginHost
        {
            juce::StringArray getNames() const override { return { "Layout" }; }

            // An unknown name gives null and a reason. The plan puts the insert's number in front
            // of that reason, so the text here has to match the messages expected further down.
            std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name, double, juce::String& error) const override
            {
                if (name != "Layout")
                {
                    error = "There's no plug-in called " + name.quoted() + ".";
                    return nullptr;
                }
                // Failed requests return before this, so the count covers only plug-ins really
                // made.
                ++created;
                return std::make_unique<LayoutProcessor> (LayoutProcessor::any());
            }

            // Mutable because create() is const in the PluginHost interface.
            mutable int created = 0;
        };

        InsertPlan::Slot layoutSlot (InsertPlan::Settings changed = {}, bool bypassed = false)
        {
            InsertPlan::Slot slot;
            slot.name = "Layout";
            slot.changed = std::move (changed);
            slot.bypassed = bypassed;
            return slot;
        }

        float gainIn (const InsertChain& chain, int slot)
        {
            // The slot must hold a LayoutProcessor: for an empty slot the cast gives null, which
            // is dereferenced here unchecked.
            return dynamic_cast<LayoutProcessor*> (chain.getPlugin (slot))->gain->get();
        }
    }

    TEST (InsertPlan, AppliesOnlyWhatDiffers)
    {
        LayoutHost host;
        InsertChain chain;
        InsertPlan plan;
        plan.slots[0] = layoutSlot ({ { "Gain", "0.5" } });
        plan.slots[2] = layoutSlot ({}, true);
        juce::String error;
        plan.applyTo (chain, InsertPlan::of (chain, {}), host, 48000, error);
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (host.created, 2);
        EXPECT_FLOAT_EQ (gainIn (chain, 0), 0.5f);
        EXPECT_TRUE (chain.isBypassed (2));
        EXPECT_TRUE (chain.isFromPlan (0));

        // The plan of what the chain holds, as a script states it, changes nothing; emptying
        // slot 2 is one change, once.
        auto stated = InsertPlan::of (chain, {});
        // Slots read back from the chain are marked as coming from a plan. Clearing the mark makes
        // them look like slots a script wrote, which are compared by their settings.
        for (auto& slot : stated.slots)
            if (slot)
                slot->fromPlan = false;
        int changes = 0;
        chain.onChange = [&] { ++changes; };
        stated.applyTo (chain, InsertPlan::of (chain, {}), host, 48000, error);
        EXPECT_EQ (changes, 0);
        auto smaller = stated;
        smaller.slots[2].reset();
        // The second round compares with a chain whose slot 2 is already empty, so the count stays
        // at 1.
        for (int i = 0; i < 2; ++i)
            smaller.applyTo (chain, InsertPlan::of (chain, {}), host, 48000, error);
        EXPECT_EQ (changes, 1);
        EXPECT_EQ (chain.getPlugin (2), nullptr);
        EXPECT_EQ (host.created, 2);

        // One setting more recreates the plug-in...
        auto more = smaller;
        more.slots[0]->changed.push_back ({ "Gain", "0.25" });
        more.applyTo (chain, InsertPlan::of (chain, {}), host, 48000, error);
        // The count goes from 2 to 3, and the new plug-in comes up with the added 0.25 instead of
        // the 0.5 it had before.
        EXPECT_EQ (host.created, 3);
        EXPECT_FLOAT_EQ (gainIn (chain, 0), 0.25f);

        // ...unless the slot came from a plan: then its notes are set on the plug-in it has.
        auto noted = InsertPlan::of (chain, {});
        ASSERT_TRUE (noted.slots[0]->fromPlan);
        noted.slots[0]->notes = { { "Gain", "0.75" } };
        // Even with the list of changes emptied the plug-in is kept: the count stays at 3 while
        // the gain moves from 0.25 to 0.75.
        noted.slots[0]->changed.clear();
        noted.applyTo (chain, InsertPlan::of (chain, {}), host, 48000, error);
        EXPECT_EQ (host.created, 3);
        EXPECT_FLOAT_EQ (gainIn (chain, 0), 0.75f);
        EXPECT_TRUE (error.isEmpty());
    }

    TEST (InsertPlan, AnUnknownPlugInLeavesANamedMissingSlot)
    {
        LayoutHost host;
        InsertChain chain;
        InsertPlan plan;
        plan.slots[0] = layoutSlot();
        plan.slots[2] = layoutSlot();
        plan.slots[2]->name = "Nowhere";
        juce::String error;
        plan.applyTo (chain, InsertPlan::of (chain, {}), host, 48000, error);
        // Slots count from 0 in code but from 1 in messages, so slot 2 is "Insert 3". Slot 0 is
        // still filled despite the failure.
        EXPECT_EQ (error, "Insert 3: There's no plug-in called \"Nowhere\".");
        EXPECT_EQ (chain.getMissingName (2), "Nowhere");
        EXPECT_NE (chain.getPlugin (0), nullptr);

        // A plan of the chain keeps what the previous plan said of the missing plug-in.
        const auto now = InsertPlan::of (chain, plan);
        // The chain alone can't describe a missing plug-in. Only the previous plan, passed as the
        // second argument, brings the slot back; with an empty one the slot has no value.
        EXPECT_EQ (now.slots[2], plan.slots[2]);
        EXPECT_FALSE (InsertPlan::of (chain, {}).slots[2].has_value());

        // A second failure goes on a line of its own.
        InsertPlan two;
        two.slots[5] = layoutSlot();
        two.slots[5]->name = "Elsewhere";
        two.slots[6] = two.slots[5];
        juce::String errors;
        two.applyTo (chain, InsertPlan::of (chain, {}), host, 48000, errors);
        EXPECT_EQ (errors, "Insert 6: There's no plug-in called \"Elsewhere\".\nInsert 7: There's no plug-in called \"Elsewhere\".");
    }

    TEST (InsertPlan, CarriesStateAndDescribesItself)
    {
        LayoutHost host;
        InsertChain chain;
        auto plugin = std::make_unique<LayoutProcessor> (LayoutProcessor::any());
        *plugin->gain = 0.125f;
        // The chain takes ownership, so the gain is set before the move leaves this pointer null.
        chain.setPlugin (4, std::move (plugin));
        const auto plan = InsertPlan::of (chain, {});
        EXPECT_FALSE (plan.slots[4]->state.isEmpty());

        // Applied to another chain, the state comes along.
        InsertChain other;
        juce::String error;
        plan.applyTo (other, InsertPlan::of (other, {}), host, 44100, error);
        EXPECT_FLOAT_EQ (gainIn (other, 4), 0.125f);

        InsertPlan described;
        described.slots[0] = layoutSlot ({ { "Gain", "3.0 dB" } }, true);
        described.slots[0]->name = "Brimtone-6";
        described.slots[3] = layoutSlot();
        // Empty slots 1 and 2 are left out and the numbering keeps its gap. Names are quoted, a
        // setting's value is not, and no line break follows the last slot.
        EXPECT_EQ (described.describe(), "Insert 1: \"Brimtone-6\" (\"Gain\" 3.0 dB), bypassed\nInsert 4: \"Layout\"");
        EXPECT_EQ (InsertPlan().describe(), "");
    }
}
