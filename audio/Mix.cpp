/*
 * Mixes a document block by block: each source is read, given gains or per-sample ramps, and added
 * into the caller's buffer. read works out the routing, left and right positions and solo state,
 * packs them into a Context, and runs mixSource for the main audio and then the tracks.
 * applyMixTrack then scales the finished sum in place, so it must come last. The offline renders
 * loop over read, and renderTracks first builds a reduced document for it. Ramp buffers belong to
 * the thread and are reused under fixed slot numbers, so a slot's contents last only until its
 * next use.
 */
#include "audio/Mix.h"

#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "document/SourceKey.h"
#include "document/Speakers.h"
#include "document/WorkspaceWriter.h"

#include <array>
#include <bit>

#if defined (__SSE__)
 #include <xmmintrin.h>
#endif

namespace varn::Mix
{
    namespace
    {
        const TrackControls defaults;

        // A source without an entry gets the shared defaults, so callers need no missing-key case.
        // The result is a reference, into the map when the key is found, so it must not outlive
        // the controls snapshot.
        const TrackControls& controlsOf (const Controls& controls, int key)
        {
            const auto it = controls.find (key);
            return it != controls.end() ? it->second : defaults;
        }

        // 10^(db/20) written as e^(db * ln10/20): -6 dB gives about 0.501. At or below
        // silentVolume the result is exactly 0, which the exponential alone would not reach, and
        // that lets callers test for silence with a plain comparison.
        float dbToGain (float db)
        {
            constexpr float ln10Over20 = 0.11512925464970229f;
            return db <= silentVolume ? 0.0f : std::exp (db * ln10Over20);
        }

        // Envelope decibels to linear gains in place. Playback turns every sample of every
        // volume envelope, so a block without silence takes a branch-free 2^x that the
        // compiler vectorises (exponent bits and a degree-7 series on [-0.5, 0.5], within a
        // few float ulps of std::exp).
        void dbToGains (float* values, int count)
        {
            if (count <= 0)
                return;

            // One silent value sends the whole block through the scalar function, because the
            // power-of-two path below cannot give an exact zero.
            if (juce::FloatVectorOperations::findMinimum (values, count) <= silentVolume)
            {
                for (int i = 0; i < count; ++i)
                    values[i] = dbToGain (values[i]);
                return;
            }

            constexpr float log2Of10Over20 = 0.166096404744368f;
            // The upper clip holds the exponent x to about 126, so the biased exponent built below
            // stays under 255, the pattern that floats keep for infinity and NaN.
            juce::FloatVectorOperations::clip (values, values, silentVolume, 126.0f / log2Of10Over20, count);
            auto exp2 = [] (float db)
            {
                const float x = db * log2Of10Over20;
                // Adding 128.5 makes the sum positive, so the cast's truncation rounds x to the
                // nearest whole number and leaves f within half a step of zero, where the series
                // is accurate. For -6 dB, x is about -0.9966, the sum 127.503 becomes 127, whole
                // is -1 and f about 0.0034.
                const int whole = (int) (x + 128.5f) - 128;
                const float f = x - (float) whole;
                const float p = 1.0f + f * (0.693147180f + f * (0.240226507f + f * (0.0555041087f + f * (0.00961812911f
                                  + f * (0.00133335581f + f * (0.000154035304f + f * 0.0000152527339f))))));
                // The shifted integer is the bit pattern of 2^whole, with 127 as the float
                // exponent bias. Continuing the -6 dB example, the series gives about 1.0024 and
                // the power 0.5, so the gain is about 0.501.
                return p * std::bit_cast<float> ((whole + 127) << 23);
            };

            // Fixed runs of 8, which the compiler vectorises at any optimisation level.
            int i = 0;
            for (; i + 8 <= count; i += 8)
            {
                float* v = values + i;
                for (int k = 0; k < 8; ++k)
                    v[k] = exp2 (v[k]);
            }
            for (; i < count; ++i)
                values[i] = exp2 (values[i]);
        }

