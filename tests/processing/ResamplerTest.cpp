/*
 * Drives the converters with signals made in memory and compares what comes out with computed
 * ideals. A converter pulls its input through a callback, which feed() supplies, while drain()
 * keeps asking for output until a call returns short. The plain tests cover length conversion, the
 * factory's choice and the portable filter's shape. The parameterised suite runs the same
 * accuracy, streaming and length checks on both engines, with a few limits that differ between
 * them.
 */
#include <gtest/gtest.h>

#include "processing/CoreAudioResampler.h"
#include "processing/Resampler.h"
#include "processing/SincResampler.h"

#include <cmath>
#include <vector>

namespace
{
    using varn::Resampler;
    using Channels = std::vector<std::vector<float>>;
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    enum class Engine { system, portable };

    // The system engine goes through the general factory, which may fall back to the portable
    // converter; the factory test below is what pins down that it does not for ordinary rates.
    std::unique_ptr<Resampler> make (Engine engine, int channels, double from, double to, Resampler::InputCallback input)
    {
        return engine == Engine::system ? Resampler::create (channels, from, to, std::move (input))
                                        : Resampler::createPortable (channels, from, to, std::move (input));
    }

    /** Feeds the channels from memory, at most maxChunk frames a call. */
    Resampler::InputCallback feed (const Channels& source, int maxChunk = 1 << 30)
    {
        // The read position is shared, so any copy of the callback carries on from the same frame
        // instead of starting over.
        auto position = std::make_shared<size_t> (0);
        // The source is held by reference: the channels must outlive the converter, so callers
        // keep them in a named variable and never pass a temporary.
        return [&source, position, maxChunk] (float* const* dest, int maxFrames)
        {
            // The first channel's length stands for all, so the channels must be equally long.
            const auto left = source.front().size() - *position;
            // With 100000 frames and maxChunk 333, calls with room for them give 333 frames 300
            // times, then the last 100, then 0, which marks the end of the input.
            const auto count = (int) std::min<size_t> (left, (size_t) std::min (maxFrames, maxChunk));
            for (size_t c = 0; c < source.size(); ++c)
                std::copy_n (source[c].begin() + (std::ptrdiff_t) *position, count, dest[c]);
            *position += (size_t) count;
            return count;
        };
    }

    /** Everything the converter gives until it returns short, asking for blocks of the listed
        sizes in turn. */
    Channels drain (Resampler& resampler, int channels, const std::vector<int>& blockSizes = { 4096 })
    {
        Channels out ((size_t) channels);
        std::vector<float> block;
        for (size_t call = 0;; ++call)
        {
            // Sizes are taken in rotation. The list must not be empty, or the modulo divides by
            // zero, and a size of 0 would not end the loop by itself, since got < n could not
            // hold.
            const int n = blockSizes[call % blockSizes.size()];
            Channels chunk ((size_t) channels, std::vector<float> ((size_t) n));
            std::vector<float*> pointers;
            for (auto& c : chunk)
                pointers.push_back (c.data());

            const int got = resampler.process (pointers.data(), n);
            // Checked on each call, because a failing converter also returns short and would
            // otherwise pass for the end of the stream.
            EXPECT_TRUE (resampler.getError().isEmpty()) << resampler.getError();
            for (int c = 0; c < channels; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), chunk[(size_t) c].begin(), chunk[(size_t) c].begin() + got);
            // If the total happens to be a multiple of the block sizes, the end shows only in one
            // further call that gives 0 frames.
            if (got < n)
                return out;
        }
    }

    // The phase is computed from the index rather than accumulated, so a call with another rate
    // gives the same wave at the same instants without drift.
    std::vector<float> sine (double frequency, double rate, size_t length, double amplitude = 0.5, double phase = 0.3)
    {
        std::vector<float> s (length);
        for (size_t i = 0; i < length; ++i)
            s[i] = (float) (amplitude * std::sin (twoPi * frequency * (double) i / rate + phase));
        return s;
    }

    /** Least-squares amplitude of a sine of the given frequency in samples [from, to). */
    double amplitudeOf (const std::vector<float>& s, double frequency, double rate, size_t from, size_t to)
    {
        // Fits a * sin + b * cos by solving the two normal equations. The result does not depend
        // on the phase, and the range need not hold whole cycles.
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
        for (size_t i = from; i < to; ++i)
        {
            const double w = twoPi * frequency * (double) i / rate;
            const double si = std::sin (w), ci = std::cos (w);
            ss += si * si; cc += ci * ci; sc += si * ci; ys += s[i] * si; yc += s[i] * ci;
        }
        // Becomes zero when sine and cosine cannot be told apart, as with an empty range or a
        // frequency of 0, so callers must avoid both.
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        return std::sqrt (a * a + b * b);
    }

    // Unlike the fit above, this counts energy at whatever frequency it lands, which is what an
    // alias needs. An empty range gives 0.
    double peakOf (const std::vector<float>& s, size_t from, size_t to)
    {
        double peak = 0;
        for (size_t i = from; i < to; ++i)
            peak = std::max (peak, (double) std::abs (s[i]));
        return peak;
    }

    // The lower bound turns a gain of zero into -400 dB instead of minus infinity.
    double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-20)); }

    const char* nameOf (Engine e) { return e == Engine::system ? "system" : "portable"; }
}

