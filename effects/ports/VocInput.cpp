/*
 * Makes a carrier for a vocoder on the right channel and leaves the voice on the left untouched.
 * process() low-passes the voice, measures the time between its upward zero crossings and sets the
 * sawtooth's step from it, or keeps the fixed step that update() computed. Two envelopes compare
 * low and broadband level to decide how the noise is mixed in. A shared atomic cell tells the
 * pitch parameter's text function which tracking mode is set.
 */
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        using TrackingCell = std::shared_ptr<std::atomic<int>>;

        /** A vocoder carrier from a voice: the voice passes on the left; the right carries a
            sawtooth at a fixed or tracked pitch, with breath noise. */
        class VocInput final : public MdaPlugin
        {
        public:
            // The base class is built before the member, so createLayout() has its copy of the
            // cell by the time it is moved.
            VocInput (TrackingCell cell)
                : MdaPlugin ("mda VocInput", "Vocals", createLayout (cell), {}),
                  trackingCell (std::move (cell))
            {
            }

            // 45 gives A1. n must not be negative, as the remainder would then index before the
            // table; the callers stay between 21 and 93 for x from 0 to 1.
            static juce::String noteName (int n)
            {
                static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
                return juce::String (names[n % 12]) + juce::String (n / 12 - 2);
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (TrackingCell cell)
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("tracking", "Tracking", { "Off", "Free", "Quantized" }, 1));
                layout.add (shown ("pitch", "Pitch", 0.5f, {}, [cell] (float x) {
                    if (cell->load (std::memory_order_acquire) == 0)
                        return noteName ((int) (48.0f * x + 21.0f));
                    return juce::String ((int) (48.0f * x - 24.0f)) + " semitones";
                }));
                layout.add (number ("breath", "Breath", 0.0f, 100.0f, 20.0f, "%", 0));
                layout.add (number ("sThresh", "S Threshold", 0.0f, 100.0f, 50.0f, "%", 0));
                layout.add (shown ("maxFreq", "Max Frequency", 0.35f, {}, [] (float x) {
                    return noteName ((int) (48.0f * x + 45.0f));
                }));
                return layout;
            }

        private:
            enum { trackingSetting, pitch, breathSetting, sThresh, maxFreq };

            void update() override
            {
                auto fs = (float) currentRate();
                tracking = index (trackingSetting);
                trackingCell->store (tracking, std::memory_order_release);

                pstep = std::pow (1.0594631f, std::floor (48.0f * raw (pitch) - 24.0f));
                // With tracking on, step keeps its last value until a new period is measured.
                // resetState() sets it to 0, so with tracking off update() has to run after a
                // reset.
                if (tracking == 0)
                    step = pstep * 110.0f / fs;
                breath = raw (breathSetting) * 6.0f / 100.0f;
                lfreq = 660.0f / fs;
                // The shortest period accepted, in samples: a setting of 0.35 at 48000 Hz gives
                // 2^0.6 * 48000 / 440 = 165, about 290 Hz.
                minp = std::pow (2.0f, 4.0f * (0.5f - raw (maxFreq))) * fs / 440.0f;
                maxp = 0.03f * fs;
                root = std::log10 (8.175799f / fs);
                auto v = raw (sThresh) / 100.0f;
                vuv = v * v;
            }

            void resetState() override
            {
                step = l0 = l1 = l2 = l3 = saw = lowEnv = highEnv = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                auto m = minp;
                for (int i = 0; i < n; ++i)
                {
                    auto x = left[i];
                    // These two lines form a second-order low-pass at about 105 Hz (660 / 2 pi),
                    // which favours the fundamental for the crossing test. The second uses the l0
                    // just computed.
                    l0 -= lfreq * (x + l1);
                    l1 -= lfreq * (l1 - l0);
                    lowEnv -= 0.1f * lfreq * (lowEnv - std::abs (l0));
                    // The 0.03 offset holds highEnv up in silence, so with a threshold above 0 a
                    // pause counts as unvoiced.
                    highEnv -= 0.1f * lfreq * (highEnv - std::abs ((x + 0.03f) * vuv));
                    l3 += 1.0f;

                    if (tracking > 0)
                    {
                        if (l1 > 0.0f && l2 <= 0.0f)
                        {
                            if (l3 > m && l3 < maxp)
                            {
                                m = 0.6f * l3; // no octave jumps for the rest of the block
                                // How many samples ago l1 crossed zero: from -0.1 to 0.3 it is
                                // 0.75. l3 restarts from this value, so the next period is counted
                                // from the crossing itself.
                                auto f = l1 / (l1 - l2);
                                step = pstep / (l3 - f);
                                // Rounds to the nearest semitone above 8.1758 Hz, the pitch of
                                // MIDI note 0; 39.863 is 12 / log10 (2). 450 Hz lies 69.39
                                // semitones up, goes to 69 and comes out as 440 Hz.
                                if (tracking == 2)
                                    step = std::pow (1.0594631f, std::floor ((std::log10 (step) - root) * 39.863136f + 0.5f)
                                                                     + 39.863136f * root);
                                l3 = f;
                            }
                            else
                            {
                                l3 = l2;
                            }
                        }
                        l2 = l1;
                    }

                    // Between -0.16384 and 0.16383. Unvoiced sound gets it at this level, whatever
                    // the breath setting.
                    auto noise = (float) (random.nextInt (32768) - 16384) * 0.00001f;
                    if (lowEnv > highEnv)
                        noise *= saw * breath; // voiced: the breath follows the sawtooth

                    right[i] = saw + noise;
                    saw += step;
                    if (saw > 0.5f)
                        saw -= 1.0f;
                }

                if (std::abs (highEnv) <= 1.0e-10f)
                    highEnv = 0.0f;
                if (std::abs (l1) <= 1.0e-10f)
                    lowEnv = l0 = l1 = 0.0f;
            }

            TrackingCell trackingCell;
            int tracking = 1;
            float pstep = 1.0f, step = 0.0f, breath = 0.0f, lfreq = 0.0f, minp = 0.0f, maxp = 0.0f, root = 0.0f, vuv = 0.0f;
            float l0 = 0.0f, l1 = 0.0f, l2 = 0.0f, l3 = 0.0f, saw = 0.0f, lowEnv = 0.0f, highEnv = 0.0f;
            juce::Random random;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaVocInput()
    {
        // Starts at 1 to agree with the layout's default tracking choice until update() stores the
        // real one.
        return std::make_unique<VocInput> (std::make_shared<std::atomic<int>> (1));
    }
}
