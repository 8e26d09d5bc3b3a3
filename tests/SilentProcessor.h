#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varn::test
{
    /** A processor that passes its audio untouched and has no programs, editor or state: the
        do-nothing overrides a test's stand-in processor would otherwise repeat. Base is
        juce::AudioProcessor or juce::AudioPluginInstance; a test adds its parameters. */
    template <typename Base = juce::AudioProcessor>
    struct SilentProcessor : Base
    {
        explicit SilentProcessor (juce::String processorName = "Silent") : name (std::move (processorName)) {}

        const juce::String getName() const override                 { return name; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override                 { return 0.0; }
        bool acceptsMidi() const override                            { return false; }
        bool producesMidi() const override                           { return false; }
        juce::AudioProcessorEditor* createEditor() override          { return nullptr; }
        bool hasEditor() const override                              { return false; }
        int getNumPrograms() override                                { return 1; }
        int getCurrentProgram() override                             { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override             { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::String name;
    };
}
