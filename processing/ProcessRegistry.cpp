/*
 * Keeps processes as two parallel vectors, descriptions and factories, where one index addresses
 * both. A factory runs once on registration to supply its description, then again for each
 * instance asked for, so a lookup by id builds nothing. Each add also takes a fresh content id,
 * which tells tables derived from the descriptions that they are stale.
 */
#include "processing/ProcessRegistry.h"

#include "processing/ChannelProcesses.h"
#include "processing/Fade.h"
#include "processing/GainProcesses.h"

#include <atomic>

namespace varn
{
    namespace
    {
        juce::uint64 newContentId() noexcept
        {
            // Shared by all registries in the run; the atomic increment gives two threads
            // different numbers, starting at 1.
            static std::atomic<juce::uint64> last { 0 };
            return ++last;
        }
    }

    ProcessRegistry::ProcessRegistry() : contentId (newContentId()) {}

    ProcessRegistry::ProcessRegistry (ProcessRegistry&& other) noexcept
        : descriptions (std::move (other.descriptions)), factories (std::move (other.factories)), contentId (other.contentId)
    {
        other.descriptions.clear();
        other.factories.clear();
        // The old id went with the contents it names. If the emptied registry kept it, a table
        // built for the full list would still seem to match.
        other.contentId = newContentId();
    }

    ProcessRegistry& ProcessRegistry::operator= (ProcessRegistry&& other) noexcept
    {
        if (this != &other)
        {
            descriptions = std::move (other.descriptions);
            factories = std::move (other.factories);
            contentId = other.contentId;
            other.descriptions.clear();
            other.factories.clear();
            other.contentId = newContentId();
        }
        return *this;
    }

    ProcessRegistry ProcessRegistry::createWithBuiltIns()
    {
        ProcessRegistry registry;

        registry.add<ChangeGain>();
        registry.add<GainEnvelope>();
        registry.add<Normalize>();
        registry.add<Fade<true>>();
        registry.add<Fade<false>>();
        registry.add<Invert>();
        registry.add<SwapChannels>();
        registry.add<Reverse>();
        registry.add<RemoveDCOffset>();

        // Nine are in by now and the groups follow in menu order; swapping two calls would shift
        // the menu offsets.
        addEffectProcesses (registry);
        addClassicProcesses (registry);
        addStretchProcesses (registry);
        addConvolutionProcesses (registry);

        return registry;
    }

    void ProcessRegistry::add (Factory factory)
    {
        // Calling an empty std::function would throw, so it is treated like a factory that returns
        // null: nothing is stored and the content id stays.
        const auto instance = factory ? factory() : nullptr;

        if (instance == nullptr)
        {
            jassertfalse; // a factory must make a process
            return;
        }

        // Both vectors grow together to keep their indices aligned. Growth can move the
        // descriptions, so a pointer from find must not be kept across an add.
        descriptions.push_back (instance->getInfo());
        factories.push_back (std::move (factory));
        contentId = newContentId();
    }

    int ProcessRegistry::indexOf (const juce::String& id) const
    {
        for (size_t i = 0; i < descriptions.size(); ++i)
            if (descriptions[i].id == id)
                return (int) i;

        return -1;
    }

    const ProcessInfo* ProcessRegistry::find (const juce::String& id) const
    {
        const auto index = indexOf (id);
        return index >= 0 ? &descriptions[(size_t) index] : nullptr;
    }

    std::unique_ptr<AudioProcess> ProcessRegistry::create (const juce::String& id) const
    {
        const auto index = indexOf (id);
        return index >= 0 ? factories[(size_t) index]() : nullptr;
    }
}