        // The balance law: full level up to the centre, then falling to nothing at the far
        // side (side -1 for the left channel, +1 for the right).
        float balanceLaw (float pan, float side)
        {
            // At pan 0.5 the left side gets -0.5 + 1 = 0.5, while the right side's 1.5 is capped
            // at 1. Panning therefore only ever lowers a channel. Pan values outside -1 to 1 count
            // as the nearest end.
            return std::min (side * std::max (std::min (pan, 1.0f), -1.0f) + 1.0f, 1.0f);
        }

        float balance (float pan, int channel)
        {
            // Channel 0 is the left side and any other index counts as the right, so this only
            // makes sense for a stereo pair.
            return balanceLaw (pan, channel == 0 ? -1.0f : 1.0f);
        }

        // ramp = start times the volume gains (or start) times the balance law of each pan
        // value for the channel (pan may be null), in one pass: the same operations in the
        // same order as a pass for each factor, so the same result. The compiler does not
        // vectorise the law's comparisons, so the pass is written for the vector unit here.
        void makeRamp (float* ramp, float start, const float* volumeGains, const float* pan, int channel, int count)
        {
            // Without pan values the channel and its side play no part: the ramp is the scaled
            // volume gains, or a constant when there are none either.
            if (pan == nullptr)
            {
                if (volumeGains != nullptr)
                    juce::FloatVectorOperations::multiply (ramp, volumeGains, start, count);
                else
                    std::fill (ramp, ramp + count, start);
                return;
            }

            const float side = channel == 0 ? -1.0f : 1.0f;
            int i = 0;
           #if defined (__SSE__)
            const auto one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
            const auto sides = _mm_set1_ps (side), starts = _mm_set1_ps (start);
            // Each group of four is loaded before its results are stored at the same indices, so
            // ramp and volumeGains may be the same buffer, which applyMixTrack relies on.
            // Unaligned loads and stores let callers pass any float pointer. The operations mirror
            // balanceLaw, and the loop after the vector section finishes the last one to three
            // values, or all of them without SSE.
            for (; i + 4 <= count; i += 4)
            {
                const auto clipped = _mm_max_ps (_mm_min_ps (_mm_loadu_ps (pan + i), one), minusOne);
                const auto law = _mm_min_ps (_mm_add_ps (_mm_mul_ps (sides, clipped), one), one);
                const auto level = volumeGains != nullptr ? _mm_mul_ps (_mm_loadu_ps (volumeGains + i), starts) : starts;
                _mm_storeu_ps (ramp + i, _mm_mul_ps (level, law));
            }
           #endif
            for (; i < count; ++i)
                ramp[i] = (volumeGains != nullptr ? volumeGains[i] * start : start) * balanceLaw (pan[i], side);
        }

        // Equal-power panning: the pan range maps to angles from 0 to a quarter turn, so the
        // squares of both gains add up to 1. Centre gives about 0.707 on each side and -1 gives
        // all left. This differs from the balance law, which leaves both sides at full level in
        // the centre.
        std::pair<float, float> monoIntoPair (float pan)
        {
            const float angle = pan < -1.0f ? 0.0f : (std::min (pan, 1.0f) + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
            return { std::cos (angle), std::sin (angle) };
        }

        // How a source's channels land in the mix: same goes channel to channel, monoMain sums
        // everything into a single main channel, monoPair pans one channel across left and right,
        // and other puts the first two channels on left and right.
        enum class Mapping { same, monoMain, monoPair, other };

        constexpr int maxInPlaceChannels = 32;

        // The largest absolute sample, as AudioBuffer::getMagnitude gives it.
        float magnitudeOf (const float* samples, int count)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
            return std::max (-range.getStart(), range.getEnd());
        }

