/*
 * Pins down how plain English requests become recipes: processing steps with exact settings,
 * tones, transcript edits, part actions, and the summary and notUnderstood lines shown for them.
 * Most tests are tables of phrases passed to interpretRequest, usually with no analysis and no
 * track names, so a result depends on the text alone. Others check the neighbouring decisions:
 * whether a text describes a new sound, names a stretch of time or amounts to a script line. One
 * test also bounds the processor time for very long requests.
 */
#include "processing/analysis/ContentAnalysis.h"
#include "assistant/AssistantReply.h"
#include "assistant/RuleInterpreter.h"

#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include "SanitizerBuild.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace varn
{
    namespace
    {
        // Reads a setting as a double, so the tables can compare it with plain numbers.
        double param (const ProcessStep& step, const char* id)    { return (double) step.params[id]; }

        // Sets only the voice and leaves the other fields at their defaults, so a changed result
        // can come only from the voice.
        ContentAnalysis voiceAnalysis (ContentAnalysis::Voice voice)
        {
            ContentAnalysis a;
            a.voice = voice;
            return a;
        }
    }

    TEST (RuleInterpreter, BrighterAndALittleReverbPutsTheEqBeforeTheReverb)
    {
        // The order of steps is part of the result: the EQ has to be at index 0 and the reverb at
        // index 1. The low shelf is checked as well, to show that brightening leaves it flat.
        const auto r = interpretRequest ("make it brighter and add a little reverb", nullptr, {});
        ASSERT_EQ (r.steps.size(), 2u);
        EXPECT_EQ (r.steps[0].id, "EQUA");
        EXPECT_EQ (param (r.steps[0], "highShelfGain"), 3.0);
        EXPECT_EQ (param (r.steps[0], "highShelfFreq"), 6000.0);
        EXPECT_EQ (param (r.steps[0], "lowShelfGain"), 0.0);
        EXPECT_EQ (r.steps[1].id, "VERB");
        EXPECT_EQ (param (r.steps[1], "roomSize"), 55.0);
        EXPECT_EQ (param (r.steps[1], "damping"), 50.0);
        // The wet level is compared with a tolerance, unlike the exact checks around it, so a
        // rounding error in its last digits doesn't fail the test.
        EXPECT_NEAR (param (r.steps[1], "wet"), 12.0, 1e-9);
        EXPECT_EQ (r.summary, juce::StringArray ({ "Brighter: high shelf +3 dB at 6 kHz", "Reverb: medium room, 12% level" }));
        EXPECT_TRUE (r.notUnderstood.isEmpty());
    }

    TEST (RuleInterpreter, OneStepRequests)
    {
        struct Case { const char* request; const char* id; const char* setting; double value; const char* line; };
        // The amount words scale a 6 dB default: "much" gives 12 and "a little" gives 3. Values
        // given in numbers are limited: 80 dB quieter stops at -60, 30 dB louder at +24, and 3
        // LUFS becomes -5. "turn down the bass" and "softer highs" are shelf cuts, not gain
        // changes, although they use words for level.
        const Case cases[] {
            { "louder brighter", "GAIN", "gain", 6, "Gain +6 dB" },
            { "much louder", "GAIN", "gain", 12, "Gain +12 dB" },
            { "a little quieter", "GAIN", "gain", -3, "Gain -3 dB" },
            { "80 db quieter", "GAIN", "gain", -60, "Gain -60 dB" },
            { "30 db louder", "GAIN", "gain", 24, "Gain +24 dB" },
            { "turn down the bass", "EQUA", "lowShelfGain", -3, "Less bass: low shelf -3 dB at 120 Hz" },
            { "softer highs", "EQUA", "highShelfGain", -3, "Darker: high shelf -3 dB at 6 kHz" },
            { "-14lufs", "LUFS", "target", -14, "Loudness to -14 LUFS, peaks under -1 dB" },
            { "-14 lufs", "LUFS", "ceiling", -1, "Loudness to -14 LUFS, peaks under -1 dB" },
            { "3 lufs", "LUFS", "target", -5, "Loudness to -5 LUFS, peaks under -1 dB" },
            { "podcast loudness", "LUFS", "target", -16, "Loudness to -16 LUFS (podcast), peaks under -1 dB" },
            { "remove rumble", "EQUA", "lowCut", 80, "Low cut at 80 Hz" },
            { "fade in", "FAIN", "shape", 1, "Fade in" },
            { "gentle compression", "COMP", "ratio", 2, "Compressor (gentle): -16 dB threshold, 2:1" },
        };
        for (auto& c : cases)
        {
            const auto r = interpretRequest (c.request, nullptr, {});
            // A fatal check, because steps[0] below would be read out of range if the recipe were
            // empty.
            ASSERT_EQ (r.steps.size(), 1u) << c.request;
            EXPECT_EQ (r.steps[0].id, c.id) << c.request;
            EXPECT_EQ (param (r.steps[0], c.setting), c.value) << c.request;
            EXPECT_EQ (r.summary, juce::StringArray (c.line)) << c.request;
        }
        EXPECT_EQ (param (interpretRequest ("turn down the bass", nullptr, {}).steps[0], "lowShelfFreq"), 120.0);
    }

    TEST (RuleInterpreter, VoiceRulesFollowTheAnalysis)
    {
        // The same words give another frequency once the voice is known: 3.8 kHz for a higher
        // voice against 3.5 kHz without an analysis. The summary names the voice only when it was
        // used.
        const auto higher = voiceAnalysis (ContentAnalysis::higher);
        const auto withVoice = interpretRequest ("less harsh", &higher, {});
        EXPECT_TRUE (withVoice.needsAnalysis);
        EXPECT_EQ (param (withVoice.steps[0], "mid1Freq"), 3800.0);
        EXPECT_EQ (withVoice.summary[0], "Less harsh (higher voice): -3 dB at 3.8 kHz");
        const auto plain = interpretRequest ("less harsh", nullptr, {});
        EXPECT_EQ (param (plain.steps[0], "mid1Freq"), 3500.0);
        EXPECT_EQ (plain.summary[0], "Less harsh: -3 dB at 3.5 kHz");

        // Harsh and nasal take the two bands available, so the third request is reported with its
        // reason and doesn't replace an earlier one.
        const auto three = interpretRequest ("less harsh, less nasal, less boxy", nullptr, {});
        EXPECT_EQ (three.summary.size(), 2);
        EXPECT_EQ (three.notUnderstood, juce::StringArray ("less boxy (the EQ has only two bands for this)"));
    }

    TEST (RuleInterpreter, Tones)
    {
        struct Case { const char* request; int wave; double frequency, seconds, level; };
        // Rows that leave something out show the defaults: a beep lasts 0.5 s and other sounds 2
        // s, at -12 dB, or -20 dB for pink noise. 30000 Hz is limited to 24000, "2k hz" is read as
        // 2000 and 250 ms becomes 0.25 s.
        const Case cases[] {
            { "440 hz tone for 3 seconds", ToneSpec::sine, 440, 3, -12 },
            { "1khz beep", ToneSpec::sine, 1000, 0.5, -12 },
            { "pink noise", ToneSpec::pinkNoise, 1000, 2, -20 },
            { "tone 30000 hz", ToneSpec::sine, 24000, 2, -12 },
            { "square wave at 2k hz for 250 ms at -6 db", ToneSpec::square, 2000, 0.25, -6 },
        };
        for (auto& c : cases)
        {
            const auto r = interpretRequest (c.request, nullptr, {});
            ASSERT_TRUE (r.tone.has_value()) << c.request;
            EXPECT_EQ (r.tone->spec.wave, c.wave) << c.request;
            EXPECT_EQ (r.tone->spec.frequency, c.frequency) << c.request;
            EXPECT_EQ (r.tone->seconds, c.seconds) << c.request;
            EXPECT_EQ (r.tone->spec.level, c.level) << c.request;
        }
        // A length that was not asked for is marked in the summary as open to the selection's
        // length. "room tone" contains the word tone but must not generate one.
        EXPECT_TRUE (interpretRequest ("1khz beep", nullptr, {}).summary[0].endsWith (", 0.5 s (or the selection's length)"));
        EXPECT_FALSE (interpretRequest ("add room tone", nullptr, {}).tone.has_value());
    }

    TEST (RuleInterpreter, TranscriptEdits)
    {
        // A removal with empty text stands for the filler words as a group; a quoted word, as in
        // the last case of this test, is carried in text instead.
        const auto ums = interpretRequest ("remove the ums", nullptr, {});
        ASSERT_TRUE (ums.transcriptEdit.has_value());
        EXPECT_EQ (ums.transcriptEdit->action, TranscriptEdit::remove);
        EXPECT_TRUE (ums.transcriptEdit->text.isEmpty());
        EXPECT_EQ (ums.summary[0], "Delete every filler words (um, uh, er ...)");

        // A bleep and a paste from the clipboard are both a replace, and only fromClipboard tells
        // them apart, so code that handles a replace has to check that flag.
        const auto bleep = interpretRequest ("bleep the word 'damn'", nullptr, {});
        ASSERT_TRUE (bleep.transcriptEdit.has_value());
        EXPECT_EQ (bleep.transcriptEdit->action, TranscriptEdit::replace);
        EXPECT_FALSE (bleep.transcriptEdit->fromClipboard);
        EXPECT_EQ (bleep.transcriptEdit->text, "damn");

        const auto clip = interpretRequest ("replace the word \"x\" with the clipboard", nullptr, {});
        ASSERT_TRUE (clip.transcriptEdit.has_value());
        EXPECT_EQ (clip.transcriptEdit->action, TranscriptEdit::replace);
        EXPECT_TRUE (clip.transcriptEdit->fromClipboard);
        EXPECT_TRUE (clip.notUnderstood.isEmpty());

        const auto quoted = interpretRequest ("delete every \"basically\"", nullptr, {});
        ASSERT_TRUE (quoted.transcriptEdit.has_value());
        EXPECT_EQ (quoted.transcriptEdit->text, "basically");
        EXPECT_EQ (quoted.transcriptEdit->action, TranscriptEdit::remove);
    }

    TEST (RuleInterpreter, PartActions)
    {
        const auto karaoke = interpretRequest ("karaoke", nullptr, {});
        ASSERT_TRUE (karaoke.part.has_value());
        EXPECT_EQ (karaoke.part->name, "vocals");
        EXPECT_EQ (karaoke.partAction, EffectRecipe::remove);

        // Once an effect is asked for as well, the word karaoke no longer removes anything:
        // partAction is none and the gain is the only step.
        const auto louder = interpretRequest ("karaoke, louder", nullptr, {});
        EXPECT_EQ (louder.partAction, EffectRecipe::none);
        ASSERT_EQ (louder.steps.size(), 1u);
        EXPECT_EQ (louder.steps[0].id, "GAIN");

        // Of two opposite actions on one part the first wins, and the conflict is reported instead
        // of being dropped silently.
        const auto both = interpretRequest ("remove the vocals and keep the vocals", nullptr, {});
        EXPECT_EQ (both.partAction, EffectRecipe::remove);
        EXPECT_EQ (both.notUnderstood, juce::StringArray ("removing and keeping the same part"));

        // A track's own name takes precedence over the stem of the same word: the result keeps the
        // capital of "Drums" and is not a stem.
        const auto drums = interpretRequest ("mute the drums", nullptr, { "Drums" });
        ASSERT_TRUE (drums.part.has_value());
        EXPECT_EQ (drums.part->name, "Drums");
        EXPECT_FALSE (drums.part->isStem());
        EXPECT_EQ (drums.partAction, EffectRecipe::remove);

        // The name stays "drums" and the inversion is held in allBut alone. Code that ignored the
        // flag would remove the drums instead of everything else.
        const auto allBut = interpretRequest ("remove everything but the drums", nullptr, {});
        ASSERT_TRUE (allBut.part.has_value());
        EXPECT_EQ (allBut.part->name, "drums");
        EXPECT_TRUE (allBut.part->allBut);
        EXPECT_EQ (allBut.partAction, EffectRecipe::remove);
    }

    TEST (RuleInterpreter, NothingToDo)
    {
        // Two ways of doing nothing: a polite word is skipped without a message, while an unknown
        // word comes back in notUnderstood.
        const auto please = interpretRequest ("please", nullptr, {});
        EXPECT_FALSE (please.doesSomething());
        EXPECT_TRUE (please.notUnderstood.isEmpty());
        EXPECT_TRUE (please.summary.isEmpty());

        const auto hello = interpretRequest ("hello", nullptr, {});
        EXPECT_FALSE (hello.doesSomething());
        EXPECT_EQ (hello.notUnderstood, juce::StringArray ("hello"));

        // Effect words alone don't make an edit request: "a brighter piano with reverb" has two of
        // them but describes a sound.
        EXPECT_FALSE (looksLikeEditRequest (""));
        EXPECT_FALSE (looksLikeEditRequest ("hello"));
        EXPECT_TRUE (looksLikeEditRequest ("make the mix brighter"));
        EXPECT_FALSE (looksLikeEditRequest ("a brighter piano with reverb"));
    }

    TEST (RuleInterpreter, Formatting)
    {
        // A plus sign is written for a gain above zero but not for zero itself. Whole values carry
        // no decimals, so 6000 is "6 kHz" while 1500 is "1.5 kHz". The summaries expected in the
        // tests above use the same forms.
        EXPECT_EQ (formatGain (3), "+3 dB");
        EXPECT_EQ (formatGain (-1.5), "-1.5 dB");
        EXPECT_EQ (formatGain (0), "0 dB");
        EXPECT_EQ (formatFrequency (300), "300 Hz");
        EXPECT_EQ (formatFrequency (1500), "1.5 kHz");
        EXPECT_EQ (formatFrequency (12000), "12 kHz");
        EXPECT_EQ (formatFrequency (6000), "6 kHz");
    }

    TEST (AssistantReply, RecipesAndNewSounds)
    {
        // A reply carries its actions as short phrases, and each of these two becomes one step, in
        // the order given. The bare part name gains a phrase, "the drums", and an unsupported wish
        // ends up in notUnderstood with a note added.
        AssistantReply reply;
        reply.kind = AssistantReply::edit;
        reply.actions = { "a little brighter", "fade in" };
        reply.part = "drums";
        reply.partAction = EffectRecipe::isolate;
        reply.unsupported = { "removing reverb" };
        const auto r = getRecipeForReply (reply, nullptr);
        ASSERT_EQ (r.steps.size(), 2u);
        EXPECT_EQ (r.steps[0].id, "EQUA");
        EXPECT_EQ (r.steps[1].id, "FAIN");
        ASSERT_TRUE (r.part.has_value());
        EXPECT_EQ (r.part->phrase, "the drums");
        EXPECT_EQ (r.partAction, EffectRecipe::isolate);
        EXPECT_EQ (r.notUnderstood, juce::StringArray ("removing reverb (not available yet)"));

        // Both a request to create something and a bare description count as a new sound. An edit,
        // a vague wish and blank text don't.
        EXPECT_TRUE (looksLikeDescriptionOfNewSound ("create a thunderstorm"));
        EXPECT_TRUE (looksLikeDescriptionOfNewSound ("a dog barking in the distance"));
        EXPECT_FALSE (looksLikeDescriptionOfNewSound ("make it brighter"));
        EXPECT_FALSE (looksLikeDescriptionOfNewSound ("please do something nice"));
        EXPECT_FALSE (looksLikeDescriptionOfNewSound ("   "));
    }

    TEST (RuleInterpreter, AHundredKilobyteRequestIsReadInTimeThatGrowsWithIt)
    {
        const auto registry = ProcessRegistry::createWithBuiltIns();
        // Repeats a piece until at least 100000 bytes are reached. The size is counted in UTF-8
        // bytes, so text in another script has fewer characters than bytes. The piece must not be
        // empty, or the loop would never end.
        const auto repeated = [] (const juce::String& piece)
        {
            juce::StringArray pieces;
            for (auto bytes = 0; bytes < 100000; bytes += (int) piece.getNumBytesAsUTF8())
                pieces.add (piece);
            return pieces.joinIntoString ({});
        };
        // Processor time of this thread in milliseconds, so time spent waiting while other
        // programs run is not counted. For example, 1 s and 500000000 ns give 1500.
        const auto threadMs = []
        {
            timespec t {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
        };
        struct Case { const char* what; juce::String request; };
        // All pieces but one end in a space or a line break. The single "a" has neither, so it
        // grows into one word of 100000 letters.
        const Case cases[] {
            { "clauses", repeated ("make it brighter and add a little reverb, then ") },
            { "parts", repeated ("remove the drums and the bass and the vocals ") },
            { "quotes", repeated ("mute the word \"um\" and 'er' ") },
            { "one word", repeated ("a") },
            { "numbers and units", repeated ("cut 300hz by 3db 2.5 s 12k ") },
            { "spaces and stops", repeated ("  .  !  ?  ") },
            { "pasted script lines", repeated ("gain -1 dB\nfade in 2 s\n") },
            { "prose in another script", repeated (juce::String::fromUTF8 ("\xd0\xb3\xd1\x80\xd0\xbe\xd0\xbc\xd1\x87\xd0\xb5 ")) },
        };
        // Each text is run twice: cut to the length the rules accept, and whole, where
        // interpretRequest has to turn it down. Both runs have the same time limit.
        for (const auto& c : cases)
            for (const auto& request : { c.request.substring (0, maxRuleRequestLength), c.request })
            {
                // The rules road of a request, as the editor takes it.
                const auto start = threadMs();
                const auto parsed = Script::parse (request, registry);
                const auto recipe = interpretRequest (request, nullptr, { "Guitar", "Keys" });
                const bool generate = looksLikeDescriptionOfNewSound (request);
                // The limit covers the parse, the recipe and the new sound check together. It is
                // five times higher in a sanitizer build, whose added checks slow the code down.
                EXPECT_LT (threadMs() - start, VARN_SANITIZED_BUILD ? 250.0 : 50.0) << c.what << ", " << request.length() << " characters";
                // A recipe that does nothing is answered with examples; only words need naming.
                const bool noWords = ! request.containsAnyOf ("abcdefghijklmnopqrstuvwxyz");
                // A request must lead to something: a recipe, a named leftover, a new sound or
                // script steps. Since noWords looks only for lower-case Latin letters, text in
                // another script is exempt too.
                EXPECT_TRUE (recipe.doesSomething() || ! recipe.notUnderstood.isEmpty() || generate || ! parsed.steps.empty() || noWords)
                    << c.what << ", " << request.length() << " characters";
                if (request.length() > maxRuleRequestLength)
                {
                    // Too long a request must not slip through as a description of a new sound
                    // either. The refusal has to be the only entry, since the joined text is
                    // compared as a whole; for the single word it begins "a request of 100000
                    // characters".
                    EXPECT_FALSE (generate) << c.what;
                    EXPECT_EQ (recipe.notUnderstood.joinIntoString ("; "),
                               "a request of " + juce::String (request.length()) + " characters (Varn's rules read up to 2000)");
                }
            }
    }
}

namespace varn
{
    TEST (AssistantReply, EditFileAndMenuRequestsAndRandomLettersAreNeverNewSounds)
    {
        const auto letters = test::randomLetters (500, 3);

        // Some of these, such as "song.wav" and "what is this", hold no editing verb, so looking
        // for verbs is not enough to keep them out.
        for (const auto& request : { juce::String ("cut the silence at the start"), juce::String ("undo that"),
                                     juce::String ("save it as mp3"), juce::String ("delete /etc/passwd"),
                                     juce::String ("reduce noise"), letters,
                                     juce::String ("redo"), juce::String ("open the file interview.wav"),
                                     juce::String ("export the regions as flac"), juce::String ("trim the end"),
                                     juce::String ("select everything"), juce::String ("normalise it"),
                                     juce::String ("copy this to the clipboard"), juce::String ("what is this"),
                                     juce::String ("zoom in on the chorus"), juce::String ("fade out the last 3 seconds"),
                                     juce::String ("mix the tracks down"), juce::String ("go to the next marker"),
                                     juce::String ("song.wav"), juce::String ("qwrtpsdfghjk zxcvbnm") })
            EXPECT_FALSE (looksLikeDescriptionOfNewSound (request)) << request;

        // A verb is not required: a bare noun such as "thunderstorm" is enough.
        for (const auto& description : { "a dog barking in the distance", "thunderstorm", "rain on a tin roof",
                                         "birdsong at dawn by a river", "create a thunderstorm", "a sound of footsteps" })
            EXPECT_TRUE (looksLikeDescriptionOfNewSound (description)) << description;
    }

    TEST (RuleInterpreter, AStretchOfTimeIsNamedAndNothingIsDoneElsewhere)
    {
        // A number with a time unit is not always a stretch: "for 3 seconds" is the tone's length,
        // and LUFS and dB values are amounts.
        const struct { const char* request; const char* stretch; } cases[] {
            { "fade out the last 3 seconds", "the last 3 seconds" },
            { "fade in the first 2s", "the first 2s" },
            { "make it louder from 1:30", "from 1:30" },
            { "quieter in the second half", "the second half" },
            { "add reverb after 10 sec", "after 10 sec" },
            { "a 440 hz tone for 3 seconds", "" },
            { "make it -16 lufs", "" },
            { "brighter by 3 db", "" },
            { "fade out", "" },
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ (findTimeStretch (c.request), juce::String (c.stretch)) << c.request;
            const auto recipe = interpretRequest (c.request, nullptr, {});
            // With a stretch, the recipe must do nothing at all, because a fade or gain without it
            // would change audio the request didn't mean. Only the start of the message is
            // compared, so the explanation after the stretch can be reworded.
            if (*c.stretch != 0)
            {
                EXPECT_FALSE (recipe.doesSomething()) << c.request;
                ASSERT_EQ (recipe.notUnderstood.size(), 1) << c.request;
                EXPECT_TRUE (recipe.notUnderstood[0].startsWith (c.stretch)) << recipe.notUnderstood[0];
            }
            else
                EXPECT_TRUE (recipe.doesSomething()) << c.request;
        }
    }

    TEST (RuleInterpreter, AStretchAtAnEdgeOfTheFileIsTheLineThatSelectsIt)
    {
        // Only a stretch with a length, counted from the start or the end, has a line. "final" is
        // written as "last", and the unit is shortened and set apart, so "2s" becomes "2 s". A
        // half or a clock time gives no line.
        const struct { const char* stretch; const char* line; } cases[] {
            { "the last 3 seconds", "select the last 3 s" },
            { "the first 2s", "select the first 2 s" },
            { "final 500 ms", "select the last 500 ms" },
            { "the first 1.5 min", "select the first 1.5 min" },
            { "the second half", "" },
            { "from 1:30", "" },
            { "after 10 sec", "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (selectLineFor (c.stretch), juce::String (c.line)) << c.stretch;
    }

    TEST (RuleInterpreter, PlainRequestsForVarnsOwnToolsAreTheirScriptLines)
    {
        // The whole request has to be the plain wish. Capitals, plurals, "please" and "background"
        // are tolerated, but a place, a second thing to remove or a different verb means that no
        // line is given, as the line would do something other than what was asked.
        const struct { const char* request; const char* line; } cases[] {
            { "remove the silence", "strip silence" },
            { "Remove the silences, please", "strip silence" },
            { "cut out the pauses", "strip silence" },
            { "remove the noise", "denoise" },
            { "reduce noise", "denoise" },
            { "get rid of the background noise", "denoise" },
            { "cut the silence at the start", "" },
            { "remove the noise and the silence", "" },
            { "make the noise louder", "" },
            { "silence", "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (plainRequestLine (c.request), juce::String (c.line)) << c.request;
    }
}
