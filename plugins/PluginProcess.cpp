/*
 * Renders audio offline through one plug-in in three steps: set-up, blocks, release. Set-up and
 * release go through one helper, which hands them to the message thread when the plug-in needs it
 * and otherwise runs them in place, while the blocks are processed on the calling thread. A
 * MultichannelPlugin made for each render does the processing and can ask the host for further
 * copies of the plug-in.
 */
#include "plugins/PluginProcess.h"

#include "document/EditList.h"
#include "plugins/MessageThreadTasks.h"
#include "plugins/MultichannelPlugin.h"
#include "plugins/OfflineRender.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginNames.h"

namespace varn
{
    namespace
    {
        // Both prepare and renderBlocks get this size, so the runner is prepared for the blocks it
        // is asked to process.
        constexpr int renderBlock = 4096;
    }

    PluginProcess::PluginProcess (std::unique_ptr<juce::AudioPluginInstance> p, const PluginHost* h)
        : plugin (std::move (p)), host (h)
    {
        info.id = "PLUG";
        // Reads the member, because p has already been moved from; the plug-in must not be null.
        info.title = PluginNames::of (*plugin);
        info.category = "Plug-Ins";
        info.inScripts = true;
    }

    PluginProcess::~PluginProcess() = default;

    bool PluginProcess::render (const EditList& source, const juce::NamedValueSet&,
                                WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        const double rate = source.getSampleRate();
        const int channels = source.getNumChannels();
        MessageThreadTasks tasks;
        const bool handOver = MessageThreadTasks::needsMessageThread (*plugin);
        const auto onSetUpThread = [&] (std::function<void()> work, const std::function<bool()>& shouldStop)
        {
            if (! handOver)
            {
                work();
                return true;
            }
            return tasks.call (std::move (work), shouldStop);
        };

        // A cancel, or a message thread that doesn't come, ends the render before it began.
        std::unique_ptr<MultichannelPlugin> runner;
        const bool prepared = onSetUpThread ([&]
        {
            auto& p = *plugin;
            runner = std::make_unique<MultichannelPlugin> (p, [this, &p, rate]() -> std::unique_ptr<juce::AudioPluginInstance>
            {
                if (host == nullptr)
                    return nullptr;
                juce::String error;
                return host->createCopy (p, rate, error);
            });
            runner->setChannels (channels, channelTypes);
            runner->setNonRealtime (true);
            runner->prepare (rate, renderBlock);
            runner->reset();
        }, [&] { return ! reportProgress (progress, 0.0); });
        if (! prepared)
            return false;

        // The latency is read after prepare, since a plug-in may set it there.
        const bool result = renderBlocks (source, writer, renderBlock, runner->getLatencySamples(), progress,
                                          [&] (juce::AudioBuffer<float>& block, juce::int64)
                                          {
                                              runner->process (block, 0, block.getNumSamples());
                                          });

        // Runs after a cancelled render too, which is why the result is held until the end. The
        // empty function leaves no cancel to ask about.
        onSetUpThread ([&]
        {
            runner->setNonRealtime (false);
            runner->release();
            runner.reset();
        }, {});
        return result;
    }
}
