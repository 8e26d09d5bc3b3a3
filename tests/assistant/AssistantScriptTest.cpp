/*
 * Turns assistant replies into script lines with getScriptForReply and checks each result against
 * a table. A reply gives either lines or one sentence saying why a script can't do it, never both.
 * The replies are built directly by two helpers, so neither the model nor the reply parser takes
 * part. The last check feeds the written lines back to Script::parse, which has to read them with
 * the same registry.
 */
#include "assistant/AssistantReply.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // The unsupported list stays empty; the one case that needs it fills it in afterwards.
        AssistantReply edit (juce::StringArray actions, juce::String part = {},
                             EffectRecipe::PartAction action = EffectRecipe::none, bool allBut = false)
        {
            AssistantReply r;
            r.kind = AssistantReply::edit;
            r.actions = actions;
            r.part = part;
            r.partAction = action;
            r.allBut = allBut;
            return r;
        }

        // The prompt is set for every kind, so that a generate reply is complete; none of the
        // expected results mention it.
        AssistantReply ofKind (AssistantReply::Kind kind, juce::StringArray lines = {}, juce::String question = {})
        {
            AssistantReply r;
            r.kind = kind;
            r.lines = lines;
            r.question = question;
            r.prompt = "rain";
            return r;
        }
    }

    TEST (AssistantScript, RepliesBecomeLinesOrSayWhyNot)
    {
        const auto registry = ProcessRegistry::createWithBuiltIns();
        // One action that could be done beside two requests that can't. The whole reply is
        // refused, with both requests named, instead of being carried out in part.
        auto unsupported = edit ({ "brighter" });
        unsupported.unsupported = { "removing reverb", "time travel" };

        // A row fills in lines or error and leaves the other empty.
        struct Case
        {
            const char* name;
            AssistantReply reply;
            juce::StringArray lines;
            juce::String error;
        };
        // A part action and a word phrase merge into one line: removing the vocals with "delete
        // the word 'um'" gives "remove vocals on every word", not two steps. Lines come back in
        // the script's own spelling, so "normalise" turns into "normalize". The action "fade in"
        // is written with its curve, while a script line "FADE IN" only loses its capitals.
        const std::vector<Case> cases {
            { "isolate a stem", edit ({}, "drums", EffectRecipe::isolate), { "keep only drums" }, {} },
            { "remove a stem on a word", edit ({ "delete the word 'um'" }, "vocals", EffectRecipe::remove),
              { "remove vocals on every word \"um\"" }, {} },
            { "remove a stem on the filler words", edit ({ "silence the filler words" }, "vocals", EffectRecipe::remove),
              { "remove vocals on every filler word" }, {} },
            { "all but a stem", edit ({}, "vocals", EffectRecipe::remove, true), {},
              "That works on one part of the audio (everything but the vocals), which a script can't pick out." },
            { "a track", edit ({ "quieter" }, "Guitar 2"), {},
              "That works on one part of the audio (the Guitar 2), which a script can't pick out." },
            { "unsupported", unsupported, {}, "Varn can't do removing reverb, time travel." },
            { "a tone", edit ({ "beep at 1000 Hz" }), {}, "Making a tone isn't something a script can do yet." },
            { "replace words", edit ({ "replace the filler words with the clipboard" }), {},
              "Replacing words isn't something a script can do yet." },
            { "words and fixes", edit ({ "delete the filler words", "fix the plosives", "fade in" }),
              { "delete every filler word", "fix plosives", "fade in equal power" }, {} },
            { "find a word", edit ({ "find the word 'budget'" }), { "select the word \"budget\"" }, {} },
            { "fix all", edit ({ "fix all problems" }), { "fix all problems" }, {} },
            { "nothing", edit ({}), {}, "The assistant didn't find anything to do in that." },
            { "generate", ofKind (AssistantReply::generate), {},
              "That makes new audio (Generate, in the inspector), which a script can't do." },
            { "unclear", ofKind (AssistantReply::unclear, {}, "Which part?"), {}, "Which part?" },
            { "script", ofKind (AssistantReply::script, { "FADE IN", "normalise to -1 dB" }),
              { "fade in", "normalize to -1 dB" }, {} },
            { "script comment", ofKind (AssistantReply::script, { "# nothing" }), {}, "The assistant didn't suggest anything." },
        };
        for (auto& c : cases)
        {
            // Declared inside the loop so that no row sees the message of the one before.
            juce::String error;
            const auto lines = getScriptForReply (c.reply, registry, error);
            EXPECT_EQ (lines.value_or (juce::StringArray()).joinIntoString (" | "), c.lines.joinIntoString (" | ")) << c.name;
            EXPECT_EQ (error, c.error) << c.name;
            // Ties the two results together: lines are present exactly when there is no error.
            EXPECT_EQ (lines.has_value(), c.error.isEmpty()) << c.name;
        }

        juce::String error;
        // One line that can't be read refuses the whole script, including the good line before it.
        EXPECT_FALSE (getScriptForReply (ofKind (AssistantReply::script, { "fade in", "make it nice" }), registry, error));
        EXPECT_TRUE (error.startsWith ("The assistant's suggestion isn't a line Varn reads: ")) << error;

        // A process step is written by the script printer, so the line reads back as the same process.
        const auto brighter = getScriptForReply (edit ({ "brighter", "gentle compression" }), registry, error);
        ASSERT_TRUE (brighter.has_value()) << error;
        // Checked before the lines are joined: two actions must give two lines, which then parse
        // as two steps.
        ASSERT_EQ (brighter->size(), 2);
        const auto parsed = Script::parse (brighter->joinIntoString ("\n"), registry);
        EXPECT_TRUE (parsed.errors.empty());
        EXPECT_EQ (parsed.steps.size(), 2u);
    }
}
