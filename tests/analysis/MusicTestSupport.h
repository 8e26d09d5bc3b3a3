#pragma once

#include "AnalysisTestSupport.h"
#include "TestSupport.h"
#include "analysis/AISetup.h"

#include <gtest/gtest.h>

#include <map>

namespace varn::test
{
    /** A song of 32-second parts (16 bars at 120 BPM) in the order given, made by sox at
        22.05 kHz: each part a held triad under a click on every beat, A C major, B F major,
        C A minor. */
    inline juce::File makeSong (const TempFolder& folder, const juce::String& order)
    {
        const std::map<juce::juce_wchar, juce::StringArray> triads {
            { 'A', { "261.63", "329.63", "392.00" } }, { 'B', { "349.23", "440.00", "523.25" } },
            { 'C', { "220.00", "261.63", "329.63" } } };
        const auto click = folder.file ("click.wav");
        EXPECT_TRUE (runTool ({ "/usr/bin/sox", "-n", "-r", "22050", click.getFullPathName(), "synth", "0.03",
                                "pluck", "C6", "pad", "0", "0.47", "repeat", "63" }));
        juce::StringArray parts { "/usr/bin/sox" };
        for (auto name : order)
        {
            const auto triad = folder.file (juce::String::charToString (name) + "-triad.wav");
            const auto part = folder.file (juce::String::charToString (name) + ".wav");
            const auto& notes = triads.at (name);
            EXPECT_TRUE (runTool ({ "/usr/bin/sox", "-r", "22050", "-c", "3", "-n", "-c", "1", triad.getFullPathName(),
                                    "synth", "32", "sine", notes[0], "sine", notes[1], "sine", notes[2], "remix", "-",
                                    "vol", "0.2" }));
            EXPECT_TRUE (runTool ({ "/usr/bin/sox", "-m", triad.getFullPathName(), click.getFullPathName(),
                                    part.getFullPathName() }));
            parts.add (part.getFullPathName());
        }
        const auto song = folder.file ("song.wav");
        parts.add (song.getFullPathName());
        EXPECT_TRUE (runTool (parts));
        return song;
    }

    /** An executable shell script. */
    inline void writeScript (const juce::File& file, const juce::String& body)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        file.setExecutePermission (true);
    }

    /** An AI folder whose chords environment is a shell script speaking the chord script's
        lines (its --out argument in $out), with the exact marker and a model file of the
        published size. */
    struct FakeChords
    {
        explicit FakeChords (const juce::String& body)
        {
            const auto& chords = AISetup::getChords();
            writeScript (AISetup::getPython (chords),
                         "while [ $# -gt 0 ]; do case \"$1\" in --out) out=\"$2\";; esac; shift; done\n" + body);
            AISetup::getEnvironmentDirectory (chords).getChildFile ("varn-requirements.txt")
                .replaceWithData (chords.requirements.toRawUTF8(), chords.requirements.getNumBytesAsUTF8());
            const auto model = AISetup::getChordModelFile();
            model.getParentDirectory().createDirectory();
            juce::FileOutputStream out (model);
            out.setPosition (AISetup::chordModelBytes - 1);
            out.writeByte (0);
        }

        TempFolder folder;
        ScopedEnvironment ai { "VARN_AI_DIR", folder.file ("AI").getFullPathName().toRawUTF8() };
    };
}
