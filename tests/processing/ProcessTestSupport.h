/*
 * Gives the processing tests their inputs and a short way to render them. Generated buffers become
 * edit lists in memory, a process renders them into a temporary scratch folder, and the result is
 * read back as a plain buffer for comparison.
 */
#pragma once

#include "document/EditList.h"
#include "document/ScratchSpace.h"
#include "document/Workspace.h"
#include "processing/AudioProcess.h"
#include "processing/RenderProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace varn::test
{
    /** A parameter set from id and value pairs. */
    inline juce::NamedValueSet params (std::initializer_list<std::pair<const char*, double>> values)
    {
        /* Goes through the preset builder, so values are stored the way a preset stores them. */
        return ProcessInfo::Preset::make ("", values).params;
    }

    /* The list's workspace owns the samples, so the caller's buffer need not outlive the call. */
    inline EditList makeList (juce::AudioBuffer<float> buffer, double sampleRate = 48000.0)
    {
        return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), sampleRate));
    }

    /** A buffer of the given shape whose sample (c, i) is value (c, i). */
    template <typename Function>
    juce::AudioBuffer<float> makeBuffer (int channels, int frames, Function&& value)
    {
        /* JUCE leaves a new buffer's samples unset; the loops write every one. */
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, (float) value (c, i));

        return buffer;
    }

    /* The fixed seed makes runs repeatable. Values lie from -1 up to but not including 1, and the
       channels differ because one generator fills them in turn. */
    inline juce::AudioBuffer<float> noise (int channels, int frames, juce::int64 seed = 1)
    {
        juce::Random random (seed);
        return makeBuffer (channels, frames, [&] (int, int) { return random.nextFloat() * 2.0f - 1.0f; });
    }

    inline juce::AudioBuffer<float> readAll (const EditList& list)
    {
        juce::AudioBuffer<float> buffer (list.getNumChannels(), (int) list.getLength());
        list.read (buffer, 0, 0, (int) list.getLength());
        return buffer;
    }

    /** A scratch space in a folder of its own, removed after the test. */
    struct Scratch
    {
        /* Must stay above the space: members are built in this order and destroyed in reverse, so
           the folder outlasts its user. */
        TempFolder folder;
        ScratchSpace space { folder.get() };

        /* Counts files directly in the folder, not in subfolders. */
        int countFiles() const { return folder.get().getNumberOfChildFiles (juce::File::findFiles); }
    };

    /** Renders the process over the whole source, expecting success. */
    inline juce::AudioBuffer<float> renderAll (AudioProcess& process, const EditList& source,
                                               const juce::NamedValueSet& params = {})
    {
        Scratch scratch;
        juce::String error;
        const auto result = renderProcess (process, params, source, { 0, source.getLength() }, scratch.space, {}, error);
        EXPECT_TRUE (result.has_value()) << error;
        /* The audio is copied into memory before the scratch folder goes away. After a failure the
           test carries on with an empty buffer. */
        return result ? readAll (*result) : juce::AudioBuffer<float>();
    }
}
