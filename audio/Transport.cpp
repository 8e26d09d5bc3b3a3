/*
 * Plays, loops and scrubs one document at a time through a chain that the device thread pulls.
 * `play` sets up the document source, the stretcher and a new read-ahead ring; each block then
 * passes from the ring through inserts, outputs, master gain and test tone to the meters and the
 * signal tap. The control side and the device thread meet in atomics, short locks and two sequence
 * counters. Whatever a block may still be using, such as a ring or an insert chain, is detached
 * first, then retired or waited for, and only then freed.
 */
#include "audio/Transport.h"

#include "audio/MeterAtomics.h"
#include "document/Speakers.h"
#include "document/InsertChainInterface.h"
#include "document/ThreadStopping.h"

#include <algorithm>

namespace varn
{
    namespace
    {
        constexpr int ringSamples = 32768;
        constexpr int maxOutputsAndInserts = 96;
        // A block holds the outputs, two channels for the tap, the insert channels and then the
        // position tags. With 2 outputs and 2 inserts these begin at 0, 2, 4 and 6. Outputs and
        // inserts together stay within 96, which is what bounds the buffer.
        constexpr int preparedChannels = maxOutputsAndInserts + 2 + ReadAheadSource::positionChannels;
        constexpr int preparedSamples = 4096;
    }

    //==============================================================================
    PlayPlan PlayPlan::choose (juce::Range<juce::int64> selection, juce::int64 length, const std::optional<Loop>& loop,
                               bool loopPlayback, bool loopSelections, bool playSelection, bool loopWinsOverSelection)
    {
        PlayPlan plan;
        // A cursor at or past the end starts again from 0.
        const auto cursor = selection.getStart() < length ? selection.getStart() : 0;

        // The loop counts only if the cursor lies before its end, and a selection keeps it out
        // unless the selection equals the loop or the loop is set to win.
        if (loop.has_value() && loopPlayback && ! playSelection && ! loop->range.isEmpty() && cursor < loop->range.getEnd()
            && (selection.isEmpty() || loopWinsOverSelection || selection == loop->range))
        {
            // A cursor before the loop adds a lead-in: with a loop of 1000 to 2000 and the cursor
            // at 400, the start is 400, the offset 0 and the loop start still 1000. With the
            // cursor at 1500, the start is 1000 and the offset 500.
            plan.start = std::min (loop->range.getStart(), cursor);
            plan.end = std::max (plan.start, loop->range.getEnd());
            plan.offset = cursor - plan.start;
            plan.loop = true;
            plan.loopStart = loop->range.getStart();
        }
        else if (selection.isEmpty())
        {
            plan.start = cursor;
            plan.end = std::max (cursor, length);
        }
        else
        {
            plan.start = selection.getStart();
            plan.end = selection.getEnd();
            plan.loop = loopSelections;
        }
        return plan;
    }