        // Working memory of the ramps, kept per thread so that playback blocks don't allocate.
        std::vector<float>& rampMemory (int which, int size)
        {
            // Slot 0 holds the ramp being built, 1 short-lived values, 2 the channel gains, 3 the
            // source's volume gains and 4 its pan values. A new use must not take a slot whose
            // values are still needed.
            thread_local std::vector<float> ramps[5];
            auto& v = ramps[which];
            // Buffers grow and never shrink, so the vector can be longer than asked and hold old
            // values; callers must work with their own count. Growing may move the storage, which
            // invalidates pointers taken from the same slot earlier.
            if ((int) v.size() < size)
                v.resize ((size_t) size);
            return v;
        }

        // What one call of read shares with its helpers. Most members are references or pointers
        // to the caller's objects, so a Context must not be kept beyond that call.
        struct Context
        {
            const DocumentState& state;
            const Controls& controls;
            juce::AudioBuffer<float>& out;
            int outStart;
            juce::int64 position;
            int numSamples;
            juce::AudioBuffer<float>& scratch;
            const juce::String* output;
            const LevelCallback* levels;
            bool routing;
            bool solo;
            // The main audio's channel count, then the main channels that take the left and right
            // of sources with another layout.
            int m, left, right;
        };

        // Adds rather than replaces, so the destination must have been cleared before the first
        // source. A destination the output buffer lacks is skipped, which lets callers pass a
        // buffer narrower than the document.
        void addInto (Context& x, int dest, const float* src, float gain)
        {
            if (dest < x.out.getNumChannels() && gain != 0.0f)
                x.out.addFrom (dest, x.outStart, src, x.numSamples, gain);
        }

        void addInto (Context& x, int dest, const float* src, const float* ramp)
        {
            if (dest >= x.out.getNumChannels())
                return;
            juce::FloatVectorOperations::addWithMultiply (x.out.getWritePointer (dest, x.outStart), src, ramp, x.numSamples);
        }

