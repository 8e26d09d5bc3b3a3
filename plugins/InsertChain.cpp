/*
 * Plays audio in place through eight plug-in slots in series while plug-ins are exchanged, moved
 * and bypassed. A slot change builds its runner first, exchanges pointers under ChangeLock, and
 * destroys the old runner after the lock is let go. For a block the caller sets the play position
 * and automation before process or processInput; both lead through processAll to runSlots, and a
 * failed try-lock or a running render leaves the block as it was. prepareToPlay stores the rate
 * and block size that makeRunner uses for plug-ins arriving later.
 */
#include "plugins/InsertChain.h"

#include "document/Document.h"

#include "plugins/InsertChainSlots.h"
#include "plugins/PluginHost.h"

namespace varn
{
    namespace
    {
        std::atomic<const PluginHost*> sharedHost { nullptr };

        bool isSlot (int slot) { return juce::isPositiveAndBelow (slot, InsertChain::numSlots); }
    }

    //==============================================================================
    juce::Optional<juce::AudioPlayHead::PositionInfo> InsertChain::PlayHead::getPosition() const
    {
        const auto samples = position.load();
        const double rate = sampleRate.load();
        const double seconds = rate > 0 ? (double) samples / rate : 0.0;
        // At the fixed 120 bpm a second holds two quarter notes: sample 120000 at 48000 Hz is 2.5
        // s and 5 quarter notes, so the bar count is 1 and the last bar starts at 4.
        const double quarterNotes = seconds * 120.0 / 60.0;

        PositionInfo info;
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (seconds);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (quarterNotes);
        info.setBarCount ((juce::int64) (quarterNotes / 4.0));
        info.setPpqPositionOfLastBarStart (std::floor (quarterNotes / 4.0) * 4.0);
        info.setIsPlaying (playing.load());
        return info;
    }

    //==============================================================================
    InsertChain::InsertChain() : tasks (std::make_unique<MessageThreadTasks>())
    {
        for (auto& insert : inserts)
            insert = std::make_unique<Insert>();
    }

    InsertChain::~InsertChain()
    {
        const juce::ScopedLock sl (lock);
        // Runners refer to their plug-ins and go first. The preview belongs to the caller and
        // lives on, so it just loses its pointer to this chain's play head.
        previewRunner.reset();
        if (preview != nullptr)
            preview->setPlayHead (nullptr);
        for (auto& insert : inserts)
        {
            insert->runner.reset();
            insert->plugin.reset();
        }
    }

    void InsertChain::setPluginHost (const PluginHost* host)
    {
        sharedHost.store (host);
    }

    std::shared_ptr<InsertChain> InsertChain::of (Document& document)
    {
        return std::dynamic_pointer_cast<InsertChain> (document.getInserts());
    }

    std::shared_ptr<InsertChain> InsertChain::existingOf (const Document& document)
    {
        return std::dynamic_pointer_cast<InsertChain> (document.getExistingInserts());
    }

    void InsertChain::changed()
    {
        if (onChange)
            onChange();
    }

    std::unique_ptr<MultichannelPlugin> InsertChain::makeRunner (juce::AudioPluginInstance& plugin)
    {
        plugin.setPlayHead (&playHead);
        // The rate is 0 until prepareToPlay, so runners built before then ask for copies at 48000.
        const double copyRate = sampleRate > 0 ? sampleRate : 48000.0;
        // The factory keeps references to the chain and the plug-in, so the runner must be
        // destroyed before either of them.
        auto runner = std::make_unique<MultichannelPlugin> (plugin, [this, &plugin, copyRate]() -> std::unique_ptr<juce::AudioPluginInstance>
        {
            // Read on each call, so a host installed after the runner was built still serves its
            // later copies.
            const auto* host = sharedHost.load();
            if (host == nullptr)
                host = PluginHost::builtInOnly();
            juce::String error;
            auto copy = host->createCopy (plugin, copyRate, error);
            if (copy != nullptr)
                copy->setPlayHead (&playHead);
            return copy;
        });
        runner->setChannels (numChannels, channelTypes);
        if (sampleRate > 0)
            runner->prepare (sampleRate, blockSize);
        return runner;
    }