//==============================================================================
TEST (Resampler, ConvertLengthRoundsHalvesAwayFromZero)
{
    struct Case { juce::int64 length; double from, to; juce::int64 expected; };
    // The value rounded is length * to / from: 3 frames from 2 to 1 give 1.5 and so 2, while -0.5
    // gives -1, where rounding halves upwards would give 0. The hour-long case has a product far
    // beyond 32 bits and must still come out exact.
    const Case cases[] = {
        { 44100, 44100, 48000, 48000 },
        { 1, 48000, 44100, 1 },         // 0.91875
        { 1, 2, 1, 1 },                 // 0.5
        { 3, 2, 1, 2 },                 // 1.5
        { -1, 2, 1, -1 },               // -0.5
        { 0, 44100, 96000, 0 },
        { 158760000, 44100, 48000, 172800000 }, // an hour
        { 1000, 0, 48000, 0 },          // unusable rates
        { 1000, 48000, std::nan (""), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Resampler::convertLength (c.length, c.from, c.to), c.expected)
            << c.length << " frames " << c.from << " -> " << c.to;
}

TEST (Resampler, FactoryPrefersTheSystemConverterAndFallsBack)
{
    const auto none = [] (float* const*, int) { return 0; };

    EXPECT_NE (dynamic_cast<varn::CoreAudioResampler*> (Resampler::create (2, 44100, 48000, none).get()), nullptr);
    EXPECT_NE (dynamic_cast<varn::SincResampler*> (Resampler::createPortable (2, 44100, 48000, none).get()), nullptr);

    // Rates nothing can convert: the portable converter comes back and reports the error.
    auto bad = Resampler::create (1, 0.0, 48000, none);
    ASSERT_NE (dynamic_cast<varn::SincResampler*> (bad.get()), nullptr);
    float sample = 1.0f;
    float* destination[] = { &sample };
    EXPECT_EQ (bad->process (destination, 1), 0);
    EXPECT_TRUE (bad->getError().isNotEmpty());

    // Built directly, the system converter accepts bad rates without throwing; it then holds no
    // converter, gives no frames and has an error text.
    varn::CoreAudioResampler refused (1, 48000, -1.0, none);
    EXPECT_FALSE (refused.hasConverter());
    EXPECT_EQ (refused.process (destination, 1), 0);
    EXPECT_TRUE (refused.getError().isNotEmpty());
}

TEST (SincResampler, FilterWidthFollowsTheLowerNyquist)
{
    // With no input at all the converter hands out silence until its output position passes
    // the filter's half width, then returns short.
    struct Case { double from, to, cutoff; int halfWidth, silentFrames; };
    // The cutoff is 0.97 times the lower of 1 and to / from, and the half width is 32 / cutoff
    // rounded up: 32 / 0.485 = 65.98 gives 66. Each output frame moves from / to input frames, so
    // 66 is passed after 33 frames at a step of 2, and 33 after 66 frames at a step of 0.5.
    const Case cases[] = {
        { 48000, 48000, 0.97, 33, 33 },
        { 96000, 48000, 0.485, 66, 33 },
        { 48000, 96000, 0.97, 33, 66 },
    };

    for (const auto& c : cases)
    {
        varn::SincResampler r (1, c.from, c.to, [] (float* const*, int) { return 0; });
        EXPECT_DOUBLE_EQ (r.getCutoff(), c.cutoff);
        EXPECT_EQ (r.getHalfWidth(), c.halfWidth);

        // Filled with ones so that the zeros checked below must have been written by the
        // converter.
        std::vector<float> out (200, 1.0f);
        float* destination[] = { out.data() };
        EXPECT_EQ (r.process (destination, 200), c.silentFrames) << c.from << " -> " << c.to;
        EXPECT_EQ (peakOf (out, 0, (size_t) c.silentFrames), 0.0);
    }
}

TEST (SincResampler, EqualRatesGiveTheCentredKaiserSinc)
{
    // An impulse comes out as 0.97 * sinc(0.97 n) under a Kaiser window (beta 10 over 32 zero
    // crossings), centred on the impulse: no delay.
    const auto i0 = [] (double z)
    {
        // Power series of the modified Bessel function of order zero. For arguments up to 10, the
        // largest used here, the terms have long vanished by k = 60.
        double sum = 1, term = 1;
        for (int k = 1; k < 60; ++k) { term *= (z / (2.0 * k)) * (z / (2.0 * k)); sum += term; }
        return sum;
    };
    const auto expected = [&] (int n)
    {
        // x counts zero crossings from the centre: tap 32 is at 31.04 and still inside the window,
        // tap 33 at 32.01 is outside and so zero.
        const double x = 0.97 * std::abs (n);
        if (x >= 32)
            return 0.0;
        const double a = x / 32, pix = juce::MathConstants<double>::pi * x;
        // The centre tap is handled apart because sin (0) / 0 is not a number.
        const double sinc = x == 0 ? 1.0 : std::sin (pix) / pix;
        return 0.97 * sinc * i0 (10 * std::sqrt (1 - a * a)) / i0 (10);
    };

    Channels in { std::vector<float> (400, 0.0f) };
    in[0][200] = 1.0f;
    // Input chunks of 37 and output blocks of 100, 1 and 63 make the filter work across chunk and
    // block borders.
    varn::SincResampler r (1, 48000, 48000, feed (in, 37));
    const auto out = drain (r, 1, { 100, 1, 63 });

    // After the 400 input frames come 33 more, while the filter still reaches back to real input.
    ASSERT_EQ (out[0].size(), 400u + 33u);
    for (int n = -40; n <= 40; ++n)
        EXPECT_NEAR (out[0][(size_t) (200 + n)], expected (n), 2.0e-7) << "tap " << n;
    // 34 frames before the impulse is beyond the half width of 33, so the value must be exactly
    // zero, not merely small.
    EXPECT_EQ (out[0][199 - 33], 0.0f);
}

//==============================================================================
class ResamplerEngines : public ::testing::TestWithParam<Engine> {};

TEST_P (ResamplerEngines, SineStaysWithin100DbOfTheIdeal)
{
    struct Case { double from, to, frequency; };
    // 44100 to 48000 reduces to 147:160, so the fractional input position repeats every 160 output
    // frames. 44100 and 48001 share no factor, so there it repeats only after 48001.
    const Case cases[] = {
        { 44100, 48000, 1000 }, { 48000, 44100, 1000 },
        { 44100, 48000, 15000 }, { 48000, 44100, 15000 },
        { 44100, 48001, 15000 }, { 44100.5, 48000, 15000 }, // no short cycle of phases
    };

    for (const auto& c : cases)
    {
        const size_t length = 150000; // long enough for the converters to discard old input
        const Channels in { sine (c.frequency, c.from, length) };
        auto r = make (GetParam(), 1, c.from, c.to, feed (in));
        const auto out = drain (*r, 1);

        const auto expectedLength = (size_t) Resampler::convertLength ((juce::int64) length, c.from, c.to);
        // At least, not exactly: the portable engine adds a tail. The assertion also keeps the
        // loop below inside the output.
        ASSERT_GE (out[0].size(), expectedLength);

        // Ideal: the same sine sampled at the output rate, at the same instants.
        const auto ideal = sine (c.frequency, c.to, expectedLength);
        double worst = 0;
        for (size_t i = 500; i < expectedLength - 500; ++i)
            worst = std::max (worst, (double) std::abs (out[0][i] - ideal[i]));

        // The comparison is sample by sample, so it catches delay as well as noise: at 1 kHz, a
        // shift of a thousandth of a sample already gives an error of about 6.5e-5, over ten times
        // the limit of 5e-6.
        EXPECT_LT (toDb (worst / 0.5), -100.0)
            << nameOf (GetParam()) << " " << c.frequency << " Hz, " << c.from << " -> " << c.to;
    }
}

TEST_P (ResamplerEngines, PassbandIsFlatAndStopbandRejected)
{
    // 96 kHz to 48 kHz: tones below 20 kHz pass at unity, tones above 26 kHz must not alias
    // back into the output band.
    const double from = 96000, to = 48000;
    const size_t length = 16384;

    for (double f : { 100.0, 1000.0, 5000.0, 12000.0, 18000.0, 20000.0 })
    {
        const Channels in { sine (f, from, length) };
        auto r = make (GetParam(), 1, from, to, feed (in));
        const auto out = drain (*r, 1);
        // Cutting 2000 frames from each end of roughly 8200 leaves only the settled part, clear of
        // the filter's run-in and tail.
        const double gain = amplitudeOf (out[0], f, to, 2000, out[0].size() - 2000) / 0.5;
        EXPECT_NEAR (toDb (gain), 0.0, 0.001) << nameOf (GetParam()) << " passband " << f << " Hz";
    }

    const double floorDb = GetParam() == Engine::system ? -140.0 : -98.0;
    // A tone at f would fold to 48000 - f: 26 kHz to 22 kHz, 47 kHz to 1 kHz.
    for (double f : { 26000.0, 30000.0, 36000.0, 44000.0, 47000.0 })
    {
        const Channels in { sine (f, from, length) };
        auto r = make (GetParam(), 1, from, to, feed (in));
        const auto out = drain (*r, 1);
        // The peak is measured because the alias is not at f, where a fit would look for it.
        const double leak = peakOf (out[0], 2000, out[0].size() - 2000) / 0.5;
        EXPECT_LT (toDb (leak), floorDb) << nameOf (GetParam()) << " stopband " << f << " Hz";
    }
}

TEST_P (ResamplerEngines, StreamingInBlocksEqualsOneShot)
{
    // Stereo with different content per channel: the result must not depend on how input
    // arrives or how output is asked for, and channels must stay apart.
    const size_t length = 100000;
    const Channels in { sine (440, 44100, length), sine (3000, 44100, length, 0.25, 1.0) };

    auto whole = make (GetParam(), 2, 44100, 48000, feed (in));
    // 1 << 17 is 131072 frames, more than the whole output of about 108844, so a single call
    // returns everything.
    const auto reference = drain (*whole, 2, { 1 << 17 });

    auto pieces = make (GetParam(), 2, 44100, 48000, feed (in, 333));
    const auto streamed = drain (*pieces, 2, { 1, 17, 4096, 500, 9000 });

    ASSERT_EQ (streamed[0].size(), reference[0].size());
    // Exact equality of floats: even a different order of summing for other block sizes would fail
    // here.
    EXPECT_EQ (streamed, reference);

    // One frame a call works each output alone; long calls work several at a time where they can.
    for (const auto& [from, to] : { std::pair (44100.0, 48000.0), std::pair (48000.0, 8000.0) })
    {
        auto longCalls = make (GetParam(), 2, from, to, feed (in));
        auto oneFrame = make (GetParam(), 2, from, to, feed (in, 333));
        EXPECT_EQ (drain (*oneFrame, 2, { 1 }), drain (*longCalls, 2, { 1 << 17 })) << from << " to " << to;
    }

    // Each channel comes out as it would alone.
    for (size_t c = 0; c < 2; ++c)
    {
        const Channels alone { in[c] };
        auto single = make (GetParam(), 1, 44100, 48000, feed (alone));
        EXPECT_EQ (drain (*single, 1)[0], reference[c]) << "channel " << c;
    }
}

TEST_P (ResamplerEngines, OutputLengthMatchesTheConvertedLength)
{
    // The system converter gives exactly the converted length; the portable one adds its
    // filter's tail, about half its width in output frames.
    for (const auto& [from, to] : { std::pair { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 22050.0, 96000.0 } })
    {
        const Channels in { sine (500, from, 10001) };
        auto r = make (GetParam(), 1, from, to, feed (in));
        const auto out = drain (*r, 1, { 777 });
        const auto converted = (size_t) Resampler::convertLength (10001, from, to);

        if (GetParam() == Engine::system)
        {
            EXPECT_EQ (out[0].size(), converted) << from << " -> " << to;
        }
        else
        {
            const double halfWidth = std::ceil (32.0 / (std::min (to / from, 1.0) * 0.97));
            // For 22050 to 96000 the half width is 33, so the tail may be (33 + 2) * 4.354,
            // rounded up to 153 frames. The 2 leaves room for rounding.
            const auto tail = (size_t) std::ceil ((halfWidth + 2) * to / from);
            EXPECT_GE (out[0].size(), converted) << from << " -> " << to;
            EXPECT_LE (out[0].size(), converted + tail) << from << " -> " << to;
        }

        // Once short, always short.
        float sample;
        float* destination[] = { &sample };
        // The drain above has already seen a short return, so asking again must give nothing and
        // must not turn into an error.
        EXPECT_EQ (r->process (destination, 1), 0);
        EXPECT_TRUE (r->getError().isEmpty());
    }
}

// The generator makes readable test names; GoogleTest accepts only letters, digits and underscores
// in them and needs them to be unique.
INSTANTIATE_TEST_SUITE_P (Engines, ResamplerEngines, ::testing::Values (Engine::system, Engine::portable),
                          [] (const auto& info) { return std::string (nameOf (info.param)); });