        // Adds one source to the output, or returns early when nothing of it can be heard. Fixed
        // gains are worked out per channel first; then either a constant gain or a ramp per
        // channel goes to place, which knows the channel mapping. mainGains is dereferenced for
        // the main audio alone, so tracks may pass null.
        void mixSource (Context& x, const EditList& audio, int key, const std::vector<float>* mainGains)
        {
            const auto& c = controlsOf (x.controls, key);
            // The main audio passes this test whatever its own output says, because each of its
            // channels may name another group; the per-channel check further down handles it.
            if (x.routing && key != SourceKey::mainAudio && c.output != *x.output)
                return;

            const int s = audio.getNumChannels();
            // The order of the tests matters: a mono track in a mono document is same, not
            // monoMain. In a stereo document a mono track is monoPair and a six-channel one is
            // other.
            const Mapping mapping = s == x.m ? Mapping::same
                                  : x.m == 1 ? Mapping::monoMain
                                  : s == 1 ? Mapping::monoPair
                                           : Mapping::other;

            if (c.muted || (x.solo && ! c.solo) || c.gain <= 0.0f)
                return;
            std::vector<float>& gains = rampMemory (2, s);
            // The fill ends at s, not at the vector's end, since the reused memory may be longer
            // than this source has channels.
            std::fill (gains.begin(), gains.begin() + s, c.gain);
            if (s == 2)
            {
                gains[0] *= balance (c.pan, 0);
                gains[1] *= balance (c.pan, 1);
            }

            const bool isMain = key == SourceKey::mainAudio;
            if (isMain)
            {
                bool anyAudible = false;
                for (int ch = 0; ch < s; ++ch)
                {
                    gains[(size_t) ch] *= (*mainGains)[(size_t) ch];
                    // A channel routed to another group is zeroed rather than removed, so channel
                    // indices stay aligned with the gains and the source pointers.
                    if (x.routing && getChannelOutput (x.controls, ch) != *x.output)
                        gains[(size_t) ch] = 0.0f;
                    anyAudible = anyAudible || gains[(size_t) ch] > 0.0f;
                }
                // With no channel audible in this group, the audio is not read at all, which saves
                // work as read runs once per output group.
                if (! anyAudible)
                    return;
            }

            // Audio held in memory is read where it lies; anything else through the scratch buffer.
            std::array<const float*, maxInPlaceChannels> inPlace {};
            // The pointer array has a fixed size, so wider sources must not reach readInPlace.
            // They take the scratch buffer, which read has already sized for the widest source and
            // this block.
            const bool readsInPlace = s <= maxInPlaceChannels && audio.readInPlace (inPlace.data(), x.position, x.numSamples);
            if (! readsInPlace)
                audio.read (x.scratch, 0, x.position, x.numSamples);
            auto source = [&] (int ch) { return readsInPlace ? inPlace[(size_t) ch] : x.scratch.getReadPointer (ch); };

            const auto& automation = x.state.automation;
            const Envelope* volume = automation.find (key, volumeParam);
            // Pan envelopes apply where left and right have a meaning: stereo into stereo, or a
            // source of at most two channels mapped to another layout. A mono source in a mono
            // document, or a matching multichannel one, ignores them.
            const bool panAllowed = (mapping == Mapping::same && x.m == 2) || (mapping != Mapping::same && s <= 2);
            const Envelope* pan = panAllowed ? automation.find (key, panParam) : nullptr;
            // An envelope on a single main channel is enough to send the whole main audio through
            // the ramp path.
            bool channelEnvelopes = false;
            if (isMain)
                for (int ch = 0; ch < s; ++ch)
                    channelEnvelopes = channelEnvelopes || automation.find (SourceKey::forChannel (ch), volumeParam) != nullptr;

            const int channels = mapping == Mapping::same ? std::min (x.out.getNumChannels(), x.m) : s;
            // A stereo source going to a mono main is averaged, so identical channels keep their
            // level instead of doubling. Sources with more channels are summed unscaled.
            const float monoScale = mapping == Mapping::monoMain && s == 2 ? 0.5f : 1.0f;

            // Sends one source channel to its destinations, with either a constant gain or a ramp,
            // chosen at compile time from the argument's type. The ramp form changes the ramp in
            // place, so anything else that needs the ramp, such as the level peak, must be taken
            // before the call.
            auto place = [&] (int ch, const float* src, auto gainOrRamp, const float* panRamp)
            {
                switch (mapping)
                {
                    case Mapping::same:     addInto (x, ch, src, gainOrRamp); break;
                    // Channels past the second have no counterpart in the mix here and are
                    // dropped.
                    case Mapping::other:    if (ch < 2) addInto (x, ch == 0 ? x.left : x.right, src, gainOrRamp); break;
                    case Mapping::monoMain:
                        if constexpr (std::is_same_v<decltype (gainOrRamp), float>)
                            addInto (x, 0, src, gainOrRamp * monoScale);
                        else
                        {
                            float* r = gainOrRamp;
                            for (int i = 0; i < x.numSamples; ++i)
                                r[i] *= monoScale;
                            addInto (x, 0, src, (const float*) r);
                        }
                        break;
                    case Mapping::monoPair:
                        if constexpr (std::is_same_v<decltype (gainOrRamp), float>)
                        {
                            const auto [l, r] = monoIntoPair (c.pan);
                            addInto (x, x.left, src, gainOrRamp * l);
                            addInto (x, x.right, src, gainOrRamp * r);
                        }
                        else
                        {
                            float* ramp = gainOrRamp;
                            // Slot 1 is free again by now: the caller has already multiplied a
                            // channel's own volume into the ramp. The right side must be computed
                            // before the left, as the left overwrites the ramp both are derived
                            // from.
                            float* side = rampMemory (1, x.numSamples).data();
                            for (int i = 0; i < x.numSamples; ++i)
                            {
                                const auto [l, r] = monoIntoPair (panRamp != nullptr ? panRamp[i] : c.pan);
                                side[i] = ramp[i] * r;
                                ramp[i] *= l;
                            }
                            addInto (x, x.left, src, (const float*) ramp);
                            addInto (x, x.right, src, (const float*) side);
                        }
                        break;
                }
            };

            // With no envelopes the gain is constant over the block, so ramps and their memory are
            // skipped.
            if (volume == nullptr && pan == nullptr && ! channelEnvelopes)
            {
                for (int ch = 0; ch < channels; ++ch)
                {
                    const float gain = gains[(size_t) (s == 1 ? 0 : ch)];
                    const float* src = source (ch);
                    // The peak includes this source's gain but not the pan split of a mono source
                    // or the averaging into a mono main, both of which happen in place.
                    if (x.levels != nullptr)
                        (*x.levels) (key, ch, magnitudeOf (src, x.numSamples) * std::abs (gain));
                    place (ch, src, gain, nullptr);
                }
                return;
            }

            // Envelope ramps: each envelope is rendered once per block into per-thread memory.
            const int n = x.numSamples;
            float* volumeGains = nullptr;
            if (volume != nullptr)
            {
                // Volume and pan values are the same for every channel, so they are kept in slots
                // of their own that the channel loop leaves untouched.
                volumeGains = rampMemory (3, n).data();
                volume->render (x.position, n, volumeGains);
                dbToGains (volumeGains, n);
            }
            float* panValues = nullptr;
            if (pan != nullptr)
            {
                panValues = rampMemory (4, n).data();
                pan->render (x.position, n, panValues);
            }

            for (int ch = 0; ch < channels; ++ch)
            {
                float* ramp = rampMemory (0, n).data();
                float start = gains[(size_t) (s == 1 ? 0 : ch)];
                // A pan envelope takes the place of the fixed pan, so a non-zero start is rebuilt
                // without the balance already in gains. Otherwise a fixed pan of 0.5 and an
                // envelope at 0.5 would both apply, giving the left channel 0.25 instead of 0.5.
                if (pan != nullptr && start != 0.0f)
                    start = c.gain * (isMain ? (*mainGains)[(size_t) ch] : 1.0f);

                // A mono track panned into a pair takes its pan law per sample below instead.
                const float* panRamp = mapping == Mapping::monoPair ? panValues : nullptr;
                makeRamp (ramp, start, volumeGains, mapping == Mapping::monoPair ? nullptr : panValues, ch, n);

                float* scratchValues = rampMemory (1, n).data();
                if (isMain)
                    if (const auto* own = automation.find (SourceKey::forChannel (ch), volumeParam))
                    {
                        own->render (x.position, n, scratchValues);
                        dbToGains (scratchValues, n);
                        // Multiplying gains adds decibels: a source at -6 dB with a channel
                        // envelope at -6 dB plays at -12 dB.
                        juce::FloatVectorOperations::multiply (ramp, scratchValues, n);
                    }

                const float* src = source (ch);
                if (x.levels != nullptr)
                {
                    float peak = 0;
                    for (int i = 0; i < n; ++i)
                        peak = std::max (peak, std::abs (src[i] * ramp[i]));
                    (*x.levels) (key, ch, peak);
                }
                place (ch, src, ramp, panRamp);
            }
        }

