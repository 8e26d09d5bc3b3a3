/*
 * Turns a parsed model reply into an effect recipe or into script text, and tells a typed wish for
 * a new sound from an edit. An edit reply is read by the rule interpreter into a recipe, and the
 * script conversion starts from that same recipe, so both routes understand the action phrases
 * alike. A script reply skips the recipe and is parsed against the process registry instead. The
 * functions share no state; a script conversion that fails returns nothing and leaves its reason
 * in the error string.
 */
#include "assistant/AssistantReply.h"

#include "assistant/PartWords.h"
#include "assistant/RuleInterpreter.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

namespace varn
{
    EffectRecipe getRecipeForReply (const AssistantReply& reply, const ContentAnalysis* analysis)
    {
        // The phrases are read as one request: "denoise" and "normalise" reach the interpreter as
        // "denoise, normalise".
        auto recipe = interpretRequest (reply.actions.joinIntoString (", "), analysis, {});
        // Words inside an action phrase may have made the interpreter pick a part. That choice is
        // dropped, because the part field of the reply decides alone.
        recipe.part.reset();
        recipe.partAction = EffectRecipe::none;
        for (auto& entry : reply.unsupported)
            recipe.notUnderstood.add (TRANS ("{0} (not available yet)").replace ("{0}", entry));
        // Without a part name the reply's part action is ignored too, so the recipe keeps none.
        if (reply.part.isNotEmpty())
        {
            EffectRecipe::Part part;
            part.name = reply.part;
            part.allBut = reply.allBut;
            // The phrase is for people and the name for processing: "drums" with allBut reads
            // "everything but the drums", while the name stays "drums".
            part.phrase = (reply.allBut ? TRANS ("everything but the {0}") : TRANS ("the {0}")).replace ("{0}", reply.part);
            recipe.part = part;
            recipe.partAction = reply.partAction;
        }
        return recipe;
    }

    namespace
    {
        // A word as English spells them: letters, a vowel, no long run of consonants or of one
        // letter, and not longer than English words get.
        bool looksLikeEnglishWord (const juce::String& word)
        {
            // Apostrophes and hyphens go first, so "don't" is tested as "dont". The letters must
            // already be lower case, which the caller sees to.
            const auto w = word.removeCharacters ("'-");
            if (w.isEmpty() || w.length() > 20 || ! w.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
                return false;
            // Counting y as a vowel lets "rhythm" through. With no vowel at all, "tv" still passes
            // and "hmm" doesn't.
            if (! w.containsAnyOf ("aeiouy"))
                return w.length() <= 2;
            int consonants = 0, same = 0;
            juce::juce_wchar previous = 0;
            for (auto p = w.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();
                // A vowel restarts the consonant count. "strengths" is turned down, since n, g, t,
                // h, s make five in a row, and "aaah" fails at its third a.
                consonants = juce::String ("aeiouy").containsChar (c) ? 0 : consonants + 1;
                same = c == previous ? same + 1 : 1;
                previous = c;
                if (consonants >= 5 || same >= 3)
                    return false;
            }
            return true;
        }
    }

