#include "processing/StretchingSource.h"
#include "document/ThreadStopping.h"

#include "processing/StretcherAlignment.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace varn
{
    namespace
    {
        using RubberBand::RubberBandStretcher;

        constexpr int maxOutputChunk = 2048;   // output frames per stretcher call
        constexpr int maxInputChunk = 4608;    // input frames per call: 2048 at speed 2, with room
        constexpr int fifoFrames = 32768;      // stretched frames waiting to be played
        constexpr int prerollChunk = 1024;     // source frames per call while priming at a reset
        constexpr int prerollMargin = 2048;    // stretched frames kept beyond the block after a reset
        constexpr int sparesWanted = 2;        // primed stretchers kept ready for the next resets
        constexpr int warmUpChunk = 256;       // silence per call while warming a stretcher up

        bool isAboutOne (double value)
        {
            return std::abs (value - 1.0) <= juce::jmax (DBL_EPSILON * juce::jmax (std::abs (value), 1.0), DBL_MIN);
        }

        bool isAboutZero (double value) { return std::abs (value) <= DBL_MIN; }

        bool needsStretching (double speed, double semitones) { return ! isAboutOne (speed) || ! isAboutZero (semitones); }

        double rateFor (double sampleRate) { return sampleRate > 0.0 ? (double) (float) sampleRate : 48000.0; }

        float transposeFactor (double semitones) { return std::pow (2.0f, (float) semitones / 12.0f); }

        // Formants move with the pitch; the pitch is fixed for the life of a primed stretcher.
        StretcherAlignment::Options stretchOptions() { return StretcherAlignment::getOptions (false, false); }
    }

    //==============================================================================
    /** One real-time stretcher with the buffers the pulling thread needs to drive it. Built and
        primed by the helper thread (or prepareToPlay); used by the pulling thread once Ready. */
    struct StretchingSource::Slot
    {
        enum Status { Free, Priming, Ready, InUse };

        std::atomic<int> status { Free };
        std::unique_ptr<RubberBandStretcher> stretcher;
        double speed = 1.0, semitones = 0.0, rate = 0.0;
        int channels = 0;

        juce::AudioBuffer<float> input;
        juce::AudioBuffer<float> fifo;
        std::vector<const float*> inputPointers;
        std::vector<float*> outputPointers;
        int fifoStart = 0, fifoEnd = 0;
        int toDrop = 0; // leading output frames that only carry the stretcher's delay
        juce::int64 retrieved = 0;

        bool matches (double s, double p, int ch, double r) const
        {
            return stretcher != nullptr && s == speed && p == semitones && ch == channels && r == rate;
        }

        int level() const noexcept { return fifoEnd - fifoStart; }

        // Builds or resets the stretcher for a key and feeds it its lead-in of silence, so the
        // next process call's first frame comes out aligned once `toDrop` frames are skipped.
        // `delay` is the measured start delay after that lead-in (see StretcherAlignment).
        void prime (double s, double p, int ch, double r, int delay)
        {
            const double timeRatio = 1.0 / s, pitchScale = (double) transposeFactor (p);
            if (stretcher == nullptr || ch != channels || r != rate)
            {
                stretcher = std::make_unique<RubberBandStretcher> ((size_t) r, (size_t) ch, stretchOptions(), timeRatio, pitchScale);
                stretcher->setMaxProcessSize (maxInputChunk);
                input.setSize (ch, maxInputChunk);
                fifo.setSize (ch, fifoFrames);
                inputPointers.resize ((size_t) ch);
                outputPointers.resize ((size_t) ch);
                channels = ch;
                rate = r;
            }
            else
            {
                stretcher->reset();
                stretcher->setTimeRatio (timeRatio);
                stretcher->setPitchScale (pitchScale);
            }

            speed = s;
            semitones = p;
            fifoStart = fifoEnd = 0;
            input.clear();
            toDrop = std::numeric_limits<int>::max();
            retrieved = 0;
            for (auto left = StretcherAlignment::getLeadIn (*stretcher); left > 0;)
            {
                const int n = juce::jmin (left, maxInputChunk);
                process (n);
                left -= n;
            }

            // Run silence through until output appears: the stretcher sets up its output stage
            // (and allocates for it) on first use, which must not happen on the pulling thread.
            // The extra silence is dropped again from the output.
            juce::int64 extra = 0;
            for (int guard = 0; retrieved == 0 && guard < 256; ++guard)
            {
                process (warmUpChunk);
                extra += warmUpChunk;
            }

            const auto silentOutput = (juce::int64) delay + std::llround ((double) extra * timeRatio);
            toDrop = (int) juce::jmax ((juce::int64) 0, silentOutput - retrieved);
        }

        // Runs `frames` frames of `input` through the stretcher and collects what comes out.
        void process (int frames)
        {
            for (int c = 0; c < channels; ++c)
                inputPointers[(size_t) c] = input.getReadPointer (c);

            stretcher->process (inputPointers.data(), (size_t) frames, false);
            collect();
        }

        void collect()
        {
            for (;;)
            {
                const int available = stretcher->available();
                if (available <= 0)
                    return;

                if (fifoEnd == fifoFrames && fifoStart > 0)
                    compact();

                const int space = fifoFrames - fifoEnd;
                if (space == 0)
                    return; // the rest waits inside the stretcher

                for (int c = 0; c < channels; ++c)
                    outputPointers[(size_t) c] = fifo.getWritePointer (c, fifoEnd);

                const int wanted = toDrop > 0 ? juce::jmin (available, space, toDrop) : juce::jmin (available, space);
                const int got = (int) stretcher->retrieve (outputPointers.data(), (size_t) wanted);
                if (got <= 0)
                    return;

                retrieved += got;
                if (toDrop > 0)
                    toDrop -= got;
                else
                    fifoEnd += got;
            }
        }

        void compact()
        {
            const int n = level();
            for (int c = 0; c < channels; ++c)
            {
                auto* data = fifo.getWritePointer (c);
                std::memmove (data, data + fifoStart, sizeof (float) * (size_t) n);
            }
            fifoStart = 0;
            fifoEnd = n;
        }

        // Moves up to `frames` stretched frames into the destination; silence for any shortfall.
        void pop (juce::AudioBuffer<float>& dest, int destStart, int frames)
        {
            const int n = juce::jmin (frames, level());
            for (int c = 0; c < dest.getNumChannels(); ++c)
            {
                if (c < channels && n > 0)
                    dest.copyFrom (c, destStart, fifo, c, fifoStart, n);
                if (n < frames)
                    dest.clear (c, destStart + n, frames - n);
            }
            fifoStart += n;
        }
    };

    //==============================================================================
    struct StretchingSource::State
    {
        double sampleRate = 0.0;
        double currentSpeed = 1.0;
        double currentPitch = 0.0;
        double fraction = 0.0;
        int configuredChannels = 0;
        bool active = false;

        std::array<Slot, sparesWanted + 1> slots;
        Slot* current = nullptr;

        std::atomic<int> wantedChannels { 2 };
        std::atomic<double> wantedRate { 48000.0 };
        // Guards the claiming of slots, briefly; never taken by the pulling thread.
        juce::CriticalSection primeLock;
        // One priming at a time (the helper thread's, or prepareToPlay's when nothing is ready).
        juce::CriticalSection primingLock;

        // The start delay last measured, and for which speed, pitch and rate (under primingLock).
        double measuredSpeed = 0.0, measuredPitch = 0.0, measuredRate = 0.0;
        int measuredDelay = -1;

        int startDelayFor (double s, double p, double r)
        {
            if (measuredDelay < 0 || s != measuredSpeed || p != measuredPitch || r != measuredRate)
            {
                const auto options = stretchOptions();
                RubberBand::RubberBandStretcher sizing ((size_t) r, 1, options, 1.0 / s, (double) transposeFactor (p));
                measuredDelay = StretcherAlignment::measureStartDelay (r, options, 1.0 / s, (double) transposeFactor (p),
                                                                       StretcherAlignment::getLeadIn (sizing));
                measuredSpeed = s;
                measuredPitch = p;
                measuredRate = r;
            }
            return measuredDelay;
        }
        std::unique_ptr<Preparer> preparer;
    };

    //==============================================================================
    class StretchingSource::Preparer : public juce::Thread
    {
    public:
        explicit Preparer (StretchingSource& o) : juce::Thread ("Varn stretcher"), owner (o) {}

        void run() override
        {
            while (! threadShouldExit())
            {
                primeSpares (owner);
                wait (250);
            }
        }

        // Keeps `wanted` stretchers primed for the requested speed, pitch and channels, and
        // while that differs from the speed playing, one of them for the speed playing: a seek
        // before the switch then still finds one. The slots are claimed under primeLock and
        // primed outside it, so that a question about the spares never waits for a stretcher
        // being built.
        static void primeSpares (StretchingSource& owner, int wanted = sparesWanted)
        {
            auto& st = *owner.state;
            struct Target { double speed, pitch; int wanted, ready = 0; };
            std::array<Target, 2> targets;
            int count = 0;
            const double s = owner.primeSpeed.load(), p = owner.primePitch.load();
            const double ps = owner.speed.load(), pp = owner.pitch.load();
            const bool playingToo = needsStretching (ps, pp) && (ps != s || pp != p);
            if (needsStretching (s, p))
                targets[(size_t) count++] = { s, p, playingToo ? juce::jmax (1, wanted - 1) : wanted };
            if (playingToo)
                targets[(size_t) count++] = { ps, pp, 1 };
            if (count == 0)
                return;

            const int ch = st.wantedChannels.load();
            const double r = st.wantedRate.load();
            const juce::ScopedLock priming (st.primingLock);

            for (;;)
            {
                Slot* claimed = nullptr;
                const Target* claimedFor = nullptr;
                {
                    const juce::ScopedLock sl (st.primeLock);
                    auto targetOf = [&] (const Slot& slot) -> Target*
                    {
                        for (int t = 0; t < count; ++t)
                            if (slot.matches (targets[(size_t) t].speed, targets[(size_t) t].pitch, ch, r))
                                return &targets[(size_t) t];
                        return nullptr;
                    };
                    for (auto& t : targets)
                        t.ready = 0;
                    for (auto& slot : st.slots)
                        if (slot.status.load() == Slot::Ready)
                            if (auto* t = targetOf (slot))
                                ++t->ready;
                    // The new speed first: once it is primed the play switches to it, and a
                    // seek meanwhile is served by a spare for the speed playing, kept, not taken.
                    for (int t = 0; t < count && claimedFor == nullptr; ++t)
                        if (targets[(size_t) t].ready < targets[(size_t) t].wanted)
                            claimedFor = &targets[(size_t) t];
                    if (claimedFor == nullptr)
                        return;

                    // A free slot, or a ready one that no target needs (or one with more than it wants).
                    for (auto& slot : st.slots)
                    {
                        int expected = Slot::Free;
                        bool won = slot.status.compare_exchange_strong (expected, Slot::Priming);
                        if (! won && expected == Slot::Ready)
                        {
                            const auto* t = targetOf (slot);
                            if (t == nullptr || t->ready > t->wanted)
                                won = slot.status.compare_exchange_strong (expected, Slot::Priming);
                        }
                        if (won)
                        {
                            claimed = &slot;
                            break;
                        }
                    }
                }
                if (claimed == nullptr)
                    return;

                claimed->prime (claimedFor->speed, claimedFor->pitch, ch, r, st.startDelayFor (claimedFor->speed, claimedFor->pitch, r));
                claimed->status.store (Slot::Ready);
            }
        }

    private:
        StretchingSource& owner;
    };

    //==============================================================================
    StretchingSource::StretchingSource (juce::PositionableAudioSource& s)
        : source (s), state (std::make_unique<State>())
    {
        state->preparer = std::make_unique<Preparer> (*this);
    }

    StretchingSource::~StretchingSource()
    {
        stopThreadWithoutKilling (*state->preparer, "Speed change");
    }

    void StretchingSource::setSpeed (double newSpeed, double semitones)
    {
        speed.store (juce::jlimit (0.25, 2.0, newSpeed));
        pitch.store (juce::jlimit (-12.0, 12.0, semitones));
        primeSpeed.store (speed.load());
        primePitch.store (pitch.load());
        state->preparer->notify();
    }

    void StretchingSource::prepareFor (double newSpeed, double semitones, int numChannels)
    {
        primeSpeed.store (juce::jlimit (0.25, 2.0, newSpeed));
        primePitch.store (juce::jlimit (-12.0, 12.0, semitones));
        if (numChannels > 0)
            state->wantedChannels.store (numChannels);
        if (! state->preparer->isThreadRunning())
            state->preparer->startThread();
        state->preparer->notify();
    }

    bool StretchingSource::isStretcherReadyFor (double newSpeed, double semitones) const
    {
        const double s = juce::jlimit (0.25, 2.0, newSpeed), p = juce::jlimit (-12.0, 12.0, semitones);
        return ! needsStretching (s, p) || readyStretchersFor (s, p) > 0;
    }

    int StretchingSource::readyStretchersFor (double newSpeed, double semitones) const
    {
        const double s = juce::jlimit (0.25, 2.0, newSpeed), p = juce::jlimit (-12.0, 12.0, semitones);
        const juce::ScopedLock sl (state->primeLock);
        int ready = 0;
        for (auto& slot : state->slots)
            if (slot.status.load() == Slot::Ready && slot.matches (s, p, state->wantedChannels.load(), state->wantedRate.load()))
                ++ready;
        return ready;
    }

    //==============================================================================
    void StretchingSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
    {
        source.prepareToPlay (samplesPerBlockExpected, sampleRate);

        auto& st = *state;
        st.sampleRate = sampleRate;
        st.configuredChannels = 0;
        st.wantedRate.store (rateFor (sampleRate));

        {
            const juce::ScopedLock sl (st.primeLock);
            if (st.current != nullptr)
                st.current->status.store (Slot::Free);
            st.current = nullptr;
        }

        // The helper thread primes the stretchers; until one is ready a pull plays silence
        // (isReadyToPull says so), and the caller never waits for a priming.
        resetNeeded.store (true);

        if (! st.preparer->isThreadRunning())
            st.preparer->startThread();
        st.preparer->notify();
    }

    bool StretchingSource::isReadyToPull() const
    {
        if (! resetNeeded.load())
            return ! state->active || state->current != nullptr;
        return isStretcherReady();
    }

    void StretchingSource::releaseResources()
    {
        source.releaseResources();
    }

    void StretchingSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
    {
        auto& st = *state;
        const int ch = info.buffer->getNumChannels();
        const int n = info.numSamples;

        if (resetNeeded.exchange (false))
            resetOnPullingThread (ch, n);

        if (st.active && st.current == nullptr)
            info.clearActiveBufferRegion(); // waiting for a primed stretcher
        else if (st.active && ch == st.configuredChannels)
            stretchInto (info);
        else
            source.getNextAudioBlock (info);

        position.fetch_add (n);
    }

    void StretchingSource::resetOnPullingThread (int ch, int n)
    {
        auto& st = *state;
        st.currentSpeed = speed.load();
        st.currentPitch = pitch.load();
        st.active = needsStretching (st.currentSpeed, st.currentPitch);
        st.fraction = 0.0;
        source.setNextReadPosition (std::llround (st.currentSpeed * (double) position.load()));

        if (! st.active)
        {
            if (st.current != nullptr)
                st.current->status.store (Slot::Free);
            st.current = nullptr;
            return;
        }

        if (st.wantedChannels.exchange (ch) != ch)
            st.preparer->notify();

        const double r = st.wantedRate.load();
        Slot* found = nullptr;
        for (auto& slot : st.slots)
        {
            // Claim first: the helper thread writes a slot's key only while it holds the slot.
            int expected = Slot::Ready;
            if (slot.status.compare_exchange_strong (expected, Slot::InUse))
            {
                if (slot.matches (st.currentSpeed, st.currentPitch, ch, r))
                {
                    found = &slot;
                    break;
                }
                slot.status.store (Slot::Ready);
            }
        }

        if (st.current != nullptr)
            st.current->status.store (Slot::Free);
        st.current = found;
        st.preparer->notify();

        if (found == nullptr)
        {
            resetNeeded.store (true); // try again next block; this one stays silent
            return;
        }

        st.configuredChannels = ch;

        // Read ahead until the stretched audio covers this block with a margin, so the bursts
        // in which the stretcher delivers never leave a later block short.
        const int target = juce::jmin (n, maxOutputChunk) + prerollMargin;
        for (int guard = 0; found->level() < target && guard < 256; ++guard)
        {
            juce::AudioSourceChannelInfo read (&found->input, 0, prerollChunk);
            source.getNextAudioBlock (read);
            found->process (prerollChunk);
        }
    }

    void StretchingSource::stretchInto (const juce::AudioSourceChannelInfo& info)
    {
        auto& st = *state;
        auto& slot = *st.current;
        const int n = info.numSamples;

        const double wanted = n * st.currentSpeed + st.fraction;
        const int total = (int) wanted;
        st.fraction = wanted - total;

        // Long blocks go through in chunks the stretcher was sized for; the source frames are
        // shared out so the block still reads exactly `total`.
        int done = 0, read = 0;
        while (done < n)
        {
            const int m = juce::jmin (maxOutputChunk, n - done);
            const int readEnd = (int) ((juce::int64) total * (done + m) / n);
            const int f = readEnd - read;

            if (f > 0)
            {
                juce::AudioSourceChannelInfo in (&slot.input, 0, f);
                source.getNextAudioBlock (in);
                slot.process (f);
            }

            slot.pop (*info.buffer, info.startSample + done, m);
            done += m;
            read = readEnd;
        }
    }

    //==============================================================================
    void StretchingSource::setNextReadPosition (juce::int64 newPosition)
    {
        position.store (newPosition);
        resetNeeded.store (true);
    }

    juce::int64 StretchingSource::getNextReadPosition() const
    {
        return position.load();
    }

    juce::int64 StretchingSource::getTotalLength() const
    {
        const auto length = source.getTotalLength();
        if (length > (((juce::int64) 1) << 60) - 2)
            return length;

        return (juce::int64) std::ceil ((double) length / speed.load());
    }

    bool StretchingSource::isLooping() const
    {
        return source.isLooping();
    }

    void StretchingSource::setLooping (bool shouldLoop)
    {
        source.setLooping (shouldLoop);
    }
}