        // Scales the summed output in place by the mix track's gain, volume envelope and pan.
        // Running it before all sources are added would leave the later ones unscaled.
        void applyMixTrack (Context& x)
        {
            const auto& c = controlsOf (x.controls, SourceKey::mixTrack);
            const Envelope* volume = x.state.automation.find (SourceKey::mixTrack, volumeParam);
            const Envelope* pan = x.m == 2 ? x.state.automation.find (SourceKey::mixTrack, panParam) : nullptr;
            // Neutral settings leave the samples untouched, which spares the ramp pass.
            if (volume == nullptr && pan == nullptr && c.gain == 1.0f && c.pan == 0.0f)
                return;

            const int n = x.numSamples;
            for (int ch = 0; ch < std::min (x.out.getNumChannels(), x.m); ++ch)
            {
                float* ramp = rampMemory (0, n).data();
                float* values = rampMemory (1, n).data();
                float g = c.gain;
                // The fixed balance applies only without a pan envelope, and only in stereo.
                if (x.m == 2 && pan == nullptr)
                    g *= balance (c.pan, ch);
                std::fill (ramp, ramp + n, g);
                if (volume != nullptr)
                {
                    volume->render (x.position, n, values);
                    dbToGains (values, n);
                    juce::FloatVectorOperations::multiply (ramp, values, n);
                }
                if (pan != nullptr)
                {
                    pan->render (x.position, n, values);
                    // The ramp is passed as both output and volume gains, multiplying the pan law
                    // into what it already holds. The values buffer can take the pan now because
                    // the volume has been multiplied in.
                    makeRamp (ramp, 1.0f, ramp, values, ch, n);
                }
                float* d = x.out.getWritePointer (ch, x.outStart);
                for (int i = 0; i < n; ++i)
                    d[i] *= ramp[i];
            }
        }
    }

