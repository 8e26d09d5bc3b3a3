/*
 * Runs the analysis session on audio whose answer is known: clicks and drum loops for tempo and
 * beats, chord cadences for the key, and two joined halves of different sound for the sections.
 * The analyse helper for samples writes a WAV and hands it to the one for files, which creates a
 * session and asks it for the wanted parts. Only the tempoOf test works on plain numbers without
 * audio. The click tracks need sox and fail without it, while the drum loop test is skipped; the
 * MP3 test needs ffmpeg as well.
 */
#include <gtest/gtest.h>

#include "ChordSongs.h"
#include "TestSignals.h"
#include "TestSupport.h"
#include "helper/MusicAnalysisProgram.h"
#include "helper/MusicUnderstandingSession.h"
#include "helper/RhythmAnalyser.h"

#include <cmath>
#include <ctime>

using namespace varn;
namespace signals = varn::test::signals;

namespace
{
    const std::set<AnalysisType> everything { AnalysisType::rhythm, AnalysisType::structure, AnalysisType::key };

    // Creates a new session for each call. Fatal gtest checks work only in functions that return
    // void, so a failure is recorded here and an empty result returned. Callers must therefore
    // assert that a part is present before they dereference it.
    MusicAnalysisResult analyse (const juce::File& file, const std::set<AnalysisType>& types = everything)
    {
        juce::String error;
        auto session = MusicUnderstandingSession::create (file, error);
        EXPECT_NE (session, nullptr) << error;
        if (session == nullptr)
            return {};
        auto result = session->analyze (types, error);
        EXPECT_TRUE (result.has_value()) << error;
        return result.value_or (MusicAnalysisResult {});
    }

    // Goes through a real 16-bit WAV, so reading the file is part of what is tested. With two
    // channels, both carry the same samples.
    MusicAnalysisResult analyse (const std::vector<float>& samples, double sampleRate = 44100.0,
                                 int numChannels = 1, const std::set<AnalysisType>& types = everything)
    {
        varn::test::TempFolder temp;
        const auto file = temp.file ("signal.wav");
        EXPECT_TRUE (signals::writeWav (file, samples, sampleRate, numChannels));
        return analyse (file, types);
    }

    // The result holds only key ranges; the main key is chosen in toJson, so that is where it is
    // read from. Without one the string is empty.
    juce::String mainKey (const MusicAnalysisResult& result)
    {
        return MusicAnalysisProgram::toJson (result)["key"].toString();
    }

    /** A click of 10 ms at 1 kHz every 0.5 s, made by sox like a user's test file. Without
        dither: sox's is random on every run, and a click near a frame boundary of the beat
        tracker then lands on either side of it. */
    juce::File soxClickTrack (const varn::test::TempFolder& temp, const juce::String& rate, double firstClick)
    {
        const auto file = temp.file ("click-" + rate + ".wav");
        juce::ChildProcess sox;
        // The padding fills each click up to a block of 0.5 s: with firstClick 0.123 there is
        // 0.123 s of silence, 0.01 s of tone and 0.367 s of silence. Repeating it 29 times gives
        // 30 clicks in 15 s. firstClick must lie between 0 and 0.49, or one of the pads would be
        // negative.
        const juce::StringArray command { "sox", "-D", "-n", "-r", rate, "-b", "16", "-c", "2", file.getFullPathName(),
                                          "synth", "0.01", "sine", "1000",
                                          "pad", juce::String (firstClick), juce::String (0.49 - firstClick),
                                          "repeat", "29" };
        // Error output is captured so that sox's own message can be shown if no file appears.
        EXPECT_TRUE (sox.start (command, juce::ChildProcess::wantStdErr)) << "sox is needed (scripts/setup installs it)";
        sox.waitForProcessToFinish (30000);
        EXPECT_TRUE (file.existsAsFile()) << sox.readAllProcessOutput();
        return file;
    }
}

