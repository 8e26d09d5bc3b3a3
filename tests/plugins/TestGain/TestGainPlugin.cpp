// A VST3 plug-in for the hosting tests: a gain, a delay that it reports as its latency, and a
// setting that limits the layouts it takes (any, mono only, stereo only), so that one binary
// stands in for plug-ins of every shape.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    constexpr int maxLatency = 16384;

    /** A plain editor of a known size (200 x 120), so hosts can test where editors sit. */
    class TestGainEditor final : public juce::AudioProcessorEditor
    {
    public:
        explicit TestGainEditor (juce::AudioProcessor& processor) : juce::AudioProcessorEditor (processor)
        {
            setSize (200, 120);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff3c6e47));
            g.setColour (juce::Colours::white);
            g.setFont (15.0f);
            g.drawText ("TestGain", getLocalBounds(), juce::Justification::centred);
        }
    };

    class TestGainProcessor final : public juce::AudioProcessor
    {
    public:
        TestGainProcessor()
            : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                               .withOutput ("Output", juce::AudioChannelSet::stereo()))
        {
            addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", { -60.0f, 24.0f }, 0.0f,
                                                                juce::AudioParameterFloatAttributes().withLabel ("dB")));
            addParameter (latency = new juce::AudioParameterInt ({ "latency", 1 }, "Latency", 0, maxLatency, 0,
                                                                 juce::AudioParameterIntAttributes().withLabel ("samples")));
            addParameter (channels = new juce::AudioParameterChoice ({ "channels", 1 }, "Channels",
                                                                     juce::StringArray { "Any", "Mono", "Stereo" }, 0));
        }

        const juce::String getName() const override { return "TestGain"; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        double getTailLengthSeconds() const override { return 0; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        bool hasEditor() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override { return new TestGainEditor (*this); }

        bool isBusesLayoutSupported (const BusesLayout& layouts) const override
        {
            const auto in = layouts.getMainInputChannelSet(), out = layouts.getMainOutputChannelSet();
            if (in != out || in.isDisabled() || in.size() > 8)
                return false;
            switch (channels->getIndex())
            {
                case 1:  return in == juce::AudioChannelSet::mono();
                case 2:  return in == juce::AudioChannelSet::stereo();
                default: return true;
            }
        }

        // The latency is reported here. Without an editor, JUCE's wrapper on Linux runs a message
        // thread of its own and would report a latency change from it, where a host expects its
        // own; the host prepares on its message thread, so that thread is taken as the plug-in's.
        void prepareToPlay (double, int) override
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            delay.setSize (juce::jmax (1, getTotalNumOutputChannels()), maxLatency + 1);
            delay.clear();
            writePosition = 0;
            activeLatency = latency->get();
            setLatencySamples (activeLatency);
        }

        void releaseResources() override {}

        void reset() override
        {
            delay.clear();
            writePosition = 0;
        }

        // A latency moved while playing delays at once and is reported at the next preparation.
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            if (latency->get() != activeLatency)
            {
                activeLatency = latency->get();
                delay.clear();
                writePosition = 0;
            }
            const float g = juce::Decibels::decibelsToGain (gain->get(), -1000.0f);
            const int n = buffer.getNumSamples(), size = delay.getNumSamples();
            const int chans = juce::jmin (buffer.getNumChannels(), delay.getNumChannels());
            for (int c = 0; c < chans; ++c)
            {
                auto* data = buffer.getWritePointer (c);
                auto* line = delay.getWritePointer (c);
                int w = writePosition;
                for (int i = 0; i < n; ++i)
                {
                    line[w] = data[i] * g;
                    int r = w - activeLatency;
                    if (r < 0)
                        r += size;
                    data[i] = line[r];
                    if (++w == size)
                        w = 0;
                }
            }
            writePosition = (writePosition + n) % size;
        }

        void getStateInformation (juce::MemoryBlock& data) override
        {
            juce::XmlElement xml ("TestGain");
            xml.setAttribute ("gain", (double) gain->get());
            xml.setAttribute ("latency", latency->get());
            xml.setAttribute ("channels", channels->getIndex());
            copyXmlToBinary (xml, data);
        }

        void setStateInformation (const void* data, int size) override
        {
            if (auto xml = getXmlFromBinary (data, size))
            {
                *gain = (float) xml->getDoubleAttribute ("gain", 0.0);
                *latency = xml->getIntAttribute ("latency", 0);
                *channels = xml->getIntAttribute ("channels", 0);
            }
        }

    private:
        juce::AudioParameterFloat* gain = nullptr;
        juce::AudioParameterInt* latency = nullptr;
        juce::AudioParameterChoice* channels = nullptr;
        juce::AudioBuffer<float> delay;
        int writePosition = 0, activeLatency = 0;
    };
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestGainProcessor();
}

//==============================================================================
// JUCE 7.0.5's VST3 wrapper copies a channel map (holding a vector) on every block it
// processes, so every plug-in built with it allocates on the host's audio thread. The host
// can do nothing about that; for the host's allocation tests to count the host alone, this
// plug-in's own C++ allocations go to the C library directly, past the test binary's counting
// malloc. The module binds its own references to them (linked with -Bsymbolic), and being
// loaded privately it lends them to no one else.
#include <dlfcn.h>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
    // Under a sanitizer the host's allocator is the sanitizer's, and memory must come from it.
    bool underSanitizer()
    {
        static const bool found = dlsym (RTLD_DEFAULT, "__asan_init") != nullptr || dlsym (RTLD_DEFAULT, "__tsan_init") != nullptr;
        return found;
    }

    void* rawAllocate (std::size_t n)
    {
        n = n == 0 ? 1 : n;
        return underSanitizer() ? std::malloc (n) : __libc_malloc (n);
    }

    void* allocate (std::size_t n)
    {
        if (auto* p = rawAllocate (n))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t n, std::align_val_t a)
    {
        n = n == 0 ? 1 : n;
        if (auto* p = underSanitizer() ? std::aligned_alloc ((std::size_t) a, (n + (std::size_t) a - 1) / (std::size_t) a * (std::size_t) a)
                                       : __libc_memalign ((std::size_t) a, n))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t n) { return allocate (n); }
void* operator new[] (std::size_t n) { return allocate (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return rawAllocate (n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return rawAllocate (n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
