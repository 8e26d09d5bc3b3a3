/*
 * Supplies the plug-in tests with a processor, a host and audio whose results can be predicted.
 * LayoutProcessor runs in process and lets a test choose its layouts, offset and latency, while
 * TestPluginHost looks among the plug-ins it was told to load before it turns to the base host.
 * For audio, ramps makes recognisable samples, listOf wraps a buffer as an EditList, and readAll
 * turns a list back into a buffer to compare.
 */
#include "PluginTestSupport.h"
#include "TestPaths.h"

#include "document/Workspace.h"

namespace varn::test
{
    LayoutProcessor::LayoutProcessor (Accepts a, float o, int latency)
        : AudioPluginInstance (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                .withOutput ("Out", juce::AudioChannelSet::stereo())),
          accepts (std::move (a)), offset (o)
    {
        auto parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                      juce::NormalisableRange<float> { 0.0f, 1.0f }, 1.0f);
        // Taken before the move below, which empties `parameter`. The processor then owns the
        // object, and `gain` stays valid as long as the processor lives.
        gain = parameter.get();
        addHostedParameter (std::move (parameter));
        setLatencySamples (latency);
    }

    LayoutProcessor::Accepts LayoutProcessor::only (std::initializer_list<juce::AudioChannelSet> sets)
    {
        // The array behind an initializer_list ends with the caller's expression, so the sets are
        // copied into a vector that the returned function keeps by value. An empty list accepts no
        // layout.
        std::vector<juce::AudioChannelSet> list (sets);
        return [list] (const juce::AudioChannelSet& s) { return std::find (list.begin(), list.end(), s) != list.end(); };
    }

    // TestPluginHost::createCopy compares the name and format given here. "Test" is neither of its
    // formats, so a LayoutProcessor goes on to the base host's createCopy.
    void LayoutProcessor::fillInPluginDescription (juce::PluginDescription& d) const
    {
        d.name = getName();
        d.pluginFormatName = "Test";
        d.fileOrIdentifier = "test:layout";
    }

    bool LayoutProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
    {
        const auto in = layouts.getMainInputChannelSet();
        // Input and output must match before `accepts` is asked: with only ({ mono }), mono to
        // mono passes, but mono to stereo fails at the comparison.
        return in == layouts.getMainOutputChannelSet() && accepts (in);
    }

    void LayoutProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        // Counted before the callback, so onBlock already sees its own block in `blocks`.
        ++blocks;
        if (onBlock)
            onBlock();
        // Read once after onBlock: a gain set by the callback applies to this whole block, and a
        // later change waits for the next one.
        const float g = gain->get();
        // Works in place. With gain 0.5 and offset 0.1, a sample of 0.2 becomes 0.1 on channel 0
        // and 0.2 on channel 1; channel 0 never gets an offset.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* d = buffer.getWritePointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                d[i] = d[i] * g + offset * (float) c;
        }
    }

    void LayoutProcessor::getStateInformation (juce::MemoryBlock& data)
    {
        const float g = gain->get();
        data.append (&g, sizeof (g));
    }

    // Takes exactly the raw float that getStateInformation writes. Data of another size is ignored
    // and the gain stays as it was.
    void LayoutProcessor::setStateInformation (const void* data, int size)
    {
        if (size == (int) sizeof (float))
            *gain = *static_cast<const float*> (data);
    }

    // The factory holds `this`, so it must not be called after this processor is gone. Copies take
    // the layouts, the offset and the latency at the time of the call, but start with gain 1 and
    // no onBlock.
    std::function<std::unique_ptr<juce::AudioPluginInstance>()> LayoutProcessor::copier()
    {
        return [this] { return std::make_unique<LayoutProcessor> (accepts, offset, getLatencySamples()); };
    }

    //==============================================================================
    TestPluginHost::TestPluginHost()
    {
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::LV2PluginFormat());
    }

    bool TestPluginHost::add (const juce::String& fileOrIdentifier)
    {
        bool found = false;
        for (auto* format : formats.getFormats())
        {
            if (! format->fileMightContainThisPluginType (fileOrIdentifier))
                continue;
            juce::OwnedArray<juce::PluginDescription> results;
            format->findAllTypesForFile (results, fileOrIdentifier);
            found = found || ! results.isEmpty();
            // Stores copies, because `results` deletes its own descriptions at the end of each
            // pass.
            known.addCopiesOf (results);
        }
        return found;
    }

    juce::StringArray TestPluginHost::getNames() const
    {
        auto names = PluginHost::getNames();
        for (auto* d : known)
            names.add (d->name);
        return names;
    }

    std::unique_ptr<juce::AudioPluginInstance> TestPluginHost::create (const juce::String& name, double sampleRate,
                                                                       juce::String& error) const
    {
        // Loaded plug-ins come before built-in effects of the same name. If a match fails to load,
        // the null result and its error are returned without trying the base host.
        for (auto* d : known)
            if (d->name == name)
                return formats.createPluginInstance (*d, sampleRate, 4096, error);
        return PluginHost::create (name, sampleRate, error);
    }

    std::unique_ptr<juce::AudioPluginInstance> TestPluginHost::createCopy (const juce::AudioPluginInstance& plugin, double sampleRate,
                                                                           juce::String& error) const
    {
        const auto description = plugin.getPluginDescription();
        for (auto* d : known)
        {
            // An LV2 instance describes itself with ids of its own: the name and format tell.
            if (d->name == description.name && d->pluginFormatName == description.pluginFormatName)
            {
                auto copy = formats.createPluginInstance (*d, sampleRate, 4096, error);
                // Counts only copies that succeeded from a loaded plug-in; those made by the base
                // host below are not included. The counter is mutable because this method is
                // const.
                copiesMade += copy != nullptr ? 1 : 0;
                return copy;
            }
        }
        return PluginHost::createCopy (plugin, sampleRate, error);
    }

    // Sample 100 of channel 1 holds 0.2 + 0.001 = 0.201. Channels start 0.1 apart, so their values
    // stay distinct for lengths up to 10000 samples.
    juce::AudioBuffer<float> ramps (int channels, int length)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, (float) (c + 1) * 0.1f + (float) i * 1.0e-5f);
        return b;
    }

    EditList listOf (juce::AudioBuffer<float> audio, double rate)
    {
        return EditList::fromWorkspace (std::make_shared<const MemoryWorkspace> (std::move (audio), rate));
    }

    juce::AudioBuffer<float> readAll (const EditList& list)
    {
        juce::AudioBuffer<float> b (list.getNumChannels(), (int) list.getLength());
        list.read (b, 0, 0, (int) list.getLength());
        return b;
    }

    juce::AudioBuffer<float> Scratch::finish (WorkspaceWriter& writer)
    {
        auto workspace = writer.finish();
        // A writer that yields no workspace gives an empty buffer, without channels or samples.
        return workspace != nullptr ? readAll (EditList::fromWorkspace (workspace)) : juce::AudioBuffer<float>();
    }

    juce::String testGainPath()
    {
        return testGainBundle();
    }

    void setRealValue (juce::AudioProcessorParameter& parameter, float value)
    {
        // A ranged parameter converts the value itself: 0 in a range of -60 to 24 becomes 60/84,
        // about 0.714. Others get the number as text and rely on their own parser to normalise it.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
            parameter.setValueNotifyingHost (ranged->convertTo0to1 (value));
        else
            parameter.setValueNotifyingHost (parameter.getValueForText (juce::String (value)));
    }
}