    //==============================================================================
    void InsertChain::setChannels (int count, std::vector<ChannelType> types)
    {
        count = juce::jmax (1, count);
        if (count == numChannels && types == channelTypes)
            return;
        {
            // Held across the re-planning, so that automation and processing wait (unprocessed)
            // rather than meet runners without instances.
            const ChangeLock cl (*this);
            numChannels = count;
            channelTypes = std::move (types);
            for (auto& insert : inserts)
                if (insert->runner != nullptr)
                    insert->runner->setChannels (numChannels, channelTypes);
            if (previewRunner != nullptr)
                previewRunner->setChannels (numChannels, channelTypes);
        }
        changed();
    }

    juce::String InsertChain::describeChannels (int slot) const
    {
        const juce::ScopedLock sl (lock);
        return isSlot (slot) && inserts[(size_t) slot]->runner != nullptr ? inserts[(size_t) slot]->runner->describe() : juce::String();
    }

    //==============================================================================
    juce::AudioPluginInstance* InsertChain::getPlugin (int slot) const
    {
        return isSlot (slot) ? inserts[(size_t) slot]->plugin.get() : nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> InsertChain::swapPlugin (int slot, std::unique_ptr<juce::AudioPluginInstance> newPlugin)
    {
        jassert (isSlot (slot));
        auto& insert = *inserts[(size_t) slot];
        std::unique_ptr<MultichannelPlugin> runner;
        if (newPlugin != nullptr)
            runner = makeRunner (*newPlugin);

        // The old plug-in is still in its slot and the new one not yet moved, so listeners get two
        // valid pointers, null where a side is empty.
        listeners.call ([&] (Listener& l) { l.insertChanging (slot, insert.plugin.get(), newPlugin.get()); });

        std::unique_ptr<MultichannelPlugin> oldRunner;
        std::unique_ptr<juce::AudioPluginInstance> oldPlugin;
        {
            const ChangeLock cl (*this);
            oldRunner = std::move (insert.runner);
            oldPlugin = std::move (insert.plugin);
            // Nothing of the previous occupant carries over, neither a missing plug-in's setup nor
            // bypass. Notes, plan mark and bypass for the new plug-in therefore have to be set
            // after the swap.
            insert.setup = juce::var();
            insert.leftOut = false;
            insert.fromPlan = false;
            insert.notes.clear();
            // The move changes the owner but not the object's address, so the reference inside the
            // new runner stays valid.
            insert.plugin = std::move (newPlugin);
            insert.runner = std::move (runner);
            insert.bypassed.store (false);
        }

        oldRunner.reset();
        if (oldPlugin != nullptr)
        {
            oldPlugin->releaseResources();
            // The caller may keep the plug-in longer than this chain, whose play head it must not
            // reach then.
            oldPlugin->setPlayHead (nullptr);
        }
        changed();
        return oldPlugin;
    }

    void InsertChain::setPlugin (int slot, std::unique_ptr<juce::AudioPluginInstance> plugin)
    {
        swapPlugin (slot, std::move (plugin));
    }

    void InsertChain::moveSlot (int from, int to)
    {
        if (from == to || ! isSlot (from) || ! isSlot (to))
            return;
        {
            const ChangeLock cl (*this);
            Insert moving;
            inserts[(size_t) from]->moveTo (moving);
            // The gap travels from the old place to the new one. From 1 to 4, slot 2 goes to 1, 3
            // to 2 and 4 to 3, then the held slot lands in 4; from 4 to 1 the step is -1.
            const int step = from < to ? 1 : -1;
            for (int i = from; i != to; i += step)
                inserts[(size_t) (i + step)]->moveTo (*inserts[(size_t) i]);
            moving.moveTo (*inserts[(size_t) to]);
        }
        changed();
    }

    void InsertChain::setBypassed (int slot, bool bypassed)
    {
        if (! isSlot (slot))
            return;
        inserts[(size_t) slot]->bypassed.store (bypassed);
        changed();
    }

    bool InsertChain::isBypassed (int slot) const
    {
        return isSlot (slot) && inserts[(size_t) slot]->bypassed.load();
    }

    void InsertChain::setBypassAll (bool bypass)
    {
        bypassAll.store (bypass);
        changed();
    }

    bool InsertChain::hasActivePlugins() const
    {
        if (bypassAll.load())
            return false;
        return std::any_of (inserts.begin(), inserts.end(), [] (const auto& i) { return i->plugin != nullptr && ! i->bypassed.load(); });
    }

    void InsertChain::setPreview (juce::AudioPluginInstance* plugin)
    {
        std::unique_ptr<MultichannelPlugin> runner;
        if (plugin != nullptr)
            runner = makeRunner (*plugin);
        {
            const ChangeLock cl (*this);
            // Setting the same plug-in again must keep the play head that makeRunner has just
            // given it. The previous preview is still used here, so it has to be alive until this
            // call returns.
            if (preview != nullptr && preview != plugin)
                preview->setPlayHead (nullptr);
            preview = plugin;
            std::swap (previewRunner, runner);
        }
        runner.reset();
    }

    //==============================================================================
    void InsertChain::noteSetting (int slot, const juce::String& name, const juce::String& value)
    {
        if (! isSlot (slot))
            return;
        auto& notes = inserts[(size_t) slot]->notes;
        // A repeated name moves to the end: A, B, then A again gives B, A with A's new value.
        notes.erase (std::remove_if (notes.begin(), notes.end(), [&] (const auto& n) { return n.first == name; }), notes.end());
        notes.emplace_back (name, value);
    }

    void InsertChain::setFromPlan (int slot)
    {
        if (! isSlot (slot))
            return;
        inserts[(size_t) slot]->fromPlan = true;
        // Clears earlier notes, so a plan marks the slot first and notes its settings afterwards.
        inserts[(size_t) slot]->notes.clear();
    }

    bool InsertChain::isFromPlan (int slot) const
    {
        return isSlot (slot) && inserts[(size_t) slot]->fromPlan;
    }

    InsertChain::Notes InsertChain::getNotes (int slot) const
    {
        return isSlot (slot) ? inserts[(size_t) slot]->notes : Notes();
    }

    //==============================================================================
    void InsertChain::prepareToPlay (double rate, int size)
    {
        const ChangeLock cl (*this);
        sampleRate = rate;
        blockSize = size;
        playHead.sampleRate.store (rate);
        // Bypassed slots are prepared too, so lifting a bypass later needs no preparation.
        for (auto& insert : inserts)
            if (insert->runner != nullptr)
                insert->runner->prepare (rate, size);
        if (previewRunner != nullptr)
            previewRunner->prepare (rate, size);
    }

    void InsertChain::resetPlugins()
    {
        const ChangeLock cl (*this);
        for (auto& insert : inserts)
            if (insert->runner != nullptr)
                insert->runner->reset();
        if (previewRunner != nullptr)
            previewRunner->reset();
    }

    void InsertChain::releaseResources()
    {
        const ChangeLock cl (*this);
        for (auto& insert : inserts)
            if (insert->runner != nullptr)
                insert->runner->release();
    }

    void InsertChain::setPlayPosition (bool isPlayingNow, juce::int64 position) noexcept
    {
        playHead.playing.store (isPlayingNow);
        playHead.position.store (position);
    }

    void InsertChain::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        // processInput tests the same flag the other way round, so playback and the recorder's
        // callback do not both drive the plug-ins.
        if (! inputMode.load())
            processAll (buffer, startSample, numSamples);
    }

