/*
 * Helpers for tests that open plug-in windows: a real VST3 instance, a picture of the whole
 * screen, and a processor with an editor of a chosen size. The processor passes for a hosted
 * plug-in through its description, but it leaves audio untouched and stores no state.
 */
#pragma once

#include "DisplaySupport.h"
#include "WindowSearch.h"
#include "Pictures.h"
#include "TestSupport.h"
#include "TestPaths.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace varn::test
{
    /** The test VST3 (200 x 120 editor), made in process; null when the bundle is missing. */
    inline std::unique_ptr<juce::AudioPluginInstance> makeTestGain (juce::String& error)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        /* Scanning the bundle yields a description for each plug-in in it; the first one is
           instantiated below at 48 kHz with blocks of 512 samples. If that fails, the format fills
           `error` and the result is null. */
        format.findAllTypesForFile (found, test::testGainBundle());
        if (found.isEmpty())
        {
            error = "no plug-in in " + juce::String (test::testGainBundle());
            return {};
        }
        return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    }

    /** The whole screen, embedded plug-in windows included, into the pictures folder. */
    inline juce::File screenshot (const juce::String& fileName)
    {
        /* Runs messages for the full 400 ms, so that pending painting reaches the screen first. */
        runMessagesUntil ([] { return false; }, 400);
        const juce::File file = test::picturesFolder().getChildFile (fileName);
        test::picturesFolder().createDirectory();
        /* Removing the old picture keeps a failed capture from passing for a new one. The returned
           file may therefore not exist. */
        file.deleteFile();
        juce::ChildProcess import;
        /* ImageMagick's import grabs the root window. If it can't be started, the capture is
           skipped without an error; otherwise it gets up to 20 seconds. */
        if (import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
            import.waitForProcessToFinish (20000);
        return file;
    }

    /** A processor of ours with a plain editor of the given size. */
    class SizedEditorPlugin final : public juce::AudioPluginInstance
    {
    public:
        SizedEditorPlugin (int w, int h) : width (w), height (h)
        {
            /* The processor owns the parameter, and `level` is a plain pointer to it, valid as
               long as the processor lives. */
            addHostedParameter (std::unique_ptr<juce::AudioParameterFloat> (level = new juce::AudioParameterFloat ({ "level", 1 }, "Level", 0.0f, 1.0f, 0.5f)));
        }

        void fillInPluginDescription (juce::PluginDescription& d) const override
        {
            d.name = "Sized";
            d.pluginFormatName = "VST3";
            d.manufacturerName = "Varn Tests";
            d.fileOrIdentifier = "sized";
            d.uniqueId = d.deprecatedUid = 42;
        }
        const juce::String getName() const override { return "Sized"; }
        /* Counts the calls, so a test can tell whether the processor was prepared again. */
        void prepareToPlay (double, int) override { ++preparations; }
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        bool hasEditor() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override
        {
            struct Editor : juce::AudioProcessorEditor
            {
                Editor (juce::AudioProcessor& p, int w, int h) : juce::AudioProcessorEditor (p) { setSize (w, h); }
                void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff6e3c5a)); }
            };
            /* A new editor for each call, owned by the caller. Its size is set in the constructor,
               as JUCE expects of an editor. */
            return new Editor (*this, width, height);
        }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::AudioParameterFloat* level = nullptr;
        int preparations = 0;

    private:
        int width, height;
    };
}
