/*
 * Copies the newest samples out of a tap's ring, measures levels and correlation over just the new
 * ones, and runs a windowed FFT over a fixed 50 ms stretch for the spectra. An update calls
 * prepare itself whenever the tap's rate differs from the last one, the first time included.
 * Smoothed values, peak holds and correlation carry over from one update to the next.
 */
#include "audio/SignalAnalyser.h"

namespace varn
{
    namespace
    {
        constexpr float floorDb = -120.0f;
        constexpr float levelFloorDb = -96.0f;

        float powerToDb (double power)
        {
            return power > 0 ? juce::jmax ((float) (10.0 * std::log10 (power)), floorDb) : floorDb;
        }
    }

    double SignalAnalyser::besselI0 (double z)
    {
        double sum = 1.0, term = 1.0;
        for (int m = 1; m <= 49; ++m)
        {
            // Each term is the previous one times (z / 2m) squared, so no factorial is computed.
            // For z = 2 the sum goes 1, 2, 2.25.
            const double x = z / (2.0 * m);
            term *= x * x;
            sum += term;
            if (term < 1e-12 * sum)
                break;
        }
        return sum;
    }

    void SignalAnalyser::prepare (double rate)
    {
        sampleRate = rate;
        // At 48 kHz this gives 2400 samples and an FFT of 4096, order 12. The minimum of 64 also
        // keeps the divisor windowLength - 1 above zero.
        windowLength = juce::jmax (64, (int) std::round (rate * 0.05));
        fftOrder = 0;
        while ((1 << fftOrder) < windowLength)
            ++fftOrder;
        fftSize = 1 << fftOrder;
        fft = std::make_unique<FFT> (fftOrder);
        // Double length, because the spectrum is read back as pairs of real and imaginary parts,
        // up to index fftSize + 1.
        fftData.assign ((size_t) (2 * fftSize), 0.0f);

        constexpr double beta = 8.95926;
        const double i0Beta = besselI0 (beta);
        window.resize ((size_t) windowLength);
        double sum = 0;
        for (int i = 0; i < windowLength; ++i)
        {
            const double x = 2.0 * i / (windowLength - 1) - 1.0;
            // A Kaiser window, 1 at its centre. The max keeps rounding at the ends from giving the
            // square root a negative number.
            window[(size_t) i] = (float) (besselI0 (beta * std::sqrt (std::max (1.0 - x * x, 0.0))) / i0Beta);
            sum += window[(size_t) i];
        }
        // A sine of amplitude 1 peaks at sum / 2 in its bin, so this gain brings it to 1, or 0 dB.
        windowGain = (float) (2.0 / sum);

        const auto bins = (size_t) (fftSize / 2 + 1);
        for (int c = 0; c < 2; ++c)
        {
            spectrum[c].assign (bins, floorDb);
            smoothed[c].assign (bins, floorDb);
            held[c].assign (bins, floorDb);
            holdAge[c].assign (bins, 0.0f);
            scope[c].assign ((size_t) windowLength, 0.0f);
        }
        // Older moments may have a different number of bins.
        history.clear();
    }