    void InsertChain::processInput (juce::AudioBuffer<float>& buffer, int numSamples)
    {
        if (inputMode.load())
            processAll (buffer, 0, numSamples);
    }

    void InsertChain::processAll (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        if (renders.load() > 0)
            return;
        const juce::ScopedTryLock sl (lock);
        // Tested again under the lock, because a render may have counted itself in after the first
        // test. Between its set-up and its blocks a render lets go of the lock, and then this
        // count alone keeps live blocks away from its slots.
        if (! sl.isLocked() || renders.load() > 0)
            return;
        // Bypass-all skips the slots but not the preview, and the samples are counted either way.
        if (! bypassAll.load())
            runSlots (buffer, startSample, numSamples);
        processedSamples += numSamples;
        if (previewRunner != nullptr)
            previewRunner->process (buffer, startSample, numSamples);
    }

    // The caller must hold the lock. Slots run in order from 0, each working in place on the
    // output of the one before; empty and bypassed ones leave the audio untouched.
    void InsertChain::runSlots (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        for (auto& insert : inserts)
            if (insert->runner != nullptr && ! insert->bypassed.load())
                insert->runner->process (buffer, startSample, numSamples);
    }

    int InsertChain::getLatencySamples() const
    {
        // The lock is re-entrant, so render can call this while holding it.
        const juce::ScopedLock sl (lock);
        if (bypassAll.load())
            return 0;
        int latency = 0;
        // Slots run in series, so delays add up: 64 and 128 samples make 192. The preview's delay
        // is left out.
        for (auto& insert : inserts)
            if (insert->runner != nullptr && ! insert->bypassed.load())
                latency += insert->runner->getLatencySamples();
        return latency;
    }

