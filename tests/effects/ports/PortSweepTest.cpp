/*
 * Drives each named port with harsh test signals and requires output free of NaN, infinity and
 * subnormal numbers. Each combination of rate, run and signal builds a fresh port, sets its
 * parameters, prepares it, processes the signal in place and scans the result, so no state carries
 * over between combinations. With 4 rates, 5 runs and 4 signals, that is 80 ports per name.
 */
#include "PortTestSupport.h"

namespace varn::test
{
    namespace
    {
        enum class Signal { noise, dc, square, tail };
        enum class Settings { defaults, maximum, minimum };

        juce::AudioBuffer<float> make (Signal signal, double rate)
        {
            auto n = (int) (0.15 * rate);
            switch (signal)
            {
                case Signal::noise: return noise (2, n, 1.0f, 11);
                case Signal::dc:
                {
                    juce::AudioBuffer<float> b (2, n);
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.9f, n);
                    return b;
                }
                case Signal::square:
                {
                    juce::AudioBuffer<float> b (2, n);
                    // Half a period of a 100 Hz square. At 44100 Hz it is 220.5 samples, so the
                    // halves alternate between 221 and 220 samples; keeping it a double stops the
                    // period from drifting.
                    auto half = rate / 200.0;
                    for (int i = 0; i < n; ++i)
                        for (int c = 0; c < 2; ++c)
                            b.setSample (c, i, ((int) (i / half) % 2) == 0 ? 1.0f : -1.0f);
                    return b;
                }
                case Signal::tail:
                {
                    auto b = noise (2, n, 1.0f, 13);
                    // Noise runs to 0.1 s and the last 0.05 s is silent, which gives decaying
                    // filter or feedback state time to shrink towards the subnormal range.
                    auto start = (int) (0.1 * rate);
                    for (int c = 0; c < 2; ++c)
                        b.clear (c, start, n - start);
                    return b;
                }
            }
            return {};
        }

        /** The first sample that is not finite or is subnormal, or -1. */
        int firstBadSample (const juce::AudioBuffer<float>& b)
        {
            for (int c = 0; c < b.getNumChannels(); ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                {
                    auto x = b.getSample (c, i);
                    // Exact zero classifies as FP_ZERO, so silence passes.
                    if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL)
                        return i;
                }
            return -1;
        }

        class PortSweep : public ::testing::TestWithParam<juce::String> {};
    }

    // Every port at every rate, block size and extreme setting gives finite, normal samples.
    TEST_P (PortSweep, OutputStaysFiniteAndNormal)
    {
        const auto name = GetParam();

        struct Run { Settings settings; int block; };
        const Run runs[] = {
            { Settings::defaults, 1 }, { Settings::defaults, 64 }, { Settings::defaults, 4096 },
            { Settings::maximum, 64 }, { Settings::minimum, 64 },
        };

        for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (auto& r : runs)
                for (auto signal : { Signal::noise, Signal::dc, Signal::square, Signal::tail })
                {
                    auto port = MdaPlugin::create (name);
                    ASSERT_NE (port, nullptr);
                    // The extremes are normalised values, 1 or 0 for each parameter, and they are
                    // in place before prepareToPlay sees them.
                    if (r.settings != Settings::defaults)
                        for (auto* p : port->getParameters())
                            p->setValueNotifyingHost (r.settings == Settings::maximum ? 1.0f : 0.0f);
                    port->prepareToPlay (rate, r.block);

                    auto buffer = make (signal, rate);
                    run (*port, buffer, r.block);
                    // The assertion ends the test for this port at the first bad combination. The
                    // message prints enum positions, so signal 3 is the tail.
                    ASSERT_EQ (firstBadSample (buffer), -1)
                        << "rate " << rate << ", block " << r.block << ", settings " << (int) r.settings
                        << ", signal " << (int) signal;
                }
    }

    INSTANTIATE_TEST_SUITE_P (Ports, PortSweep, ::testing::ValuesIn (MdaPlugin::getNames().begin(), MdaPlugin::getNames().end()),
                              [] (const auto& info) {
                                  // GoogleTest accepts only letters, digits and underscores in
                                  // these names, so "mda RePsycho!" becomes "mdaRePsycho".
                                  return info.param.removeCharacters (" -!").toStdString();
                              });
}
