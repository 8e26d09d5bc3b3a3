/*
 * Runs the steps that render a process or plug-in into the document, and those that fill, set,
 * bypass or empty its insert slots. For rendering, processOf picks the process and its values, and
 * Operations::applyProcess does the work. Plug-ins are made, set and destroyed through shared
 * helpers that move the work to the message thread when the plug-in and the calling thread require
 * it. Ownership passes along in unique pointers, and a plug-in given up on the way goes through
 * destroyPlugin.
 */
#include "document/Localization.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "operations/ProcessOperation.h"
#include "plugins/InsertChain.h"
#include "plugins/MessageThreadTasks.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSettings.h"
#include "processing/ProcessRegistry.h"
#include "script/RunnerSteps.h"
#include "script/Script.h"

namespace varn
{
    using namespace scriptdetail;

    namespace
    {
        // Both conditions must hold: the plug-in has to need the message thread, and this thread
        // must be one that has to hand work over. Otherwise the work can run in place.
        bool handOver (const juce::AudioPluginInstance& plugin)
        {
            return MessageThreadTasks::needsMessageThread (plugin) && MessageThreadTasks::mustHandOver();
        }

        /** Runs the work on the message thread for a hosted plug-in, here for a built-in one. */
        bool onPluginThread (const juce::AudioPluginInstance& plugin, const std::function<void()>& work, juce::String& error)
        {
            // Returns true when the work has run, which says nothing of whether the work itself
            // succeeded; callers keep their own flag for that.
            if (! handOver (plugin))
            {
                work();
                return true;
            }
            if (MessageThreadTasks().call (work))
                return true;
            error = tr ("{0} didn't answer in time.", plugin.getName().quoted());
            return false;
        }

        /** The process a "normalize", "process" or "plug-in" step renders, with its values. */
        std::shared_ptr<AudioProcess> processOf (const RunnerStep& run, juce::NamedValueSet& values)
        {
            const auto& step = run.step;
            // A plug-in step puts its settings into the plug-in itself and leaves values empty.
            // The other steps return their settings in values, to be applied at rendering.
            if (step.action == "plug-in")
            {
                auto plugin = createPlugin (run, run.textOf ("name"));
                if (plugin == nullptr)
                    return {};
                if (! applySettings (*plugin, run.get ("settings"), run.error))
                {
                    // Still owned here after a failure, so it has to be given up the same careful
                    // way as any other plug-in.
                    destroyPlugin (std::move (plugin));
                    return {};
                }
                return Operations::pluginProcess (std::move (plugin), run.document, &run.host());
            }

            const auto& registry = *run.environment.processes;
            juce::String id;
            if (step.action == "normalize")
            {
                id = "NORM";
                if (const auto form = Script::getForm (step, registry))
                    values = form->fromStep (step);
            }
            else
            {
                // Of processes sharing a script name the first is the one the parser and the forms read.
                const auto name = run.textOf ("process");
                for (const auto& info : registry.getDescriptions())
                    if (processName (info) == name)
                    {
                        id = info.id;
                        const auto form = Script::getForm (step, registry);
                        // A process without a form has its values read from the step by way of its
                        // own description.
                        values = form ? form->fromStep (step) : paramsFromStep (info, step);
                        break;
                    }
                if (id.isEmpty())
                {
                    run.fail (tr ("Varn has no process called {0}.", name.quoted()));
                    return {};
                }
            }
            juce::String title;
            auto process = Operations::createProcess (registry, id, *run.environment.clipboard, run.document,
                                                      &run.host(), title, run.error);
            // A message from createProcess is kept; the general one only fills a silence.
            if (process == nullptr && run.error.isEmpty())
                run.fail (tr ("That process isn't available."));
            return process;
        }

        // Sets the step's error as well as answering, so a caller only has to return false. Slots
        // count from 0 here and from 1 in messages.
        bool slotIsEmpty (const RunnerStep& run, InsertChain& chain, int slot)
        {
            if (chain.getPlugin (slot) != nullptr)
                return false;
            run.fail (tr ("Insert {0} is empty.", slot + 1));
            return true;
        }
    }

    //==============================================================================
    std::unique_ptr<juce::AudioPluginInstance> scriptdetail::createPlugin (const RunnerStep& run, const juce::String& name)
    {
        const auto& host = run.host();
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::String error;
        // Captures by reference, so plugin and error are filled in here whichever thread runs it.
        const auto make = [&] { plugin = host.create (name, run.rate, error); };
        // Built-in plug-ins are made on the calling thread. Others go to the message thread when
        // this thread has to hand over, and a call that doesn't finish leaves plugin null for the
        // test below.
        if (BuiltInPlugin::getIdentifier (name).isNotEmpty() || ! MessageThreadTasks::mustHandOver())
            make();
        else if (! MessageThreadTasks().call (make))
            error = tr ("{0} didn't load in time.", name.quoted());
        if (plugin == nullptr)
            run.fail (error.isNotEmpty() ? error : tr ("{0} didn't load.", name.quoted()));
        return plugin;
    }

