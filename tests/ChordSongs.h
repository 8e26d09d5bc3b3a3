#pragma once

#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <map>

namespace varn::test
{
    /** Songs of known form and key for the music analyses: a drum kit and plucked triads made
        by sox at 44.1 kHz (sox plucks at 44.1 kHz and up), laid out on a beat grid in 4/4,
        each part eight bars. */
    namespace chordSongs
    {
        inline constexpr double rate = 44100.0;

        struct Kit
        {
            juce::AudioBuffer<float> kick, snare, hat;
            std::map<juce::String, juce::AudioBuffer<float>> chords;
        };

        inline juce::AudioBuffer<float> sox (const TempFolder& folder, const juce::String& name, juce::StringArray effects,
                                             int channels = 1)
        {
            const auto file = folder.file (name + ".wav");
            juce::StringArray command { "/usr/bin/sox", "-R", "-r", juce::String ((int) rate), "-c", juce::String (channels), "-n",
                                        "-c", "1", file.getFullPathName() };
            command.addArray (effects);
            juce::ChildProcess child;
            EXPECT_TRUE (child.start (command, 0)) << name;
            child.waitForProcessToFinish (60000);
            EXPECT_EQ (child.getExitCode(), 0u) << name;

            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            juce::AudioBuffer<float> audio (1, reader == nullptr ? 0 : (int) reader->lengthInSamples);
            if (reader != nullptr)
                reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
            return audio;
        }

        /** The kit, with the triads named (notes from the second and third octaves). */
        inline Kit makeKit (const TempFolder& folder, const std::map<juce::String, juce::StringArray>& triads)
        {
            Kit kit;
            kit.kick = sox (folder, "kick", { "synth", "0.2", "sine", "110-45", "fade", "0", "0.2", "0.15", "vol", "0.8" });
            kit.snare = sox (folder, "snare", { "synth", "0.15", "noise", "lowpass", "6000", "fade", "0", "0.15", "0.12", "vol", "0.4" });
            kit.hat = sox (folder, "hat", { "synth", "0.04", "noise", "highpass", "7000", "fade", "0", "0.04", "0.03", "vol", "0.15" });
            for (const auto& [name, notes] : triads)
                kit.chords[name] = sox (folder, "chord" + name, { "synth", "1.2", "pluck", notes[0], "pluck", notes[1], "pluck", notes[2],
                                                                  "remix", "-", "vol", "0.3" }, 3);
            return kit;
        }

        inline void add (juce::AudioBuffer<float>& song, const juce::AudioBuffer<float>& sound, double at)
        {
            const auto start = (int) std::lround (at * rate);
            const auto n = std::min (sound.getNumSamples(), song.getNumSamples() - start);
            if (n > 0)
                song.addFrom (0, start, sound, 0, 0, n);
        }

        /** The parts in order, each eight bars unless `lengths` says otherwise: its chords (four,
            repeated) one a bar, struck on beats 1 and 3, over kick, snare and eighth-note hats (a
            part without snare has kick and hats only, one without chords drums only). */
        inline juce::AudioBuffer<float> makeSong (const Kit& kit, double bpm, const std::vector<juce::StringArray>& parts,
                                                  const std::vector<bool>& withSnare, const std::vector<int>& lengths = {})
        {
            const auto beat = 60.0 / bpm;
            const auto barsOf = [&] (size_t p) { return p < lengths.size() ? lengths[p] : 8; };
            int totalBars = 0;
            for (size_t p = 0; p < parts.size(); ++p)
                totalBars += barsOf (p);
            juce::AudioBuffer<float> song (1, (int) std::ceil (totalBars * 4 * beat * rate + rate));
            song.clear();
            int firstBar = 0;
            for (size_t p = 0; p < parts.size(); firstBar += barsOf (p++))
                for (int bar = 0; bar < barsOf (p); ++bar)
                {
                    const auto t = (double) (firstBar + bar) * 4 * beat;
                    if (! parts[p].isEmpty())
                    {
                        const auto& chord = kit.chords.at (parts[p][bar % parts[p].size()]);
                        add (song, chord, t);
                        add (song, chord, t + 2 * beat);
                    }
                    for (int b = 0; b < 4; ++b)
                    {
                        if (b % 2 == 0)
                            add (song, kit.kick, t + b * beat);
                        else if (withSnare[p])
                            add (song, kit.snare, t + b * beat);
                        add (song, kit.hat, t + b * beat);
                        add (song, kit.hat, t + (b + 0.5) * beat);
                    }
                }
            return song;
        }
    }
}
