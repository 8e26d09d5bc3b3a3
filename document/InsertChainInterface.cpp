/*
 * Decides which insert chain a caller gets: one made by an installed factory, or one that leaves
 * the audio untouched. setFactory puts its function in a single process-wide slot and createEmpty
 * consults that slot on each call, so a new factory affects only chains created afterwards. The
 * slot has no lock, so the two calls must not overlap.
 */
#include "document/InsertChainInterface.h"

namespace varn
{
    namespace
    {
        // The chain of a program without plug-in hosting (the engine tests): the audio passes.
        class PassThroughChain final : public InsertChainInterface
        {
        public:
            void setBypassAll (bool bypass) override                           { bypassAll.store (bypass); }
            bool isBypassAll() const noexcept override                         { return bypassAll.load(); }
            // The speaker types are dropped and the count is held to at least 1, so 0 is stored as
            // 1 and 6 as 6.
            void setChannels (int numChannels, std::vector<juce::AudioChannelSet::ChannelType>) override
            {
                channels.store (juce::jmax (1, numChannels));
            }
            int getNumChannels() const noexcept override                       { return channels.load(); }
            juce::var getSetup() const override                                { return {}; }
            void prepareToPlay (double, int) override                          {}
            void releaseResources() override                                   {}
            void resetPlugins() override                                       {}
            void applyAutomation (const TrackAutomation&, juce::int64) override {}
            void setPlayPosition (bool, juce::int64) noexcept override         {}
            void process (juce::AudioBuffer<float>&, int, int) override        {}
            void processInput (juce::AudioBuffer<float>&, int) override        {}

        private:
            std::atomic<bool> bypassAll { false };
            std::atomic<int> channels { 1 };
        };

        // A local static is built on first use, so the slot exists even if setFactory runs during
        // another file's static initialisation.
        std::function<std::shared_ptr<InsertChainInterface>()>& installedFactory()
        {
            static std::function<std::shared_ptr<InsertChainInterface>()> factory;
            return factory;
        }
    }

    std::shared_ptr<InsertChainInterface> InsertChainInterface::createEmpty()
    {
        // An empty function and a factory that returns null both fall through to the pass-through
        // chain, so the result is never null.
        if (const auto& factory = installedFactory())
            if (auto chain = factory())
                return chain;
        return std::make_shared<PassThroughChain>();
    }

    void InsertChainInterface::setFactory (std::function<std::shared_ptr<InsertChainInterface>()> factory)
    {
        installedFactory() = std::move (factory);
    }
}
