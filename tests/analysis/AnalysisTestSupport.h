/*
 * Helpers for analysis tests, which run command-line tools and turn audio, from a file or built in
 * memory, into an EditList. Both list() and listOf() wrap the samples in a MemoryWorkspace, so the
 * code under test gets the same kind of document either way.
 */
#pragma once

#include "document/EditList.h"
#include "document/Workspace.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn::test
{
    /** Runs a program with its arguments (no shell) and waits up to two minutes; true when it
        exits with 0. */
    inline bool runTool (const juce::StringArray& arguments, juce::String* output = nullptr)
    {
        juce::ChildProcess child;
        if (! child.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return false;
        /* Read before the wait: a child that fills its output pipe blocks until somebody empties
           it, and would then never exit. */
        const auto text = child.readAllProcessOutput();
        child.waitForProcessToFinish (120000);
        if (output != nullptr)
            *output = text;
        return child.getExitCode() == 0;
    }

    inline bool hasTool (const char* path)     { return juce::File (path).existsAsFile(); }

    struct LoadedAudio
    {
        juce::AudioBuffer<float> buffer;
        /* Stays 0 when no reader could be made for the file, which tells that case from a readable
           file without samples. */
        double sampleRate = 0.0;

        EditList list() const
        {
            return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (buffer, sampleRate));
        }
    };

    /** The whole file in memory; an empty buffer when it cannot be read. */
    inline LoadedAudio readAudioFile (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        LoadedAudio loaded;
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return loaded;
        loaded.sampleRate = reader->sampleRate;
        loaded.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        /* Both sides start at sample 0, and the two flags ask for the left and the right channel. */
        reader->read (&loaded.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
        return loaded;
    }

    inline EditList listOf (juce::AudioBuffer<float> audio, double rate)
    {
        return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (audio), rate));
    }
}