TEST (MusicUnderstandingRhythm, AClickTrackGivesItsTempoBeatsAndBars)
{
    varn::test::TempFolder temp;

    // 48 kHz goes through the rate conversion; the clicks' phase against the analysis
    // frames differs between the two cases.
    for (const auto& [rate, firstClick] : { std::pair<juce::String, double> { "44100", 0.0 }, { "48000", 0.123 } })
    {
        SCOPED_TRACE (rate);
        const auto result = analyse (soxClickTrack (temp, rate, firstClick), { AnalysisType::rhythm });
        ASSERT_TRUE (result.rhythm.has_value());
        const auto& rhythm = *result.rhythm;

        ASSERT_TRUE (rhythm.beatsPerMinute.has_value());
        EXPECT_NEAR (*rhythm.beatsPerMinute, 120.0, 1.0);

        // Every click is found, each beat within 20 ms of its click.
        ASSERT_EQ (rhythm.beats.size(), 30u);
        // Beat i is compared with click i, so a beat missed or added early on would shift all that
        // follow. With firstClick 0.123, beat 4 belongs at 2.123 s.
        for (size_t i = 0; i < rhythm.beats.size(); ++i)
            EXPECT_NEAR (rhythm.beats[i], firstClick + 0.5 * (double) i, 0.020) << "beat " << i;

        // Bars fall on beats, four beats apart.
        ASSERT_GE (rhythm.bars.size(), 6u);
        for (size_t i = 1; i < rhythm.bars.size(); ++i)
            EXPECT_NEAR (rhythm.bars[i] - rhythm.bars[i - 1], 2.0, 0.025);
    }
}

// Click trains and drum loops from 60 to 220 BPM come out at their own tempo, never half or
// double: a fast pulse whose period falls between two of the tracker's frame lags, and a slow
// one with eighth notes between its beats.
TEST (MusicUnderstandingRhythm, ClickTrainsAndDrumLoopsFrom60To220BpmAreNeitherHalfNorDouble)
{
    using namespace varn::test::chordSongs;
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is missing";

    varn::test::TempFolder temp;
    // No chords are needed, only the kit's drum sounds.
    const auto kit = makeKit (temp, {});
    enum Style { clicks, backbeat, fourOnTheFloor };
    const auto makeLoop = [&] (double bpm, Style style)
    {
        const auto beat = 60.0 / bpm;
        // Enough whole beats for at least 20 s: 20 at 60 BPM, 74 at 220 BPM.
        const auto count = (int) std::ceil (20.0 / beat);
        // The 0.05 s pluck and its pad together last exactly one beat, and repeat counts the extra
        // plays, hence count - 1. Eight decimals keep the period exact: at 220 BPM the pad is
        // 0.22272727 s, and a coarser rounding would add up over the repeats.
        if (style == clicks)
            return sox (temp, "clicks", { "synth", "0.05", "pluck", "C5", "pad", "0", juce::String (beat - 0.05, 8), "repeat", juce::String (count - 1) });
        // The extra second leaves room for the last hits to ring out.
        juce::AudioBuffer<float> loop (1, (int) std::ceil ((count * beat + 1.0) * rate));
        loop.clear();
        for (int b = 0; b < count; ++b)
        {
            const auto t = b * beat;
            // The backbeat has its kick on even beats and its snare on odd ones; four on the floor
            // has a kick on every beat and keeps the snare.
            if (style == fourOnTheFloor || b % 2 == 0)
                add (loop, kit.kick, t);
            if (b % 2 == 1)
                add (loop, kit.snare, t);
            add (loop, kit.hat, t);
            // The hat between the beats is what could pass for a double tempo: at 60 BPM the hats
            // alone come 120 times a minute.
            add (loop, kit.hat, t + 0.5 * beat);
        }
        return loop;
    };

    for (const auto style : { clicks, backbeat, fourOnTheFloor })
        for (const auto bpm : { 60.0, 70.0, 87.0, 100.0, 120.0, 140.0, 160.0, 174.0, 200.0, 211.0, 220.0 })
        {
            const auto loop = makeLoop (bpm, style);
            const auto result = analyse (std::vector<float> (loop.getReadPointer (0), loop.getReadPointer (0) + loop.getNumSamples()),
                                         rate, 1, { AnalysisType::rhythm });
            ASSERT_TRUE (result.rhythm.has_value() && result.rhythm->beatsPerMinute.has_value());
            // An octave error is far outside the 0.5 BPM allowed: the loop at 87 must not come out
            // as 174, although 174 is the right answer for another loop in the list.
            EXPECT_NEAR (*result.rhythm->beatsPerMinute, bpm, 0.5) << (style == clicks ? "clicks" : style == backbeat ? "backbeat" : "four on the floor");
        }
}

