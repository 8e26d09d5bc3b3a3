/*
 * Builds audio whose content is known in advance and checks what ContentAnalysis reports for it:
 * the share of speech, the dominant kind and any mains hum. Helpers run sox and espeak-ng to write
 * files into a temporary folder, read them back as buffers and mix them at chosen levels;
 * analyseAll then runs the analysis over the whole length. Most checks are relative, comparing a
 * noisy or hummed mix with the clean recording. The hum test also sends its material through
 * ProblemFixer and analyses it again, and the song test asks ProblemFinder for an empty result.
 * Tests whose tools are missing are skipped.
 */
#include "processing/analysis/ContentAnalysis.h"

#include "AnalysisTestSupport.h"
#include "ChordSongs.h"
#include "TestSupport.h"
#include "ColouredNoise.h"
#include "document/ScratchSpace.h"
#include "effects/ProblemFinder.h"
#include "effects/ProblemFixer.h"

#include <gtest/gtest.h>

#include <cmath>

// Material whose content is known, made here with sox and espeak-ng, through the real analysis:
// what it says a file holds drives what the program does by itself (transcribe on open, offer a
// fix), so a wrong class or a false hum turns into a wrong action.
namespace varn
{
    namespace
    {
        constexpr double rate = 22050.0;
        constexpr double musicRate = 44100.0;     // sox plucks at 44.1 kHz and up

        std::optional<ContentAnalysis> analyseAll (const EditList& list)
        {
            // The range spans the full list, so the reported fractions are shares of the whole
            // recording, pauses included.
            return ContentAnalysis::analyse (list, { 0, list.getLength() }, {}, {});
        }

        juce::AudioBuffer<float> soxMono (const test::TempFolder& folder, const juce::String& name, juce::StringArray effects,
                                          double at = rate)
        {
            const auto file = folder.file (name);
            // "-n" gives sox no input file, so the effects have to generate the sound, and they
            // must come after the output file's name. A name used twice in one folder overwrites
            // the earlier file, which is harmless because the samples have been read into memory
            // by then.
            juce::StringArray command { "/usr/bin/sox", "-n", "-r", juce::String ((int) at), "-c", "1", file.getFullPathName() };
            command.addArray (effects);
            juce::String output;
            // EXPECT and not ASSERT, here and in the helpers below: GoogleTest's fatal assertions
            // return without a value, so they don't compile in a function that returns one.
            EXPECT_TRUE (test::runTool (command, &output)) << output;
            return test::readAudioFile (file).buffer;
        }

        double rmsOf (const juce::AudioBuffer<float>& b)
        {
            double sum = 0.0;
            for (int i = 0; i < b.getNumSamples(); ++i)
                sum += (double) b.getSample (0, i) * b.getSample (0, i);
            // The max keeps an empty buffer from dividing by zero; its level comes out as 0. Just
            // the first channel is measured, which is enough for the mono material used here.
            return std::sqrt (sum / std::max (1, b.getNumSamples()));
        }

        /** a plus b scaled by gain, as long as a. */
        juce::AudioBuffer<float> mixed (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float gain)
        {
            auto out = a;
            // Only the overlap is added. If b were shorter, the end of a would stay without noise,
            // so callers generate beds at least as long as the voice.
            out.addFrom (0, 0, b, 0, 0, std::min (a.getNumSamples(), b.getNumSamples()), gain);
            return out;
        }

