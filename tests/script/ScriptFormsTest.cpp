/*
 * Checks the table of command forms, which gives each script command its fields, and the two
 * conversions that hang on it: from a parsed step to numeric values, and from values to a line.
 * The last test does the same for registered processes, where lines are parsed through the
 * registry and printed again in their canonical form. Choices travel as list positions and not as
 * their text, so many of the expected numbers are indices. Lines that can't be read must give both
 * no step and a message.
 */
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include "StepBuilder.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using test::step;
        // Holds numbers only, which is enough here: a choice is passed as its position in the
        // list.
        juce::NamedValueSet values (std::initializer_list<std::pair<const char*, double>> pairs)
        {
            juce::NamedValueSet v;
            for (const auto& [key, value] : pairs)
                v.set (key, value);
            return v;
        }
    }

    TEST (ScriptForms, TheTableGivesEachCommandItsFields)
    {
        const auto& mix = Script::getCommandForm ("mix");
        EXPECT_EQ (mix.info.id, "MIXC");
        ASSERT_EQ (mix.info.parameters.size(), 1u);
        EXPECT_EQ (mix.info.parameters[0].name, "Clipboard Level");
        EXPECT_EQ (mix.info.parameters[0].defaultValue, 50.0);
        EXPECT_TRUE (mix.info.inScripts);
        EXPECT_FALSE (mix.info.changesLength);

        const auto& loop = Script::getCommandForm ("crossfade loop");
        ASSERT_EQ (loop.info.parameters.size(), 3u);
        EXPECT_EQ (loop.info.parameters[1].choices[2], "Both");
        // The maximum of a choice is its last index, so three choices end at 2.
        EXPECT_EQ (loop.info.parameters[1].maximum, 2.0);

        const auto& rate = Script::getCommandForm ("convert sample rate");
        EXPECT_EQ (rate.info.id, "CSRT");
        EXPECT_EQ (rate.info.parameters[0].choices.size(), 12);
        // This is a position in the list of twelve rates and not a rate in Hz; the conversions in
        // the next test show 7 standing for 48000.
        EXPECT_EQ (rate.info.parameters[0].defaultValue, 6.0);
        EXPECT_EQ (rate.info.parameters[0].unit, "Hz");
        {
            // A mistyped key falls back to the first form, and asserts so that tests see it.
            struct Counting final : juce::Logger
            {
                // Counts only messages with the prefix JUCE gives a failed assertion, so other log
                // output doesn't disturb the count. It needs a build in which JUCE assertions are
                // logged.
                int assertions = 0;
                void logMessage (const juce::String& m) override { assertions += m.startsWith ("JUCE Assertion failure") ? 1 : 0; }
            } counting;
            // The logger isn't owned by JUCE and the counting one lives on the stack, so the
            // earlier one must be put back before this block ends. It is restored before the
            // checks, so their outcome can't leave a dangling pointer behind.
            auto* previous = juce::Logger::getCurrentLogger();
            juce::Logger::setCurrentLogger (&counting);
            const auto id = Script::getCommandForm ("no such command").info.id;
            juce::Logger::setCurrentLogger (previous);
            EXPECT_EQ (id, "CSRT");
            EXPECT_EQ (counting.assertions, 1);
        }
        EXPECT_EQ (Script::getCommandForm ("modify sample rate").info.parameters[0].name, "Play At");
        EXPECT_EQ (Script::getCommandForm ("repair clicks").info.getDefaultParams()["amount"], juce::var (25.0));
    }

    TEST (ScriptForms, StepsToValuesAndValuesToLines)
    {
        // The value key is separate because a step and its form may name a thing differently:
        // "sensitivity" ends up in "amount", and "at" in "where".
        struct Case { const char* key; ScriptStep step; const char* valueKey; double value; };
        // A level of 0% has no finite dB value and gives the floor of -96. 480 samples become 10
        // ms, which means a rate of 48000. An amount wins over a sensitivity given with it. A rate
        // that isn't in the list, such as 12345, falls back to index 6, while 44100.5 is taken as
        // its close neighbour. A share of the length can't be worked out from the step alone and
        // gives 1.
        const Case fromSteps[] {
            { "set volume", step ("set volume", { { "level", "0%" } }), "level", -96.0 },
            { "set volume", step ("set volume", { { "level", "-6 dB" } }), "level", -6.0 },
            { "nudge markers", step ("nudge markers", { { "by", "480 samples" } }), "by", 10.0 },
            { "nudge markers", step ("nudge markers", { { "by", "0.5 s" } }), "by", 500.0 },
            { "repair clicks", step ("repair clicks", { { "sensitivity", "30" } }), "amount", 100.0 },
            { "repair clicks", step ("repair clicks", { { "sensitivity", "0.1" } }), "amount", 1.0 },
            { "repair clicks", step ("repair clicks", { { "amount", "40%" }, { "sensitivity", "2" } }), "amount", 40.0 },
            { "convert sample rate", step ("convert sample rate", { { "rate", 44100.5 } }), "rate", 6.0 },
            { "convert sample rate", step ("convert sample rate", { { "rate", 12345 } }), "rate", 6.0 },
            { "convert sample rate", step ("convert sample rate", { { "rate", 48000 } }), "rate", 7.0 },
            { "insert silence", step ("insert silence", { { "length", "50% of length" } }), "length", 1.0 },
            { "crossfade loop", step ("crossfade loop", { { "at", "both" } }), "where", 2.0 },
        };
        for (const auto& c : fromSteps)
            EXPECT_NEAR ((double) Script::getCommandForm (c.key).fromStep (c.step)[c.valueKey], c.value, 1.0e-9) << c.key;
        // Twice the level is 20 x log10 (2), about 6.0206 dB. It stands apart from the table
        // because the expected number is itself rounded and needs a wider margin.
        EXPECT_NEAR ((double) Script::getCommandForm ("set volume").fromStep (step ("set volume", { { "level", "200%" } }))["level"],
                     6.0206, 1.0e-3);

        struct Line { const char* key; juce::NamedValueSet values; const char* line; };
        // Pan is rounded before its side is chosen, so -0.0004 is "center" and not "0% left".
        // Levels keep three decimals, turning 6.0206 into 6.021. Ducking prints its depth even
        // when none is given, but the attack only when it is set. Missing values of "strip
        // silence" and the tempo are filled in with defaults.
        const Line lines[] {
            { "set pan", values ({ { "pan", -0.0004 } }), "set pan to center" },
            { "set pan", values ({ { "pan", -30 } }), "set pan to 30% left" },
            { "set pan", values ({ { "pan", 30 } }), "set pan to 30% right" },
            { "set volume", values ({ { "level", 6.0206 } }), "set volume to 6.021 dB" },
            { "voiceover ducking", values ({}), "voiceover ducking depth -18 dB" },
            { "voiceover ducking", values ({ { "attack", 0.7 }, { "result", 1 } }), "voiceover ducking depth -18 dB, attack 0.7 s, mixed" },
            { "markers from tempo", values ({ { "beats", 1 } }), "markers every 1 beat at 120 bpm" },
            { "markers from tempo", values ({ { "beats", 4 } }), "markers every 4 beats at 120 bpm" },
            { "convert sample rate", values ({ { "rate", 7 } }), "convert sample rate to 48000" },
            { "mix", values ({ { "amount", 50 } }), "mix 50%" },
            { "repair clicks", values ({ { "amount", 25 } }), "repair clicks amount 25%" },
            { "crossfade loop", values ({ { "length", 50 }, { "where", 2 }, { "shape", 1 } }), "crossfade loop 50 ms, both, equal power" },
            { "strip silence", values ({}), "strip silence below -50 dB, shortest 500 ms, keep 100 ms" },
        };
        for (const auto& c : lines)
            EXPECT_EQ (Script::getCommandForm (c.key).toLine (c.values), c.line);
    }

    TEST (ScriptProcessLines, LinesOfProcessesReadBackThroughTheRegistry)
    {
        const auto registry = ProcessRegistry::createWithBuiltIns();
        // The id must be a registered one, since the result of find is used unchecked.
        const auto line = [&registry] (const char* id, juce::NamedValueSet v) { return Script::lineFor (*registry.find (id), v, registry); };

        EXPECT_EQ (line ("NORM", {}), "normalize to 0 dB");
        EXPECT_EQ (line ("NORM", values ({ { "unit", 1 }, { "percent", 90 } })), "normalize to 90%");
        EXPECT_EQ (line ("GAIN", {}), "gain 0 dB");
        EXPECT_EQ (line ("GAIN", values ({ { "gain", 3 } })), "gain +3 dB");
        EXPECT_EQ (line ("GAIN", values ({ { "gain", -3 } })), "gain -3 dB");
        // A shape left at its default isn't printed; index 3 is, by its name.
        EXPECT_EQ (line ("FAIN", {}), "fade in");
        EXPECT_EQ (line ("FAIN", values ({ { "shape", 3 } })), "fade in s curve");
        EXPECT_EQ (line ("RDCO", {}), "remove dc offset");
        EXPECT_EQ (line ("NRMS", values ({ { "rms", -20 } })), "normalize rms to -20 dB");

        // Works on a copy, so the registry keeps its own entry. The parameters are still those of
        // NORM, which shows that the line is found by id and that an unknown id gives an empty
        // text.
        auto unknown = *registry.find ("NORM");
        unknown.id = "NOPE";
        EXPECT_EQ (Script::lineFor (unknown, {}, registry), "");

        // Every registered process's default line reads back as itself.
        for (const auto& info : registry.getDescriptions())
        {
            const auto text = Script::lineFor (info, info.getDefaultParams(), registry);
            // An empty text means that the process has no script line, so there is nothing to read
            // back.
            if (text.isNotEmpty())
            {
                // A printed line must already be canonical: parsing it and printing it again may
                // not change a character, or a script would alter each time it is rewritten.
                EXPECT_EQ (Script::canonicalLine (text, registry), text) << info.id;
            }
        }

        struct Case { const char* typed; const char* canonical; };
        // Case, spacing and needless decimals are evened out, so "50 %" becomes "50%" and 22050.0
        // becomes 22050. Settings that weren't typed aren't added: "strip silence below -40 dB"
        // stays that short. Plug-in settings keep the number as typed, -20.0, and only the unit is
        // lowered, while quoted names keep their case.
        const Case cases[] {
            { "repair clicks amount 25%", "repair clicks amount 25%" },
            { "repair click", "repair click" },
            { "Convert to Mono", "convert to mono" },
            { "convert sample rate to 48000", "convert sample rate to 48000" },
            { "modify sample rate to 22050.0", "modify sample rate to 22050" },
            { "mix 50 %", "mix 50%" },
            { "crossfade loop 20 ms, start from end", "crossfade loop 20 ms, start from end" },
            { "strip silence below -40 dB", "strip silence below -40 dB" },
            { "plug-in \"Brimtone-6\"", "plug-in \"Brimtone-6\"" },
            { "plug-in \"Kelvane-1\", \"Threshold\" -20.0 dB, \"Mode\" \"Peak\"", "plug-in \"Kelvane-1\", \"Threshold\" -20.0 db, \"Mode\" \"Peak\"" },
            { "gain +6 dB", "gain +6 dB" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (Script::canonicalLine (c.typed, registry), c.canonical) << c.typed;

        // One case for each way a known command can fail: a name without quotes, a word where an
        // amount or a rate belongs, a word the command doesn't have, and a setting the process
        // doesn't have.
        for (const auto* bad : { "plug-in Brimtone", "mix half", "convert sample rate to fast", "crossfade loop sideways",
                                 "change gain loudness 3 dB" })
        {
            // Declared inside the loop so that each line starts with an empty message and can't
            // pass on the one left by the line before.
            juce::String error;
            EXPECT_FALSE (Script::parseLine (bad, registry, error).has_value()) << bad;
            EXPECT_TRUE (error.isNotEmpty()) << bad;
        }
    }
}
