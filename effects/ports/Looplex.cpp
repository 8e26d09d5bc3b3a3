/*
 * Records interleaved stereo frames into a 16-bit buffer and plays them round while new input can
 * be laid on top. The state goes from empty to firstPass when recording starts, and to looping
 * when recording stops or the buffer is full. prepareToPlay() sizes the buffer, update() reads the
 * controls and process() takes the old frame, writes the mix back if recording, advances and puts
 * out input plus loop.
 */
#include "effects/ports/MdaPlugin.h"


namespace varn
{
    namespace
    {
        juce::String decibelsOrOff (float x, float decibels)
        {
            // Callers work out decibels beforehand, which gives minus infinity for x = 0; the test
            // on x keeps that out of the text.
            return x < 0.01f ? juce::String ("Off") : juce::String (decibels, 1);
        }

        /** The nearest integer (halves upward), held to 16 bits. */
        juce::int16 toSample (float v) noexcept
        {
            // The offset makes values in the 16-bit range positive, so truncation rounds negative
            // ones down too: -2.5 becomes 99998 and then -2. The clamp keeps the conversion to int
            // in range.
            auto q = (int) std::trunc (std::min (std::max (v, -1.0e6f), 1.0e6f) + 100000.5f) - 100000;
            return (juce::int16) juce::jlimit (-32768, 32767, q);
        }

        /** A loop recorder that records and overdubs a stereo loop of up to 200 seconds, kept as
            dithered 16-bit samples. */
        class Looplex final : public MdaPlugin
        {
        public:
            Looplex() : MdaPlugin ("mda Looplex", "Delay", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                // The setting is squared before use as a gain: 0.5 reads 20 * log10 (0.25) = -12.0
                // dB.
                auto squareLaw = [] (float x) { return decibelsOrOff (x, 20.0f * std::log10 (x * x)); };
                auto squareLawFromText = [] (const juce::String& text) {
                    return std::sqrt (std::pow (10.0f, text.getFloatValue() / 20.0f));
                };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("maxDelay", "Max Length", 10.0f, 200.0f, 10.0f, "s", 0));
                layout.add (toggle ("reset", "Reset", false));
                layout.add (choice ("record", "Record", { "Monitor", "Record" }, 0));
                layout.add (shown ("inMix", "In Mix", 1.0f, "dB", squareLaw, squareLawFromText));
                layout.add (number ("inPan", "In Pan", -100.0f, 100.0f, 0.0f, "%", 0));
                layout.add (shown (
                    "feedback", "Feedback", 1.0f, "dB", [] (float x) { return decibelsOrOff (x, 20.0f * std::log10 (x)); },
                    [] (const juce::String& text) { return std::pow (10.0f, text.getFloatValue() / 20.0f); }));
                layout.add (shown ("outMix", "Out Mix", 1.0f, "dB", squareLaw, squareLawFromText));
                return layout;
            }

            void prepareToPlay (double sampleRate, int maximumBlockSize) override
            {
                // The length is read only here: a new "Max Length" takes effect at the next preparation.
                auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
                auto seconds = (int) std::nearbyint (raw (maxDelay));
                // Counts the samples of both channels, so it is even and position + 1 stays inside
                // the buffer. 10 s at 44.1 kHz make 882000.
                auto n = (int) rate * seconds * 2;
                if (allocated != n + 10)
                {
                    // Zeroed by the system, page by page as the loop reaches it: up to 150 MB.
                    loop.allocate ((size_t) n + 10, true);
                    allocated = n + 10;
                }
                size = n;
                MdaPlugin::prepareToPlay (sampleRate, maximumBlockSize);
            }

        private:
            enum { maxDelay, resetSetting, recordSetting, inMix, inPan, feedbackSetting, outMix };
            enum { empty, firstPass, looping };

            void emptyLoop() noexcept
            {
                // The stored samples stay in memory. The next first pass reads none of them and
                // writes over them, so emptying takes no time proportional to the loop.
                length = state = position = 0;
                previousDither = 0.0f;
            }

            void update() override
            {
                // Each flip of "Reset", either way, empties the loop.
                auto resetNow = raw (resetSetting) > 0.5f;
                if (resetNow != lastReset)
                {
                    lastReset = resetNow;
                    emptyLoop();
                }

                recording = index (recordSetting) == 1;
                auto m = raw (inMix);
                // The 2 makes up for the pan, which is 0.5 at the centre: full input mix then
                // passes both channels at 2 * 0.5 = 1.
                inputGain = 2.0f * m * m;
                pan = (raw (inPan) + 100.0f) / 200.0f;
                feedback = raw (feedbackSetting);
                auto o = raw (outMix);
                // The division brings 16-bit values back to the range -1 to 1.
                outputGain = o * o / 32768.0f;
            }

            void resetState() override
            {
                // Takes on the switch's present position, so that the next update() doesn't see a
                // flip.
                lastReset = raw (resetSetting) > 0.5f;
                emptyLoop();
            }

            void process (float* left, float* right, int n) override
            {
                if (size < 2)
                    return;

                auto* data = loop.get();
                auto d = previousDither;

                for (int i = 0; i < n; ++i)
                {
                    auto a = left[i] * inputGain * (1.0f - pan);
                    auto b = right[i] * inputGain * pan;

                    if (recording)
                    {
                        if (state == empty)
                            state = firstPass;
                    }
                    else
                    {
                        if (state == empty)
                        {
                            // Only monitors the input; position stays at 0, so a later recording
                            // starts at the first frame.
                            left[i] = a;
                            right[i] = b;
                            continue;
                        }
                        if (state == firstPass)
                            state = looping;
                    }

                    // Noise of about one 16-bit step either way. Adding the difference of
                    // successive values before rounding keeps the noise weak at low frequencies;
                    // the right channel gets it with opposite sign.
                    auto dn = (float) (random.nextInt (32768) - 16384) * 0.000061f;

                    // Feedback scales both what is heard and what is written back. At 0.5 old
                    // material halves on each overdubbed round, but while only playing the stored
                    // data, and so its level, stays the same.
                    auto x = state == firstPass ? 0.0f : feedback * data[position];
                    if (recording)
                        data[position] = toSample (a * 32768.0f + x + (dn - d));

                    auto y = state == firstPass ? 0.0f : feedback * data[position + 1];
                    if (recording)
                        data[position + 1] = toSample (b * 32768.0f + y + (d - dn));

                    position += 2;
                    // A full buffer closes the loop even if recording goes on, and what follows is
                    // overdubbed from the start.
                    if (position >= size)
                    {
                        length = size;
                        position -= size;
                        state = looping;
                    }
                    else if (state == firstPass)
                    {
                        // The loop's end moves along with the writing until the first pass is
                        // over.
                        length = position;
                    }
                    else if (position >= length)
                    {
                        // Ordinary wrap at the loop's end: with length 6, position 4 advances to 6
                        // and returns to 0.
                        position -= length;
                    }

                    // x and y were read before this frame was written, so new input is heard once
                    // now and comes back from the loop a round later.
                    left[i] = a + outputGain * x;
                    right[i] = b + outputGain * y;
                    d = dn;
                }

                previousDither = d;
            }

            juce::HeapBlock<juce::int16> loop;
            int allocated = 0;
            juce::Random random;
            bool recording = false, lastReset = false;
            int size = 0, state = empty, position = 0, length = 0;
            float inputGain = 2.0f, pan = 0.5f, feedback = 1.0f, outputGain = 0.0f, previousDither = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaLooplex()
    {
        return std::make_unique<Looplex>();
    }
}