        /** Sentences spoken by espeak-ng (its voice and rate given by arguments), each followed
            by a gap, peaks at -3 dBFS. */
        juce::AudioBuffer<float> sentences (const test::TempFolder& folder, const juce::StringArray& arguments = {},
                                            const char* gapSeconds = "2.5")
        {
            const char* lines[] { "The quick brown fox jumps over the lazy dog, and then it runs away.",
                                  "Speech is a sequence of sounds made by the voice, one word after another.",
                                  "We measure how the pitch of the voice moves over a short paragraph." };
            // Counts the files written, and so names them line0.wav, line1.wav and so on. The loop
            // below uses the same count to find them again.
            int n = 0;
            for (auto* line : lines)
            {
                juce::StringArray command { "/usr/bin/espeak-ng" };
                // The options go in front of the text, which is the last argument.
                command.addArray (arguments);
                command.addArray ({ "-w", folder.file ("line" + juce::String (n++) + ".wav").getFullPathName(), line });
                EXPECT_TRUE (test::runTool (command));
            }
            const auto out = folder.file ("sentences.wav");
            juce::StringArray command { "/usr/bin/sox" };
            // Each sentence followed by its gap, joined, then normalised.
            for (int i = 0; i < n; ++i)
            {
                const auto in = folder.file ("line" + juce::String (i) + ".wav");
                const auto p = folder.file ("padded" + juce::String (i) + ".wav");
                // Resampling to the shared rate matters because only the samples are returned and
                // callers label them with that rate. "pad 0 2.5" adds nothing in front and 2.5 s
                // of silence behind; a gap of "0" leaves the sentences back to back.
                EXPECT_TRUE (test::runTool ({ "/usr/bin/sox", in.getFullPathName(), "-r", juce::String ((int) rate),
                                              p.getFullPathName(), "pad", "0", gapSeconds }));
                command.add (p.getFullPathName());
            }
            // Given several inputs, sox joins them in order. Normalising the joined file and not
            // each part keeps the sentences' levels relative to one another.
            command.addArray ({ out.getFullPathName(), "norm", "-3" });
            EXPECT_TRUE (test::runTool (command));
            return test::readAudioFile (out).buffer;
        }
    }

    TEST (KnownContent, SpeechInNoiseIsSpeech)
    {
        if (! test::hasTool ("/usr/bin/sox") || ! test::hasTool ("/usr/bin/espeak-ng"))
            GTEST_SKIP() << "sox or espeak-ng is missing";

        test::TempFolder folder;
        const auto voice = sentences (folder);
        // The extra 0.1 s makes sure the noise reaches the end of the voice despite rounding in
        // the length.
        const auto seconds = juce::String (voice.getNumSamples() / rate + 0.1);
        const auto noise = soxMono (folder, "pink.wav", { "synth", seconds, "pinknoise" });

        // The clean recording sets the reference: the noisy mixes are compared with its speech
        // share, because the pauses make the true share less than 1.
        const auto clean = analyseAll (test::listOf (voice, rate));
        ASSERT_TRUE (clean.has_value());
        EXPECT_GT (clean->speechFraction, 0.5f);

        for (const auto snr : { 30.0, 20.0, 10.0 })
        {
            // The first ratio brings the noise to the voice's RMS and the power lowers it by the
            // wanted SNR: at 20 dB the factor is 0.1. The voice's RMS includes its pauses, so the
            // words themselves stand out by more than the figure says.
            const auto gain = (float) (rmsOf (voice) / rmsOf (noise) * std::pow (10.0, -snr / 20.0));
            const auto a = analyseAll (test::listOf (mixed (voice, noise, gain), rate));
            ASSERT_TRUE (a.has_value());
            EXPECT_NEAR (a->speechFraction, clean->speechFraction, 0.1f) << snr << " dB SNR";
            EXPECT_EQ (a->dominantKind, ContentAnalysis::speech) << snr << " dB SNR";
        }
    }

