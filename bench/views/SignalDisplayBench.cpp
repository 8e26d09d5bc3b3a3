// One frame of the signal displays: SignalAnalyser::update with 1600 new samples (48 kHz at
// 30 Hz; a 4096-point transform per channel, 20 s of history) and SignalDisplay::paint of All
// Displays at 600 x 450 into a software image. The peers: the frame's two 4096-point real
// transforms through juce::dsp::FFT and through FFTW's fftwf_execute. Needs a display (the
// display analyses only while showing): run under xvfb-run.

#include "audio/SignalTap.h"
#include "views/inspector/SignalDisplay.h"
#include "DisplaySupport.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>

namespace
{
    using namespace varn;

    // Carries one signal through the tap, the display and the image, continuous from frame to
    // frame. Channel 0 is a 1000 Hz sine and channel 1 a 440 Hz one, both under noise of at most
    // 0.05, so they peak near 0.55 and 0.35.
    struct Frames
    {
        // Stays the first member: JUCE must be initialised before the display is constructed and
        // shut down after it is destroyed, and members go in reverse order.
        juce::ScopedJuceInitialiser_GUI gui;
        SignalTap tap;
        SignalDisplay display { tap };
        juce::Image image { juce::Image::ARGB, 600, 450, true };
        juce::AudioBuffer<float> block { 2, 1600 };
        std::mt19937 random { 7 };
        // Samples generated so far. It runs on across blocks, so the sines have no phase jump
        // where one block meets the next.
        juce::int64 written = 0;

        Frames()
        {
            test::prepareDisplay();
            tap.sampleRate = 48000.0;
            display.setView (SignalDisplay::allDisplays);
            display.setSize (600, 450);
            display.addToDesktop (0);
            display.setVisible (true);
        }

        void write()
        {
            std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
            for (int i = 0; i < block.getNumSamples(); ++i, ++written)
            {
                const auto t = (double) written / 48000.0;
                block.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t) + noise (random));
                block.setSample (1, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * t) + noise (random));
            }
            tap.write (block, 0, block.getNumSamples());
        }

        void frame()
        {
            write();
            // Called directly, with no message loop running the timer, so the analysis falls
            // inside the frame being timed and sees the block just written.
            display.timerCallback();
            juce::Graphics g (image);
            display.paint (g);
        }
    };

    void signalFrame (benchmark::State& state)
    {
        Frames frames;
        // 60 untimed frames put 96000 samples, 2 seconds of signal, through the tap before timing
        // starts.
        for (int i = 0; i < 60; ++i)
            frames.frame();
        for (auto _ : state)
            frames.frame();
        state.counters["history"] = (double) frames.display.getAnalyser().history.size();
    }
    BENCHMARK (signalFrame)->Unit (benchmark::kMillisecond);

    // Returns n uniform noise values from -1 to 1. The fixed seed gives both transform benchmarks
    // the same input; no window is applied here.
    std::vector<float> windowed (int n)
    {
        std::vector<float> x ((size_t) n);
        std::mt19937 random { 3 };
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        for (auto& v : x)
            v = d (random);
        return x;
    }

    void juceTransforms (benchmark::State& state)
    {
        // The argument is an order, not a length: 2 to the 12th is 4096 points.
        juce::dsp::FFT fft (12);
        const auto input = windowed (4096);
        // The transform works in place and needs room for twice its length, hence 8192 floats for
        // 4096 samples.
        std::vector<float> data (8192);
        for (auto _ : state)
            for (int channel = 0; channel < 2; ++channel)
            {
                // Copied again for each transform, since the previous one left its spectrum in the
                // buffer.
                std::copy (input.begin(), input.end(), data.begin());
                fft.performRealOnlyForwardTransform (data.data(), true);
                benchmark::DoNotOptimize (data.data());
            }
    }
    BENCHMARK (juceTransforms)->Unit (benchmark::kMicrosecond);

    void fftwTransforms (benchmark::State& state)
    {
        auto* in = fftwf_alloc_real (4096);
        // A real transform of 4096 points has 4096 / 2 + 1 = 2049 distinct bins.
        auto* out = fftwf_alloc_complex (2049);
        // FFTW_MEASURE overwrites both arrays while it tries out plans, so planning comes before
        // the input is copied in.
        auto plan = fftwf_plan_dft_r2c_1d (4096, in, out, FFTW_MEASURE);
        const auto input = windowed (4096);
        for (auto _ : state)
            for (int channel = 0; channel < 2; ++channel)
            {
                std::copy (input.begin(), input.end(), in);
                fftwf_execute (plan);
                benchmark::DoNotOptimize (out);
            }
        fftwf_destroy_plan (plan);
        fftwf_free (in);
        fftwf_free (out);
    }
    BENCHMARK (fftwTransforms)->Unit (benchmark::kMicrosecond);
}
