/*
 * Reads a chain into a plain value, makes a chain match such a value, and words it as text.
 * Reading and applying both go slot by slot, and work on a plug-in that needs the message thread
 * is passed through MessageThreadTasks, while the rest runs directly on the caller's thread.
 * Applying compares the wanted slot with the current one and picks the smallest change: adjust the
 * running plug-in, leave it, empty the slot or build a new instance.
 */
#include "plugins/InsertPlan.h"

#include "document/XmlParser.h"
#include "document/Localization.h"
#include "plugins/BuiltInEffects.h"
#include "plugins/InsertChain.h"
#include "plugins/MessageThreadTasks.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSettings.h"
#include "plugins/PluginNames.h"

namespace varn
{
    namespace
    {
        // Accepts null, so an empty slot counts as not hosted and needs no handover.
        bool hosted (const juce::AudioPluginInstance* plugin)
        {
            return plugin != nullptr && MessageThreadTasks::needsMessageThread (*plugin);
        }
    }

    InsertPlan InsertPlan::of (const InsertChain& chain, const InsertPlan& previous)
    {
        InsertPlan plan;
        MessageThreadTasks tasks;
        for (int i = 0; i < InsertChain::numSlots; ++i)
        {
            auto* plugin = chain.getPlugin (i);
            if (plugin == nullptr)
            {
                // A slot with a setup but no plug-in can't be asked for its settings, so the
                // earlier plan's entry is carried over. A truly empty slot stays unset.
                if (! chain.getSlotSetup (i).isVoid())
                    plan.slots[(size_t) i] = previous.slots[(size_t) i];
                continue;
            }
            Slot slot;
            slot.name = PluginNames::of (*plugin);
            slot.bypassed = chain.isBypassed (i);
            slot.fromPlan = chain.isFromPlan (i);
            slot.notes = chain.getNotes (i);
            // Fills `slot` by reference, so the move into the plan has to come after the call.
            const auto readPlugin = [&]
            {
                slot.changed = PluginSettings::getChanged (*plugin);
                juce::MemoryBlock state;
                plugin->getStateInformation (state);
                slot.state = state.toBase64Encoding();
            };
            if (hosted (plugin))
                tasks.call (readPlugin);
            else
                readPlugin();
            plan.slots[(size_t) i] = std::move (slot);
        }
        return plan;
    }

    void InsertPlan::applyTo (InsertChain& chain, const InsertPlan& current, const PluginHost& host, double sampleRate,
                              juce::String& error) const
    {
        MessageThreadTasks tasks;
        const auto builtIns = BuiltInEffects::getIdentifiers();

        for (int i = 0; i < InsertChain::numSlots; ++i)
        {
            const auto& t = slots[(size_t) i];
            const auto& c = current.slots[(size_t) i];
            if (! t && ! c)
                continue;

            // Wrapped in a lambda so that the same steps can run directly or through the tasks. It
            // runs directly when the present plug-in isn't hosted and the wanted one is built in
            // or absent. Replacing a hosted plug-in by a built-in one still goes through the
            // tasks, because the old instance is destroyed too.
            const auto change = [&, i]
            {
                auto* existing = chain.getPlugin (i);
                // The slot came from a plan and still has the same plug-in, so the instance is
                // kept and just the noted settings and the bypass flag are written to it. This
                // comes before the equality test below because notes can be pending even when
                // `changed` is the same on both sides.
                if (t && t->fromPlan && c && c->name == t->name && existing != nullptr)
                {
                    for (const auto& [name, value] : t->notes)
                    {
                        juce::String ignored;
                        PluginSettings::set (*existing, name, value, ignored);
                    }
                    chain.setBypassed (i, t->bypassed);
                    return;
                }
                // State and notes take no part in this comparison: a difference in them alone
                // doesn't rebuild the slot.
                if (t && c && t->name == c->name && t->changed == c->changed && t->bypassed == c->bypassed)
                    return;
                // Slots unset on both sides were skipped above, so here the chain's plan has an
                // entry that the wanted one lacks.
                if (! t)
                {
                    chain.setPlugin (i, nullptr);
                    return;
                }

                juce::String hostError;
                auto plugin = host.create (t->name, sampleRate, hostError);
                if (plugin == nullptr)
                {
                    // A setup with just a name is enough for getMissingName to show which plug-in
                    // was wanted.
                    auto* setup = new juce::DynamicObject();
                    setup->setProperty ("name", t->name);
                    chain.setMissing (i, juce::var (setup));
                    if (error.isNotEmpty())
                        error << "\n";
                    error << tr ("Insert {0}: ", i + 1)
                          << (hostError.isNotEmpty() ? hostError : tr ("{0} won't load.", t->name));
                    return;
                }
                plugin->prepareToPlay (sampleRate, 512);
                juce::MemoryBlock state;
                // Text that doesn't decode, decodes to nothing or fails the check is passed over,
                // and the new plug-in goes on with its initial state.
                if (t->state.isNotEmpty() && state.fromBase64Encoding (t->state) && state.getSize() > 0
                    && XmlParser::isSafePluginState (state.getData(), state.getSize()))
                    plugin->setStateInformation (state.getData(), (int) state.getSize());
                // Applied after the state, so where both cover a setting the listed value is the
                // later one. The error text of a setting that is refused is dropped and the loop
                // goes on.
                for (const auto& [name, value] : t->changed)
                {
                    juce::String ignored;
                    PluginSettings::set (*plugin, name, value, ignored);
                }
                chain.setPlugin (i, std::move (plugin));
                // Marks the slot so that the next plan read from the chain has fromPlan set, which
                // leads to the in-place branch above.
                chain.setFromPlan (i);
                chain.setBypassed (i, t->bypassed);
            };

            // Hosted plug-ins are created, set up and destroyed on the message thread.
            if (! hosted (chain.getPlugin (i)) && ! (t && ! builtIns.contains (t->name)))
                change();
            else if (! tasks.call (change))
                error << (error.isNotEmpty() ? "\n" : "") << tr ("Insert {0}: ", i + 1)
                      << tr ("Varn was too busy to set up the plug-in. Try again.");
        }
    }

    // Numbers count from 1 and unset slots are skipped, so a plan with slots 0 and 2 set gives
    // lines for "Insert 1" and "Insert 3". A plan with no set slot gives an empty string.
    juce::String InsertPlan::describe() const
    {
        juce::StringArray lines;
        for (size_t i = 0; i < slots.size(); ++i)
        {
            const auto& slot = slots[i];
            if (! slot)
                continue;
            auto line = "Insert " + juce::String ((int) i + 1) + ": " + slot->name.quoted();
            if (! slot->changed.empty())
            {
                juce::StringArray entries;
                for (const auto& [name, value] : slot->changed)
                    entries.add (name.quoted() + " " + value);
                line << " (" << entries.joinIntoString (", ") << ")";
            }
            if (slot->bypassed)
                line << ", bypassed";
            lines.add (line);
        }
        return lines.joinIntoString ("\n");
    }
}