    // Heavy steady noise of any colour, or a hum as loud as the voice, fills the pauses between
    // words: the voice is what rises and falls over that bed, and the bed alone is no voice.
    TEST (KnownContent, SpeechUnderHeavyNoiseOrHumIsSpeech)
    {
        if (! test::hasTool ("/usr/bin/sox") || ! test::hasTool ("/usr/bin/espeak-ng"))
            GTEST_SKIP() << "sox or espeak-ng is missing";

        using test::NoiseColour;
        struct Colour { const char* name; NoiseColour colour; };
        const Colour colours[] { { "white", NoiseColour::white }, { "pink", NoiseColour::pink }, { "brown", NoiseColour::brown } };
        struct Voice { const char* name; juce::StringArray arguments; const char* gap; };
        // The gaps run from 2.5 s down to none. Without pauses the bed is hardly ever heard alone,
        // which makes it harder to tell from the voice.
        const Voice voices[] { { "higher slower voice", { "-v", "en+f3", "-s", "130" }, "1.5" },
                               { "low faster voice", { "-v", "en+m3", "-p", "30", "-s", "200" }, "2.5" },
                               { "higher voice without pauses", { "-v", "en+f2", "-s", "170" }, "0" } };

        test::TempFolder folder;
        // Mismatches are collected as text and checked once at the end, so a single run lists all
        // the combinations that went wrong.
        juce::String failures;
        // Goes up with each noise made, so no two beds share a seed, while the fixed start keeps
        // runs repeatable.
        unsigned seed = 1;
        for (const auto& voice : voices)
        {
            const auto speech = sentences (folder, voice.arguments, voice.gap);
            const auto clean = analyseAll (test::listOf (speech, rate));
            ASSERT_TRUE (clean.has_value());
            EXPECT_GT (clean->speechFraction, 0.5f) << voice.name;

            const auto check = [&] (const juce::AudioBuffer<float>& bed, double snr, const juce::String& what)
            {
                // Scales the bed by the two RMS levels, so the level it was generated at has no
                // effect on the mix.
                const auto gain = (float) (rmsOf (speech) / rmsOf (bed) * std::pow (10.0, -snr / 20.0));
                const auto a = analyseAll (test::listOf (mixed (speech, bed, gain), rate));
                // A mix fails if its speech share moves more than 0.15 from the clean one in
                // either direction, or if speech is no longer the dominant kind.
                if (std::abs (a->speechFraction - clean->speechFraction) > 0.15f || a->dominantKind != ContentAnalysis::speech)
                    failures << voice.name << " over " << what << " at " << snr << " dB SNR: speech " << a->speechFraction
                             << " (clean " << clean->speechFraction << "), kind " << (int) a->dominantKind << "\n";
            };
            for (const auto& c : colours)
            {
                const auto noise = test::colouredNoise (1, speech.getNumSamples(), c.colour, -20.0, seed++);
                for (const auto snr : { 5.0, 10.0 })
                    check (noise, snr, juce::String (c.name) + " noise");
            }
            // A mains hum peaking at -20 dBFS, about as loud as the voice over the whole.
            const juce::String mains = &voice == voices ? "60" : "50";
            // The first voice gets a 60 Hz hum and the others 50 Hz, so both mains frequencies are
            // covered.
            const auto hum = soxMono (folder, "hum.wav", { "synth", juce::String (speech.getNumSamples() / rate + 0.1), "sine", mains,
                                                           "vol", "-20dB" });
            // Passing the actual level ratio as the SNR makes the gain in check come out as 1, so
            // the hum goes in unchanged, with its peak at 0.1.
            check (hum, 20.0 * std::log10 (rmsOf (speech) / rmsOf (hum)), "a " + mains + " Hz hum at -20 dBFS");
        }

        // The beds alone: no speech in any of them, loud or quiet, and noise is noise.
        const auto noSpeech = [&] (const juce::AudioBuffer<float>& bed, const juce::String& what, bool noise)
        {
            const auto a = analyseAll (test::listOf (bed, rate));
            // The second half compares two booleans: a noise bed must be classed as noise, and a
            // hum must not be. Any speech share above zero fails either way.
            if (a->speechFraction > 0.0f || (a->dominantKind == ContentAnalysis::noise) != noise)
                failures << what << " alone: speech " << a->speechFraction << ", kind " << (int) a->dominantKind << "\n";
        };
        // Three colours at two levels give six beds of 12 s each. The 20 dB between the levels
        // shows whether the answer depends on loudness.
        for (const auto& c : colours)
            for (const auto level : { -10.0, -30.0 })
                noSpeech (test::colouredNoise (1, (int) (12 * rate), c.colour, level, seed++),
                          juce::String (c.name) + " noise at " + juce::String (level) + " dBFS", true);
        noSpeech (soxMono (folder, "hum.wav", { "synth", "12", "sine", "50", "vol", "-20dB" }), "a 50 Hz hum at -20 dBFS", false);
        EXPECT_EQ (failures, juce::String());
    }

