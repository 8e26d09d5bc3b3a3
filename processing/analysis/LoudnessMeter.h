#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <memory>
#include <vector>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace varn
{
    namespace loudness
    {
        /** One K-weighting biquad: its coefficients and state. */
        struct Stage
        {
            double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
            double s1 = 0, s2 = 0;
        };

        /** A channel's two K-weighting stages. */
        struct ChannelFilter
        {
            Stage shelf, highPass;
        };
    }

    /** Loudness after ITU-R BS.1770: K-weighting per channel, weighted channel powers in
        100 ms steps, 400 ms gating blocks with 75 % overlap, absolute gate at -70 LUFS and
        relative gate 10 LU below, and the loudest 3 s short-term loudness.
        Feed audio in pieces of any size; filter and step state carry between pieces.
        Used by one thread at a time. */
    class LoudnessMeter
    {
    public:
        LoudnessMeter (int numChannels, double sampleRate);
        ~LoudnessMeter();

        //==============================================================================
        /** Replaces the channel weights with those of the named speakers ("L", "R", "C",
            "LFE", "Ls", "Rs", ...); a 6-channel stream that names no layout is taken as
            L R C LFE Ls Rs. */
        void setSpeakers (const juce::StringArray& channelNames);

        /** Runs the first numFrames frames of every channel through the meter (buffer
            channel i is meter channel i; missing channels count as silence). */
        void process (const juce::AudioBuffer<float>& buffer, int numFrames);

        /** As process, calling alongside (i) for each frame i in order. With two channels it
            is called from within the filters' loop: the filters are chains of dependent steps
            that leave the processor room, so light work of the caller's on the same frames
            costs little there. The meter's values are those of process. */
        template <typename PerFrame>
        void process (const juce::AudioBuffer<float>& buffer, int numFrames, PerFrame&& alongside);

        //==============================================================================
        /** Gated integrated loudness in LUFS; -144 with under 400 ms of audio or when no
            block passes the gates. */
        float getIntegrated() const;

        /** Loudest 3 s short-term loudness in LUFS (the mean of everything when shorter);
            -144 for silence or no audio. */
        float getMaxShortTerm() const;

        /** The weight of each channel's power. */
        const std::vector<double>& getWeights() const;

        /** Mean weighted power of every completed 100 ms step. */
        const std::vector<double>& getStepPowers() const;

        /** The weights BS.1770 gives the channels of a layout named by channelNames. */
        static std::vector<double> channelWeights (int numChannels, const juce::StringArray& channelNames);

    private:
        using Stage = loudness::Stage;
        using ChannelFilter = loudness::ChannelFilter;

        struct Impl
        {
            int channels = 0;
            double sampleRate = 0.0;
            int stepLength = 1;
            std::vector<double> weights;
            std::vector<ChannelFilter> filters;
            std::vector<double> stepPowers;
            int count = 0;
            double sum = 0.0;
            std::vector<float> silence;

            /** Ends the 100 ms step once its frames are all in. */
            void closeStepIfFull()
            {
                if (count != stepLength)
                    return;
                stepPowers.push_back (sum / count);
                sum = 0.0;
                count = 0;
            }
        };

        /** Both K-weighting stages over two channels' chunk in one loop (the two recursions
            overlap in the pipeline), alongside (offset + i) for each frame i; the sums of the
            squared outputs into sumA and sumB. The state lives in registers for the chunk. */
        template <typename PerFrame>
        static void filterChunkPair (ChannelFilter& fa, ChannelFilter& fb, const float* xa, const float* xb, int n,
                                     double& sumA, double& sumB, PerFrame& alongside, int offset);

        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessMeter)
    };

    //==============================================================================
    template <typename PerFrame>
    void LoudnessMeter::filterChunkPair (ChannelFilter& fa, ChannelFilter& fb, const float* xa, const float* xb, int n,
                                         double& sumA, double& sumB, PerFrame& alongside, int offset)
    {
       #if defined (__SSE2__)
        // The two channels side by side, one to each half of a register: each half takes the
        // steps of the plain form below, in the same order, so the values are the same.
        {
            const auto pair = [] (double a, double b) { return _mm_set_pd (b, a); };
            const auto b0 = pair (fa.shelf.b0, fb.shelf.b0), b1 = pair (fa.shelf.b1, fb.shelf.b1);
            const auto b2 = pair (fa.shelf.b2, fb.shelf.b2), a1 = pair (fa.shelf.a1, fb.shelf.a1);
            const auto a2 = pair (fa.shelf.a2, fb.shelf.a2);
            const auto qa1 = pair (fa.highPass.a1, fb.highPass.a1), qa2 = pair (fa.highPass.a2, fb.highPass.a2);
            const auto two = _mm_set1_pd (2.0);
            auto p1 = pair (fa.shelf.s1, fb.shelf.s1), p2 = pair (fa.shelf.s2, fb.shelf.s2);
            auto q1 = pair (fa.highPass.s1, fb.highPass.s1), q2 = pair (fa.highPass.s2, fb.highPass.s2);
            auto sums = _mm_setzero_pd();

            for (int i = 0; i < n; ++i)
            {
                const auto in = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (xa + i), _mm_load_ss (xb + i)));
                const auto y = _mm_add_pd (_mm_mul_pd (b0, in), p1);
                p1 = _mm_sub_pd (_mm_add_pd (p2, _mm_mul_pd (b1, in)), _mm_mul_pd (a1, y));
                p2 = _mm_sub_pd (_mm_mul_pd (b2, in), _mm_mul_pd (a2, y));

                const auto z = _mm_add_pd (y, q1);
                q1 = _mm_sub_pd (_mm_sub_pd (q2, _mm_mul_pd (two, y)), _mm_mul_pd (qa1, z));
                q2 = _mm_sub_pd (y, _mm_mul_pd (qa2, z));

                sums = _mm_add_pd (sums, _mm_mul_pd (z, z));
                alongside (offset + i);
            }

            double state[2];
            _mm_storeu_pd (state, p1);  fa.shelf.s1 = state[0];  fb.shelf.s1 = state[1];
            _mm_storeu_pd (state, p2);  fa.shelf.s2 = state[0];  fb.shelf.s2 = state[1];
            _mm_storeu_pd (state, q1);  fa.highPass.s1 = state[0];  fb.highPass.s1 = state[1];
            _mm_storeu_pd (state, q2);  fa.highPass.s2 = state[0];  fb.highPass.s2 = state[1];
            _mm_storeu_pd (state, sums);
            sumA = state[0];
            sumB = state[1];
            return;
        }
       #endif

        const Stage pa = fa.shelf, qa = fa.highPass, pb = fb.shelf, qb = fb.highPass;
        double pa1 = pa.s1, pa2 = pa.s2, qa1 = qa.s1, qa2 = qa.s2;
        double pb1 = pb.s1, pb2 = pb.s2, qb1 = qb.s1, qb2 = qb.s2;
        double sa = 0.0, sb = 0.0;

        for (int i = 0; i < n; ++i)
        {
            const double ina = xa[i], inb = xb[i];
            const double ya = pa.b0 * ina + pa1;
            const double yb = pb.b0 * inb + pb1;
            pa1 = pa2 + pa.b1 * ina - pa.a1 * ya;
            pb1 = pb2 + pb.b1 * inb - pb.a1 * yb;
            pa2 = pa.b2 * ina - pa.a2 * ya;
            pb2 = pb.b2 * inb - pb.a2 * yb;

            const double za = ya + qa1;
            const double zb = yb + qb1;
            qa1 = qa2 - 2.0 * ya - qa.a1 * za;
            qb1 = qb2 - 2.0 * yb - qb.a1 * zb;
            qa2 = ya - qa.a2 * za;
            qb2 = yb - qb.a2 * zb;

            sa += za * za;
            sb += zb * zb;
            alongside (offset + i);
        }

        fa.shelf.s1 = pa1;  fa.shelf.s2 = pa2;  fa.highPass.s1 = qa1;  fa.highPass.s2 = qa2;
        fb.shelf.s1 = pb1;  fb.shelf.s2 = pb2;  fb.highPass.s1 = qb1;  fb.highPass.s2 = qb2;
        sumA = sa;
        sumB = sb;
    }

    template <typename PerFrame>
    void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer, int numFrames, PerFrame&& alongside)
    {
        auto& m = *impl;
        if (m.channels != 2 || buffer.getNumChannels() < 2)
        {
            process (buffer, numFrames);
            for (int i = 0; i < std::min (numFrames, buffer.getNumSamples()); ++i)
                alongside (i);
            return;
        }

        // The chunks, sums and order of process's two-channel case.
        numFrames = std::min (numFrames, buffer.getNumSamples());
        for (int done = 0; done < numFrames;)
        {
            const int n = std::min (numFrames - done, m.stepLength - m.count);
            double a = 0.0, b = 0.0;
            filterChunkPair (m.filters[0], m.filters[1], buffer.getReadPointer (0, done), buffer.getReadPointer (1, done), n,
                             a, b, alongside, done);
            m.sum += m.weights[0] * a + m.weights[1] * b;
            m.count += n;
            done += n;

            m.closeStepIfFull();
        }
    }
}