// An MP3 of the same clicks puts its beats where the WAV does: the encoder's delay comes off.
TEST (MusicUnderstandingRhythm, AnMp3OfAClickTrackHasTheWavsBeats)
{
    varn::test::TempFolder temp;
    const auto wav = soxClickTrack (temp, "48000", 0.123);
    const auto mp3 = temp.file ("click.mp3");
    juce::ChildProcess ffmpeg;
    // The command may not wait for a person: -nostdin keeps ffmpeg from reading the terminal and
    // -y answers the question about overwriting.
    ASSERT_TRUE (ffmpeg.start (juce::StringArray { "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", wav.getFullPathName(),
                                                   "-c:a", "libmp3lame", "-q:a", "2", mp3.getFullPathName() }))
        << "ffmpeg is needed (scripts/setup installs it)";
    ffmpeg.waitForProcessToFinish (30000);
    ASSERT_TRUE (mp3.existsAsFile()) << ffmpeg.readAllProcessOutput();

    const auto fromWav = analyse (wav, { AnalysisType::rhythm }), fromMp3 = analyse (mp3, { AnalysisType::rhythm });
    ASSERT_TRUE (fromWav.rhythm.has_value() && fromMp3.rhythm.has_value());
    // Equal counts come first, because the loop below uses one index for both lists.
    ASSERT_EQ (fromMp3.rhythm->beats.size(), fromWav.rhythm->beats.size());

    // The delay of an MP3 encoder and decoder together is over 1000 samples, more than 20 ms at 48
    // kHz, so a limit of 5 ms shows whether it was taken off.
    for (size_t i = 0; i < fromWav.rhythm->beats.size(); ++i)
        EXPECT_NEAR (fromMp3.rhythm->beats[i], fromWav.rhythm->beats[i], 0.005) << "beat " << i;
}

TEST (MusicUnderstandingRhythm, TempoOfBeatTimesIsFreeOfTheFrameGrid)
{
    // Beats as the tracker places them: 0.5 s on a grid of 512 samples at 44.1 kHz.
    std::vector<double> beats;
    // A beat is 22050 samples, or 43.07 frames, so rounding down gives gaps of 43 frames (120.19
    // BPM) and now and then one of 44 (117.45 BPM). A tempo read from one of the longer gaps would
    // miss the tolerance.
    for (int i = 0; i < 40; ++i)
        beats.push_back (std::floor (i * 0.5 * 44100.0 / 512.0) * 512.0 / 44100.0);
    EXPECT_NEAR (*RhythmAnalyser::tempoOf (beats), 120.0, 0.2);

    // One beat has no gap to measure, so there is no tempo; two are the least that give one: 60 /
    // 0.5 is 120.
    EXPECT_FALSE (RhythmAnalyser::tempoOf ({ 1.0 }).has_value());
    EXPECT_NEAR (*RhythmAnalyser::tempoOf ({ 1.0, 1.5 }), 120.0, 1.0e-3);
}

