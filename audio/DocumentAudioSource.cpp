/*
 * Renders a document's mix into device blocks. Setters swap in the state, mixer, range and routes
 * under a lock; getNextAudioBlock copies them into block first and works from that copy, so a
 * change is heard from a later block on. It cuts the block at range ends and loop wraps, renders
 * the mix, then either places it on the main outputs or hands it to insert channels and leaves a
 * gain matrix for addMainToOutputs. Named output groups and a two-channel signal tap are filled
 * after that. Read positions are counted from the start of the range, not of the document.
 */
#include "audio/DocumentAudioSource.h"

#include "audio/Mix.h"
#include "document/SourceKey.h"

namespace varn
{
    namespace
    {
        constexpr int levelPiece = 256;
        constexpr float minus3dB = 0.70710677f;

        void clearChannel (juce::AudioBuffer<float>& b, int channel, int start, int n)
        {
            if (channel >= 0 && channel < b.getNumChannels() && n > 0)
                b.clear (channel, start, n);
        }

        // dest channel += src channel, or a copy when dest is marked clear.
        void addOrCopy (juce::AudioBuffer<float>& dest, int destChannel, int destStart,
                        const juce::AudioBuffer<float>& src, int srcChannel, int srcStart, int n, float gain = 1.0f)
        {
            if (destChannel < 0 || destChannel >= dest.getNumChannels() || srcChannel >= src.getNumChannels() || n < 1)
                return;
            if (dest.hasBeenCleared())
                dest.copyFrom (destChannel, destStart, src.getReadPointer (srcChannel, srcStart), n, gain);
            else
                dest.addFrom (destChannel, destStart, src, srcChannel, srcStart, n, gain);
        }

