/*
 * Pulls audio through a resampler under a small state machine shared by the message and device
 * threads. Starting and stopping change the atomic state; render reads it once per block, then
 * plays, fades out or clears. Changes from one expected state use compare-exchange, so whichever
 * thread acts second cannot overwrite the other's result. A timer on the message thread notices
 * when render ends playback by itself. The mutex keeps swapping a source and preparing the device
 * apart, and render does not take it.
 */
#include "audio/TransportSource.h"

namespace varn
{
    namespace
    {
        // Counted in device samples: at 48000 Hz the fade lasts about 5.3 ms.
        constexpr int fadeSamples = 256;
        constexpr int endWatchMs = 50;
    }

    TransportSource::~TransportSource()
    {
        stopTimer();
        setSource (nullptr, 0, 0);
    }

    void TransportSource::setSource (juce::PositionableAudioSource* source, double sourceRate, int numChannels)
    {
        std::unique_ptr<Link> next;
        if (source != nullptr)
        {
            // Allocated before the lock is taken; the resampler gets false because it must not
            // delete the caller's source.
            next = std::make_unique<Link>();
            next->source = source;
            next->rate = sourceRate;
            next->resampler = std::make_unique<juce::ResamplingAudioSource> (source, false, juce::jmax (1, numChannels));
        }

        std::unique_ptr<Link> previous;
        {
            const std::lock_guard<std::mutex> sl (setupLock);
            const double rate = deviceRate.load();
            if (next != nullptr && prepared)
            {
                // The ratio is source samples per device sample: 96000 into 48000 gives 2. An
                // unprepared device leaves this to prepareToPlay.
                next->resampler->setResamplingRatio (sourceRate > 0 ? sourceRate / rate : 1.0);
                next->resampler->prepareToPlay (deviceBlock.load(), rate);
            }
            // Stopped is stored before the new link, so a block that picks up the new link does
            // not play it under the old source's state.
            state = stopped;
            flushPending = false;
            link.store (next.get());
            previous = std::exchange (owned, std::move (next));
            // The old link must outlive this wait, as a running block may still use its resampler;
            // previous frees it on return.
            fence.waitForBlockInProgress();
        }
        stopTimer();
    }

    void TransportSource::start()
    {
        if (link.load() == nullptr || state.exchange (playing) == playing)
            return;
        startTimer (endWatchMs);
        sendChangeMessage();
    }

    void TransportSource::stop()
    {
        // If render has already reached the end, this exchange fails and the timer is left running
        // to send the message.
        int expected = playing;
        if (! state.compare_exchange_strong (expected, stopping))
            return;
        stopTimer();

        // The fade-out plays in the next block: wait for it while the device plays blocks, and
        // not at all when it plays none.
        const double rate = deviceRate.load();
        if (prepared.load() && rate > 0)
        {
            // With 512 samples at 48000 Hz a block is about 10.7 ms, so the wait gives up after
            // about 31 ms.
            const double blockMs = 1000.0 * deviceBlock.load() / rate;
            const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 2 * blockMs + 10;
            while (state.load() == stopping && juce::Time::getMillisecondCounterHiRes() < giveUp)
                juce::Thread::sleep (1);
        }
        // Completes the stop when no block came to fade; if one did, the state is already stopped
        // and this changes nothing.
        expected = stopping;
        state.compare_exchange_strong (expected, stopped);
        sendChangeMessage();
    }

    double TransportSource::secondsOf (const Link* l) noexcept
    {
        return l != nullptr && l->rate > 0 ? (double) l->source->getNextReadPosition() / l->rate : 0.0;
    }

    double TransportSource::getCurrentPosition() const
    {
        return secondsOf (link.load());
    }

    void TransportSource::setPosition (double seconds)
    {
        auto* l = link.load();
        const double rate = deviceRate.load();
        if (l == nullptr || rate <= 0)
            return;
        // A whole device sample, then the source's samples, as a seek of the device's clock.
        const auto p = (juce::int64) ((double) (juce::int64) (seconds * rate) * (l->rate > 0 ? l->rate / rate : 1.0));
        // Truncation comes first: 0.00012 s at 48000 Hz is device sample 5, hence 10 in a 96000 Hz
        // source, not 11. The flush is requested after the move, so a block in between cannot use
        // it up early.
        l->source->setNextReadPosition (p);
        flushPending = true;
    }

    TransportSource::BlockTimes TransportSource::render (const juce::AudioSourceChannelInfo& info)
    {
        // Must open before the link is loaded, or setSource could free the link while this block
        // uses it.
        const BlockFence::Scope block (fence);
        auto* l = link.load();
        const int now = state.load();
        if (l == nullptr || now == stopped)
        {
            info.clearActiveBufferRegion();
            const double t = secondsOf (l);
            return { t, t };
        }

        // Cleared before flushing, so a seek arriving meanwhile keeps its request for the next
        // block.
        if (flushPending.exchange (false))
            l->resampler->flushBuffers();
        BlockTimes times;
        times.start = secondsOf (l);
        l->resampler->getNextAudioBlock (info);
        times.end = secondsOf (l);

        // A source that stood still through the block played silence (a read-ahead waiting
        // for its first audio): what the resampler kept of it is dropped, so that the audio
        // after it starts on its first sample and keeps step with the clock.
        if (times.end == times.start && now == playing)
            flushPending = true;

        if (now == stopping)
        {
            // In a block of 512 the first 256 samples ramp down and the rest are cleared; a block
            // of 128 ramps to zero over its whole length.
            for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                info.buffer->applyGainRamp (c, info.startSample, juce::jmin (fadeSamples, info.numSamples), 1.0f, 0.0f);
            if (info.numSamples > fadeSamples)
                for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                    info.buffer->clear (c, info.startSample + fadeSamples, info.numSamples - fadeSamples);
            int expected = stopping;
            state.compare_exchange_strong (expected, stopped);
        }
        else if (l->source->getNextReadPosition() > l->source->getTotalLength() + 1 && ! l->source->isLooping())
        {
            // Played to the end; the message thread's watch tells the listeners.
            int expected = playing;
            // For a length of 1000, position 1001 still plays and 1002 ends it. A stop requested
            // meanwhile is left in place.
            state.compare_exchange_strong (expected, stopped);
        }
        return times;
    }

    void TransportSource::timerCallback()
    {
        if (state.load() == playing)
            return;
        stopTimer();
        sendChangeMessage();
    }

    void TransportSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
    {
        // Whichever of this and setSource comes second finds the other's work done, so the
        // resampler is prepared before it plays.
        const std::lock_guard<std::mutex> sl (setupLock);
        deviceRate = sampleRate;
        deviceBlock = samplesPerBlockExpected;
        prepared = true;
        if (owned != nullptr)
        {
            owned->resampler->setResamplingRatio (owned->rate > 0 ? owned->rate / sampleRate : 1.0);
            owned->resampler->prepareToPlay (samplesPerBlockExpected, sampleRate);
        }
    }

    void TransportSource::releaseResources()
    {
        const std::lock_guard<std::mutex> sl (setupLock);
        if (owned != nullptr)
            owned->resampler->releaseResources();
        // The device rate is kept, so setPosition still works, while stop no longer waits for a
        // block.
        prepared = false;
    }
}