    bool looksLikeDescriptionOfNewSound (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        // Text beyond the length limit is refused before any matching, even when it opens with
        // "generate".
        if (t.isEmpty() || t.length() > maxRuleRequestLength)
            return false;
        // These openings are tested before the edit checks, because "make" and "add" can also
        // begin an edit. The trailing space in "create " keeps "created" from matching.
        for (auto* start : { "generate ", "create ", "make a sound", "make the sound", "make some ", "a sound of", "sound of ",
                             "add a sound", "add the sound", "add some sound" })
            if (t.startsWith (start))
                return true;
        // A request the rules can already act on is an edit. No analysis is passed, so the answer
        // depends on the text alone.
        if (interpretRequest (t, nullptr, {}).doesSomething() || looksLikeEditRequest (t))
            return false;

        juce::StringArray words;
        // Punctuation separates words here, so "rain, on a roof!" gives four words, and text of
        // nothing but these marks gives none.
        words.addTokens (t, " ,.!?;:\"", "");
        words.removeEmptyStrings();
        if (words.isEmpty())
            return false;

        // A request that opens with an edit, a file or a menu word asks for an edit, never for a
        // new sound; nor does one that names a file or a stretch of time.
        static const juce::StringArray editFirst { "make", "turn", "fix", "remove", "clean", "change", "set", "can", "could",
                                                   "please", "help", "undo", "redo", "save", "open", "export", "trim", "select",
                                                   "normalise", "close", "quit", "exit", "import", "load", "copy", "paste",
                                                   "crop", "split", "play", "stop", "record", "insert", "replace", "edit",
                                                   "file", "menu", "view", "dsp", "settings", "preferences", "show", "hide",
                                                   "zoom", "rename", "convert", "render", "bounce", "mix", "transcribe",
                                                   "separate", "denoise", "strip", "run", "print", "go", "what", "how", "why",
                                                   "where", "when", "who", "is", "are", "do", "does" };
        // Both lists are compared with the first word only; the same word further on doesn't count
        // against the request here.
        if (editFirst.contains (words[0]) || getPartWordList ("instructions").contains (words[0]))
            return false;
        if (t.containsAnyOf ("/\\") || findTimeStretch (t).isNotEmpty())
            return false;
        // File names need a second split at spaces alone, because the first one also breaks at the
        // dot and would lose the extension.
        juce::StringArray spaced;
        spaced.addTokens (t, " ", "");
        for (const auto& w : spaced)
        {
            // JUCE returns the whole word when there is no dot, hence the separate test for one.
            // "rain.wav" is caught with its three-character extension, while "rain." and "3.5"
            // pass, their endings being shorter than two characters.
            const auto extension = w.fromLastOccurrenceOf (".", false, false);
            if (w.containsChar ('.') && w.upToLastOccurrenceOf (".", false, false).isNotEmpty()
                && extension.length() >= 2 && extension.length() <= 4 && extension.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789"))
                return false;   // a file name
        }

        // Random letters are no description of anything.
        int english = 0;
        for (const auto& w : words)
            english += looksLikeEnglishWord (w) ? 1 : 0;
        // At least half of the words must look English: two of four is enough, one of three is
        // not.
        return english * 2 >= words.size() && english > 0;
    }

    std::optional<juce::StringArray> getScriptForReply (const AssistantReply& reply, const ProcessRegistry& registry,
                                                        juce::String& error)
    {
        // Generate, unclear and script replies are settled inside this switch. Just an edit reply
        // goes on to the code below it.
        switch (reply.kind)
        {
            case AssistantReply::generate:
                error = TRANS ("That makes new audio (Generate, in the inspector), which a script can't do.");
                return std::nullopt;
            case AssistantReply::unclear:
                // The model's own question to the user serves as the reason.
                error = reply.question;
                return std::nullopt;
            case AssistantReply::script:
            {
                // The lines are parsed together as one text, and a single error rejects the whole
                // reply. The first message is the one reported.
                const auto parsed = Script::parse (reply.lines.joinIntoString ("\n"), registry);
                if (! parsed.errors.empty())
                {
                    error = TRANS ("The assistant's suggestion isn't a line Varn reads: {0}").replace ("{0}", parsed.errors.front().message);
                    return std::nullopt;
                }
                // Text can parse without errors and still hold no step, so this needs its own
                // check.
                if (parsed.steps.empty())
                {
                    error = TRANS ("The assistant didn't suggest anything.");
                    return std::nullopt;
                }
                juce::StringArray lines;
                // The lines are written afresh from the parsed steps, so the caller gets the
                // parser's spelling rather than the model's.
                for (auto& step : parsed.steps)
                    lines.add (step.toText());
                return lines;
            }
            case AssistantReply::edit:
                break;
        }

        // One unsupported entry refuses the whole reply. The recipe would merely carry it as a
        // note, and the notes aren't looked at below, so the request would be half done without a
        // word.
        if (! reply.unsupported.isEmpty())
        {
            error = TRANS ("Varn can't do {0}.").replace ("{0}", reply.unsupported.joinIntoString (", "));
            return std::nullopt;
        }
        const auto recipe = getRecipeForReply (reply, nullptr);
        // An empty text stands for the filler words; the text um gives: every word "um".
        auto wordTarget = [] (const TranscriptEdit& edit)
        { return edit.text.isEmpty() ? juce::String ("every filler word") : "every word " + edit.text.quoted(); };

        // A stem has a script line of its own, but only when nothing else is asked of it. Steps, a
        // tone, problem fixes or "all but" lead to the refusal below.
        if (recipe.part.has_value() && recipe.partAction != EffectRecipe::none && recipe.part->isStem() && ! recipe.part->allBut
            && recipe.steps.empty() && ! recipe.tone.has_value() && ! recipe.problemFixes.has_value())
        {
            // With isolate, a stem named "vocals" gives "keep only vocals". A transcript edit
            // narrows the line to its words, as in: keep only vocals on every word "love".
            auto line = (recipe.partAction == EffectRecipe::isolate ? "keep only " : "remove ") + recipe.part->name;
            if (recipe.transcriptEdit.has_value())
                line << " on " << wordTarget (*recipe.transcriptEdit);
            return juce::StringArray { line };
        }
        if (recipe.part.has_value())
        {
            error = TRANS ("That works on one part of the audio ({0}), which a script can't pick out.").replace ("{0}", recipe.part->phrase);
            return std::nullopt;
        }
        if (recipe.tone.has_value())
        {
            error = TRANS ("Making a tone isn't something a script can do yet.");
            return std::nullopt;
        }

        // The order is fixed: the transcript edit, then the problem fixes, then the effect steps
        // as the recipe lists them.
        juce::StringArray lines;
        if (const auto& edit = recipe.transcriptEdit)
        {
            switch (edit->action)
            {
                case TranscriptEdit::silence: lines.add ("silence " + wordTarget (*edit)); break;
                case TranscriptEdit::remove:  lines.add ("delete " + wordTarget (*edit)); break;
                case TranscriptEdit::find:
                    // A search without text adds no line, so if nothing else follows, the empty
                    // check at the end reports it.
                    if (edit->text.isNotEmpty())
                        lines.add ("select the word " + edit->text.quoted());
                    break;
                case TranscriptEdit::replace:
                    error = TRANS ("Replacing words isn't something a script can do yet.");
                    return std::nullopt;
            }
        }
        if (const auto& fixes = recipe.problemFixes)
            lines.add (fixes->first && fixes->second ? "fix all problems" : fixes->first ? "fix plosives" : "fix sibilance");
        for (auto& step : recipe.steps)
        {
            const auto* info = registry.find (step.id);
            auto line = juce::String();
            if (info != nullptr)
            {
                // Starting from the defaults gives each parameter the recipe doesn't mention a
                // value before the line is written.
                auto values = info->getDefaultParams();
                for (auto& v : step.params)
                    values.set (v.name, v.value);
                line = Script::lineFor (*info, values, registry);
            }
            // The line is empty both for an id the registry doesn't know and for a process that
            // can't be written as a line. Lines gathered so far are dropped, so a script never
            // holds part of a request.
            if (line.isEmpty())
            {
                error = TRANS ("Part of that ({0}) isn't something a script can do.").replace ("{0}", step.id);
                return std::nullopt;
            }
            lines.add (line);
        }
        if (lines.isEmpty())
        {
            error = TRANS ("The assistant didn't find anything to do in that.");
            return std::nullopt;
        }
        return lines;
    }
}
