/*
 * Runs two seconds of noise through a port, hashes the output and compares the hash with a stored
 * one. The hash depends on the setting, the rate, the noise and the order of the samples, so a
 * change to one of these in the test calls for new stored values.
 */
#include "PortTestSupport.h"

#include <bit>

namespace varn::test
{
    namespace
    {
        /** FNV-1a over the bits of every output sample. */
        juce::uint64 fingerprint (const juce::AudioBuffer<float>& buffer)
        {
            // Each step takes the 32 bits of a sample at once, where standard FNV-1a takes bytes,
            // so other tools give other values. Both operations can be undone modulo 2^64, so a
            // change in just one sample always changes the result. Bits are hashed, so -0 and 0
            // differ.
            juce::uint64 hash = 14695981039346656037ull;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    hash = (hash ^ std::bit_cast<juce::uint32> (buffer.getSample (c, i))) * 1099511628211ull;
            return hash;
        }
    }

    // The ports made faster give the output they gave before, bit for bit: the fingerprints
    // were taken from the plain loops the faster ones replace.
    TEST (PortFingerprint, FasterPortsGiveTheSameOutputBitForBit)
    {
        struct Case
        {
            const char* name;
            // Null keeps the defaults, and value is then ignored.
            const char* setting;
            float value;
            double rate;
            juce::uint64 expected;
        };

        const Case cases[] = {
            { "mda TalkBox", nullptr, 0.0f, 44100.0, 0x52d4e2c89f2885e9ull },
            { "mda TalkBox", "quality", 30.0f, 48000.0, 0x517a72e95d83c5c5ull },
            { "mda Vocoder", "quality", 1.0f, 48000.0, 0x3248ec17dbb76761ull },
            { "mda Vocoder", "quality", 0.0f, 44100.0, 0xbf3bb48cc1721bc5ull },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (c.rate));
            auto port = makePort (c.name, c.rate, 512);
            ASSERT_NE (port, nullptr);
            if (c.setting != nullptr)
                setValue (*port, c.setting, c.value);
            // Prepared again once the setting is in, because the hash counts from the very first
            // sample.
            port->prepareToPlay (c.rate, 512);

            auto buffer = noise (2, (int) c.rate * 2, 0.5f);
            run (*port, buffer);
            EXPECT_EQ (fingerprint (buffer), c.expected) << "0x" << std::hex << fingerprint (buffer);
        }
    }
}
