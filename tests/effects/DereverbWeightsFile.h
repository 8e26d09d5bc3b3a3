/*
 * Builds a weights file in memory for tests and turns it into bytes. make() draws the values from
 * a generator and rounds each one to the precision it will be stored at, so the doubles kept here
 * equal what a reader decodes from bytes(). random() is make() with a seeded uniform generator.
 * bytes() writes each vector at whatever length it has, so code that edits a field must keep the
 * lengths that make() gives.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace varn::test
{
    /** A dereverb weights file built field by field, keeping every value as the file holds it
        (rounded to binary16 for the matrices), row by row, so a reference can use them. */
    struct DereverbWeightsFile
    {
        /* Each weight matrix holds 3 × hidden × hidden values and each offset 3 × hidden: 48 and
           12 for hidden = 4. */
        struct Layer
        {
            std::vector<double> inputWeights, recurrentWeights, inputOffset, recurrentOffset;
        };

        int version = 1, bins = 0, hidden = 0;
        float maskFloor = 0.17782794f;
        std::vector<double> input, inputOffset, normGain, normOffset, output, outputOffset;
        std::vector<Layer> layers;

        /** Every value drawn from next(); matrices rounded to what binary16 holds. */
        static DereverbWeightsFile make (int bins, int hidden, int numLayers, const std::function<double()>& next)
        {
            DereverbWeightsFile f;
            f.bins = bins;
            f.hidden = hidden;
            /* A value that has been to 16 bits and back maps to the same bits again, so bytes()
               loses nothing. */
            const auto halves = [&] (size_t n)
            {
                std::vector<double> v (n);
                for (auto& x : v)
                    x = halfToDouble (toHalf (next()));
                return v;
            };
            const auto floats = [&] (size_t n)
            {
                std::vector<double> v (n);
                for (auto& x : v)
                    x = (float) next();
                return v;
            };

            const auto b = (size_t) bins, h = (size_t) hidden;
            /* The order of these draws decides which number lands where, so moving a line changes
               the file that a given seed produces. The braces below are evaluated left to right,
               which fixes the order inside a layer too. */
            f.input = halves (h * b);
            f.inputOffset = floats (h);
            f.normGain = floats (h);
            f.normOffset = floats (h);
            for (int l = 0; l < numLayers; ++l)
                f.layers.push_back ({ halves (3 * h * h), halves (3 * h * h), floats (3 * h), floats (3 * h) });
            f.output = halves (b * h);
            f.outputOffset = floats (b);
            return f;
        }

        static DereverbWeightsFile random (int bins, int hidden, int numLayers, double scale, juce::int64 seed)
        {
            juce::Random random (seed);
            return make (bins, hidden, numLayers, [&] { return scale * (2.0 * random.nextDouble() - 1.0); });
        }

        juce::MemoryBlock bytes() const
        {
            juce::MemoryOutputStream out;
            /* The header takes 24 bytes: four letters, four 32-bit integers and a float,
               little-endian as JUCE's stream writes them. */
            out.write ("VNDR", 4);
            out.writeInt (version);
            out.writeInt (bins);
            out.writeInt (hidden);
            out.writeInt ((int) layers.size());
            out.writeFloat (maskFloor);
            const auto halves = [&] (const std::vector<double>& v) { for (double x : v) out.writeShort ((short) toHalf (x)); };
            const auto floats = [&] (const std::vector<double>& v) { for (double x : v) out.writeFloat ((float) x); };

            halves (input);
            floats (inputOffset);
            floats (normGain);
            floats (normOffset);
            for (const auto& l : layers)
            {
                halves (l.inputWeights);
                halves (l.recurrentWeights);
                floats (l.inputOffset);
                floats (l.recurrentOffset);
            }
            halves (output);
            floats (outputOffset);
            return out.getMemoryBlock();
        }

        /** Nearest binary16 of x (finite values in its range). */
        static uint16_t toHalf (double x)
        {
            const uint16_t sign = std::signbit (x) ? 0x8000 : 0;
            x = std::abs (x);
            if (x == 0.0)
                return sign;
            /* Below 2^-14 the steps are a constant 2^-24. A value just under the limit can round
               to 1024, whose bits are those of 2^-14, the smallest normal number, so no carry is
               needed here. */
            if (x < std::ldexp (1.0, -14))
                return (uint16_t) (sign | (uint16_t) std::lround (x * std::ldexp (1.0, 24)));

            /* For 0.1 the exponent is floor (-3.32) + 15 = 11 and the mantissa round (1.6 × 1024)
               - 1024 = 614, giving 0x2E66. */
            int exponent = (int) std::floor (std::log2 (x)) + 15;
            long mantissa = std::lround (x / std::ldexp (1.0, exponent - 15) * 1024.0) - 1024;
            /* 1.9999 rounds to 2048 - 1024 = 1024, too large for ten bits, so it becomes mantissa
               0 at the next exponent, which is 2.0. */
            if (mantissa == 1024)
            {
                mantissa = 0;
                ++exponent;
            }
            return (uint16_t) (sign | (exponent << 10) | mantissa);
        }

        static double halfToDouble (uint16_t bits)
        {
            const int exponent = (bits >> 10) & 31, mantissa = bits & 1023;
            /* 0x2E66 gives (614 + 1024) × 2^(11 - 25) = 0.09998. */
            const double magnitude = exponent == 0 ? std::ldexp ((double) mantissa, -24)
                                                   : std::ldexp ((double) (mantissa + 1024), exponent - 25);
            return (bits & 0x8000) ? -magnitude : magnitude;
        }
    };
}