    //==============================================================================
    void InsertChain::setTouched (AutomationParam param, bool isTouched)
    {
        const juce::SpinLock::ScopedLockType sl (touchedLock);
        // Removed before any adding, so a parameter is listed at most once and one release undoes
        // repeated touches.
        touched.erase (std::remove (touched.begin(), touched.end(), param), touched.end());
        if (isTouched)
            touched.push_back (param);
    }

    void InsertChain::applyAutomation (const TrackAutomation& automation, juce::int64 position)
    {
        if (renders.load() > 0)
            return;
        // Under the chain's lock, so that a slot change cannot free a plug-in in use.
        const juce::ScopedTryLock sl (lock);
        if (sl.isLocked() && renders.load() == 0)
            applyAutomationLocked (automation, position);
    }

    // The caller must hold the lock: applyAutomation once per call, render for its whole run of
    // blocks.
    void InsertChain::applyAutomationLocked (const TrackAutomation& automation, juce::int64 position)
    {
        for (const auto& [param, envelope] : automation.plugins)
        {
            // An envelope without points leaves its parameter as it is; params below
            // firstInsertParam do not address a slot's plug-in.
            if (envelope.points.empty() || param < firstInsertParam)
                continue;
            const int slot = insertSlotOf (param), index = insertIndexOf (param);
            if (! isSlot (slot))
                continue;
            auto* plugin = inserts[(size_t) slot]->plugin.get();
            if (plugin == nullptr)
                continue;
            const auto& params = plugin->getParameters();
            if (index >= params.size())
                continue;
            {
                // Tried, not awaited, so the audio thread does not spin. While the list is being
                // edited the parameter is skipped and gets its value on a later call.
                const juce::SpinLock::ScopedTryLockType tl (touchedLock);
                if (! tl.isLocked() || std::find (touched.begin(), touched.end(), param) != touched.end())
                    continue;
            }
            const float v = juce::jlimit (0.0f, 1.0f, envelope.getValueAt (position));
            auto* parameter = params[index];
            // A flat envelope then sets nothing block after block: 0.5 against 0.5000005 is left
            // alone, 0.5 against 0.51 is set and notified.
            if (std::abs (parameter->getValue() - v) > 1.0e-6f)
                parameter->setValueNotifyingHost (v);
        }
    }
}
