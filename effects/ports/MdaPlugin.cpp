/*
 * Creates ports by name from a fixed table, builds their parameters and drives their audio
 * processing. A port's constructor passes its layout to the base, which caches a pointer to each
 * parameter's atomic value in layout order. prepareToPlay() records the sample rate before it asks
 * the port for coefficients and clears its history. After that, each processBlock() applies the
 * input level, refreshes the coefficients, runs the port on two channels and applies the output
 * level, taking a peak after each level stage.
 */
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        using Factory = std::unique_ptr<MdaPlugin> (*)();

        // Pairs the name that create() compares with a plain function pointer, so the table needs
        // no port class to be visible here.
        struct Entry
        {
            const char* name;
            Factory factory;
        };

        // getNames() lists the ports in this order. The names are matched by create() only;
        // levelsFor() goes by the name a port passes to the base constructor.
        const Entry entries[] = {
            { "mda Ambience", createMdaAmbience },
            { "mda Bandisto", createMdaBandisto },
            { "mda BeatBox", createMdaBeatBox },
            { "mda Combo", createMdaCombo },
            { "mda De-ess", createMdaDeEss },
            { "mda Degrade", createMdaDegrade },
            { "mda Delay", createMdaDelay },
            { "mda Detune", createMdaDetune },
            { "mda Dither", createMdaDither },
            { "mda DubDelay", createMdaDubDelay },
            { "mda Dynamics", createMdaDynamics },
            { "mda Envelope", createMdaEnvelope },
            { "mda Image", createMdaImage },
            { "mda Leslie", createMdaLeslie },
            { "mda Limiter", createMdaLimiter },
            { "mda Looplex", createMdaLooplex },
            { "mda Loudness", createMdaLoudness },
            { "mda MultiBand", createMdaMultiBand },
            { "mda Overdrive", createMdaOverdrive },
            { "mda RePsycho!", createMdaRePsycho },
            { "mda RezFilter", createMdaRezFilter },
            { "mda RingMod", createMdaRingMod },
            { "mda RoundPan", createMdaRoundPan },
            { "mda Shepard", createMdaShepard },
            { "mda Splitter", createMdaSplitter },
            { "mda Stereo", createMdaStereo },
            { "mda SubSynth", createMdaSubSynth },
            { "mda TalkBox", createMdaTalkBox },
            { "mda TestTone", createMdaTestTone },
            { "mda ThruZero", createMdaThruZero },
            { "mda Tracker", createMdaTracker },
            { "mda Transient", createMdaTransient },
            { "mda VocInput", createMdaVocInput },
            { "mda Vocoder", createMdaVocoder },
        };

        /** Ports with an output control of their own get the input level only. */
        BuiltInPlugin::Levels levelsFor (const juce::String& name)
        {
            // Built on the first call and reused by every later port.
            static const juce::StringArray ownOutput {
                "mda Ambience", "mda Combo", "mda Degrade", "mda Detune", "mda Image", "mda Leslie",
                "mda Limiter", "mda Overdrive", "mda RezFilter", "mda Shepard", "mda Splitter",
                "mda Tracker", "mda Transient", "mda Vocoder"
            };

            BuiltInPlugin::Levels levels;
            levels.input = true;
            levels.none = false;

            // The false argument turns off case folding, so a name must match exactly. A name that
            // is not listed takes the other branch, with an output control and a range of -24 to
            // 12 dB.
            if (ownOutput.contains (name, false))
            {
                levels.output = false;
                levels.minimumDb = -20.0f;
                levels.maximumDb = 20.0f;
            }
            else
            {
                levels.output = true;
                levels.minimumDb = -24.0f;
                levels.maximumDb = 12.0f;
            }

            return levels;
        }

        juce::ParameterID idOf (const juce::String& id) { return { id, 1 }; }

        juce::AudioParameterFloatAttributes floatAttributes (const juce::String& unit, int decimals)
        {
            // The lambda copies decimals because the parameter keeps it long after this call
            // returns. The text holds the number alone; the unit travels separately as the label.
            return juce::AudioParameterFloatAttributes()
                .withLabel (unit)
                .withStringFromValueFunction ([decimals] (float v, int) { return juce::String (v, decimals); });
        }
    }

    //==============================================================================
    MdaPlugin::MdaPlugin (const juce::String& name, const char* categoryText,
                          juce::AudioProcessorValueTreeState::ParameterLayout layout, SampleRateCell cell)
        : BuiltInPlugin (name, std::move (layout), levelsFor (name)),
          category (categoryText),
          sampleRateCell (std::move (cell))
    {
        // raw() indexes this list by a port's enum, so it must keep the layout's order. The level
        // controls come after the port's own parameters and therefore do not shift those
        // positions. The cached pointers spare the audio thread a lookup by id.
        for (auto* parameter : getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                rawValues.push_back (value (withId->getParameterID()));
    }

    const juce::StringArray& MdaPlugin::getNames()
    {
        // The lambda runs once, on the first call, so the returned reference stays valid for later
        // callers.
        static const juce::StringArray names = [] {
            juce::StringArray result;
            for (auto& entry : entries)
                result.add (entry.name);
            return result;
        }();
        return names;
    }

    std::unique_ptr<MdaPlugin> MdaPlugin::create (const juce::String& name)
    {
        // A linear search with a case-sensitive comparison. The caller owns the new port, which
        // still needs prepareToPlay() before it renders.
        for (auto& entry : entries)
            if (name == entry.name)
                return entry.factory();
        return nullptr;
    }

    MdaPlugin::SampleRateCell MdaPlugin::makeSampleRateCell()
    {
        // The starting value gives the parameters' text functions a usable rate before the port is
        // prepared.
        return std::make_shared<std::atomic<double>> (44100.0);
    }

    //==============================================================================
    MdaPlugin::Parameter MdaPlugin::number (const juce::String& id, const juce::String& name, float min, float max,
                                            float defaultValue, const juce::String& unit, int decimals)
    {
        return std::make_unique<juce::AudioParameterFloat> (idOf (id), name, juce::NormalisableRange<float> (min, max),
                                                            defaultValue, floatAttributes (unit, decimals));
    }

    MdaPlugin::Parameter MdaPlugin::skewed (const juce::String& id, const juce::String& name, float min, float max,
                                            float defaultValue, const juce::String& unit, int decimals, float skew,
                                            bool symmetric)
    {
        // The 0.0f interval means no snapping to steps. Without symmetry, a skew of 0.5 over 0 to
        // 100 puts 25 at the middle of the knob, since the position is raised to the power 1 /
        // skew; with symmetry the same curve runs outwards from the centre.
        return std::make_unique<juce::AudioParameterFloat> (idOf (id), name,
                                                            juce::NormalisableRange<float> (min, max, 0.0f, skew, symmetric),
                                                            defaultValue, floatAttributes (unit, decimals));
    }

    MdaPlugin::Parameter MdaPlugin::toggle (const juce::String& id, const juce::String& name, bool defaultValue)
    {
        return std::make_unique<juce::AudioParameterBool> (idOf (id), name, defaultValue);
    }

    MdaPlugin::Parameter MdaPlugin::choice (const juce::String& id, const juce::String& name,
                                            const juce::StringArray& items, int defaultIndex)
    {
        // The plain value is the item's index, which index() reads back as an integer.
        return std::make_unique<juce::AudioParameterChoice> (idOf (id), name, items, defaultIndex);
    }

    MdaPlugin::Parameter MdaPlugin::shown (const juce::String& id, const juce::String& name, float defaultValue,
                                           const juce::String& unit, ToText toText, FromText fromText)
    {
        // toText is moved into the lambda so that it lives as long as the parameter. It is called
        // without a test, so it must not be empty.
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withLabel (unit)
                              .withStringFromValueFunction ([toText = std::move (toText)] (float v, int) { return toText (v); });

        // An empty fromText leaves JUCE's own text conversion in place.
        if (fromText)
            attributes = attributes.withValueFromStringFunction ([fromText = std::move (fromText)] (const juce::String& text) {
                // The result is a knob position, so a conversion that yields 1.3 is held at 1.
                return juce::jlimit (0.0f, 1.0f, fromText (text));
            });

        return std::make_unique<juce::AudioParameterFloat> (idOf (id), name, juce::NormalisableRange<float> (0.0f, 1.0f),
                                                            defaultValue, attributes);
    }

    //==============================================================================
    float MdaPlugin::normalised (int parameter) const
    {
        // Unlike raw(), this undoes the range and its skew: a Loudness setting of 15 dB reads 0.75
        // here and 15 there.
        return getParameters()[parameter]->getValue();
    }

    double MdaPlugin::currentRate() const
    {
        // The rate is 0 until one has been set; the fallback lets update() divide by the result.
        auto rate = getSampleRate();
        return rate > 0.0 ? rate : 44100.0;
    }

    void MdaPlugin::prepareToPlay (double sampleRate, int maximumBlockSize)
    {
        // The coefficients read the processor's rate, so it is recorded here whatever the host did.
        setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);

        // Ports whose parameter texts do not depend on the rate pass no cell. The fallback matches
        // currentRate(), and the release store pairs with the acquire load in the text functions.
        if (sampleRateCell != nullptr)
            sampleRateCell->store (sampleRate > 0.0 ? sampleRate : 44100.0, std::memory_order_release);

        // Allocating here keeps the audio thread from doing so, unless a mono block turns out
        // longer than announced and processBlock() has to grow the buffer.
        auto length = std::max (maximumBlockSize, 1);
        if (monoScratch.getNumChannels() != 1 || monoScratch.getNumSamples() != length)
            monoScratch.setSize (1, length);

        // This must follow the recording of the rate, because ports derive filter coefficients
        // from currentRate().
        update();
        resetState();
    }

    void MdaPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        // Decaying filter and envelope states would otherwise reach denormal numbers, which are
        // slow on many processors.
        juce::ScopedNoDenormals noDenormals;

        applyInputLevel (buffer);
        // Taken after the input level, so it measures what the port receives.
        keepPeak (inputPeak, buffer);
        // Parameters are read once here, so a change made during a block is heard from the next
        // one.
        update();

        auto channels = buffer.getNumChannels();
        auto n = buffer.getNumSamples();

        // Only the first two channels reach the port; a buffer with no channels skips both
        // branches.
        if (channels >= 2)
        {
            process (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
        }
        else if (channels == 1)
        {
            // A mono channel runs as two equal channels; the result is the mean of the two outputs.
            if (monoScratch.getNumSamples() < n)
                monoScratch.setSize (1, n, false, false, true);

            auto* channel = buffer.getWritePointer (0);
            auto* copy = monoScratch.getWritePointer (0);
            // The copy has to be made before process(), which overwrites its channels in place.
            juce::FloatVectorOperations::copy (copy, channel, n);
            process (channel, copy, n);
            // Sum and halve: outputs of 0.6 and 0.2 give 0.4.
            juce::FloatVectorOperations::add (channel, copy, n);
            juce::FloatVectorOperations::multiply (channel, 0.5f, n);
        }

        applyOutputLevel (buffer);
        keepPeak (outputPeak, buffer);
    }

    bool MdaPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
    {
        if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
            return false;

        // Input and output must have the same width, so mono to stereo is refused.
        auto in = layout.getMainInputChannelSet();
        return in == layout.getMainOutputChannelSet()
            && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
    }
}
