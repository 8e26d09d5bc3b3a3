/*
 * Tests the program that turns an audio file into a JSON answer, at three levels: the spelling of
 * key names, the JSON built from hand-made results, and whole runs that take file paths as
 * arguments. The JSON tests look at members after a round trip through text, so the encoder and
 * the member names are checked together. The run tests keep inputs and outputs in a temporary
 * folder and compare exit status, message and output file. The last test mixes its songs with the
 * help of sox and is skipped where sox is missing.
 */
#include <gtest/gtest.h>

#include "ChordSongs.h"
#include "TestSignals.h"
#include "TestSupport.h"
#include "helper/MusicAnalysisProgram.h"

#include <cmath>
#include <limits>

using varn::KeyRange;
using varn::KeySignature;
using varn::MusicAnalysisProgram;
using varn::MusicAnalysisResult;
using Mode = varn::KeySignature::Mode;

namespace
{
    // Encodes the result and parses the text again, so a test sees what a reader of the file would
    // see. A failed encoding is reported here but does not stop the caller, because the check is
    // an EXPECT.
    juce::var roundTrip (const MusicAnalysisResult& result)
    {
        juce::String json, error;
        EXPECT_TRUE (MusicAnalysisProgram::encode (MusicAnalysisProgram::toJson (result), json, error)) << error;
        return juce::JSON::parse (json);
    }

    // Takes a duration, not an end time: range (30.0, 20.0, ...) covers 30 s to 50 s.
    KeyRange range (double start, double duration, const char* tonic, Mode mode)
    {
        return { { start, duration }, { tonic, mode } };
    }
}