    bool SignalAnalyser::update (const SignalTap& tap)
    {
        const double tapRate = tap.sampleRate.load();
        if (! (tapRate > 0))
            return false;
        if (! approximatelyEqual (tapRate, sampleRate))
            prepare (tapRate);

        const auto e = tap.writeIndex.load (std::memory_order_acquire);
        if (e == lastIndex)
            return false;

        const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        // 0 on the first update; the cap of 1 second keeps a long pause from expiring the peak
        // holds at once.
        const double dt = lastTime > 0 ? juce::jlimit (0.0, 1.0, now - lastTime) : 0.0;
        const int n = (int) std::min<juce::uint64> (e - lastIndex, (juce::uint64) SignalTap::capacity);
        lastIndex = e;
        lastTime = now;

        // The latest q samples; those before the first one ever written read as zeros.
        const int q = juce::jmax (windowLength, n);
        const int got = juce::jmin (q, SignalTap::capacity);
        for (auto& l : latest)
            l.assign ((size_t) q, 0.0f);
        tap.readLatest (latest[0].data() + (q - got), latest[1].data() + (q - got), got);
        for (int c = 0; c < 2; ++c)
            std::copy (latest[c].end() - windowLength, latest[c].end(), scope[c].begin());

        // Levels over the n new samples.
        double squares[2] {}, products = 0;
        for (int c = 0; c < 2; ++c)
        {
            // The new samples lie at the end: with q = 2400 and n = 480 they start at index 1920.
            const float* x = latest[c].data() + (q - n);
            float peak = 0;
            for (int i = 0; i < n; ++i)
            {
                peak = juce::jmax (peak, std::abs (x[i]));
                squares[c] += (double) x[i] * x[i];
            }
            peakDb[c] = peak > 0 ? juce::jmax (20.0f * std::log10 (peak), levelFloorDb) : levelFloorDb;
            const double d = n < 2 ? 1.0 : (double) n;
            rmsDb[c] = squares[c] > 0 ? juce::jmax ((float) (10.0 * std::log10 (squares[c] / d)), levelFloorDb) : levelFloorDb;
        }
        for (int i = q - n; i < q; ++i)
            products += (double) latest[0][(size_t) i] * latest[1][(size_t) i];

        // 1 for identical channels, -1 for inverted ones, 0 when either is silent.
        const double r = squares[0] > 0 && squares[1] > 0 ? products / std::sqrt (squares[0] * squares[1]) : 0.0;
        correlation = juce::jlimit (-1.0f, 1.0f, (float) (0.8 * correlation + 0.2 * r));
        // Positive when the left is louder: -6 dB against -30 dB gives 0.25.
        balance = juce::jlimit (-1.0f, 1.0f, (rmsDb[0] - rmsDb[1]) / 96.0f);

        // The smoothed spectrum moves 3/4 of the way for every 50 ms of new audio.
        const double z = std::pow (2.0, -2.0 * n / (0.05 * sampleRate));

        Moment moment;
        moment.time = now;
        std::copy (std::begin (peakDb), std::end (peakDb), moment.peakDb);
        std::copy (std::begin (rmsDb), std::end (rmsDb), moment.rmsDb);
        moment.balance = balance;
        const int bins = fftSize / 2 + 1;
        moment.spectrum.assign ((size_t) bins, 0.0f);

        for (int c = 0; c < 2; ++c)
        {
            // The previous transform left its output here, and the part beyond the window must be
            // zero padding.
            std::fill (fftData.begin(), fftData.end(), 0.0f);
            for (int i = 0; i < windowLength; ++i)
                fftData[(size_t) i] = scope[c][(size_t) i] * window[(size_t) i];
            fft->performRealOnlyForwardTransform (fftData.data(), true);

            for (int k = 0; k < bins; ++k)
            {
                const double re = (double) fftData[(size_t) (2 * k)] * windowGain;
                const double im = (double) fftData[(size_t) (2 * k + 1)] * windowGain;
                const double power = re * re + im * im;
                float v = powerToDb (power);
                // Bin 0 has no mirrored negative frequency, so the factor 2 in windowGain is taken
                // back as 6 dB.
                if (k == 0)
                    v = juce::jmax (v - 6.0f, floorDb);

                const auto bin = (size_t) k;
                spectrum[c][bin] = v;
                // 2400 new samples at 48 kHz make z 0.25, so a bin at -80 dB with a new value of
                // -40 moves to -50.
                smoothed[c][bin] = (float) (z * smoothed[c][bin] + (1.0 - z) * v);

                holdAge[c][bin] += (float) dt;
                // After 3 seconds without a higher value the hold drops straight to the current
                // one. At the floor the age is not reset, so the next sound is taken up at once.
                if (holdAge[c][bin] > 3.0f)
                {
                    held[c][bin] = floorDb;
                    if (v > floorDb)
                    {
                        held[c][bin] = v;
                        holdAge[c][bin] = 0;
                    }
                }
                else if (v > held[c][bin])
                {
                    held[c][bin] = v;
                    holdAge[c][bin] = 0;
                }

                // The channels are averaged as power and turned into dB after the loop: one at 0
                // dB beside a silent one gives about -3 dB.
                moment.spectrum[bin] += (float) (0.5 * power);
            }
        }
        for (auto& v : moment.spectrum)
            v = powerToDb (v);

        // Newest first, so trimming from the back can stop at the first moment that is young
        // enough.
        history.push_front (std::move (moment));
        while (! history.empty() && now - history.back().time > 20.0)
            history.pop_back();
        return true;
    }
}
