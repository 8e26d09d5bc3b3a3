#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace varn
{
    class InsertChain;
    class PluginHost;

    /** What an insert chain should hold, as a plain value: per slot a plug-in by name with its
        state, the settings changed from its defaults and its bypass flag. Scripts build and
        apply plans, the assistant describes them; a plan can be copied, compared, stored and
        applied to another chain. */
    class InsertPlan
    {
    public:
        using Settings = std::vector<std::pair<juce::String, juce::String>>;

        struct Slot
        {
            juce::String name;      // as PluginHost::create takes it
            Settings changed;       // as PluginSettings::getChanged lists them
            bool bypassed = false;
            bool fromPlan = false;  // the chain slot was filled by a plan
            Settings notes;         // settings noted in the chain slot since then
            juce::String state;     // the plug-in's state in JUCE's memory-block text encoding, or empty

            bool operator== (const Slot&) const = default;
        };

        std::array<std::optional<Slot>, 8> slots;

        bool operator== (const InsertPlan&) const = default;

        //==============================================================================
        /** The plan of what the chain holds; a missing plug-in keeps what `previous` said of it. */
        static InsertPlan of (const InsertChain& chain, const InsertPlan& previous);

        /** Makes the chain hold what this plan says, changing only the slots that differ from
            `current` (the plan of the chain as it is). Each slot whose plug-in cannot be created
            becomes a missing slot named after it and adds a line to `error`, which is left as it
            was when all went well. From a worker, hosted plug-ins are changed on the message
            thread while the caller waits. */
        void applyTo (InsertChain& chain, const InsertPlan& current, const PluginHost& host, double sampleRate,
                      juce::String& error) const;

        /** One line per set slot, for the assistant: "Insert 1: "Brimtone-6" ("Gain" 3.0 dB), bypassed". */
        juce::String describe() const;
    };
}