TEST (MusicAnalysisKeyNames, SpellTheTonicAndMode)
{
    struct Case
    {
        const char* tonic;
        Mode mode;
        const char* name;
    };
    // The tonic is a small letter with an optional Sharp or Flat after it; "fSharp" must become
    // "F#" and "bFlat" must become "Bb".
    const Case cases[] = {
        { "c", Mode::major, "C major" },         { "a", Mode::minor, "A minor" },
        { "fSharp", Mode::minor, "F# minor" },   { "bFlat", Mode::major, "Bb major" },
        { "eFlat", Mode::minor, "Eb minor" },    { "cSharp", Mode::major, "C# major" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MusicAnalysisProgram::keyName ({ c.tonic, c.mode }), c.name) << c.tonic;
}

TEST (MusicAnalysisKeyNames, EveryPitchClassHasTheUsualSpelling)
{
    // Indexed by pitch class, in semitones above C. The rows differ at 1 and 8, where major takes
    // the flat and minor the sharp: Db major but C# minor, Ab major but G# minor.
    const char* majors[] = { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    const char* minors[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };

    for (int pc = 0; pc < 12; ++pc)
    {
        EXPECT_EQ (MusicAnalysisProgram::keyName (KeySignature::fromPitchClass (pc, Mode::major)),
                   juce::String (majors[pc]) + " major");
        EXPECT_EQ (MusicAnalysisProgram::keyName (KeySignature::fromPitchClass (pc, Mode::minor)),
                   juce::String (minors[pc]) + " minor");
    }
}

TEST (MusicAnalysisJson, HasOnlyTheMembersOfThePartsPresent)
{
    // An empty result still has to give an object, since getDynamicObject returns null for other
    // kinds of var.
    EXPECT_EQ (MusicAnalysisProgram::toJson ({}).getDynamicObject()->getProperties().size(), 0);

    MusicAnalysisResult result;
    // The three values are tempo, beats and bars: no tempo, two beats, one bar.
    result.rhythm = varn::RhythmResult { std::nullopt, { 0.5, 1.0 }, { 0.5 } };
    result.structure = varn::StructureResult { { { 0.0, 10.0 }, { 10.0, 5.0 } } };
    const auto json = roundTrip (result);

    EXPECT_EQ ((double) json["bpm"], 0.0); // a rhythm part without a tempo
    ASSERT_TRUE (json["beats"].isArray());
    EXPECT_EQ (json["beats"].size(), 2);
    EXPECT_DOUBLE_EQ ((double) json["beats"][1], 1.0);
    EXPECT_EQ (json["bars"].size(), 1);
    ASSERT_EQ (json["sections"].size(), 2);
    // A section is written as its start time alone, so the one from 10 s to 15 s is just the
    // number 10.
    EXPECT_DOUBLE_EQ ((double) json["sections"][1], 10.0);
    EXPECT_FALSE (json.hasProperty ("key"));
    EXPECT_FALSE (json.hasProperty ("keys"));
}

TEST (MusicAnalysisJson, KeysAreSortedByStartAndTheFirstLongestIsTheMainKey)
{
    MusicAnalysisResult result;
    // Out of time order on purpose. G major and A minor both last 20 s, and G major wins because
    // it comes first in this list. After sorting by start, A minor would come first, so the main
    // key has to be chosen by the order given here, before the sort.
    result.key = varn::KeyResult { { range (30.0, 20.0, "g", Mode::major),
                                     range (0.0, 10.0, "c", Mode::major),
                                     range (10.0, 20.0, "a", Mode::minor),
                                     range (10.0, 5.0, "e", Mode::minor) } };
    const auto json = roundTrip (result);

    EXPECT_EQ (json["key"].toString(), "G major"); // equally long as A minor, but first
    ASSERT_EQ (json["keys"].size(), 4);
    const char* order[] = { "C major", "A minor", "E minor", "G major" }; // stable for equal starts
    for (int i = 0; i < 4; ++i)
    {
        // Each entry is a pair: start time, then key name.
        ASSERT_EQ (json["keys"][i].size(), 2);
        EXPECT_EQ (json["keys"][i][1].toString(), order[i]);
    }
    EXPECT_DOUBLE_EQ ((double) json["keys"][3][0], 30.0);
}

TEST (MusicAnalysisJson, AKeyPartWithoutRangesGivesAnEmptyListAndNoMainKey)
{
    MusicAnalysisResult result;
    // A part that is present but empty differs from an absent one: "keys" is still written, so a
    // reader can tell that no key was found from the key not being part of the result.
    result.key = varn::KeyResult {};
    const auto json = roundTrip (result);

    EXPECT_FALSE (json.hasProperty ("key"));
    ASSERT_TRUE (json["keys"].isArray());
    EXPECT_EQ (json["keys"].size(), 0);
}

TEST (MusicAnalysisJson, ANumberWithoutJsonFormFailsTheEncoding)
{
    MusicAnalysisResult result;
    // JSON has no way to write NaN, so the encoder must refuse the whole answer and give a reason.
    result.rhythm = varn::RhythmResult { 120.0f, { 0.0, std::numeric_limits<double>::quiet_NaN() }, {} };

    juce::String json, error;
    EXPECT_FALSE (MusicAnalysisProgram::encode (MusicAnalysisProgram::toJson (result), json, error));
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (MusicAnalysisProgramRun, WrongArgumentCountsGiveTheUsage)
{
    // None, one and three arguments, on both sides of the two that are needed.
    for (const auto& arguments : { juce::StringArray {}, juce::StringArray { "a.wav" },
                                   juce::StringArray { "a.wav", "b.json", "c" } })
    {
        const auto outcome = MusicAnalysisProgram::run (arguments);
        EXPECT_EQ (outcome.exitStatus, 1);
        EXPECT_EQ (outcome.message, "usage: VarnMusicAnalysis <audio file> <output.json>");
    }
}

TEST (MusicAnalysisProgramRun, FailuresGiveStatusOneAMessageAndNoFile)
{
    varn::test::TempFolder temp;
    // One good file and three bad ones, each bad in its own way: not audio at all, a valid WAV
    // without samples, and a full second of sound (800 samples at 800 Hz) whose rate is the only
    // thing wrong with it.
    const auto audio = temp.file ("tone.wav");
    ASSERT_TRUE (varn::test::signals::writeWav (audio, varn::test::signals::chords ({ { 69 } }, 1.0, 1, 44100.0), 44100.0));
    const auto text = temp.file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto empty = temp.file ("empty.wav");
    ASSERT_TRUE (varn::test::signals::writeWav (empty, {}, 44100.0));
    const auto lowRate = temp.file ("800 Hz.wav");
    ASSERT_TRUE (varn::test::signals::writeWav (lowRate, std::vector<float> (800, 0.1f), 800.0));

    struct Case
    {
        juce::File input, output;
        const char* mentions;
    };
    // The first five cases fail on the input while the output path is usable; the last three have
    // good audio and fail on the output. Each names a part of the message that belongs to its own
    // failure, so a run that stops for another reason is noticed.
    const Case cases[] = {
        { temp.file ("missing.wav"), temp.file ("a.json"), "does not exist" },
        { text, temp.file ("b.json"), "format" },
        { empty, temp.file ("c.json"), "no audio" },
        { lowRate, temp.file ("f.json"), "800 Hz is outside" },
        { temp.get(), temp.file ("d.json"), "folder" },
        { audio, temp.file ("no such folder").getChildFile ("e.json"), "folder does not exist" },
        { audio, temp.get(), "folder" },
        { audio, audio, "being analysed" },
    };

    for (const auto& c : cases)
    {
        const auto outcome = MusicAnalysisProgram::run ({ c.input.getFullPathName(), c.output.getFullPathName() });
        EXPECT_EQ (outcome.exitStatus, 1) << c.mentions;
        EXPECT_TRUE (outcome.message.contains (c.mentions)) << outcome.message;
        // The message has to fit on one line.
        EXPECT_FALSE (outcome.message.containsChar ('\n'));
        // The temporary folder and the audio exist before the run, so only the other outputs can
        // be expected to be absent.
        if (c.output != temp.get() && c.output != audio)
        {
            EXPECT_FALSE (c.output.exists()) << c.mentions;
        }
    }
}

TEST (MusicAnalysisProgramRun, NeverWritesOverTheAudioItAnalyses)
{
    varn::test::TempFolder temp;
    const auto audio = temp.file ("tone.wav");
    ASSERT_TRUE (varn::test::signals::writeWav (audio, varn::test::signals::chords ({ { 69 } }, 1.0, 1, 44100.0), 44100.0));
    const auto size = audio.getSize();

    // The size is enough to show an overwrite: one second of 16-bit mono at 44100 Hz is about 88
    // kB, far more than the JSON for a single tone.
    EXPECT_EQ (MusicAnalysisProgram::run ({ audio.getFullPathName(), audio.getFullPathName() }).exitStatus, 1);
    EXPECT_EQ (audio.getSize(), size);
}

TEST (MusicAnalysisProgramRun, WritesTheAnswerOverAnExistingFile)
{
    varn::test::TempFolder temp;
    const auto audio = temp.file ("tone.wav");
    ASSERT_TRUE (varn::test::signals::writeWav (audio, varn::test::signals::chords ({ { 57, 60, 64 } }, 2.0, 1, 44100.0), 44100.0));
    const auto output = temp.file ("answer.json");
    // This text is not JSON, so a file left as it was would not parse to an object below.
    ASSERT_TRUE (output.replaceWithText ("an old, much longer answer that must not survive in any part"));

    const auto outcome = MusicAnalysisProgram::run ({ audio.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (outcome.exitStatus, 0) << outcome.message;
    EXPECT_TRUE (outcome.message.isEmpty());

    const auto json = juce::JSON::parse (output);
    ASSERT_TRUE (json.isObject()) << output.loadFileAsString();
    // The program asks for all three parts, so the members of rhythm, structure and key must all
    // be there.
    for (auto* member : { "bpm", "beats", "bars", "sections", "key", "keys" })
        EXPECT_TRUE (json.hasProperty (member)) << member;
    EXPECT_EQ (json["key"].toString(), "A minor");
}

// The song's key, not the relative minor or the dominant it dwells on for a few bars: chords
// over drums, in four keys.
TEST (MusicAnalysisProgramRun, TheKeyOfChordsOverDrums)
{
    using namespace varn::test::chordSongs;
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is missing";

    varn::test::TempFolder temp;
    // Chord names with their three notes. They cover the chords of the four cases below; a case
    // that uses another chord needs its notes added here.
    const auto kit = makeKit (temp, { { "C", { "C3", "E3", "G3" } }, { "Am", { "A2", "C3", "E3" } }, { "F", { "F2", "A2", "C3" } },
                                      { "G", { "G2", "B2", "D3" } }, { "Em", { "E2", "G2", "B2" } }, { "D", { "D3", "F#3", "A3" } },
                                      { "Bm", { "B2", "D3", "F#3" } }, { "Eb", { "Eb3", "G3", "Bb3" } }, { "Cm", { "C3", "Eb3", "G3" } },
                                      { "Ab", { "Ab2", "C3", "Eb3" } }, { "Bb", { "Bb2", "D3", "F3" } }, { "Gm", { "G2", "Bb2", "D3" } },
                                      { "Dm", { "D3", "F3", "A3" } }, { "E", { "E2", "G#2", "B2" } } });
    struct Case { const char* key; juce::StringArray verse, chorus; };
    // The major songs have choruses that start on the fourth degree (F in C major, C in G major,
    // Ab in Eb major), which pulls away from the tonic. The A minor song has an E major chord,
    // whose G# is not in the scale of the relative C major.
    const Case cases[] {
        { "C major", { "C", "Am", "F", "G" }, { "F", "G", "Em", "Am" } },
        { "G major", { "G", "Em", "C", "D" }, { "C", "D", "Bm", "Em" } },
        { "Eb major", { "Eb", "Cm", "Ab", "Bb" }, { "Ab", "Bb", "Gm", "Cm" } },
        { "A minor", { "Am", "Dm", "E", "Am" }, { "F", "Dm", "E", "Am" } },
    };
    for (const auto& c : cases)
    {
        const auto song = makeSong (kit, 120.0, { c.verse, c.chorus, c.verse }, { true, true, true });
        const auto audio = temp.file ("song.wav"), output = temp.file ("answer.json");
        // Only channel 0 of the song is written. Both file names are the same for each song, so
        // the previous files are replaced on every pass.
        ASSERT_TRUE (varn::test::signals::writeWav (audio, std::vector<float> (song.getReadPointer (0), song.getReadPointer (0) + song.getNumSamples()),
                                                    rate));
        const auto outcome = MusicAnalysisProgram::run ({ audio.getFullPathName(), output.getFullPathName() });
        // Must stop the test on failure: the answer of the previous song may still be in the
        // output file and would be read as this one's.
        ASSERT_EQ (outcome.exitStatus, 0) << outcome.message;
        EXPECT_EQ (juce::JSON::parse (output)["key"].toString(), c.key);
    }
}