        // A view of some channels of a buffer from a sample on, without copying.
        juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& b, int firstChannel, int channels, int start, int n)
        {
            // getArrayOfWritePointers also drops the buffer's cleared mark, so after a view is
            // taken hasBeenCleared no longer reports silence.
            return juce::AudioBuffer<float> (b.getArrayOfWritePointers() + firstChannel, channels, start, n);
        }
    }

    DocumentAudioSource::DocumentAudioSource()
    {
        // Mix::read reports levels through this while renderMix runs, so the position and length
        // come from the piece renderMix has just set in block.
        levelCallback = [this] (int source, int channel, float level)
        {
            // A folded mix is metered as its two folded channels in renderMix; the unfolded levels
            // would get mixed up with those.
            if (source == SourceKey::mixTrack && block.folding)
                return;
            levels.add (block.pieceStart, block.pieceLength, source, channel, level);
        };
    }

    DocumentAudioSource::~DocumentAudioSource() = default;

    void DocumentAudioSource::prepareToPlay (int samplesPerBlock, double)
    {
        mixBuffer.setSize (1, juce::jmax (1, samplesPerBlock), false, false, true);
    }

    void DocumentAudioSource::releaseResources()
    {
        mixBuffer.setSize (0, 0);
    }

    juce::int64 DocumentAudioSource::getTotalLength() const
    {
        // Lock-free: the device thread asks through the transport source every block.
        return looping.load (std::memory_order_acquire) ? loopingLength : rangeLength.load (std::memory_order_acquire);
    }

    void DocumentAudioSource::setNextReadPosition (juce::int64 pos)
    {
        if (looping.load (std::memory_order_acquire))
            pos = wrap (pos);
        // Levels gathered for the old position don't belong to the new one; setting the same
        // position again keeps them.
        if (pos != nextReadPosition.load (std::memory_order_acquire))
            levels.clear();
        nextReadPosition.store (pos, std::memory_order_release);
    }

    //==============================================================================
    void DocumentAudioSource::setState (std::shared_ptr<const DocumentState> newState)
    {
        const juce::ScopedLock sl (lock);
        std::swap (state, newState); // the old snapshot is let go by the caller, after the lock
    }

    void DocumentAudioSource::setMixer (std::shared_ptr<const TrackMixer> newMixer)
    {
        const juce::ScopedLock sl (lock);
        std::swap (mixer, newMixer);
    }

    void DocumentAudioSource::setRange (juce::Range<juce::int64> newRange)
    {
        const juce::ScopedLock sl (lock);
        range = newRange;
        // Kept beside range so getTotalLength can read it without the lock.
        rangeLength.store (newRange.getLength(), std::memory_order_release);
    }

    void DocumentAudioSource::setOutputSpeakers (std::vector<ChannelType> speakers)
    {
        const juce::ScopedLock sl (lock);
        std::swap (outputSpeakers, speakers);
    }

    void DocumentAudioSource::setSignalSource (std::optional<int> source)
    {
        const juce::ScopedLock sl (lock);
        signalSource = source;
    }

    void DocumentAudioSource::setRoutes (std::vector<OutputRoute> newRoutes)
    {
        // Has to come before the swap, after which newRoutes holds the old routes.
        const int first = firstMainOutput (newRoutes);
        {
            const juce::ScopedLock sl (lock);
            std::swap (routes, newRoutes);
        }
        mainFirstOutput.store (first, std::memory_order_release);
    }

    std::shared_ptr<const DocumentState> DocumentAudioSource::getState() const
    {
        const juce::ScopedLock sl (lock);
        return state;
    }

    bool DocumentAudioSource::copyStateIfChanged (const DocumentState* known, std::shared_ptr<const DocumentState>& copy) const
    {
        // Tries the lock rather than waiting, so false can also mean it was busy; a caller that
        // wants the state asks again later.
        const juce::ScopedTryLock sl (lock);
        if (! sl.isLocked() || state.get() == known)
            return false;
        copy = state;
        return true;
    }

    juce::Range<juce::int64> DocumentAudioSource::getRange() const
    {
        const juce::ScopedLock sl (lock);
        return range;
    }

    //==============================================================================
    int DocumentAudioSource::firstMainOutput (const std::vector<OutputRoute>& routes)
    {
        // The main route is the one with an empty name; without one, or with no channels in it,
        // output 0 is used.
        for (const auto& r : routes)
            if (r.name.isEmpty())
                return r.channels.empty() ? 0 : r.channels.front();
        return 0;
    }

    juce::int64 DocumentAudioSource::wrap (juce::int64 pos, juce::int64 length, juce::int64 loopOffset)
    {
        if (pos < length || length <= 0)
            return pos;
        // With length 1000 and loop offset 200, position 1050 gives 200 + 850 % 800 = 250. Capping
        // the offset at length - 1 keeps the divisor at 1 or more.
        const auto f = juce::jlimit ((juce::int64) 0, length - 1, loopOffset);
        return f + (pos - f) % (length - f);
    }

    juce::int64 DocumentAudioSource::wrap (juce::int64 pos) const
    {
        const auto r = getRange();
        return wrap (pos, r.getLength(), loopStart.load (std::memory_order_acquire) - r.getStart());
    }

    // Puts main on the outputs with the gains getNextAudioBlock took from placeMain, adding to
    // what out already holds.
    void DocumentAudioSource::addMainToOutputs (const juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& out,
                                                int startSample, int numOutputs, int numSamples)
    {
        // If the matrix is being rewritten, main is left out of this block instead of making the
        // thread wait.
        const juce::SpinLock::ScopedTryLockType sl (matrixLock);
        if (! sl.isLocked() || numSamples < 1 || main.hasBeenCleared())
            return;

        const int rows = juce::jmin (main.getNumChannels(), matrixRows);
        const int columns = juce::jmin (out.getNumChannels(), numOutputs, matrixColumns);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j)
                if (const float gain = matrix[i][j]; gain != 0.0f)
                    addOrCopy (out, j, startSample, main, i, 0, numSamples, gain);
    }

    //==============================================================================
    void DocumentAudioSource::renderMix (juce::AudioBuffer<float>& buffer, const juce::String* output)
    {
        // output chooses the sources: the empty name stands for the main mix, another name for
        // that group, and nullptr is passed when no group is in use.
        buffer.clear();
        const auto& s = *block.state;
        const Mix::LevelCallback* callback = &levelCallback;

        for (const auto& sub : block.subBlocks)
        {
            // Pieces of at most 256 frames give levels finer than the block: 600 frames are read
            // as 256, 256 and 88.
            for (int done = 0; done < sub.length; done += levelPiece)
            {
                const int o = sub.offset + done;
                const int c = juce::jmin (levelPiece, sub.length - done);
                const auto q = sub.position + done;
                block.pieceStart = q;
                block.pieceLength = c;
                Mix::read (s, block.controls, buffer, o, q, c, readScratch, output, callback);

                // Measures what will be heard from two outputs, since levelCallback drops the mix
                // track's levels while folding. Group renders are left out, as they aren't the
                // main mix.
                if (block.folding && (output == nullptr || output->isEmpty()))
                {
                    foldBuffer.setSize (2, c, false, false, true);
                    foldBuffer.clear();
                    const auto piece = viewOf (buffer, 0, block.ch, o, c);
                    Speakers::foldDownToStereo (piece, block.ch, c, foldBuffer, 0, s.channelNames);
                    for (int k = 0; k < 2; ++k)
                        levels.add (q, c, SourceKey::mixTrack, k, foldBuffer.hasBeenCleared() ? 0.0f : foldBuffer.getMagnitude (k, 0, c));
                }
            }
        }
    }

    // There are three ways to the main outputs: by speaker when the channels form a layout and
    // there are 3 or more outputs, folded down to stereo when more than 2 channels meet exactly 2
    // outputs, and channel by channel otherwise. Outputs that get no channel are cleared, because
    // dest may hold old samples.
    void DocumentAudioSource::placeMain (const juce::AudioBuffer<float>& src, juce::AudioBuffer<float>& dest, int start, int count)
    {
        const int ch = block.ch, outs = block.outs, f = block.first;

        if (Speakers::isLayout (layout) && outs >= 3)
        {
            if (layout != placedLayout || block.speakers != placedSpeakers || outs != placedOutputs)
            {
                placement = Speakers::place (layout, block.speakers, outs);
                placedLayout = layout;
                placedSpeakers = block.speakers;
                placedOutputs = outs;
            }
            for (int c = 0; c < dest.getNumChannels(); ++c)
                dest.clear (c, start, count);
            if (src.hasBeenCleared())
                return;
            for (int k = 0; k < juce::jmin (ch, (int) placement.size()); ++k)
            {
                const auto& p = placement[(size_t) k];
                // A channel can go to up to two outputs, each with its own gain; a negative output
                // means that side is unused.
                for (int side = 0; side < 2; ++side)
                    if (p.outputs[(size_t) side] >= 0 && p.outputs[(size_t) side] < dest.getNumChannels())
                        dest.addFrom (p.outputs[(size_t) side], start, src, k, 0, count, p.gains[(size_t) side]);
            }
            return;
        }

        for (int c = 0; c < f; ++c)
            clearChannel (dest, c, start, count);

        const int w = outs - f;
        if (w == 2 && ch > 2)
        {
            clearChannel (dest, f, start, count);
            clearChannel (dest, f + 1, start, count);
            if (f + 2 <= dest.getNumChannels())
            {
                auto pair = viewOf (dest, f, 2, 0, dest.getNumSamples());
                Speakers::foldDownToStereo (src, ch, count, pair, start, block.state->channelNames);
            }
            return;
        }

        // With 6 outputs and f = 2, w is 4: stereo goes to outputs 2 and 3 while 4 and 5 are
        // cleared, and mono goes to all of 2 to 5.
        for (int k = 0; k < w; ++k)
        {
            const int to = f + k;
            if (to >= dest.getNumChannels())
                break;
            const int from = ch == 1 ? 0 : k;
            if (from < ch && ! src.hasBeenCleared())
                dest.copyFrom (to, start, src, from, 0, count);
            else
                dest.clear (to, start, count);
        }
    }

    // Replaces stereoBuffer rather than adding to it: mono goes to both sides, stereo is copied,
    // more channels are folded down. The buffer is shared, so the result has to be used before the
    // next call.
    void DocumentAudioSource::addStereoOf (const juce::AudioBuffer<float>& buffer, int channels, int n)
    {
        stereoBuffer.setSize (2, n, false, false, true);
        stereoBuffer.clear();
        if (channels == 2 || channels == 1)
        {
            stereoBuffer.copyFrom (0, 0, buffer, 0, 0, n);
            stereoBuffer.copyFrom (1, 0, buffer, channels == 2 ? 1 : 0, 0, n);
        }
        else if (channels > 2)
        {
            Speakers::foldDownToStereo (buffer, channels, n, stereoBuffer, 0, block.state->channelNames);
        }
    }

    // After an unlooped block that starts at 900 in a range of 0 to 1000, 256 samples get 900 to
    // 999 and then 1000 to 1155, counted on from endPosition. Without an end in the block,
    // leftover entries get -1.
    void DocumentAudioSource::getPositionsOfLastBlock (juce::int64* positions, int numSamples) const noexcept
    {
        int done = 0;
        for (const auto& sub : block.subBlocks)
            for (int i = 0; i < sub.length && done < numSamples; ++i)
                positions[done++] = sub.position + i;

        for (int i = 0; done < numSamples; ++i)
            positions[done++] = block.endPosition >= 0 ? block.endPosition + i : -1;
    }

    void DocumentAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
    {
        auto& out = *info.buffer;
        const int n = info.numSamples, s0 = info.startSample;

        juce::Range<juce::int64> playRange;
        {
            // Copied in one go so that the block uses settings that belong together, and the lock
            // isn't held while rendering.
            const juce::ScopedLock sl (lock);
            block.state = state;
            playRange = range;
            block.routes = routes;
            block.speakers = outputSpeakers;
            block.signalSource = signalSource;
            if (mixer != nullptr)
                block.controls = mixer->snapshot();
            else
                block.controls.clear();
        }

        if (block.state == nullptr || playRange.isEmpty())
        {
            info.clearActiveBufferRegion();
            block.state.reset();
            block.subBlocks.clear();
            block.endPosition = -1;
            return;
        }
        const auto& st = *block.state;

        // Sources routed to a group the device lacks play on the main outputs.
        // (A plain reference, not a structured binding: lambdas capture those only from C++20
        // compilers that implement it fully, which clang 14 does not.)
        for (auto& entry : block.controls)
        {
            // This is the block's copy of the controls, so the mixer keeps the group and it is
            // used again once the device has it.
            auto& output = entry.second.output;

            if (output.isNotEmpty()
                && std::none_of (block.routes.begin(), block.routes.end(), [&output] (const OutputRoute& r) { return r.name.isNotEmpty() && r.name == output; }))
                output.clear();
        }

        // Has to follow the loop above, so that groups the device lacks aren't counted as used.
        const auto used = Mix::getOutputsUsed (st, block.controls);
        const int ch = st.audio.getNumChannels();
        block.ch = ch;
        mixBuffer.setSize (juce::jmax (1, ch), n, false, false, true);

        // Sub-blocks: the block cut where the range ends or the loop wraps.
        block.subBlocks.clear();
        const auto length = playRange.getLength();
        const auto loopOffset = loopStart.load (std::memory_order_acquire) - playRange.getStart();
        const bool loops = looping.load (std::memory_order_acquire);
        auto p = nextReadPosition.load (std::memory_order_acquire);
        block.endPosition = -1;
        // Range 0 to 1000 looping from 200, read at 900 for 256 frames: 100 frames from 900, then
        // 156 from 200, leaving p at 356. A loop shorter than the block gives more sub-blocks.
        for (int d = 0; d < n;)
        {
            if (loops && length >= 1 && p >= length)
                p = wrap (p, length, loopOffset);
            const auto a = length - p;
            const int r = n - d;
            // Past the end without a loop: the rest stays silent, but p still moves on by the full
            // block so the position keeps counting.
            if (a <= 0)
            {
                block.endPosition = playRange.getStart() + p;
                p += r;
                break;
            }
            const int k = (int) juce::jmin ((juce::int64) r, a);
            block.subBlocks.push_back ({ d, k, playRange.getStart() + p });
            p += k;
            d += k;
        }
        nextReadPosition.store (p, std::memory_order_release);

        // out holds the main outputs, then the two tap channels, then the insert channels: 12
        // channels with 2 inserts leave 8 outputs, the tap on 8 and 9 and the inserts on 10 and
        // 11.
        const int inserts = insertChannels.load (std::memory_order_acquire);
        const int outs = juce::jmax (0, out.getNumChannels() - inserts - 2);
        block.outs = outs;

        if (st.channelNames != channelNames || ch != channelCount)
        {
            layout = ch >= 3 ? Speakers::fromNames (st.channelNames, ch) : std::vector<ChannelType>();
            channelNames = st.channelNames;
            channelCount = ch;
        }

        block.first = juce::jlimit (0, juce::jmax (outs, 1) - 1, firstMainOutput (block.routes));
        // True just when placeMain would fold down, so the two tests have to change together.
        block.folding = ch >= 3 && outs - block.first == 2 && (outs < 3 || ! Speakers::isLayout (layout));
        mixMeterChannels.store (block.folding ? 2 : ch, std::memory_order_release);

        const juce::String mainOutput;
        renderMix (mixBuffer, used.isEmpty() ? nullptr : &mainOutput);

        if (inserts == 0)
        {
            placeMain (mixBuffer, out, s0, n);
        }
        else
        {
            for (int j = 0; j < inserts; ++j)
            {
                const int to = outs + 2 + j;
                if (to >= out.getNumChannels())
                    break;
                if (j < ch && ! mixBuffer.hasBeenCleared())
                    out.copyFrom (to, s0, mixBuffer, j, 0, n);
                else
                    out.clear (to, s0, n);
            }
            // The main outputs stay silent here; addMainToOutputs fills them.
            for (int c = 0; c < outs; ++c)
                out.clear (c, s0, n);

            // The gain matrix: an identity rendered through the same placement.
            identityBuffer.setSize (juce::jmax (1, ch), juce::jmax (1, ch), false, false, true);
            identityBuffer.clear();
            // After placing, sample i of output j is the gain from channel i to output j, folding
            // and speaker placement included.
            for (int i = 0; i < ch; ++i)
                identityBuffer.setSample (i, i, 1.0f);
            placedBuffer.setSize (juce::jmax (outs, 1), juce::jmax (1, ch), false, false, true);
            placedBuffer.clear();
            placeMain (identityBuffer, placedBuffer, 0, ch);

            // Waits for the lock where addMainToOutputs only tries it, so the new gains aren't
            // skipped.
            const juce::SpinLock::ScopedLockType ml (matrixLock);
            matrixRows = juce::jmin (ch, maxMatrix);
            matrixColumns = juce::jmin (outs, maxMatrix);
            for (int i = 0; i < matrixRows; ++i)
                for (int j = 0; j < matrixColumns; ++j)
                    matrix[i][j] = placedBuffer.getSample (j, i);
        }

        // Named output groups bypass the insert chain.
        for (const auto& route : block.routes)
        {
            if (route.name.isEmpty() || ! used.contains (route.name))
                continue;
            routeBuffer.setSize (juce::jmax (1, ch), n, false, false, true);
            renderMix (routeBuffer, &route.name);
            addStereoOf (routeBuffer, ch, n);
            // A one-output group gets (left + right) * 0.7071, so 0.5 on both sides becomes about
            // 0.707. A mono document needs no sum, as both sides are the same.
            if (route.channels.size() == 1 && ch > 1)
            {
                stereoBuffer.addFrom (0, 0, stereoBuffer, 1, 0, n);
                stereoBuffer.applyGain (0, 0, n, minus3dB);
            }
            // Routes past the main outputs are dropped, which keeps groups off the tap and insert
            // channels.
            for (size_t k = 0; k < route.channels.size() && k < 2; ++k)
                if (route.channels[k] < outs)
                    addOrCopy (out, route.channels[k], s0, stereoBuffer, (int) k, 0, n);
        }

        // The signal tap.
        clearChannel (out, outs, s0, n);
        clearChannel (out, outs + 1, s0, n);
        if (block.signalSource.has_value() && outs + 2 <= out.getNumChannels())
        {
            const int v = *block.signalSource;
            // Negative values down to -2147483647 ask for a channel of the main mix by its
            // complement, so -1 is channel 0 and -3 is channel 2. Other values are looked up as
            // sources.
            if (v >= -2147483647 && v <= -1)
            {
                const int c = ~v;
                if (c < ch && ! mixBuffer.hasBeenCleared())
                {
                    out.copyFrom (outs, s0, mixBuffer, c, 0, n);
                    out.copyFrom (outs + 1, s0, mixBuffer, c, 0, n);
                }
            }
            else
            {
                // Soloes the one source, unmuted, in a copy of the controls, so the tap works
                // whatever the mixer's mute and solo say and leaves the main mix alone. No
                // callback is passed to Mix::read, so the tap adds no levels.
                auto tapControls = block.controls;
                for (auto& [key, c] : tapControls)
                    c.solo = false;
                auto& tapped = tapControls[v];
                tapped.solo = true;
                tapped.muted = false;

                tapBuffer.setSize (juce::jmax (1, ch), n, false, false, true);
                tapBuffer.clear();
                for (const auto& sub : block.subBlocks)
                    Mix::read (st, tapControls, tapBuffer, sub.offset, sub.position, sub.length, readScratch, nullptr, nullptr);
                addStereoOf (tapBuffer, ch, n);
                out.copyFrom (outs, s0, stereoBuffer, 0, 0, n);
                out.copyFrom (outs + 1, s0, stereoBuffer, 1, 0, n);
            }
        }

        block.state.reset(); // the reader thread may drop the last reference, never the device thread
    }
}