    TEST (KnownContent, OneShortSentenceAsSpokenIsSpeech)
    {
        if (! test::hasTool ("/usr/bin/espeak-ng"))
            GTEST_SKIP() << "espeak-ng is missing";

        // At espeak-ng's own level and rate, with no pause: the recording a user opens to transcribe.
        test::TempFolder folder;
        const auto file = folder.file ("speech.wav");
        // Nothing is resampled or normalised here, so labelling the samples 22050 Hz below relies
        // on espeak-ng writing its file at that rate.
        ASSERT_TRUE (test::runTool ({ "/usr/bin/espeak-ng", "-w", file.getFullPathName(), "Hello, this is the interview about the budget." }));
        const auto voice = test::readAudioFile (file).buffer;
        const auto a = analyseAll (test::listOf (voice, rate));
        ASSERT_TRUE (a.has_value());
        EXPECT_GT (a->speechFraction, 0.5f);
        EXPECT_EQ (a->dominantKind, ContentAnalysis::speech);
    }

    TEST (KnownContent, ClickTrainsAreMusicAtEveryTempo)
    {
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";

        test::TempFolder folder;
        // One short pluck is made once and copied to every beat, so the trains differ in tempo
        // alone.
        const auto click = soxMono (folder, "click.wav", { "synth", "0.03", "pluck", "C6" });
        juce::String failures;
        // Steps of 3 run from 40 to 238 BPM. At 40 a beat is 33075 samples, which puts seven
        // clicks in the ten seconds.
        for (int bpm = 40; bpm <= 240; bpm += 3)
        {
            juce::AudioBuffer<float> train (1, (int) (10 * rate));
            // A new AudioBuffer holds undefined samples, and the clicks are added to what is
            // there, so it has to be cleared first.
            train.clear();
            const auto period = 60.0 / bpm * rate;
            for (int k = 0;; ++k)
            {
                // Each position is rounded from the exact product, so errors don't pile up. At 43
                // BPM the period is about 30767.44 samples: beat 2 lands on 61535, where adding a
                // rounded period twice would give 61534.
                const auto at = (int) std::lround (k * period);
                if (at >= train.getNumSamples())
                    break;
                // The last click may start close to the end, so its length is cut to the room
                // left.
                train.addFrom (0, at, click, 0, 0, std::min (click.getNumSamples(), train.getNumSamples() - at));
            }
            const auto a = analyseAll (test::listOf (train, rate));
            ASSERT_TRUE (a.has_value());
            // Regular clicks could pass for syllables or for a steady low tone, so speech and hum
            // must both be exactly zero besides the kind being music.
            if (a->speechFraction > 0.0f || a->dominantKind != ContentAnalysis::music || a->humFrequency != 0.0f)
                failures << bpm << " BPM: speech " << a->speechFraction << " kind " << (int) a->dominantKind
                         << " hum " << a->humFrequency << "\n";
        }
        EXPECT_EQ (failures, juce::String());
    }