    //==============================================================================
    juce::String getChannelOutput (const Controls& controls, int channel)
    {
        const auto& own = controlsOf (controls, SourceKey::forChannel (channel)).output;
        return own.isNotEmpty() ? own : controlsOf (controls, SourceKey::mainAudio).output;
    }

    juce::StringArray getOutputsUsed (const DocumentState& state, const Controls& controls)
    {
        // Channels come before tracks. The main audio's own output appears only through a channel
        // that inherits it. Empty names are left out, so an empty list means that nothing is
        // routed.
        juce::StringArray used;
        auto add = [&used] (const juce::String& name)
        {
            if (name.isNotEmpty() && ! used.contains (name))
                used.add (name);
        };
        for (int ch = 0; ch < state.audio.getNumChannels(); ++ch)
            add (getChannelOutput (controls, ch));
        for (const auto& t : state.tracks)
            add (controlsOf (controls, t.id).output);
        return used;
    }

    void read (const DocumentState& state, const Controls& controls, juce::AudioBuffer<float>& out, int outStart,
               juce::int64 position, int numSamples, juce::AudioBuffer<float>& scratch,
               const juce::String* output, const LevelCallback* levels)
    {
        if (numSamples <= 0)
            return;

        // Routing is on only when a group was asked for and some source names one. Without it the
        // unnamed group receives the whole mix, and a named group has no sources, so it is filled
        // with silence below.
        const bool routing = output != nullptr && ! getOutputsUsed (state, controls).isEmpty();
        if (output != nullptr && ! routing && output->isNotEmpty())
        {
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.clear (ch, outStart, numSamples);
            return;
        }

        const int m = state.audio.getNumChannels();
        auto reportMain = [&] (int key)
        {
            for (int ch = 0; ch < std::min (m, out.getNumChannels()); ++ch)
                (*levels) (key, ch, out.getMagnitude (ch, outStart, numSamples));
        };

        // A document with nothing to mix is read straight into the output. Main audio and mix
        // track are then the same signal, so both meters get the same peaks.
        if (state.tracks.empty() && ! routing && isMainOnly (state, controls))
        {
            state.audio.read (out, outStart, position, numSamples);
            if (levels != nullptr)
            {
                reportMain (SourceKey::mainAudio);
                reportMain (SourceKey::mixTrack);
            }
            return;
        }

        int widest = m;
        for (const auto& t : state.tracks)
            widest = std::max (widest, t.audio.getNumChannels());
        // The last argument lets the buffer keep its allocation when it is already large enough,
        // so repeated blocks don't allocate. Old contents are neither kept nor cleared.
        scratch.setSize (std::max (1, widest), numSamples, false, false, true);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.clear (ch, outStart, numSamples);

        const auto types = Speakers::fromNames (state.channelNames, m);
        // Left and right default to the first two channels and move when the channel types say
        // otherwise: with left, centre, right, the right becomes 2 and stereo tracks skip the
        // centre.
        int left = 0, right = 1;
        for (int ch = 0; ch < m; ++ch)
        {
            if (types[(size_t) ch] == juce::AudioChannelSet::left)
                left = ch;
            else if (types[(size_t) ch] == juce::AudioChannelSet::right)
                right = ch;
        }

        Context x { state, controls, out, outStart, position, numSamples, scratch, output, levels,
                    routing, isSoloActive (state, controls), m, left, right };

        bool allUnity = true;
        const auto mainGains = getMainChannelGains (controls, m, allUnity);
        mixSource (x, state.audio, SourceKey::mainAudio, &mainGains);
        for (const auto& t : state.tracks)
            mixSource (x, t.audio, t.id, nullptr);

        // The mix track acts on the unnamed group alone; named groups go out without its gain,
        // envelopes or meter.
        if (routing && output->isNotEmpty())
            return;

        applyMixTrack (x);
        if (levels != nullptr)
            reportMain (SourceKey::mixTrack);
    }