    //==============================================================================
    void Transport::Scrubber::setSnippet (juce::AudioBuffer<float>& newSnippet, int newLength, double sampleRate)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // Swapping hands the old buffer back to the loader for its next read, so no samples are
        // copied or freed while the lock is held.
        std::swap (snippet, newSnippet);
        length = newLength;
        snippetRate = sampleRate;
        position = 0;
    }

    // A length of 0 is enough to silence `render`; the samples stay allocated.
    void Transport::Scrubber::clear()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        length = 0;
        position = 0;
    }

    // Only the latest request is kept: it replaces one not yet taken up, and the raised number
    // makes `useTimeSlice` discard a load already under way.
    void Transport::ScrubLoader::request (std::shared_ptr<const DocumentState> state, juce::int64 position, int length)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            std::swap (wantedState, state);
            wantedPosition = position;
            wantedLength = length;
            ++requests;
        }
        // The state replaced, if any, is let go here, outside the lock.
    }

    // `dropped` is declared before the lock so that the state is let go after the lock is
    // released. The raised number keeps a load in progress from bringing the snippet back after
    // the clear.
    void Transport::ScrubLoader::cancel()
    {
        std::shared_ptr<const DocumentState> dropped;
        const std::lock_guard<std::mutex> sl (lock);
        std::swap (wantedState, dropped);
        ++requests;
        scrubber.clear();
    }

    int Transport::ScrubLoader::useTimeSlice()
    {
        std::shared_ptr<const DocumentState> state;
        juce::int64 position = 0;
        int length = 0;
        juce::uint32 number = 0;
        {
            const std::lock_guard<std::mutex> sl (lock);
            if (wantedState == nullptr)
                return 5000; // a request moves it to the front
            // Taking the state out leaves null behind, so each request is read once. The read
            // itself runs without the lock, and further requests can come in meanwhile.
            std::swap (state, wantedState);
            position = wantedPosition;
            length = wantedLength;
            number = requests;
        }

        const auto& audio = state->audio;
        buffer.setSize (std::max (1, audio.getNumChannels()), length, false, false, true);
        audio.read (buffer, 0, position, length);

        // `render` repeats the snippet, so both ends are faded to keep the seam from clicking. At
        // 48000 Hz the fade is 96 samples; a snippet of 200 limits it to 50, so the two fades
        // cannot meet.
        const int fade = std::min (length / 4, (int) (audio.getSampleRate() * 0.002));
        if (fade >= 1 && ! buffer.hasBeenCleared())
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                buffer.applyGainRamp (c, 0, fade, 0.0f, 1.0f);
                float* tail = buffer.getWritePointer (c, length - fade);
                for (int k = 0; k < fade; ++k)
                    tail[k] *= 1.0f - (float) k / (float) fade;
            }
        }

        {
            // A snippet asked for after this one, or a scrub ended meanwhile, is not undone.
            const std::lock_guard<std::mutex> sl (lock);
            if (number == requests)
            {
                // The scrubber's lock is taken inside the loader's, here as in `cancel`; taking
                // them the other way round elsewhere could deadlock.
                scrubber.setSnippet (buffer, length, audio.getSampleRate());
                handedOver = number;
            }
        }
        // Asks for another turn at once, since a newer request may have come in during the read.
        return 0;
    }

    // The new tone is swapped in, and the last one goes back in the caller's buffer, to be freed
    // outside the lock.
    void Transport::TestTone::start (juce::AudioBuffer<float>& tone)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (samples, tone);
        position = 0;
        sounding = samples.getNumSamples() > 0;
    }

    void Transport::TestTone::render (juce::AudioBuffer<float>& device, int startSample, int numSamples)
    {
        // Read without the lock, so a block with no tone costs one atomic load.
        if (! sounding.load())
            return;
        // While a tone is being swapped in, the block goes without it rather than wait.
        const juce::SpinLock::ScopedTryLockType sl (lock);
        if (! sl.isLocked())
            return;
        // The last block takes only what is left: at 43900 of 44100, a block of 512 adds 200
        // samples and the tone ends. Its single channel goes to each device channel.
        const int n = juce::jmin (numSamples, samples.getNumSamples() - position);
        if (n > 0)
            for (int c = 0; c < device.getNumChannels(); ++c)
                device.addFrom (c, startSample, samples, 0, position, n);
        position += juce::jmax (n, 0);
        if (position >= samples.getNumSamples())
            sounding = false;
    }

    void Transport::Scrubber::render (const juce::AudioSourceChannelInfo& info)
    {
        const juce::SpinLock::ScopedTryLockType sl (lock);
        // Gives silence while a snippet is being swapped in, and when there are fewer than 2
        // samples to interpolate between.
        if (! sl.isLocked() || length < 2)
        {
            info.clearActiveBufferRegion();
            return;
        }

        // A 44100 Hz snippet on a 48000 Hz device moves 0.91875 samples per output sample, which
        // keeps its pitch.
        const double step = snippetRate / deviceRate.load();
        const int channels = snippet.getNumChannels();
        double end = position;
        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        {
            float* out = info.buffer->getWritePointer (c, info.startSample);
            // A mono snippet feeds all outputs; with more channels, outputs past the snippet's own
            // stay silent.
            const int from = channels == 1 ? 0 : c;
            double p = position;
            for (int i = 0; i < info.numSamples; ++i)
            {
                if (from < channels)
                {
                    const int index = (int) p;
                    const float* data = snippet.getReadPointer (from);
                    // Linear interpolation in which the first sample follows the last, so the
                    // repeat has no gap. At 2.25 the result is three quarters of sample 2 and one
                    // quarter of sample 3.
                    const float a = data[index], b = data[(index + 1) % length];
                    out[i] = a + (b - a) * (float) (p - index);
                }
                else
                {
                    out[i] = 0.0f;
                }
                p += step;
                while (p >= length)
                    p -= length;
            }
            // Each channel starts from the same `position`, so the new one is stored only after
            // the last channel is done.
            end = p;
        }
        position = end;
    }

    //==============================================================================
    Transport::ChainSource::ChainSource (TransportSource& transport, DocumentAudioSource& document, InsertChainInterface* chain)
        : transportSource (&transport), documentSource (&document), inserts (chain)
    {
    }

    void Transport::ChainSource::prepareToPlay (int samplesPerBlock, double rate)
    {
        // Rate and block size are kept because `play` and `documentClosing` prepare insert chains
        // with them later.
        sampleRate = rate;
        blockSize = samplesPerBlock;
        scrubber.deviceRate = rate;
        tap.sampleRate = rate;
        // Sized for the widest layout and at least 4096 samples here, so that blocks of usual
        // length need no allocation.
        buffer.setSize (preparedChannels, juce::jmax (samplesPerBlock, preparedSamples));
        transportSource->prepareToPlay (samplesPerBlock, rate);
        if (auto* c = inserts.load())
            c->prepareToPlay (rate, samplesPerBlock);
    }

    void Transport::ChainSource::releaseResources()
    {
        transportSource->releaseResources();
        if (auto* c = inserts.load())
            c->releaseResources();
    }

    // The reading end of the queue that `useStateForAutomation` fills, which lets states be freed
    // away from the device thread. Slots are emptied before `finishedRead` gives them back to the
    // writer.
    void Transport::ChainSource::releaseRetired()
    {
        int start1, size1, start2, size2;
        retiredFifo.prepareToRead (retiredFifo.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            retired[(size_t) (start1 + i)].reset();
        for (int i = 0; i < size2; ++i)
            retired[(size_t) (start2 + i)].reset();
        retiredFifo.finishedRead (size1 + size2);
    }

    void Transport::ChainSource::useStateForAutomation()
    {
        // Never let go of the old state here: queue it, or keep it when the queue is full.
        if (automationState != nullptr && retiredFifo.getFreeSpace() < 1)
            return;
        std::shared_ptr<const DocumentState> fresh;
        if (! documentSource->copyStateIfChanged (automationState.get(), fresh))
            return;
        if (automationState != nullptr)
        {
            int start1, size1, start2, size2;
            retiredFifo.prepareToWrite (1, start1, size1, start2, size2);
            // A slot was free at the check above and nothing else fills the queue, so exactly one
            // of the two regions has a length of 1.
            retired[(size_t) (size1 > 0 ? start1 : start2)] = std::move (automationState);
            retiredFifo.finishedWrite (1);
        }
        automationState = std::move (fresh);
    }

    // Taking resets the peak, so each call gives the loudest sample since the call before;
    // `getPeakLevel` looks without resetting.
    float Transport::ChainSource::takePeakLevel (int channel)
    {
        return juce::isPositiveAndBelow (channel, 2) ? peakLevel[(size_t) channel].exchange (0.0f) : 0.0f;
    }

    float Transport::getPeakLevel (int channel) const noexcept
    {
        return juce::isPositiveAndBelow (channel, 2) ? chain.peakLevel[(size_t) channel].load() : 0.0f;
    }

    float Transport::ChainSource::takeRmsLevel (int channel)
    {
        return juce::isPositiveAndBelow (channel, 2) ? takeRms (sumOfSquares[(size_t) channel], sampleCount[(size_t) channel]) : 0.0f;
    }

    void Transport::ChainSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
    {
        // `letGoOf` waits on this fence, so an insert chain loaded below stays alive until the
        // block ends.
        const BlockFence::Scope block (fence);
        auto& device = *info.buffer;
        const int n = info.numSamples, s0 = info.startSample;
        const int deviceChannels = device.getNumChannels();
        // The play's layout decides where the tap and insert channels lie, whatever channel
        // count the player gives the block (it counts inputs too).
        const auto playLayout = layout.load();
        // The low 16 bits hold the output count and those above them the insert channel count:
        // 0x20008 means 8 outputs and 2 insert channels. A count of 0 falls back to the device's
        // channels.
        const int layoutOutputs = (int) (playLayout & 0xffff);
        const int outs = layoutOutputs > 0 ? layoutOutputs : deviceChannels;

        if (scrubbing.load())
        {
            scrubber.render (info);
            if (auto* c = inserts.load())
                c->process (device, s0, n);
            // The ring is not pulled while scrubbing, so `buffer` still holds an older block;
            // passing false makes the tap take the device's channels instead.
            finishBlock (info, outs, false);
            return;
        }

        const int extra = juce::jmax (0, juce::jmin (maxOutputsAndInserts - outs, (int) (playLayout >> 16)));
        if (n > buffer.getNumSamples()) // a device block longer than any prepared: grows once
            buffer.setSize (preparedChannels, n, false, true, true);

        // Odd from here until the times are published, which tells `getPosition` that the
        // transport's position may already be ahead of them.
        ++renderSequence;
        const double stamp = juce::Time::getMillisecondCounterHiRes();
        // Read before the render, like the stamp: if a play starts while this block renders, the
        // times must not pass for that play's.
        const auto play = playCount.load();
        const auto times = transportSource->render (juce::AudioSourceChannelInfo (&buffer, 0, n));
        // Odd while the four values below change; a reader that finds the number odd or changed
        // knows that its set is mixed.
        ++timesSequence;
        blockPlay = play;
        blockStamp = stamp;
        blockStartTime = times.start;
        blockEndTime = times.end;
        ++timesSequence;
        ++renderSequence;

        for (int c = 0; c < deviceChannels; ++c)
        {
            // Only the first `outs` channels may reach the device as they are; those after them
            // hold the tap, the inserts and the tags.
            if (c < outs && ! buffer.hasBeenCleared())
                device.copyFrom (c, s0, buffer, c, 0, n);
            else
                device.clear (c, s0, n);
        }

        const bool playing = transportSource->isPlaying();
        auto* chain = inserts.load();
        if (chain != nullptr)
            chain->setPlayPosition (playing, positionAt (0));

        if (extra >= 1)
        {
            float* first = buffer.getWritePointer (outs + 2);
            // The view is pointed anew only when the buffer was reallocated or the number of
            // insert channels changed.
            if (first != insertViewFirst || extra != insertViewChannels)
            {
                insertView.setDataToReferTo (buffer.getArrayOfWritePointers() + outs + 2, extra, buffer.getNumSamples());
                insertViewFirst = first;
                insertViewChannels = extra;
            }
            auto& main = insertView;
            if (chain != nullptr && playing)
                processInserts (*chain, main, n);
            // The insert channels join the outputs only here, after the plugins and before the
            // gain and meters in `finishBlock`.
            documentSource->addMainToOutputs (main, device, s0, outs, n);
        }

        // The base for samples that come without a tag: if this block ends at 5000, sample 10 of
        // an untagged next block counts as 5011.
        if (playing && n > 0)
            nextPosition = positionAt (n - 1) + 1;
        finishBlock (info, outs, tapSourceSet.load());
    }

    juce::int64 Transport::ChainSource::positionAt (int sample) const noexcept
    {
        const auto p = ReadAheadSource::readPosition (buffer, positionChannel.load(), sample);
        return p >= 0 ? p : nextPosition + sample;
    }

    // Finds the first sample after `from` whose position steps back, as at the end of a loop, or
    // leaps by more than `largestStep`. Tags of 998, 999 and 200 give 2. A sample without a tag is
    // no jump, and neither is the one after it. The result lies above `from` whenever `numSamples`
    // does, so the loop in `processInserts` moves on each time.
    int Transport::ChainSource::nextJump (int from, int numSamples) const noexcept
    {
        // Rate conversion and speed move the position by a few samples at most per sample.
        constexpr juce::int64 largestStep = 64;
        const int tags = positionChannel.load();
        auto previous = ReadAheadSource::readPosition (buffer, tags, from);

        for (int i = from + 1; i < numSamples; ++i)
        {
            const auto p = ReadAheadSource::readPosition (buffer, tags, i);
            if (p >= 0 && previous >= 0 && (p < previous || p - previous > largestStep))
                return i;
            previous = p;
        }
        return numSamples;
    }

    void Transport::ChainSource::processInserts (InsertChainInterface& chain, juce::AudioBuffer<float>& main, int n)
    {
        useStateForAutomation();
        const TrackAutomation* automation = nullptr;
        if (automationState != nullptr)
        {
            const auto& bySource = automationState->automation.bySource;
            // Only automation under source key 0 that holds plugin data applies. The pointer leads
            // into `automationState`, which stays in place until the next call of
            // `useStateForAutomation`.
            if (const auto it = bySource.find (0); it != bySource.end() && ! it->second.plugins.empty())
                automation = &it->second;
        }

        // A loop shorter than a block would cut it into many pieces: past a few, one takes the rest.
        constexpr int mostPieces = 16;
        for (int a = 0, piece = 0; a < n; ++piece)
        {
            // Each piece runs up to the next jump, because the chain gets its position and
            // automation once per piece. A block of 512 with a jump at 300 is processed as 0 to
            // 300 and 300 to 512; the sixteenth piece takes whatever is left.
            const int b = piece + 1 < mostPieces ? nextJump (a, n) : n;
            const auto at = positionAt (a);
            chain.setPlayPosition (true, at);
            if (automation != nullptr)
                chain.applyAutomation (*automation, at);
            chain.process (main, a, b - a);
            a = b;
        }
    }

    void Transport::ChainSource::finishBlock (const juce::AudioSourceChannelInfo& info, int outs, bool tapSource)
    {
        auto& device = *info.buffer;
        const int n = info.numSamples, s0 = info.startSample;
        const int deviceChannels = device.getNumChannels();

        const float g = gain.load();
        if (g != 1.0f)
            for (int c = 0; c < deviceChannels; ++c)
                device.applyGain (c, s0, n, g);

        // After the master volume, as the device's own test sound would be, and before the meters.
        testTone.render (device, s0, n);

        for (int c = 0; c < juce::jmin (2, deviceChannels); ++c)
        {
            const float* x = device.getReadPointer (c, s0);
            double squares = 0;
            float peak = 0;
            if (! device.hasBeenCleared())
                for (int i = 0; i < n; ++i)
                {
                    peak = std::max (peak, std::abs (x[i]));
                    squares += (double) x[i] * x[i];
                }
            const double rms = n > 0 ? std::sqrt (squares / n) : 0.0;
            raisePeak (peakLevel[(size_t) c], peak);
            // The block's squares are rebuilt from its rms and the samples counted beside them:
            // four samples of 0.5 add 1.0 and 4. A silent block adds 0 but still counts.
            sumOfSquares[(size_t) c].fetch_add ((double) ((float) rms * (float) rms) * n);
            sampleCount[(size_t) c].fetch_add (n);
        }

        // The signal source's pair lies right after the outputs in `buffer`, so the tap gets it
        // without the master gain and the test tone.
        if (tapSource && buffer.getNumChannels() >= outs + 2)
        {
            const juce::AudioBuffer<float> pair (buffer.getArrayOfWritePointers() + outs, 2, n);
            tap.write (pair, 0, n);
        }
        else if (deviceChannels > 0)
        {
            // The first main output, held low enough for a second beside it: with 8 outputs it is
            // at most 6. A device with one channel gives that channel twice.
            const int f = juce::jlimit (0, juce::jmax (0, juce::jmin (juce::jmax (outs, 2) - 2, deviceChannels - 1)),
                                        documentSource->mainFirstOutput.load());
            const int g2 = juce::jmin (f + 1, outs - 1, deviceChannels - 1);
            float* pointers[2] { device.getWritePointer (f, s0), device.getWritePointer (juce::jmax (f, g2), s0) };
            const juce::AudioBuffer<float> pair (pointers, 2, n);
            tap.write (pair, 0, n);
        }
    }

    //==============================================================================
    Transport::Transport (juce::AudioDeviceManager& manager, InsertChainInterface* shared)
        : deviceManager (manager), sharedInserts (shared), chain (transportSource, documentSource, shared)
    {
        readAheadThread.startThread (juce::Thread::Priority::high);
        readAheadThread.addTimeSliceClient (&releaser);
        readAheadThread.addTimeSliceClient (&scrubLoader);
        player.setSource (&chain);
        // The source and the thread's clients are in place by now, because blocks may be pulled as
        // soon as the callback is added.
        deviceManager.addAudioCallback (&player);
        transportSource.addChangeListener (this);
    }

    // `chain.inserts` must already point elsewhere; otherwise a block that begins after the wait
    // could use the chain let go here.
    void Transport::letGoOf (std::shared_ptr<InsertChainInterface> replaced)
    {
        // Once the block in progress ends, no block uses the replaced chain.
        chain.fence.waitForBlockInProgress();
        replaced.reset();
    }

    // The device callback goes before the things it reads, and the retired rings go last, once the
    // thread that may be inside one has stopped.
    Transport::~Transport()
    {
        transportSource.removeChangeListener (this);
        detachDocument();
        transportSource.setSource (nullptr, 0, 0);
        deviceManager.removeAudioCallback (&player);
        player.setSource (nullptr);
        readAheadThread.removeTimeSliceClient (&releaser);
        readAheadThread.removeTimeSliceClient (&scrubLoader);
        // With the callback removed, no block can queue states any more, so this empties the queue
        // for the last time.
        chain.releaseRetired();
        readAhead.reset();
        // Its own destructor would kill a thread still reading after two seconds.
        stopThreadWithoutKilling (readAheadThread, "Reading ahead");
        retiredReadAheads.clear();
    }

    // Callers take the ring off the transport source first, so that no block pulls from a retired
    // ring. Rings that are not yet idle stay in the list until a later call finds them done.
    void Transport::retireReadAhead()
    {
        // The thread may be inside a slow read of the ring: it drops the ring at its next turn
        // and the ring is freed once it has, so no play or close waits for that read.
        if (readAhead != nullptr)
        {
            readAhead->retire();
            retiredReadAheads.push_back (std::move (readAhead));
        }
        retiredReadAheads.erase (std::remove_if (retiredReadAheads.begin(), retiredReadAheads.end(),
                                                 [] (const auto& r) { return r->isIdle(); }),
                                 retiredReadAheads.end());
    }

    // Keeps the listener on one document at a time; a repeated call for the same one adds no
    // second listener.
    void Transport::listenTo (Document& doc)
    {
        if (document == &doc)
            return;
        if (document != nullptr)
            document->removeListener (this);
        document = &doc;
        doc.addListener (this);
    }

    void Transport::detachDocument()
    {
        if (document != nullptr)
            document->removeListener (this);
        document = nullptr;
        shownDocument = nullptr;
    }

    // Has to follow `play`, which clears `shownDocument`. It does nothing when no document is
    // loaded or when the loaded one is itself the one to show.
    void Transport::showPlayingAs (Document& shown, juce::Range<juce::int64> part)
    {
        if (document == nullptr || document == &shown)
            return;
        shownDocument = &shown;
        shownPart = part;
        stateChanged.sendChangeMessage();
    }

    Document* Transport::getShownDocument() const noexcept
    {
        if (! isPlaying())
            return nullptr;
        return shownDocument != nullptr ? shownDocument : document;
    }

    std::optional<juce::int64> Transport::getShownPosition (const Document& doc) const
    {
        if (getShownDocument() != &doc)
            return {};
        const auto position = getPosition();
        if (shownDocument == nullptr)
            return position;
        // A stand-in of another length (a process that stretches) maps onto the part in proportion.
        const auto played = getPlayedRange();
        if (played.getLength() <= 0 || shownPart.isEmpty())
            return shownPart.getStart();
        // With 0 to 2000 played and a part of 1000 to 2000, position 500 is a fraction of 0.25 and
        // shows as 1250. The part's end is exclusive, so its last sample is the furthest shown.
        const auto fraction = juce::jlimit (0.0, 1.0, (double) (position - played.getStart()) / (double) played.getLength());
        return juce::jmin (shownPart.getEnd() - 1, shownPart.getStart() + (juce::int64) (fraction * (double) shownPart.getLength()));
    }

    void Transport::playTestTone()
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        if (device == nullptr)
            return;
        // The tone the device manager's own test plays, but through the chain, so that it meters.
        const auto rate = device->getCurrentSampleRate() > 0 ? device->getCurrentSampleRate() : 44100.0;
        // One second of tone, faded in over the first tenth and out over the last quarter to avoid
        // clicks: 4800 and 12000 samples at 48000 Hz.
        const int length = (int) rate;
        juce::AudioBuffer<float> tone (1, length);
        const double phasePerSample = juce::MathConstants<double>::twoPi * 440.0 / rate;
        for (int i = 0; i < length; ++i)
            tone.setSample (0, i, 0.5f * (float) std::sin (i * phasePerSample));
        tone.applyGainRamp (0, 0, length / 10, 0.0f, 1.0f);
        tone.applyGainRamp (0, length - length / 4, length / 4, 1.0f, 0.0f);
        chain.testTone.start (tone);
        AudioActivity::wake();
        stateChanged.sendChangeMessage();
    }

    juce::BigInteger Transport::getActiveOutputs() const
    {
        if (auto* device = deviceManager.getCurrentAudioDevice())
            return device->getActiveOutputChannels();
        juce::BigInteger two;
        two.setRange (0, 2, true);
        return two;
    }

    // The fallback of 44100 keeps `moveLoop` from dividing by a rate of 0 and `getPosition` from
    // multiplying by one.
    double Transport::documentRate() const
    {
        const auto s = document != nullptr ? document->getState() : nullptr;
        return s != nullptr && s->audio.getSampleRate() > 0 ? s->audio.getSampleRate() : 44100.0;
    }

    void Transport::play (Document& doc, juce::Range<juce::int64> range, bool loop, juce::int64 start,
                          std::optional<juce::int64> loopStart)
    {
        const auto state = doc.getState();
        const auto length = std::max ((juce::int64) 0, state->audio.getLength());
        const auto s = std::max ((juce::int64) 0, range.getStart());
        const auto e = std::min (length, range.getEnd());
        // An empty range returns before anything is stopped, so a play in progress goes on.
        if (s >= e)
            return;
        // `start` counts from the clamped range. With a length of 1000, a range of 800 to 1200
        // becomes 800 to 1000, and a start of 500 is held to 199.
        const auto offset = juce::jlimit ((juce::int64) 0, e - s - 1, start);
        shownDocument = nullptr;

        followLoop = followSelection = false;
        // The old ring is stopped and detached before it is retired, and before the document
        // source gets its new range and routes.
        transportSource.stop();
        transportSource.setSource (nullptr, 0, 0);
        retireReadAhead();
        listenTo (doc);

        if (doc.isInsertsShared())
            doc.updateInsertChannels();
        // `previous` keeps the last chain alive until the device has the new one. The new chain is
        // prepared before it is published below, so blocks do not meet it unprepared; without a
        // rate yet, `ChainSource::prepareToPlay` does that later.
        auto previous = std::exchange (heldInserts, doc.getInserts());
        auto* c = heldInserts.get();
        if (c != chain.inserts.load())
        {
            if (chain.sampleRate > 0)
                c->prepareToPlay (chain.sampleRate, chain.blockSize);
            chain.inserts = c;
            letGoOf (std::move (previous));
        }
        c->resetPlugins();
        if (c->onPlay)
            c->onPlay();

        documentSource.setState (state);
        documentSource.setMixer (doc.mixer);
        documentSource.setRange ({ s, e });
        documentSource.setLooping (loop);
        documentSource.setLoopStart (loopStart.value_or (s));
        documentSource.setNextReadPosition (offset);

        const auto active = getActiveOutputs();
        documentSource.setRoutes (makeOutputRoutes (outputLayout, active));
        // At least 2 outputs are rendered even if fewer are active. This count and the insert
        // count go both into the chain's layout and into `chainChannels`; if they disagreed, the
        // chain would look for tap, inserts and tags in the wrong channels.
        const int outs = std::max (2, active.countNumberOfSetBits());
        documentSource.setOutputSpeakers (getActiveOutputSpeakers (active));
        const int inserts = juce::jlimit (0, std::min (64, maxOutputsAndInserts - outs), state->audio.getNumChannels());
        documentSource.insertChannels = inserts;
        chain.setLayout (outs, inserts);

        // This play starts with the newest speed, so a switch still waiting for its stretcher is
        // dropped.
        speedSwitch.stopTimer();
        playSpeed = speed;
        chainChannels = outs + inserts + 2;
        stretcher.prepareFor (speed, pitch, chainChannels);
        stretcher.setSpeed (speed, pitch);

        const double rate = state->audio.getSampleRate();
        // The ring counts samples after stretching: an offset of 88200 is ring sample 44100 at
        // speed 2 and 176400 at speed 0.5.
        const auto ringStart = juce::roundToInt ((double) offset / playSpeed); // exact, not via seconds
        playReadAhead (rate, ringStart);
        // No wait for the first fill: the device holds the clock until the ring has it.
        readAhead->setNextReadPosition (ringStart); // where no device prepared it
        // Raised before the start, so that `getPosition` leaves the last play's block times aside
        // until a block of this play has published its own.
        ++chain.playCount;
        transportSource.start();
        updateDeviceHold();
    }

    void Transport::updateDeviceHold()
    {
        if (transportSource.isPlaying() || chain.scrubbing.load())
        {
            // An existing hold is kept, so going from playing to scrubbing does not let go of the
            // device in between.
            if (! deviceHold)
                deviceHold.emplace();
        }
        else
        {
            deviceHold.reset();
        }
    }

    void Transport::playReadAhead (double rate, juce::int64 ringPosition)
    {
        transportSource.setSource (nullptr, 0, 0);
        retireReadAhead();
        auto next = std::make_unique<ReadAheadSource> (stretcher, readAheadThread, ringSamples, chainChannels);
        next->startFillAt (ringPosition);
        // A stretched play starts once its stretcher is primed, not with the silence before.
        next->isSourceReady = [this] { return stretcher.isReadyToPull(); };
        // The position of each sample rides beside it to the insert chain. Stretched audio has
        // no exact source sample: its position is the one the speed gives.
        readSpeed = playSpeed;
        // A change of pitch alone counts as stretched too. Both values live outside the callback
        // below because `switchSpeed` changes them while the ring stays in use.
        readStretched = playSpeed != 1.0 || pitch != 0.0;
        next->positionsOfRead = [this] (juce::int64 ringPosition, juce::int64* positions, int count)
        {
            const auto s = readSpeed.load();
            if (! readStretched.load())
            {
                documentSource.getPositionsOfLastBlock (positions, count);
                return;
            }
            const auto start = documentSource.getRange().getStart();
            const bool loops = documentSource.isLoopingPlayback();
            for (int i = 0; i < count; ++i)
            {
                // Ring sample 22050 at speed 2 lies 44100 samples into the range; `wrap` folds
                // that into the loop before the range's start is added.
                const auto p = std::llround ((double) (ringPosition + i) * s);
                positions[i] = start + (loops ? documentSource.wrap (p) : p);
            }
        };
        readAhead = std::move (next);
        // The tags come right after the chain's own channels, which is why the source is given
        // `positionChannels` more than `chainChannels`.
        chain.positionChannel = chainChannels;
        transportSource.setSource (readAhead.get(), rate, chainChannels + ReadAheadSource::positionChannels);
    }

    void Transport::stop()
    {
        transportSource.stop();
        updateDeviceHold();
    }

    // Between renders the position stands at the last block's end, so the time since the stamp is
    // used to move it through that block: 4 ms into one from 1.00 to 1.01 s gives 1.004. A
    // position elsewhere, as after a seek, is returned unchanged.
    double Transport::betweenBlocks (double position, double blockStart, double blockEnd, double stamp, double now)
    {
        if (blockEnd > blockStart && std::abs (position - blockEnd) <= 1e-6)
            return juce::jlimit (blockStart, blockEnd, blockStart + (now - stamp) / 1000.0);
        return position;
    }

    juce::int64 Transport::getPosition() const
    {
        if (document == nullptr)
            return 0;
        const auto range = documentSource.getRange();
        double t = transportSource.getCurrentPosition();
        if (isPlaying())
        {
            // The device thread may be inside a block: its position has moved on while the times
            // published are still the last block's. Read the times whole, and hold a position read
            // during a render to the last block's end, so the position never steps back. Only a
            // position within about a block of that end is held: one further on was set by a seek
            // or a speed change since, which the last block's times no longer describe.
            const double blockSeconds = chain.sampleRate > 0 ? chain.blockSize / chain.sampleRate : 0.0;
            double start = 0, end = 0, stamp = 0;
            bool thisPlay = false;
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                const auto render = chain.renderSequence.load();
                // The times are read between two looks at their own counter, and the position is
                // read before the second look at the render counter. Mixed times are read again,
                // up to 100 attempts in all; a render in progress only leads to the hold below.
                const auto times = chain.timesSequence.load();
                start = chain.blockStartTime.load();
                end = chain.blockEndTime.load();
                stamp = chain.blockStamp.load();
                thisPlay = chain.blockPlay.load() == chain.playCount.load();
                const bool whole = (times & 1) == 0 && times == chain.timesSequence.load();
                t = transportSource.getCurrentPosition();
                const bool quiet = (render & 1) == 0 && render == chain.renderSequence.load();
                if (! whole)
                    continue;
                if (thisPlay && ! quiet && t > end && t - end <= 1.5 * std::max (end - start, blockSeconds))
                    t = end;
                break;
            }
            if (thisPlay)
                t = betweenBlocks (t, start, end, stamp, juce::Time::getMillisecondCounterHiRes());
        }
        // The transport counts seconds of stretched output, and the speed turns them into document
        // samples: 1 s at 44100 Hz and speed 2 is 88200. In a loop that is wrapped before the
        // range limits it.
        auto p = (juce::int64) std::llround (t * documentRate() * playSpeed);
        if (documentSource.isLoopingPlayback())
            p = documentSource.wrap (p);
        return range.getStart() + juce::jlimit ((juce::int64) 0, range.getLength(), p);
    }

    // Speed is held to 0.25 to 2 and pitch to -12 to 12. While nothing plays, the values are
    // stored and their stretcher prepared, and the next `play` uses them.
    void Transport::setSpeed (double newSpeed, double newPitch)
    {
        speed = juce::jlimit (0.25, 2.0, newSpeed);
        pitch = juce::jlimit (-12.0, 12.0, newPitch);
        stretcher.prepareFor (speed, pitch, chainChannels);
        stateChanged.sendChangeMessage();
        if (! isPlaying() || document == nullptr)
        {
            speedSwitch.stopTimer();
            return;
        }
        switchSpeedWhenReady();
    }

    // The timer runs at 10 ms until a call finds the stretcher ready for the current values, so of
    // several quick changes only the last is switched to. If the play has ended meanwhile, the
    // timer stops without a switch.
    void Transport::switchSpeedWhenReady()
    {
        if (! isPlaying() || document == nullptr)
        {
            speedSwitch.stopTimer();
            return;
        }
        if (! stretcher.isStretcherReadyFor (speed, pitch))
        {
            if (! speedSwitch.isTimerRunning())
                speedSwitch.startTimer (10);
            return;
        }
        speedSwitch.stopTimer();
        switchSpeed();
    }

    void Transport::switchSpeed()
    {
        // A restart of the ring in the new time scale, like a seek: the device plays on from
        // what is buffered, and the primed stretcher starts at once.
        if (readAhead == nullptr)
            return;
        // Has to come before `playSpeed` changes, because `getPosition` converts with it. At 88200
        // samples into the range, going from speed 1 to 2 moves the ring position from 88200 to
        // 44100.
        const auto p = getPosition() - documentSource.getRange().getStart();
        playSpeed = speed;
        readSpeed = playSpeed;
        readStretched = playSpeed != 1.0 || pitch != 0.0;
        stretcher.setSpeed (speed, pitch);
        readAhead->restartAt (juce::roundToInt ((double) p / playSpeed));
        stateChanged.sendChangeMessage();
    }

    void Transport::moveLoop (Document& doc, juce::Range<juce::int64> loop)
    {
        const auto current = documentSource.getRange();
        const auto length = std::max ((juce::int64) 0, doc.getState()->audio.getLength());
        const auto s = std::max ((juce::int64) 0, loop.getStart());
        const auto e = std::min (length, loop.getEnd());
        // An empty loop, as when the marker has been removed, leaves the current one playing; an
        // unchanged loop causes no seek.
        if (s >= e || (s == documentSource.getLoopStart() && e == current.getEnd()))
            return;

        const auto p = getPosition();
        // A playhead in the lead-in before both the old and the new loop stays there, and the
        // range keeps its start. With a range from 400, a loop start of 1000 and the playhead at
        // 600, a loop moved to 1200 leaves 400 and 600 as they are. A playhead at 1500 that the
        // new loop of 1600 to 1800 leaves behind goes to 1600.
        const auto newStart = p < documentSource.getLoopStart() && p < s ? std::min (s, current.getStart()) : s;
        const auto position = p >= newStart && p < e ? p : s;
        documentSource.setRange ({ newStart, e });
        documentSource.setLoopStart (s);
        transportSource.setPosition ((double) (position - newStart) / playSpeed / documentRate());
        // Gives the ring the same place as a whole sample, without the way through seconds.
        if (readAhead != nullptr)
            readAhead->setNextReadPosition (juce::roundToInt ((double) (position - newStart) / playSpeed));
    }

    void Transport::documentChanged (Document& doc)
    {
        if (&doc != document)
            return;
        const auto state = doc.getState();
        documentSource.setState (state);
        if (followLoop && isPlaying())
            moveLoop (doc, state->markers.loop.has_value() ? state->markers.loop->range : juce::Range<juce::int64>());
    }

    void Transport::selectionChanged (Document& doc)
    {
        if (isMouseButtonDown && isMouseButtonDown())
            return; // a selection being dragged moves no followed loop until it settles
        selectionSettled (doc);
    }

    // Applies only to the document being played; an emptied selection is ignored by `moveLoop`, so
    // the last loop goes on.
    void Transport::selectionSettled (Document& doc)
    {
        if (followSelection && isPlaying() && &doc == document)
            moveLoop (doc, doc.getSelection());
    }

    void Transport::documentClosing (Document& doc)
    {
        if (&doc == shownDocument)
            shownDocument = nullptr;
        if (&doc == document)
        {
            // The flag falls before the snippet is cancelled, so blocks stop asking for it first.
            // `detachDocument` below clears the raw pointer, which must not outlive this call.
            chain.scrubbing = false;
            scrubLoader.cancel();
            scrubState.reset();
            transportSource.stop();
            transportSource.setSource (nullptr, 0, 0);
            retireReadAhead();
            detachDocument();
            documentSource.setState (nullptr);
            updateDeviceHold();
        }

        // Outside the test above, because scrubbing another document changes `document` but not
        // the chain: the chain in use may belong to a document that is no longer `document`.
        const auto own = doc.getExistingInserts();
        if (own != nullptr && own.get() == chain.inserts.load())
        {
            // Prepared before it takes over, as in `play`. Without a shared chain the pointer
            // becomes null and blocks skip the inserts.
            if (sharedInserts != nullptr && sharedInserts != own.get() && chain.sampleRate > 0)
                sharedInserts->prepareToPlay (chain.sampleRate, chain.blockSize);
            chain.inserts = sharedInserts;
            letGoOf (std::move (heldInserts));
        }
    }

    // Without a source, `finishBlock` taps the first main output pair of the device instead.
    void Transport::setSignalSource (std::optional<int> source)
    {
        signalSource = source;
        documentSource.setSignalSource (source);
        chain.tapSourceSet = source.has_value();
    }

    std::vector<Transport::ChannelType> Transport::getActiveOutputSpeakers (const juce::BigInteger& active) const
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        int n = 2;
        std::vector<ChannelType> types;
        if (device == nullptr)
        {
            types = Speakers::standardFor (2);
        }
        else
        {
            n = device->getOutputChannelNames().size();
            if (speakerLayout)
                types = speakerLayout (device->getName(), n);
            // An empty list passes this test as well, so a device without a known layout gets the
            // standard one for its channel count.
            if (std::all_of (types.begin(), types.end(), [] (ChannelType t) { return t == juce::AudioChannelSet::unknown; }))
                types = Speakers::standardFor (n);
        }

        std::vector<ChannelType> result;
        // The result counts active outputs only: with 2 and 3 active out of 4, entry 0 is the type
        // of output 2.
        for (int i = 0; i < n; ++i)
            if (active[i])
                result.push_back (i < (int) types.size() ? types[(size_t) i] : juce::AudioChannelSet::unknown);
        return result;
    }

    juce::StringArray Transport::getOutputChannelNames() const
    {
        if (auto* device = deviceManager.getCurrentAudioDevice())
            return device->getOutputChannelNames();
        return {};
    }

    // Works with indices among the active outputs and turns them into the device's own output
    // numbers at the end.
    std::vector<std::vector<int>> Transport::getMainOutputs (const Document& doc) const
    {
        const auto active = getActiveOutputs();
        std::vector<int> channels;
        for (int i = 0; i <= active.getHighestBit(); ++i)
            if (active[i])
                channels.push_back (i);
        const int outs = std::max (2, (int) channels.size());
        const auto routes = makeOutputRoutes (outputLayout, active);
        const int f = juce::jlimit (0, std::max (outs, 1) - 1, DocumentAudioSource::firstMainOutput (routes));

        const auto state = doc.getState();
        const int ch = state->audio.getNumChannels();
        const auto layout = ch >= 3 ? Speakers::fromNames (state->channelNames, ch) : std::vector<ChannelType>();

        std::vector<std::vector<int>> result ((size_t) std::max (0, ch));
        // Placement by speaker needs more than two outputs and a recognised layout; everything
        // else goes by channel order.
        if (outs > 2 && Speakers::isLayout (layout))
        {
            const auto placement = Speakers::place (layout, getActiveOutputSpeakers (active), outs);
            for (int k = 0; k < std::min (ch, (int) placement.size()); ++k)
                for (int o : placement[(size_t) k].outputs)
                    if (o >= 0)
                        result[(size_t) k].push_back (o);
        }
        else
        {
            for (int k = 0; k < ch; ++k)
            {
                // More than two channels with just two outputs left from `f` on each go to both; a
                // single channel goes to every output from `f` on; otherwise channel k takes
                // output f + k, and a channel past the last output gets none.
                if (outs - f == 2 && ch > 2)
                    result[(size_t) k] = { f, f + 1 };
                else if (ch == 1)
                    for (int o = f; o < outs; ++o)
                        result[(size_t) k].push_back (o);
                else if (f + k < outs)
                    result[(size_t) k].push_back (f + k);
            }
        }

        // With outputs 2 and 3 active, index 0 becomes 2 and index 1 becomes 3. An index beyond
        // the active outputs, possible when fewer than two are active, stays as it is.
        for (auto& list : result)
            for (auto& o : list)
                if (o < (int) channels.size())
                    o = channels[(size_t) o];
        return result;
    }

    void Transport::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        // The hold is worked out again from the current state, so it also follows changes that did
        // not come through `play` or `stop`.
        updateDeviceHold();
        readAheadThread.moveToFrontOfQueue (&releaser);
        stateChanged.sendChangeMessage();
        if (onStateChange)
            onStateChange();
    }

    //==============================================================================
    void Transport::startScrub (Document& doc, juce::int64 position, double milliseconds)
    {
        transportSource.stop();
        listenTo (doc);
        // This state is kept for the whole scrub, so edits made meanwhile are not heard until the
        // next one starts.
        scrubState = doc.getState();
        // At least 64 samples; 30 ms at 48000 Hz are 1440.
        scrubLength = std::max ((juce::int64) 64, (juce::int64) (milliseconds * 0.001 * scrubState->audio.getSampleRate()));
        scrubLoader.cancel(); // not the last scrub's snippet while this one's is read
        loadScrubSnippet (position);
        chain.scrubbing = true;
        updateDeviceHold();
        stateChanged.sendChangeMessage();
    }

    void Transport::loadScrubSnippet (juce::int64 position)
    {
        if (scrubState == nullptr)
            return;
        scrubPosition = position;
        scrubLoader.request (scrubState, position, (int) scrubLength);
        // An idle loader asks to be left alone for 5 seconds, so once the request is stored it is
        // moved to the front.
        readAheadThread.moveToFrontOfQueue (&scrubLoader);
    }

    void Transport::scrubTo (juce::int64 position)
    {
        if (chain.scrubbing.load())
            loadScrubSnippet (position);
    }

    void Transport::stopScrub()
    {
        // The flag falls first, so later blocks go back to the transport; the cancel then also
        // voids a snippet still being read.
        chain.scrubbing = false;
        scrubLoader.cancel();
        scrubState.reset();
        updateDeviceHold();
        stateChanged.sendChangeMessage();
    }
}