    TEST (KnownContent, HumIsASteadyToneNotANoteThatPasses)
    {
        if (! test::hasTool ("/usr/bin/sox") || ! test::hasTool ("/usr/bin/espeak-ng"))
            GTEST_SKIP() << "sox or espeak-ng is missing";

        test::TempFolder folder;

        // Plucked scales over two octaves and chord progressions, in three keys: no hum.
        const auto scale = [&] (const char* name, std::initializer_list<const char*> notes, const char* seconds = "0.4")
        {
            juce::StringArray effects;
            // In sox ":" ends one chain of effects and starts the next, whose sound follows in the
            // same file, so the notes play one after another.
            for (auto* note : notes)
                effects.addArray ({ "synth", seconds, "pluck", note, ":" });
            // Removes the separator left after the last note, since no chain follows it.
            effects.remove (effects.size() - 1);
            return soxMono (folder, name, effects, musicRate);
        };
        const auto chords = [&] (const char* name, std::initializer_list<std::array<const char*, 3>> triads)
        {
            juce::StringArray join { "/usr/bin/sox" };
            int n = 0;
            for (auto& t : triads)
            {
                const auto file = folder.file (juce::String (n++) + name);
                // The null input has three channels and synth fills one with each pluck; "remix -"
                // then mixes them into the single output channel, so the three notes sound
                // together.
                EXPECT_TRUE (test::runTool ({ "/usr/bin/sox", "-r", juce::String ((int) musicRate), "-c", "3", "-n", "-c", "1", file.getFullPathName(),
                                              "synth", "1", "pluck", t[0], "pluck", t[1], "pluck", t[2], "remix", "-" }));
                join.add (file.getFullPathName());
            }
            const auto file = folder.file (name);
            // The chords were added to the command in playing order, and sox joins them that way
            // before normalising the whole.
            join.addArray ({ file.getFullPathName(), "norm", "-3" });
            EXPECT_TRUE (test::runTool (join));
            return test::readAudioFile (file).buffer;
        };

        struct Music { const char* name; juce::AudioBuffer<float> audio; };
        // Some of these notes lie near mains frequencies: G1 is 49.0 Hz, B flat 1 about 58.3 Hz
        // and B1 about 61.7 Hz. They come and go, and that is what has to keep them from being
        // reported as hum.
        const Music music[] {
            { "C major scale, one octave", scale ("c1.wav", { "C3", "D3", "E3", "F3", "G3", "A3", "B3", "C4" }, "0.5") },
            { "C major scale", scale ("c.wav", { "C2", "D2", "E2", "F2", "G2", "A2", "B2", "C3", "D3", "E3", "F3", "G3", "A3", "B3", "C4" }) },
            { "G major scale", scale ("g.wav", { "G1", "A1", "B1", "C2", "D2", "E2", "F#2", "G2", "A2", "B2", "C3", "D3", "E3", "F#3", "G3" }) },
            { "A minor scale", scale ("a.wav", { "A1", "B1", "C2", "D2", "E2", "F2", "G2", "A2", "B2", "C3", "D3", "E3", "F3", "G3", "A3" }) },
            { "C major chords", chords ("cc.wav", { { "C3", "E3", "G3" }, { "A2", "C3", "E3" }, { "F2", "A2", "C3" }, { "G2", "B2", "D3" },
                                                    { "C3", "E3", "G3" }, { "F2", "A2", "C3" }, { "G2", "B2", "D3" }, { "C3", "E3", "G3" } }) },
            { "G major chords", chords ("gc.wav", { { "G2", "B2", "D3" }, { "E2", "G2", "B2" }, { "C3", "E3", "G3" }, { "D2", "F#2", "A2" },
                                                    { "G2", "B2", "D3" }, { "C3", "E3", "G3" }, { "D2", "F#2", "A2" }, { "G2", "B2", "D3" } }) },
            { "E flat major chords", chords ("ec.wav", { { "Eb2", "G2", "Bb2" }, { "C2", "Eb2", "G2" }, { "Ab2", "C3", "Eb3" }, { "Bb1", "D2", "F2" },
                                                         { "Eb2", "G2", "Bb2" }, { "Ab2", "C3", "Eb3" }, { "Bb1", "D2", "F2" }, { "Eb2", "G2", "Bb2" } }) },
        };
        for (const auto& m : music)
        {
            const auto a = analyseAll (test::listOf (m.audio, musicRate));
            ASSERT_TRUE (a.has_value());
            // A frequency of exactly 0 is how the analysis says it found no hum; the level is
            // printed to show how strong a false one was.
            EXPECT_EQ (a->humFrequency, 0.0f) << m.name << ": " << a->humLevelDb << " dB";
        }

        // Hum at -40 dBFS under speech, and a loud hum in noise: found, and gone once removed.
        const auto voice = sentences (folder);
        const auto seconds = juce::String (voice.getNumSamples() / rate + 0.1);
        const auto noise = soxMono (folder, "pink.wav", { "synth", seconds, "pinknoise", "vol", "-30dB" });
        struct Hum { const char* name; juce::AudioBuffer<float> bed; float frequency; const char* level; };
        // -40 dB is an amplitude of 0.01 under a voice that peaks near 0.71, while the hum in
        // noise peaks at 0.1.
        const Hum hums[] { { "50 Hz under speech", voice, 50.0f, "-40dB" }, { "60 Hz under speech", voice, 60.0f, "-40dB" },
                           { "50 Hz in pink noise", noise, 50.0f, "-20dB" } };
        for (const auto& h : hums)
        {
            const auto sine = soxMono (folder, "sine.wav", { "synth", seconds, "sine", juce::String (h.frequency), "vol", h.level });
            // The sine already has its level from sox's vol, so it is mixed in at a gain of 1.
            const auto list = test::listOf (mixed (h.bed, sine, 1.0f), rate);
            const auto before = analyseAll (list);
            ASSERT_TRUE (before.has_value());
            // Exact equality is meant: the analysis has to name the mains frequency itself, not a
            // measured value close to it.
            EXPECT_EQ (before->humFrequency, h.frequency) << h.name;

            ScratchSpace scratch { folder.get() };
            juce::String error;
            // Removal is given the known frequency and not the detected one, so a wrong detection
            // above doesn't also spoil this step.
            const auto removed = ProblemFixer::removeHum (list, { 0, list.getLength() }, h.frequency, scratch, {}, error);
            ASSERT_TRUE (removed.has_value()) << error;
            // The same analysis judges the result, so removal counts as successful once the hum is
            // no longer reported, even if a trace remains.
            const auto after = analyseAll (*removed);
            EXPECT_EQ (after->humFrequency, 0.0f) << h.name << ": " << after->humLevelDb << " dB left";
        }
    }

