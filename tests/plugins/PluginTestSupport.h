#pragma once

#include "document/EditList.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "plugins/PluginHost.h"

#include "TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace varn::test
{
    /** An in-process plug-in whose layouts the test chooses. Output channel p of a block is
        input p × "Gain" + p × `offset`, so that a test can tell the outputs apart. */
    class LayoutProcessor final : public juce::AudioPluginInstance
    {
    public:
        using Accepts = std::function<bool (const juce::AudioChannelSet&)>;

        explicit LayoutProcessor (Accepts accepts, float offset = 0.0f, int latency = 0);

        static Accepts only (std::initializer_list<juce::AudioChannelSet> sets);
        static Accepts any() { return [] (const juce::AudioChannelSet& s) { return ! s.isDisabled(); }; }

        void fillInPluginDescription (juce::PluginDescription& description) const override;
        const juce::String getName() const override { return "Layout"; }
        bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
        void prepareToPlay (double, int) override { ++preparations; }
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock& data) override;
        void setStateInformation (const void* data, int size) override;

        /** A copy factory making more instances of this one. */
        std::function<std::unique_ptr<juce::AudioPluginInstance>()> copier();

        juce::AudioParameterFloat* gain = nullptr;
        Accepts accepts;
        /** Called at the start of every block, when set. */
        std::function<void()> onBlock;
        float offset;
        std::atomic<int> preparations { 0 }, blocks { 0 };
    };

    /** A host over JUCE's VST3 and LV2 formats for the plug-ins a test loads, falling back on
        the built-in effects. Message thread. */
    class TestPluginHost final : public PluginHost
    {
    public:
        TestPluginHost();

        /** Learns the plug-ins of a VST3 bundle or an LV2 URI; false when there are none. */
        bool add (const juce::String& fileOrIdentifier);

        juce::StringArray getNames() const override;
        std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name, double sampleRate,
                                                           juce::String& error) const override;
        std::unique_ptr<juce::AudioPluginInstance> createCopy (const juce::AudioPluginInstance& plugin, double sampleRate,
                                                               juce::String& error) const override;

        /** Copies made so far. */
        mutable std::atomic<int> copiesMade { 0 };

    private:
        mutable juce::AudioPluginFormatManager formats;
        juce::OwnedArray<juce::PluginDescription> known;
    };

    /** Channel c of sample i holds (c + 1) * 0.1 + i * 1e-5, so every sample tells where it
        came from. */
    juce::AudioBuffer<float> ramps (int channels, int length);
    EditList listOf (juce::AudioBuffer<float> audio, double rate = 48000.0);
    juce::AudioBuffer<float> readAll (const EditList& list);

    /** Scratch audio for renders, in a folder of its own. */
    struct Scratch
    {
        TempFolder folder;
        ScratchSpace space { folder.file ("scratch") };

        std::unique_ptr<WorkspaceWriter> writer (int channels, double rate = 48000.0) { return space.createWriter (channels, rate); }
        /** The finished audio of a writer. */
        static juce::AudioBuffer<float> finish (WorkspaceWriter& writer);
    };

    /** The test plug-in's bundle. */
    juce::String testGainPath();
    /** swh-lv2's simple amplifier (mono, "Amps gain (dB)" from -70 to +70). */
    inline const char* const ampUri = "http://plugin.org.uk/swh-plugins/amp";

    /** Sets a parameter from its real value (as the plug-in shows it, for example dB). */
    void setRealValue (juce::AudioProcessorParameter& parameter, float value);
}
