/*
 * Listens for drum hits in the input and plays synthesised drums on top of it. prepareToPlay fills
 * the sample arrays for the current rate, update() turns parameters into thresholds, levels and
 * filter rotations, and process() runs three detectors on the channel sum. Each detector drives
 * one play position: a hit sends it to 0, and it then runs to the silent end of its array and
 * waits there. An envelope of the input can scale the drums, and moving a trigger frequency makes
 * its detector audible for a while.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

#include <vector>

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A drum replacer: hi-hat, kick and snare hits found in the input, each with its own
            detector, start drum sounds that the port synthesises when it is prepared. */
        class BeatBox final : public MdaPlugin
        {
        public:
            explicit BeatBox (SampleRateCell cell)
                : MdaPlugin ("mda BeatBox", "Generator", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };
                // A setting of 0.5 gives a gain of 1, shown as 0 dB, and 1 gives about 12 dB. The
                // small constant keeps the logarithm finite at 0, and update() adds the same
                // amount to the gains.
                auto levelText = [] (float x) { return truncated (20.0f * std::log10 (4.0f * x * x + 0.0001f)); };
                auto levelFromText = [] (const juce::String& text) {
                    auto v = text.getFloatValue();
                    // Inverts levelText; the maximum keeps texts below -80 dB from asking for the
                    // root of a negative number.
                    return std::sqrt (std::max ((std::pow (10.0f, v / 20.0f) - 0.0001f) / 4.0f, 0.0f));
                };
                auto triggerText = [rateOf] (float x) {
                    // The same curve as in update(), there as a fraction of half the sample rate.
                    // At 44100 Hz the kick's default of 0.15 shows about 47 Hz and the snare's 0.7
                    // about 764 Hz.
                    return truncated (0.5 * rateOf() * std::pow (10.0f, 2.2f * x - 3.0f));
                };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("hatThresh", "Hat Threshold", -40.0f, 0.0f, -28.0f, "dB", 1));
                layout.add (number ("hatRate", "Hat Rate", 40.0f, 240.0f, 130.0f, "ms", 0));
                layout.add (shown ("hatMix", "Hat Mix", 0.5f, "dB", levelText, levelFromText));
                layout.add (number ("kickThresh", "Kick Threshold", -40.0f, 0.0f, -21.6f, "dB", 1));
                layout.add (shown ("kickTrigger", "Kick Trigger", 0.15f, "Hz", triggerText));
                layout.add (shown ("kickMix", "Kick Mix", 0.5f, "dB", levelText, levelFromText));
                layout.add (number ("snareThresh", "Snare Threshold", -40.0f, 0.0f, -20.0f, "dB", 1));
                layout.add (shown ("snareTrigger", "Snare Trigger", 0.7f, "Hz", triggerText));
                layout.add (shown ("snareMix", "Snare Mix", 0.5f, "dB", levelText, levelFromText));
                layout.add (number ("dynamics", "Dynamics", 0.0f, 100.0f, 0.0f, "%", 0));
                layout.add (shown (
                    "thru", "Thru Mix", 0.0f, "dB",
                    [] (float x) { return x > 0.0f ? juce::String (20.0f * std::log10 (x), 1) : juce::String ("Off"); },
                    [] (const juce::String& text) { return std::pow (10.0f, text.getFloatValue() / 20.0f); }));
                return layout;
            }

            void prepareToPlay (double sampleRate, int maximumBlockSize) override
            {
                auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
                // resetState parks the play positions at the ends of the arrays, so these need
                // their new sizes before it runs.
                makeDrums (rate);
                MdaPlugin::prepareToPlay (sampleRate, maximumBlockSize);
            }

        private:
            enum { hatThresh, hatRate, hatMix, kickThresh, kickTrigger, kickMix,
                   snareThresh, snareTrigger, snareMix, dynamics, thru };

            void makeDrums (double rate)
            {
                // Each array holds its longest re-trigger delay and a silent sample past it, so
                // that a position can always pass the delay (at high rates the fixed lengths
                // are shorter than a long hat rate).
                auto isLong = rate > 49000.0;
                // The 0.24 is the longest hat rate of 240 ms. At 96000 Hz it needs 23042 samples
                // and the fixed 40000 wins; at 192000 Hz it needs 46082 and takes over.
                auto hatLength = std::max (isLong ? 40000 : 20000, (int) (0.24 * rate) + 2);
                auto kickLength = std::max (isLong ? 40000 : 20000, (int) (0.1 * rate) + 2);
                auto snareLength = std::max (isLong ? 120000 : 60000, (int) (0.12 * rate) + 2);

                // The loops below write at most 14000 samples, well within the smallest array, and
                // the rest stays zero. The last sample must be silent, because a waiting position
                // keeps playing it.
                hat.assign ((size_t) hatLength, 0.0f);
                kick.assign ((size_t) kickLength, 0.0f);
                snareL.assign ((size_t) snareLength, 0.0f);
                snareR.assign ((size_t) snareLength, 0.0f);

                // The fixed seed gives the same drums at each preparation. Hat and snare draw from
                // one sequence, so changing the hat loop's length also changes the snare.
                juce::Random random (1);
                auto noise = [&random] { return (float) (random.nextInt (2000) - 1000); };
                const auto twoPi = juce::MathConstants<float>::twoPi;
                const auto r = (float) rate;

                auto d = std::pow (10.0f, -36.0f / r);
                auto a = 0.00012f;
                auto p1 = 0.0f, p2 = 0.0f;
                for (int i = 0; i < 5000; ++i)
                {
                    auto x = noise();
                    // A second difference of the noise, which removes its low frequencies. The
                    // noise spans about -1000 to 999, hence the very small starting gain.
                    hat[(size_t) i] = a * (2.0f * p1 - p2 - x);
                    a *= d;
                    p2 = p1;
                    p1 = x;
                }

                d = std::pow (10.0f, -3.8f / r);
                auto w = 1588.0f / r;
                a = 0.5f;
                auto phase = 0.2f;
                for (int i = 0; i < 14000; ++i)
                {
                    kick[(size_t) i] = a * std::sin (phase);
                    a *= d;
                    // The phase step shrinks with the amplitude, so the pitch drops as the sound
                    // fades: from about 126 Hz at the start to about 53 Hz after a tenth of a
                    // second.
                    phase = std::fmod (phase + w * a, twoPi);
                }

                d = std::pow (10.0f, -15.0f / r);
                a = 0.38f;
                // Carries on from the last hat noise value, as the sine below carries on from the
                // kick's final phase, so the order of the three loops shapes the snare.
                auto filtered = p1;
                for (int i = 0; i < 7000; ++i)
                {
                    filtered = 0.3f * filtered + noise();
                    auto v = a * (std::sin (phase) + 0.0004f * filtered);
                    snareL[(size_t) i] = snareR[(size_t) i] = v;
                    a *= d;
                    phase = std::fmod (phase + 0.025f, twoPi);
                }

                kickDelay = (int) (0.1 * rate);
                snareDelay = (int) (0.12 * rate);
                // The share of the distance kept per sample while rising, about 0.95 at 44100 Hz.
                // The release factor below makes the envelope fall by 120 dB a second.
                attackCoefficient = (float) std::pow (10.0, -1000.0 / rate);
                releaseCoefficient = (float) std::pow (10.0, -6.0 / rate);
                envelope = 0.0f;
            }

            void update() override
            {
                auto rate = currentRate();

                hatThreshold = std::pow (10.0f, raw (hatThresh) / 20.0f);
                hatDelay = (int) (raw (hatRate) / 1000.0 * rate);
                hatLevel = 4.0f * raw (hatMix) * raw (hatMix) + 0.0001f;
                // The kick and snare detectors ring and build up well above their input level, so
                // their thresholds are scaled up; the hat compares a plain difference and needs no
                // factor.
                kickThreshold = 220.0f * std::pow (10.0f, raw (kickThresh) / 20.0f);
                kickLevel = 4.0f * raw (kickMix) * raw (kickMix) + 0.0001f;
                snareThreshold = 40.0f * std::pow (10.0f, raw (snareThresh) / 20.0f);
                snareLevel = 4.0f * raw (snareMix) * raw (snareMix) + 0.0001f;
                dynamicsAmount = raw (dynamics) / 100.0f;
                thruGain = raw (thru);

                // A moved trigger frequency lets the user hear that detector alone for two seconds.
                auto k = std::pow (10.0f, 2.2f * raw (kickTrigger) - 3.0f);
                auto s = std::pow (10.0f, 2.2f * raw (snareTrigger) - 3.0f);
                // The factor starts at -1, so the first update only records the setting and does
                // not start the monitor.
                if (kickFactor >= 0.0f && kickFactor != k)
                    kickMonitor = (int) (2.0 * rate);
                if (snareFactor >= 0.0f && snareFactor != s)
                    snareMonitor = (int) (2.0 * rate);
                kickFactor = k;
                snareFactor = s;

                const auto pi = juce::MathConstants<float>::pi;
                // The detector turns by pi * k radians per sample, which puts its resonance at k
                // times half the sample rate, the frequency triggerText shows.
                kickCos = std::cos (pi * k);
                kickSin = std::sin (pi * k);
                snareCos = std::cos (pi * s);
                snareSin = std::sin (pi * s);
            }

            void resetState() override
            {
                // At the last sample a drum is silent and already past its re-trigger delay, so
                // the first hit can sound at once. The maximum covers arrays that are still empty.
                hatPos = std::max (0, (int) hat.size() - 1);
                kickPos = std::max (0, (int) kick.size() - 1);
                snarePos = std::max (0, (int) snareL.size() - 1);
                kickMonitor = snareMonitor = 0;
                previousSum = 0.0f;
                k1 = k2 = s1 = s2 = 0.0f;
            }

            // The position doubles as the time since the last hit. With a kick delay of 4410
            // samples, a new hit counts from position 4411 on; until then a loud detector only
            // lets the drum play further. Stopping at last keeps the index inside the array.
            static void trigger (int& position, int delay, float detector, float threshold, int last) noexcept
            {
                if (position > delay && detector > threshold)
                    position = 0;
                else if (position < last)
                    ++position;
            }

            void process (float* left, float* right, int n) override
            {
                if (hat.empty())
                    return;

                auto hl = hatLevel, kl = kickLevel, sl = snareLevel, th = thruGain, monitor = 0.0f;
                auto sc = snareCos, ss = snareSin;

                // Monitoring mutes the drums and the input. The counter drops by whole blocks, so
                // it ends with the block in which it reaches zero or less.
                if (snareMonitor > 0)
                {
                    snareMonitor -= n;
                    hl = kl = sl = th = 0.0f;
                    monitor = 0.08f;
                }
                // Comes second, so the kick wins when both run. It lends its rotation to the snare
                // filter, whose output z is the one heard in the mix.
                if (kickMonitor > 0)
                {
                    kickMonitor -= n;
                    hl = kl = sl = th = 0.0f;
                    monitor = 0.03f;
                    sc = kickCos;
                    ss = kickSin;
                }

                const auto hatLast = (int) hat.size() - 1;
                const auto kickLast = (int) kick.size() - 1;
                const auto snareLast = (int) snareL.size() - 1;

                for (int i = 0; i < n; ++i)
                {
                    auto e = left[i] + right[i];

                    // Rises towards a sample that reaches above the envelope and otherwise decays;
                    // as it starts at 0, it never goes negative.
                    envelope = e < envelope ? envelope * releaseCoefficient
                                            : e - attackCoefficient * (e - envelope);

                    // The step from one sample to the next favours high frequencies, which is what
                    // the hat detector looks for.
                    auto h = e - previousSum;
                    trigger (hatPos, hatDelay, h, hatThreshold, hatLast);

                    // A decaying rotation of the pair k1 and k2, which rings at the trigger
                    // frequency. The factor 0.991 must stay below 1 or the ringing would grow
                    // without end. k2 is updated first because it needs the old k1.
                    auto y = e + k1 * kickCos - k2 * kickSin;
                    k2 = 0.991f * (k1 * kickSin + k2 * kickCos);
                    k1 = 0.991f * y;
                    trigger (kickPos, kickDelay, y, kickThreshold, kickLast);

                    // The same resonator on a brighter input, the difference plus some of the
                    // plain sum.
                    auto z = h + 0.3f * e + s1 * sc - s2 * ss;
                    s2 = 0.991f * (s1 * ss + s2 * sc);
                    s1 = 0.991f * z;
                    trigger (snarePos, snareDelay, z, snareThreshold, snareLast);

                    // Dynamics at 0 % leaves the gain at 1; at 100 % it becomes twice the
                    // envelope, so an envelope of 0.5 is neutral.
                    auto g = 1.0f + dynamicsAmount * (2.0f * envelope - 1.0f);
                    auto drums = hl * hat[(size_t) hatPos] + kl * kick[(size_t) kickPos];
                    auto mixL = drums + sl * snareL[(size_t) snarePos];
                    auto mixR = drums + sl * snareR[(size_t) snarePos];

                    left[i] = th * left[i] + monitor * z + g * mixL;
                    right[i] = th * right[i] + monitor * z + g * mixR;
                    previousSum = e;
                }
            }

            std::vector<float> hat, kick, snareL, snareR;
            int hatPos = 0, kickPos = 0, snarePos = 0;
            int hatDelay = 0, kickDelay = 0, snareDelay = 0;
            int kickMonitor = 0, snareMonitor = 0;
            float hatThreshold = 0.0f, hatLevel = 0.0f, kickThreshold = 0.0f, kickLevel = 0.0f;
            float snareThreshold = 0.0f, snareLevel = 0.0f;
            // Negative means not yet set; real factors are positive.
            float kickFactor = -1.0f, snareFactor = -1.0f;
            float kickCos = 0.0f, kickSin = 0.0f, snareCos = 0.0f, snareSin = 0.0f;
            float k1 = 0.0f, k2 = 0.0f, s1 = 0.0f, s2 = 0.0f;
            float previousSum = 0.0f;
            float dynamicsAmount = 0.0f, thruGain = 0.0f, envelope = 0.0f;
            float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaBeatBox()
    {
        return std::make_unique<BeatBox> (MdaPlugin::makeSampleRateCell());
    }
}