    //==============================================================================
    std::optional<EditList> render (const DocumentState& state, const Controls& controls, ScratchSpace& scratch,
                                    const ProgressCallback& progress, juce::String& error)
    {
        const int channels = state.audio.getNumChannels();
        const double rate = state.audio.getSampleRate();
        // Sets the message and returns an empty result in one step. A cancel returns without going
        // through here, which is how callers tell the two apart.
        const auto scratchFailure = [&error]
        {
            error = tr ("Varn couldn't write to the scratch disk.");
            return std::nullopt;
        };

        auto writer = scratch.createWriter (channels, rate);
        if (writer == nullptr)
            return scratchFailure();

        constexpr int blockFrames = 65536;
        const juce::int64 length = std::max<juce::int64> (0, state.audio.getLength());
        // A short document gets a block no longer than itself. One of 100000 frames is written as
        // 65536 and then 34464.
        const int size = (int) std::min<juce::int64> (blockFrames, length);
        juce::AudioBuffer<float> block (std::max (1, channels), std::max (1, size)), mixScratch;

        for (juce::int64 start = 0; start < length; start += blockFrames)
        {
            const int n = (int) std::min<juce::int64> (blockFrames, length - start);
            read (state, controls, block, 0, start, n, mixScratch, nullptr, nullptr);
            if (! writer->write (block, 0, n))
                return scratchFailure();
            if (! reportProgress (progress, (double) start / (double) length))
                return std::nullopt;
        }

        auto workspace = writer->finish();
        if (workspace == nullptr)
            return scratchFailure();
        // An empty document gets an empty list that still carries the channel count and rate,
        // instead of one built on a workspace without frames.
        if (workspace->getLength() == 0)
            return EditList (channels, rate);
        return EditList::fromWorkspace (workspace);
    }

    std::optional<EditList> render (const DocumentState& state, const Controls& controls, ScratchSpace& scratch,
                                    const ProgressCallback& progress)
    {
        juce::String error;
        return render (state, controls, scratch, progress, error);
    }

