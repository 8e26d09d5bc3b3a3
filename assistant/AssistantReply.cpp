#include "assistant/AssistantReply.h"

#include "assistant/RuleInterpreter.h"

namespace varn
{
    EffectRecipe getRecipeForReply (const AssistantReply& reply, const ContentAnalysis* analysis)
    {
        auto recipe = interpretRequest (reply.actions.joinIntoString (", "), analysis, {});
        recipe.part.reset();
        recipe.partAction = EffectRecipe::none;
        for (auto& entry : reply.unsupported)
            recipe.notUnderstood.add (TRANS ("{0} (not available yet)").replace ("{0}", entry));
        if (reply.part.isNotEmpty())
        {
            EffectRecipe::Part part;
            part.name = reply.part;
            part.allBut = reply.allBut;
            part.phrase = (reply.allBut ? TRANS ("everything but the {0}") : TRANS ("the {0}")).replace ("{0}", reply.part);
            recipe.part = part;
            recipe.partAction = reply.partAction;
        }
        return recipe;
    }

    bool looksLikeDescriptionOfNewSound (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        if (t.isEmpty())
            return false;
        for (auto* start : { "generate ", "create ", "make a sound", "make the sound", "make some ", "a sound of", "sound of ",
                             "add a sound", "add the sound", "add some sound" })
            if (t.startsWith (start))
                return true;
        if (interpretRequest (t, nullptr, {}).doesSomething() || looksLikeEditRequest (t))
            return false;
        static const juce::StringArray notFirst { "make", "turn", "fix", "remove", "clean", "change", "set", "can", "could",
                                                  "please", "help" };
        return ! notFirst.contains (t.upToFirstOccurrenceOf (" ", false, false));
    }
}
