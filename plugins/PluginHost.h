#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace varn
{
    /** Creates plug-in instances by name, and copies of an instance for multi-mono use.

        This base knows only the built-in effects (BuiltInEffects); the program's host adds the
        hosted plug-ins the user has and falls back on this one. `create` and `createCopy` run on
        the message thread for hosted plug-ins; the base may be used on any thread. */
    class PluginHost
    {
    public:
        virtual ~PluginHost() = default;

        /** The names `create` accepts. */
        virtual juce::StringArray getNames() const;

        /** A new, unprepared instance with its rate set and a block size of 4096; null with a
            message when there is no plug-in of that name. */
        virtual std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name, double sampleRate,
                                                                   juce::String& error) const;

        /** A fresh instance of the same plug-in in its default state (callers copy the state);
            null with a message when it cannot be copied here. */
        virtual std::unique_ptr<juce::AudioPluginInstance> createCopy (const juce::AudioPluginInstance& plugin, double sampleRate,
                                                                       juce::String& error) const;

        /** The process-wide host of the built-in effects alone. */
        static const PluginHost* builtInOnly();
    };
}