    // Chords struck twice a bar over kick, snare and hats: the second half of a bar repeats its
    // first half, not the next bar's. A song is music, with no speech problems to look for.
    TEST (KnownContent, SongsOverDrumsAreMusic)
    {
        using namespace test::chordSongs;
        if (! test::hasTool ("/usr/bin/sox"))
            GTEST_SKIP() << "sox is missing";

        test::TempFolder folder;
        // Songs refer to chords by these names, so the kit needs each name used in the verse and
        // the chorus; Em is there for the chorus alone.
        const auto kit = makeKit (folder, { { "C", { "C3", "E3", "G3" } }, { "Am", { "A2", "C3", "E3" } }, { "F", { "F2", "A2", "C3" } },
                                            { "G", { "G2", "B2", "D3" } }, { "Em", { "E2", "G2", "B2" } } });
        const juce::StringArray verse { "C", "Am", "F", "G" }, chorus { "F", "G", "Em", "Am" };
        for (const auto bpm : { 90.0, 100.0, 120.0, 140.0 })
        {
            // The verse returns after the chorus, so the song repeats over a long span as well as
            // within its bars.
            auto song = makeSong (kit, bpm, { verse, chorus, verse }, { true, true, true });
            song.applyGain (0.5f);
            const auto a = analyseAll (test::listOf (song, musicRate));
            ASSERT_TRUE (a.has_value());
            EXPECT_EQ (a->dominantKind, ContentAnalysis::music) << bpm << " BPM";
            // A small share of speech, up to 5 %, is tolerated in a full mix, unlike the bare
            // click trains, where it must be zero.
            EXPECT_LE (a->speechFraction, 0.05f) << bpm << " BPM";
            EXPECT_TRUE (ProblemFinder::find (*a, true).empty()) << bpm << " BPM";
        }
    }
}
