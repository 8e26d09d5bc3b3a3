// Every effect port at 48 kHz in 512-frame stereo blocks, defaults (TestTone in "Sine",
// Looplex recording, Vocoder with 16 bands):
// 10 s of -12 dBFS noise, and 10 s of silence right after 1 s of that noise (a denormal
// stall shows there). The real-time factor is the "realtime" counter. JUCE's own processors
// that do the same job run on the same blocks as peers.

#include <benchmark/benchmark.h>

#include "effects/ports/MdaPlugin.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int seconds = 10;

    juce::AudioBuffer<float> noise (int frames)
    {
        juce::AudioBuffer<float> b (2, frames);
        juce::Random random (1);
        const auto peak = juce::Decibels::decibelsToGain (-12.0f) * std::sqrt (3.0f); // -12 dBFS RMS
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, peak * (2.0f * random.nextFloat() - 1.0f));
        return b;
    }

    const juce::AudioBuffer<float>& programme()
    {
        static const auto b = noise ((int) rate * seconds);
        return b;
    }

    /** Runs `processBlock` over the programme (or silence) in 512-frame blocks. */
    template <typename Process>
    void blocks (juce::AudioBuffer<float>& work, bool silent, Process&& process)
    {
        auto& source = programme();
        for (int start = 0; start < source.getNumSamples(); start += block)
        {
            for (int c = 0; c < 2; ++c)
            {
                if (silent)
                    juce::FloatVectorOperations::clear (work.getWritePointer (c), block);
                else
                    juce::FloatVectorOperations::copy (work.getWritePointer (c), source.getReadPointer (c, start), block);
            }
            process (work);
        }
    }

    /** Times 10 s of noise (tail false) or 10 s of silence after 1 s of noise (tail true). */
    template <typename Setup, typename Process>
    void measure (benchmark::State& state, bool tail, Setup&& setup, Process&& process)
    {
        juce::AudioBuffer<float> work (2, block);
        auto& source = programme();

        for (auto _ : state)
        {
            state.PauseTiming();
            setup();
            if (tail)
                for (int start = 0; start < (int) rate; start += block)
                {
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::copy (work.getWritePointer (c), source.getReadPointer (c, start), block);
                    process (work);
                }
            state.ResumeTiming();
            blocks (work, tail, process);
        }

        state.counters["realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate);
    }

    void port (benchmark::State& state, juce::String name, bool tail)
    {
        std::unique_ptr<varn::MdaPlugin> plugin;
        juce::MidiBuffer midi;
        measure (
            state, tail,
            [&] {
                plugin = varn::MdaPlugin::create (name);
                auto set = [&] (const char* id, float value) {
                    auto* p = plugin->parameters.getParameter (id);
                    p->setValueNotifyingHost (p->convertTo0to1 (value));
                };
                if (name == "mda TestTone")
                    set ("mode", 5.0f); // "Sine"
                if (name == "mda Looplex")
                    set ("record", 1.0f);
                if (name == "mda Vocoder")
                    set ("quality", 1.0f); // "16 Band"
                plugin->prepareToPlay (rate, block);
            },
            [&] (juce::AudioBuffer<float>& b) { plugin->processBlock (b, midi); });
    }

    //==============================================================================
    // Peers: each is prepared the same way and gets the same blocks.

    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) block, 2 };

    template <typename Processor>
    void peer (benchmark::State& state, bool tail, std::function<void (Processor&)> configure)
    {
        std::unique_ptr<Processor> processor;
        measure (
            state, tail,
            [&] {
                processor = std::make_unique<Processor>();
                configure (*processor);
                processor->prepare (spec);
            },
            [&] (juce::AudioBuffer<float>& b) {
                juce::dsp::AudioBlock<float> audio (b);
                processor->process (juce::dsp::ProcessContextReplacing<float> (audio));
            });
    }

    struct Overdrive
    {
        juce::dsp::ProcessorChain<juce::dsp::WaveShaper<float>, juce::dsp::FirstOrderTPTFilter<float>> chain;

        Overdrive()
        {
            chain.get<0>().functionToUse = [] (float x) { return x > 0.0f ? std::sqrt (x) : -std::sqrt (-x); };
            chain.get<1>().setCutoffFrequency (20000.0f);
        }
        void prepare (const juce::dsp::ProcessSpec& s) { chain.prepare (s); }
        void process (const juce::dsp::ProcessContextReplacing<float>& c) { chain.process (c); }
    };

    struct Oscillator
    {
        juce::dsp::Oscillator<float> oscillator { [] (float x) { return std::sin (x); } };

        void prepare (const juce::dsp::ProcessSpec& s)
        {
            oscillator.prepare (s);
            oscillator.setFrequency (1000.0f, true);
        }
        void process (const juce::dsp::ProcessContextReplacing<float>& c) { oscillator.process (c); }
    };

    /** Three bands by two Linkwitz-Riley crossovers, each band compressed. */
    struct ThreeBand
    {
        juce::dsp::LinkwitzRileyFilter<float> lowMid, midHigh;
        juce::dsp::Compressor<float> compressors[3];
        juce::AudioBuffer<float> bands[3];

        void prepare (const juce::dsp::ProcessSpec& s)
        {
            lowMid.setCutoffFrequency (120.0f);
            midHigh.setCutoffFrequency (4800.0f);
            lowMid.prepare (s);
            midHigh.prepare (s);
            for (auto& c : compressors)
            {
                c.setThreshold (-20.0f);
                c.setRatio (4.0f);
                c.prepare (s);
            }
            for (auto& b : bands)
                b.setSize ((int) s.numChannels, (int) s.maximumBlockSize);
        }

        void process (const juce::dsp::ProcessContextReplacing<float>& context)
        {
            auto& io = context.getOutputBlock();
            const auto n = (int) io.getNumSamples();
            for (size_t c = 0; c < io.getNumChannels(); ++c)
            {
                auto* x = io.getChannelPointer (c);
                auto* low = bands[0].getWritePointer ((int) c);
                auto* mid = bands[1].getWritePointer ((int) c);
                auto* high = bands[2].getWritePointer ((int) c);
                for (int i = 0; i < n; ++i)
                {
                    float lowPart, rest;
                    lowMid.processSample ((int) c, x[i], lowPart, rest);
                    low[i] = lowPart;
                    midHigh.processSample ((int) c, rest, mid[i], high[i]);
                }
            }
            for (int b = 0; b < 3; ++b)
            {
                juce::dsp::AudioBlock<float> band (bands[b]);
                compressors[b].process (juce::dsp::ProcessContextReplacing<float> (band));
            }
            for (size_t c = 0; c < io.getNumChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    io.setSample ((int) c, i, bands[0].getSample ((int) c, i) + bands[1].getSample ((int) c, i)
                                                  + bands[2].getSample ((int) c, i));
        }
    };

    /** A stereo delay line as Delay, DubDelay and Stereo use one: each channel reads its tap
        (moved by an LFO when `modulated`) and feeds part of it back. */
    template <typename Interpolation>
    struct Echo
    {
        juce::dsp::DelayLine<float, Interpolation> line { 24000 };
        float taps[2] { 11025.0f, 11907.0f };
        float feedback = 0.35f, depth = 0.0f, phase = 0.0f;

        void prepare (const juce::dsp::ProcessSpec& s) { line.prepare (s); }

        void process (const juce::dsp::ProcessContextReplacing<float>& context)
        {
            auto& io = context.getOutputBlock();
            for (size_t i = 0; i < io.getNumSamples(); ++i)
            {
                auto offset = depth * std::sin (phase);
                phase = std::fmod (phase + 0.0001f, juce::MathConstants<float>::twoPi);
                for (int c = 0; c < 2; ++c)
                {
                    auto x = io.getSample (c, (int) i);
                    auto d = line.popSample (c, taps[c] + offset);
                    line.pushSample (c, x + feedback * d);
                    io.setSample (c, (int) i, x + d);
                }
            }
        }
    };

    /** The input times a sine carrier. */
    struct RingModulator
    {
        juce::dsp::Oscillator<float> carrier { [] (float x) { return std::sin (x); } };
        juce::AudioBuffer<float> sine;

        void prepare (const juce::dsp::ProcessSpec& s)
        {
            carrier.prepare ({ s.sampleRate, s.maximumBlockSize, 1 });
            carrier.setFrequency (1000.0f, true);
            sine.setSize (1, (int) s.maximumBlockSize);
        }

        void process (const juce::dsp::ProcessContextReplacing<float>& context)
        {
            auto& io = context.getOutputBlock();
            auto n = (int) io.getNumSamples();
            sine.clear();
            juce::dsp::AudioBlock<float> sineBlock (sine);
            carrier.process (juce::dsp::ProcessContextReplacing<float> (sineBlock));
            for (size_t c = 0; c < io.getNumChannels(); ++c)
                juce::FloatVectorOperations::multiply (io.getChannelPointer (c), sine.getReadPointer (0), n);
        }
    };

    void registerAll()
    {
        for (auto& name : varn::MdaPlugin::getNames())
        {
            for (auto tail : { false, true })
                benchmark::RegisterBenchmark ((name + (tail ? " tail" : " noise")).toRawUTF8(),
                                              [name, tail] (benchmark::State& s) { port (s, name, tail); })
                    ->Unit (benchmark::kMillisecond);
        }

        using namespace juce::dsp;
        for (auto tail : { false, true })
        {
            auto suffix = std::string (tail ? " tail" : " noise");
            auto add = [&] (const std::string& label, auto function) {
                benchmark::RegisterBenchmark ((label + suffix).c_str(), function)->Unit (benchmark::kMillisecond);
            };
            add ("peer Compressor (Dynamics)", [tail] (benchmark::State& s) {
                peer<Compressor<float>> (s, tail, [] (auto& p) { p.setThreshold (-16.0f); p.setRatio (2.0f); });
            });
            add ("peer Limiter (Limiter)", [tail] (benchmark::State& s) {
                peer<Limiter<float>> (s, tail, [] (auto& p) { p.setThreshold (-16.0f); });
            });
            add ("peer BallisticsFilter (Envelope)", [tail] (benchmark::State& s) {
                peer<BallisticsFilter<float>> (s, tail, [] (auto& p) { p.setAttackTime (1.0f); p.setReleaseTime (40.0f); });
            });
            add ("peer Reverb (Ambience)", [tail] (benchmark::State& s) {
                peer<Reverb> (s, tail, [] (auto&) {});
            });
            add ("peer WaveShaper+FirstOrderTPTFilter (Overdrive)", [tail] (benchmark::State& s) {
                peer<Overdrive> (s, tail, [] (auto&) {});
            });
            add ("peer Oscillator (TestTone)", [tail] (benchmark::State& s) {
                peer<Oscillator> (s, tail, [] (auto&) {});
            });
            add ("peer 2 LinkwitzRiley + 3 Compressor (MultiBand)", [tail] (benchmark::State& s) {
                peer<ThreeBand> (s, tail, [] (auto&) {});
            });
            add ("peer Gain (Image)", [tail] (benchmark::State& s) {
                peer<Gain<float>> (s, tail, [] (auto& p) { p.setGainDecibels (-1.0f); });
            });
            add ("peer DelayLine, two taps with feedback (Delay)", [tail] (benchmark::State& s) {
                peer<Echo<DelayLineInterpolationTypes::None>> (s, tail, [] (auto&) {});
            });
            add ("peer DelayLine, linear and modulated (DubDelay)", [tail] (benchmark::State& s) {
                peer<Echo<DelayLineInterpolationTypes::Linear>> (s, tail, [] (auto& p) {
                    p.taps[0] = p.taps[1] = 14000.0f;
                    p.depth = 600.0f;
                });
            });
            add ("peer DelayLine (Stereo)", [tail] (benchmark::State& s) {
                peer<Echo<DelayLineInterpolationTypes::None>> (s, tail, [] (auto& p) {
                    p.taps[0] = p.taps[1] = 405.0f;
                    p.feedback = 0.0f;
                });
            });
            add ("peer Chorus (ThruZero)", [tail] (benchmark::State& s) {
                peer<Chorus<float>> (s, tail, [] (auto& p) { p.setFeedback (-0.4f); p.setMix (0.47f); });
            });
            add ("peer LadderFilter (RezFilter)", [tail] (benchmark::State& s) {
                peer<LadderFilter<float>> (s, tail, [] (auto& p) { p.setCutoffFrequencyHz (2000.0f); p.setResonance (0.7f); });
            });
            add ("peer IIR::Filter low shelf (Loudness)", [tail] (benchmark::State& s) {
                peer<ProcessorDuplicator<IIR::Filter<float>, IIR::Coefficients<float>>> (s, tail, [] (auto& p) {
                    *p.state = *IIR::Coefficients<float>::makeLowShelf (rate, 100.0, 0.707, 2.0f);
                });
            });
            add ("peer StateVariableTPTFilter (Splitter)", [tail] (benchmark::State& s) {
                peer<StateVariableTPTFilter<float>> (s, tail, [] (auto& p) { p.setCutoffFrequency (1000.0f); });
            });
            add ("peer Oscillator times the input (RingMod)", [tail] (benchmark::State& s) {
                peer<RingModulator> (s, tail, [] (auto&) {});
            });
            add ("peer Panner (RoundPan)", [tail] (benchmark::State& s) {
                peer<Panner<float>> (s, tail, [] (auto& p) { p.setPan (0.3f); });
            });
        }
    }

    const bool registered = (registerAll(), true);
}

// The class library is started here and shut down before the program's statics go: as a
// function's static it was torn down after them, and every run ended in a crash.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