TEST (MusicUnderstandingKey, ATriadSequenceGivesItsKey)
{
    // Four chords of 0.5 s played six times last 12 s, and one range has to cover them all,
    // without a change of key on single chords.
    const auto aMinor = analyse (signals::chords (signals::aMinorCadence(), 0.5, 6, 44100.0), 44100.0, 1, { AnalysisType::key });
    EXPECT_EQ (mainKey (aMinor), "A minor");
    ASSERT_TRUE (aMinor.key.has_value());
    ASSERT_EQ (aMinor.key->ranges.size(), 1u);
    EXPECT_EQ (aMinor.key->ranges[0].range.start, 0.0);
    EXPECT_NEAR (aMinor.key->ranges[0].range.duration, 12.0, 0.01);

    // Three semitones up turns C major into Eb major; this case also covers 48 kHz and two
    // channels.
    const auto eFlat = analyse (signals::chords (signals::cMajorCadence (3), 0.5, 6, 48000.0), 48000.0, 2, { AnalysisType::key });
    EXPECT_EQ (mainKey (eFlat), "Eb major");
}

TEST (MusicUnderstandingKey, AKeyChangeIsPlacedNearWhereItHappens)
{
    // Ten rounds of four half-second chords give 20 s in each key. Six semitones is the largest
    // distance between two tonics, and the two scales share only two notes, so the change is a
    // clear one.
    const auto music = signals::joined (signals::chords (signals::cMajorCadence(), 0.5, 10, 44100.0),
                                        signals::chords (signals::cMajorCadence (6), 0.5, 10, 44100.0));
    const auto result = analyse (music, 44100.0, 1, { AnalysisType::key });

    ASSERT_TRUE (result.key.has_value());
    const auto& ranges = result.key->ranges;
    ASSERT_EQ (ranges.size(), 2u);
    EXPECT_EQ (MusicAnalysisProgram::keyName (ranges[0].value), "C major");
    EXPECT_EQ (ranges[0].range.start, 0.0);
    EXPECT_EQ (MusicAnalysisProgram::keyName (ranges[1].value), "F# major");
    EXPECT_NEAR (ranges[1].range.start, 20.0, 3.0);
    // The last range must reach the end of the audio, at 40 s.
    EXPECT_NEAR (ranges[1].range.start + ranges[1].range.duration, 40.0, 0.01);
}

TEST (MusicUnderstandingStructure, TwoDifferentHalvesGiveASectionStartNearTheMiddle)
{
    // Both halves last 16 s: eight rounds of four half-second chords, then noise.
    const auto music = signals::joined (signals::chords (signals::aMinorCadence(), 0.5, 8, 44100.0),
                                        signals::noise (16.0, 44100.0));
    const auto result = analyse (music, 44100.0, 1, { AnalysisType::structure });

    ASSERT_TRUE (result.structure.has_value());
    const auto& sections = result.structure->sections;
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].start, 0.0);
    EXPECT_NEAR (sections[1].start, 16.0, 1.5);
    EXPECT_NEAR (sections[1].start + sections[1].duration, 32.0, 0.01);
}

TEST (MusicUnderstandingStructure, RepeatsTheSameSplitOnEveryRun)
{
    const auto music = signals::joined (signals::noise (12.0, 44100.0),
                                        signals::chords (signals::cMajorCadence(), 0.5, 6, 44100.0));
    varn::test::TempFolder temp;
    const auto file = temp.file ("music.wav");
    ASSERT_TRUE (signals::writeWav (file, music, 44100.0));

    // Each run has its own session on the same file, so the two may differ only through something
    // outside the audio.
    const auto first = analyse (file, { AnalysisType::structure });
    // A generator seeded from the clock changes with the second.
    for (const auto start = std::time (nullptr); std::time (nullptr) == start;)
        juce::Thread::sleep (20);
    const auto second = analyse (file, { AnalysisType::structure });
    ASSERT_TRUE (first.structure.has_value() && second.structure.has_value());
    ASSERT_EQ (first.structure->sections.size(), second.structure->sections.size());
    // Compared exactly, without a tolerance: a repeated run must give the very same numbers.
    for (size_t i = 0; i < first.structure->sections.size(); ++i)
        EXPECT_EQ (first.structure->sections[i].start, second.structure->sections[i].start);
}

