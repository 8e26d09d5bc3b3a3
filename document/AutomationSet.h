#pragma once

#include "document/Envelope.h"

#include <map>

namespace varn
{
    /** The volume, pan and insert-parameter envelopes of one mixer key. */
    struct TrackAutomation
    {
        Envelope volume;
        Envelope pan;
        std::map<AutomationParam, Envelope> plugins;   // keys from firstInsertParam on

        bool operator== (const TrackAutomation&) const = default;

        /** The envelope of a parameter, or null when there is none (an empty one included). */
        const Envelope* find (AutomationParam param) const;
        /** The envelope of a parameter for editing, created when missing. */
        Envelope& envelopeFor (AutomationParam param);

        bool isEmpty() const;

        /** Calls the function on the volume, the pan and every insert-parameter envelope. */
        template <typename Function>
        void forEachEnvelope (Function&& function)
        {
            function (volume);
            function (pan);

            for (auto& [param, envelope] : plugins)
                function (envelope);
        }
    };

    //==============================================================================
    /** The automation of a document by source key (see SourceKey.h). The envelopes of the
        insert chain's parameters always live under key 0. */
    struct AutomationSet
    {
        std::map<int, TrackAutomation> bySource;

        bool operator== (const AutomationSet&) const = default;

        /** The envelope of that key and parameter, or null when absent or empty. */
        const Envelope* find (int key, AutomationParam param) const;
        /** True when no envelope of any key holds a point. */
        bool isEmpty() const;

        void adjustForInsert (juce::int64 position, juce::int64 length);
        void adjustForErase (juce::Range<juce::int64> erased);
        void adjustForReplace (juce::Range<juce::int64> replaced, juce::int64 newLength);
        void clipTo (juce::int64 length);

    private:
        template <typename Function>
        void forEachEnvelope (Function&& function)
        {
            for (auto& [key, automation] : bySource)
                automation.forEachEnvelope (function);
        }
    };
}