    void scriptdetail::destroyPlugin (std::unique_ptr<juce::AudioPluginInstance> plugin)
    {
        // Returning is enough in the second case: the parameter owns the plug-in and deletes it on
        // leaving. The shared pointer below is there because callAsync keeps its function in a
        // std::function, which must be copyable, and a unique pointer isn't.
        if (plugin == nullptr || ! handOver (*plugin))
            return;
        // A hosted plug-in goes on the message thread, which deletes the call with it.
        juce::MessageManager::callAsync ([owned = std::shared_ptr<juce::AudioPluginInstance> (std::move (plugin))] {});
    }

    bool scriptdetail::applySettings (juce::AudioPluginInstance& plugin, const juce::var& settings, juce::String& error,
                                      const std::function<void (const juce::String&, const juce::String&)>& noted)
    {
        const auto* list = settings.getArray();
        // No settings is a success, and the plug-in keeps the values it has.
        if (list == nullptr || list->isEmpty())
            return true;
        bool ok = true;
        juce::String message;
        // Lists the settings that took effect, in order, for reporting once the plug-in work is
        // over.
        std::vector<std::pair<juce::String, juce::String>> done;
        const auto set = [&]
        {
            for (const auto& entry : *list)
            {
                // Stops at the first setting that is refused. Those before it stay applied and are
                // in done.
                const auto name = entry["setting"].toString(), value = entry["value"].toString();
                if (! PluginSettings::set (plugin, name, value, message))
                {
                    ok = false;
                    return;
                }
                done.emplace_back (name, value);
            }
        };
        // When the hand-over itself fails, nothing is reported through noted and ok isn't
        // consulted.
        if (! onPluginThread (plugin, set, error))
            return false;
        // Comes before the check of ok, so that settings made ahead of a refused one are still
        // noted. Of three settings where the third fails, two are noted and the result is false.
        if (noted)
            for (const auto& [name, value] : done)
                noted (name, value);
        if (! ok)
            error = message;
        return ok;
    }

    //==============================================================================
    bool scriptdetail::renderProcessStep (const RunnerStep& run)
    {
        juce::NamedValueSet values;
        const auto process = processOf (run, values);
        if (process == nullptr)
            return false;
        return Operations::applyProcess (run.document, *process, values, {}, *run.environment.scratch, run.text,
                                         run.progress, run.error);
    }

    bool scriptdetail::insertStep (const RunnerStep& run)
    {
        const auto& action = run.step.action;
        // Scripts count inserts from 1 and the chain from 0, so "slot" 1 becomes 0, and a 0
        // becomes -1 and is refused.
        const auto slot = (int) run.get ("slot") - 1;
        if (slot < 0 || slot >= InsertChain::numSlots)
            return run.fail (tr ("Inserts are numbered 1 to {0}.", InsertChain::numSlots));
        auto& chain = run.runner.getInserts (run.document);
        const auto note = [&chain, slot] (const juce::String& name, const juce::String& value) { chain.noteSetting (slot, name, value); };

        if (action == "insert plug-in")
        {
            auto plugin = createPlugin (run, run.textOf ("name"));
            if (plugin == nullptr)
                return false;
            // Collected first and passed to the chain only after the swap, since the chain notes
            // settings by slot and the slot still holds the previous plug-in at this point.
            std::vector<std::pair<juce::String, juce::String>> notes;
            // The new plug-in is set up before it enters the chain, so a refused setting leaves
            // the slot as it was.
            if (! applySettings (*plugin, run.get ("settings"), run.error,
                                 [&notes] (const juce::String& n, const juce::String& v) { notes.emplace_back (n, v); }))
            {
                destroyPlugin (std::move (plugin));
                return false;
            }
            // The swap hands back the plug-in that was in the slot, or null, and destroyPlugin
            // accepts both.
            destroyPlugin (chain.swapPlugin (slot, std::move (plugin)));
            // A slot bypassed for its previous plug-in would otherwise leave the new one silent in
            // effect.
            chain.setBypassed (slot, false);
            for (const auto& [name, value] : notes)
                note (name, value);
            return true;
        }
        if (action == "remove insert")
        {
            // Removing from a slot that is already empty isn't an error, which is why this comes
            // before the check below.
            destroyPlugin (chain.swapPlugin (slot, nullptr));
            return true;
        }
        if (slotIsEmpty (run, chain, slot))
            return false;
        // Works on the plug-in inside the chain, so each setting that took effect is noted
        // straight away, even when a later one fails.
        if (action == "set insert")
            return applySettings (*chain.getPlugin (slot), run.get ("settings"), run.error, note);
        // Only the two bypass actions are expected here: "bypass insert" turns it on, and any
        // other action turns it off.
        chain.setBypassed (slot, action == "bypass insert");
        return true;
    }
}