TEST (MusicUnderstanding, SilenceAndVeryShortAudioGiveEmptyButWellFormedParts)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
    };
    // The second case is not quite silent: noise at level 1.0e-4 stays below 3.0e-4, less than ten
    // steps of a 16-bit sample, and must be treated like silence. The third is only 441 samples
    // long.
    const Case cases[] = {
        { "20 s of silence", std::vector<float> (20 * 44100, 0.0f) },
        { "20 s of 16-bit dither", signals::noise (20.0, 44100.0, 1.0e-4f) },
        { "10 ms of sound", signals::noise (0.01, 44100.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = analyse (c.samples);
        ASSERT_TRUE (result.rhythm && result.structure && result.key);
        EXPECT_FALSE (result.rhythm->beatsPerMinute.has_value());
        EXPECT_TRUE (result.rhythm->beats.empty());
        EXPECT_TRUE (result.rhythm->bars.empty());
        // Even without music there is one section, and it starts at 0.
        ASSERT_EQ (result.structure->sections.size(), 1u);
        EXPECT_EQ (result.structure->sections[0].start, 0.0);
        // Only the two 20 s cases must have no key; nothing is required of the key of the 10 ms
        // noise.
        if (c.samples.size() > 44100)
        {
            EXPECT_TRUE (result.key->ranges.empty());
        }
    }
}

TEST (MusicUnderstanding, OnlyTheAskedPartsArePresent)
{
    const auto result = analyse (signals::chords ({ { 60, 64, 67 } }, 1.0, 1, 44100.0), 44100.0, 1, { AnalysisType::key });
    EXPECT_FALSE (result.rhythm.has_value());
    EXPECT_FALSE (result.structure.has_value());
    EXPECT_TRUE (result.key.has_value());
}

TEST (MusicUnderstanding, RhythmAndKeyAreHandedOnBeforeTheStructureAndAnswerAsAlone)
{
    varn::test::TempFolder temp;
    const auto file = soxClickTrack (temp, "44100", 0.0);
    juce::String error;
    auto session = MusicUnderstandingSession::create (file, error);
    ASSERT_NE (session, nullptr) << error;

    // Stays empty unless the callback runs, so it also shows that the early result was handed on
    // at all.
    std::optional<MusicAnalysisResult> early;
    const auto whole = session->analyze (everything, error, [&] (const MusicAnalysisResult& r) { early = r; });
    ASSERT_TRUE (whole.has_value()) << error;
    ASSERT_TRUE (early.has_value());
    ASSERT_TRUE (early->rhythm && early->key);
    EXPECT_FALSE (early->structure.has_value());
    // Exact equality: the early parts must be the final ones, not a first estimate.
    EXPECT_EQ (early->rhythm->beats, whole->rhythm->beats);
    EXPECT_EQ (early->rhythm->bars, whole->rhythm->bars);
    EXPECT_EQ (early->rhythm->beats.size(), whole->rhythm->beats.size());
    // Keeps the comparisons above from passing on two empty lists.
    EXPECT_GT (early->rhythm->beats.size(), 20u);

    // Each analyser on its own thread answers what each one alone answers.
    const auto json = [] (const MusicAnalysisResult& r) { return juce::JSON::toString (MusicAnalysisProgram::toJson (r), true); };
    for (const auto type : { AnalysisType::rhythm, AnalysisType::structure, AnalysisType::key })
    {
        // Takes just one part out of the whole result, because the JSON of a single analysis has
        // no members for the other two.
        MusicAnalysisResult part;
        const auto alone = analyse (file, { type });
        if (type == AnalysisType::rhythm)
            part.rhythm = whole->rhythm;
        else if (type == AnalysisType::structure)
            part.structure = whole->structure;
        else
            part.key = whole->key;
        EXPECT_EQ (json (part), json (alone)) << (int) type;
    }
}