    std::optional<EditList> renderTracks (const DocumentState& state, const Controls& controls,
                                          const std::vector<int>& keys, ScratchSpace& scratch,
                                          const ProgressCallback& progress, juce::String& error)
    {
        const auto listed = [&keys] (int key) { return std::find (keys.begin(), keys.end(), key) != keys.end(); };
        const bool withMain = listed (SourceKey::mainAudio);

        // One listed key that is not a mono track, or is panned or has a pan envelope, makes the
        // result as wide as the main audio. An empty list of keys stays mono.
        bool mono = ! withMain;
        for (const int key : keys)
        {
            const auto* track = SourceKey::isTrack (key) ? state.findTrack (key) : nullptr;
            mono = mono && track != nullptr && track->audio.getNumChannels() == 1
                && controlsOf (controls, key).pan == 0.0f && state.automation.find (key, panParam) == nullptr;
        }

        const auto& main = state.audio;
        DocumentState temp;
        temp.audio = withMain ? main
                              : EditList::silence (mono ? 1 : main.getNumChannels(), main.getSampleRate(), main.getLength());
        if (temp.audio.getNumChannels() == 0)
            temp.audio = EditList (mono ? 1 : main.getNumChannels(), main.getSampleRate());
        temp.channelNames = state.channelNames;
        // Walking the document's tracks rather than the keys keeps their order and adds a track
        // once even when its key is listed twice.
        for (const auto& t : state.tracks)
            if (listed (t.id))
                temp.tracks.push_back (t);

        // The main audio brings its channels' controls and envelopes along even when only its own
        // key is listed.
        const auto carried = [&] (int key) { return listed (key) || (withMain && SourceKey::isChannel (key)); };
        for (const auto& [key, automation] : state.automation.bySource)
            if (carried (key))
                temp.automation.bySource[key] = automation;

        Controls tempControls;
        for (const auto& [key, c] : controls)
            if (carried (key))
            {
                auto copy = c;
                // A solo left on would silence the other listed sources. Mutes are kept, so a
                // muted track stays silent even when listed.
                copy.solo = false;
                tempControls[key] = copy;
            }
        if (! withMain)
        {
            TrackControls silent;
            silent.muted = true;
            // The mute makes mixSource return before it reads the silent main audio.
            tempControls[SourceKey::mainAudio] = silent;
        }

        return render (temp, tempControls, scratch, progress, error);
    }

    std::optional<EditList> renderTracks (const DocumentState& state, const Controls& controls,
                                          const std::vector<int>& keys, ScratchSpace& scratch,
                                          const ProgressCallback& progress)
    {
        juce::String error;
        return renderTracks (state, controls, keys, scratch, progress, error);
    }

    void readAsEdited (const DocumentState& state, int key, juce::AudioBuffer<float>& out, juce::int64 position,
                       int numSamples, std::vector<float>& temp)
    {
        if (numSamples <= 0)
            return;
        // Clearing first means that a missing track, and output channels beyond the source's, come
        // out silent.
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.clear (ch, 0, numSamples);

        const EditList* audio = nullptr;
        if (key == SourceKey::mainAudio)
            audio = &state.audio;
        else
            for (const auto& t : state.tracks)
                if (t.id == key)
                    audio = &t.audio;
        if (audio == nullptr)
            return;

        audio->read (out, 0, position, numSamples);

        if ((int) temp.size() < numSamples)
            temp.resize ((size_t) numSamples);
        const int channels = std::min (out.getNumChannels(), audio->getNumChannels());
        // Renders the envelope once and multiplies it into the channels from `from` up to but not
        // including `to`. Calls build on each other, so a main channel's own volume comes on top
        // of the main audio's.
        auto applyVolume = [&] (const Envelope& envelope, int from, int to)
        {
            envelope.render (position, numSamples, temp.data());
            dbToGains (temp.data(), numSamples);
            for (int ch = from; ch < to; ++ch)
                juce::FloatVectorOperations::multiply (out.getWritePointer (ch), temp.data(), numSamples);
        };

        if (const auto* volume = state.automation.find (key, volumeParam))
            applyVolume (*volume, 0, channels);
        if (key == SourceKey::mainAudio)
            for (int ch = 0; ch < channels; ++ch)
                if (const auto* own = state.automation.find (SourceKey::forChannel (ch), volumeParam))
                    applyVolume (*own, ch, ch + 1);
    }
}
