#pragma once

#include "processing/AudioProcess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace varn
{
    class PluginHost;

    /** One plug-in applied to audio as a process ("PLUG"), with its latency removed. The
        plug-in is the process's own and must not be in use elsewhere while it renders. The
        render runs on a worker; a hosted plug-in's set-up and release are handed to the
        message thread. */
    class PluginProcess final : public AudioProcess
    {
    public:
        /** A null host makes no copies, so channels beyond the plug-in's layout pass dry. */
        PluginProcess (std::unique_ptr<juce::AudioPluginInstance> plugin, const PluginHost* host);
        ~PluginProcess() override;

        const ProcessInfo& getInfo() const override { return info; }
        /** Ignores the parameters. */
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;

        juce::AudioPluginInstance& getPlugin() const noexcept { return *plugin; }

        /** The speaker of each channel of the audio to process, or empty. */
        std::vector<juce::AudioChannelSet::ChannelType> channelTypes;

    private:
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        const PluginHost* host;
        ProcessInfo info;
    };
}
