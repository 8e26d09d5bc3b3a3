/*
 * Generates one sample at a time in next(), according to the mode, and mixes it in process() with
 * a scaled copy of the input. update() translates the settings into gains, phase steps and sweep
 * limits, but only when a setting differs from the last set seen, because doing so restarts sweeps
 * and countdowns. resetState() makes that comparison fail on purpose and then calls update(), so
 * everything is derived afresh. The mode also goes into an atomic cell shared with the parameter
 * labels, whose meaning depends on it.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        using ModeCell = std::shared_ptr<std::atomic<int>>;

        // The order matches the choices of the mode parameter, whose index is used directly as a
        // Mode.
        enum Mode { midiNote, impulse, whiteNoise, pinkNoise, off, sine, logSweep, logStep, linearSweep };

        /** Up to half a band (or a semitone) either side, with a dead zone in the middle. */
        float fine (float x) noexcept
        {
            // Both slopes meet the dead zone at zero: 0.4 and 0.6 give 0, 0.8 gives 0.25, and the
            // ends give -0.5 and 0.5.
            return x > 0.6f ? 1.25f * x - 0.75f : (x < 0.4f ? 1.25f * x - 0.5f : 0.0f);
        }

        int band (float x) noexcept
        {
            // Gives 0 to 30 for settings from 0 to 1; the top band is reached only at exactly 1.
            return (int) std::floor (30.0f * x);
        }

        juce::String bandLabel (float x)
        {
            static const char* const labels[] = {
                "20 Hz", "25 Hz", "31 Hz", "40 Hz", "50 Hz", "63 Hz", "80 Hz", "100 Hz", "125 Hz", "160 Hz",
                "200 Hz", "250 Hz", "310 Hz", "400 Hz", "500 Hz", "630 Hz", "800 Hz", "1 kHz", "1.25 kHz",
                "1.6 kHz", "2.0 kHz", "2.5 kHz", "3.1 kHz", "4 kHz", "5 kHz", "6.3 kHz", "8 kHz", "10 kHz",
                "12.5 kHz", "16 kHz", "20 kHz"
            };
            auto b = band (x);
            return b >= 0 && b <= 30 ? juce::String (labels[b]) : juce::String ("--");
        }

        juce::String linearText (float x)
        {
            return juce::String ((int) std::floor (100.0f * x) * 200) + " Hz";
        }

        /** A test-signal generator: sines, impulses, noise and sweeps, on the left, right or
            both outputs, mixed with an amount of the input. */
        class TestTone final : public MdaPlugin
        {
        public:
            // The base class is built first and gets a copy of the cell inside the layout's
            // labels; only afterwards is the cell moved into the member, so both refer to the same
            // atomic.
            TestTone (ModeCell cell, SampleRateCell rateCell)
                : MdaPlugin ("mda TestTone", "Generator", createLayout (cell), rateCell),
                  modeCell (std::move (cell))
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (ModeCell cell)
            {
                auto modeOf = [cell] { return cell->load (std::memory_order_acquire); };

                // The mode is read each time a label is made, so the same setting can appear as a
                // band, a frequency or a note.
                auto f1Text = [modeOf] (float x) -> juce::String {
                    switch (modeOf())
                    {
                        case sine: case logSweep: case logStep: return bandLabel (x);
                        case linearSweep: return linearText (x);
                        case midiNote:
                        {
                            static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
                            // The default 0.57 gives 72, shown as "72 (C4)"; adding 12 before the
                            // second modulo keeps the name index valid for a negative note.
                            auto note = (int) std::floor (128.0f * x);
                            return juce::String (note) + " (" + names[((note % 12) + 12) % 12] + juce::String (note / 12 - 2) + ")";
                        }
                        default: return "--";
                    }
                };
                auto f2Text = [modeOf] (float x) -> juce::String {
                    switch (modeOf())
                    {
                        case midiNote: return juce::String ((int) (fine (x) * 100.0f)) + " cents";
                        case sine: return juce::String (fine (x), 2) + " fine";
                        case logSweep: case logStep: return bandLabel (x);
                        case linearSweep: return linearText (x);
                        default: return "--";
                    }
                };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("mode", "Mode",
                                    { "MIDI Note", "Impulse", "White Noise", "Pink Noise", "Off", "Sine",
                                      "Log Sweep", "Log Step", "Linear Sweep" }, off));
                layout.add (number ("level", "Level", -60.0f, 0.0f, -16.0f, "dB", 1));
                layout.add (choice ("channel", "Channel", { "Left", "Center", "Right" }, 1));
                layout.add (shown ("f1", "Frequency 1", 0.57f, {}, f1Text));
                layout.add (shown ("f2", "Frequency 2", 0.5f, {}, f2Text));
                layout.add (number ("sweep", "Sweep Time", 1000.0f, 32000.0f, 10000.0f, "ms", 0));
                layout.add (shown (
                    "thru", "Thru", 0.0f, "dB",
                    [] (float x) { return x > 0.0f ? juce::String (40.0f * x - 40.0f, 1) : juce::String ("Off"); },
                    [] (const juce::String& text) { return (text.getFloatValue() + 40.0f) / 40.0f; }));
                return layout;
            }

        private:
            // In the order of the layout, with the count last; update() relies on this to read all
            // settings in a loop.
            enum { modeSetting, level, channel, f1, f2, sweep, thru, numSettings };

            void update() override
            {
                float values[numSettings];
                for (int i = 0; i < numSettings; ++i)
                    values[i] = raw (i);

                // A running sweep, impulse count or phase is disturbed only by a real change.
                if (std::equal (std::begin (values), std::end (values), std::begin (lastSeen)))
                    return;
                std::copy (std::begin (values), std::end (values), std::begin (lastSeen));

                // From here on any change, even of the thru level, derives everything again and so
                // restarts a sweep from its opening pause.
                mode = juce::roundToInt (values[modeSetting]);
                modeCell->store (mode, std::memory_order_release);

                auto rate = (float) currentRate();
                auto lv = values[level];
                auto g = lv > -100.0f ? std::pow (10.0f, 0.05f * lv) : 0.0f;
                // next() makes white noise of about -16384 to 16383, and 16384 * 0.000061 is close
                // to 1, so this brings it to the scale of the sine.
                if (mode == whiteNoise)
                    g *= 0.000061f;
                if (mode == pinkNoise)
                    g *= 0.0000243f;

                leftGain = g;
                switch (juce::roundToInt (values[channel]))
                {
                    case 0: rightGain = 0.0f; break;
                    case 1: rightGain = g; break;
                    default: rightGain = g; leftGain = 0.0f; break;
                }

                auto sweepSamples = values[sweep] / 1000.0f * rate;
                // The spacing of impulses: 10000 ms at 44.1 kHz is 441000 silent samples, also
                // before the first impulse. The sweep modes replace it below.
                period = countdown = (int) sweepSamples;
                // Turns a frequency in Hz into radians per sample.
                phaseScale = juce::MathConstants<float>::twoPi / rate;

                auto x1 = values[f1];
                auto x2 = values[f2];

                if (mode == logSweep || mode == logStep || mode == linearSweep)
                {
                    // Log modes count in tenths of a decade, with frequency 10^(0.1 * u): u = 13
                    // is about 20 Hz, u = 30 is 1 kHz and u = 43 about 20 kHz. The linear mode
                    // counts in steps of 200 Hz.
                    auto m = mode == linearSweep ? 100.0f : 30.0f;
                    auto b = mode == linearSweep ? 0.0f : 13.0f;
                    sweepStart = b + std::floor (m * x1);
                    sweepEnd = b + std::floor (m * x2);
                    // Sweeps always run upwards, whichever of the two settings is higher.
                    if (sweepStart > sweepEnd)
                        std::swap (sweepStart, sweepEnd);
                    // Gives the last band its full share of time. From 28 to 30 the end becomes
                    // 31, so 630 Hz, 800 Hz and 1 kHz each last a third of the sweep.
                    if (mode == logStep)
                        sweepEnd += 1.0f;
                    if (mode == linearSweep)
                    {
                        // In the linear mode the position itself becomes the phase step, so next()
                        // can add it directly.
                        sweepStart *= 200.0f * phaseScale;
                        sweepEnd *= 200.0f * phaseScale;
                    }
                    // Equal limits in the log or linear sweep give a step of zero; the position
                    // then never passes the end and the tone simply continues.
                    sweepStep = (sweepEnd - sweepStart) / sweepSamples;
                    sweepPosition = sweepStart;
                    period = countdown = 2 * (int) rate; // the pause between sweeps
                }

                // The default 0.57 is band 17, so the exponent is 0.1 * (17 + 13) = 3 and the tone
                // is 1 kHz. The phase is left as it is, so the wave does not jump.
                if (mode == sine)
                    increment = phaseScale * std::pow (10.0f, 0.1f * (std::floor (30.0f * x1) + 13.0f + fine (x2)));

                // 51.37007 is 2 pi times 8.1758 Hz, the pitch of MIDI note 0; 69 semitones above
                // it give 440 Hz.
                if (mode == midiNote)
                    increment = std::pow (1.0594631f, std::floor (128.0f * x1) + fine (x2)) * 51.37007f / rate;

                auto t = values[thru];
                // A setting of 0 mutes the input entirely, while values just above it start near
                // -40 dB and 1 is unity gain.
                thruGain = t > 0.0f ? std::pow (10.0f, (40.0f * t - 40.0f) / 20.0f) : 0.0f;
            }

            void resetState() override
            {
                phase = 0.0f;
                std::fill (std::begin (pink), std::end (pink), 0.0f);
                // A mode index is never negative, so -1 cannot match the current settings and the
                // update() below runs in full.
                std::fill (std::begin (lastSeen), std::end (lastSeen), -1.0f);
                update();
            }

            float next() noexcept
            {
                const auto twoPi = juce::MathConstants<float>::twoPi;

                switch (mode)
                {
                    case midiNote:
                    case sine:
                        phase = wrapPhase (phase + increment, twoPi);
                        return std::sin (phase);

                    case impulse:
                        // Counts down the silent samples, then sends a single 1 and starts over,
                        // so impulses are period + 1 samples apart.
                        if (countdown >= 1)
                        {
                            --countdown;
                            return 0.0f;
                        }
                        countdown = period;
                        return 1.0f;

                    case whiteNoise:
                        return 32767.0f * random.nextFloat() - 16384.0f;

                    case pinkNoise:
                    {
                        auto x = 32767.0f * random.nextFloat() - 16384.0f;
                        // Six one-pole low-passes with staggered corners run on the same white
                        // noise; their sum approximates the falling spectrum of pink noise.
                        pink[0] = 0.997f * pink[0] + 0.029591f * x;
                        pink[1] = 0.985f * pink[1] + 0.032534f * x;
                        pink[2] = 0.95f * pink[2] + 0.048056f * x;
                        pink[3] = 0.85f * pink[3] + 0.090579f * x;
                        pink[4] = 0.62f * pink[4] + 0.10899f * x;
                        pink[5] = 0.25f * pink[5] + 0.255784f * x;
                        return pink[0] + pink[1] + pink[2] + pink[3] + pink[4] + pink[5];
                    }

                    case logSweep:
                    case logStep:
                    case linearSweep:
                    {
                        if (countdown >= 1)
                        {
                            --countdown;
                            // Held at zero through the pause, so the next sweep begins at a zero
                            // crossing.
                            phase = 0.0f;
                            return 0.0f;
                        }

                        // The output is taken before the phase moves on, so the first sample after
                        // the pause is sin(0).
                        auto x = std::sin (phase);
                        sweepPosition += sweepStep;
                        // Rounding the position down holds each band's frequency until the next
                        // whole number is reached.
                        auto inc = mode == linearSweep ? sweepPosition
                                 : phaseScale * std::pow (10.0f, 0.1f * (mode == logStep ? std::floor (sweepPosition) : sweepPosition));
                        phase = wrapPhase (phase + inc, twoPi);

                        // Past the end, the pause of two seconds starts and the position returns
                        // to the lower limit; the phase is cleared during the pause.
                        if (sweepPosition > sweepEnd)
                        {
                            countdown = period;
                            sweepPosition = sweepStart;
                        }
                        return x;
                    }

                    default:
                        return 0.0f;
                }
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    auto x = next();
                    left[i] = thruGain * left[i] + x * leftGain;
                    right[i] = thruGain * right[i] + x * rightGain;
                }
            }

            ModeCell modeCell;
            juce::Random random;
            float lastSeen[numSettings] {};
            float pink[6] {};
            int mode = off;
            int period = 0, countdown = 0;
            float leftGain = 0.0f, rightGain = 0.0f, thruGain = 0.0f;
            float phaseScale = 0.0f, phase = 0.0f, increment = 0.0f;
            float sweepStart = 0.0f, sweepEnd = 0.0f, sweepStep = 0.0f, sweepPosition = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaTestTone()
    {
        // Starts with the default of the mode parameter, so labels made before the first update()
        // already fit it.
        auto modeCell = std::make_shared<std::atomic<int>> ((int) off);
        return std::make_unique<TestTone> (std::move (modeCell), MdaPlugin::makeSampleRateCell());
    }
}
