#include "plugins/InsertChain.h"

namespace varn
{
    void InsertChain::setBypassAll (bool bypass)
    {
        bypassAll.store (bypass);
        if (onChange)
            onChange();
    }

    void InsertChain::setChannels (int numChannels, std::vector<juce::AudioChannelSet::ChannelType> types)
    {
        numChannels = juce::jmax (1, numChannels);
        if (numChannels == channels && types == channelTypes)
            return;
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            channels = numChannels;
            channelTypes = std::move (types);
        }
        if (onChange)
            onChange();
    }

    juce::var InsertChain::getSetup() const
    {
        return {};
    }

    void InsertChain::prepareToPlay (double rate, int size)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        sampleRate = rate;
        blockSize = size;
    }

    void InsertChain::releaseResources() {}

    void InsertChain::resetPlugins() {}

    void InsertChain::applyAutomation (const TrackAutomation& automation, juce::int64 position)
    {
        juce::ignoreUnused (automation, position); // no slot holds a plug-in whose parameters could move
    }

    void InsertChain::setPlayPosition (bool isPlayingNow, juce::int64 position) noexcept
    {
        playing.store (isPlayingNow);
        playPosition.store (position);
    }

    void InsertChain::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        if (inputMode.load())
            return;
        processRange (buffer, startSample, numSamples);
    }

    void InsertChain::processInput (juce::AudioBuffer<float>& buffer, int numSamples)
    {
        if (inputMode.load())
            processRange (buffer, 0, numSamples);
    }

    void InsertChain::processRange (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        const juce::SpinLock::ScopedTryLockType sl (lock);
        if (! sl.isLocked() || bypassAll.load())
            return;
        juce::ignoreUnused (buffer, startSample, numSamples); // empty slots pass the audio unchanged
    }
}
