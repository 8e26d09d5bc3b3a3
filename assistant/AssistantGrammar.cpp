/*
 * Builds the grammar that limits what the language model can write, and reads the finished reply
 * back into an AssistantReply. The phrase lists feed both the grammar and the prompt, so a phrase
 * added to one of them is offered and allowed at once. The parser checks the form again by itself:
 * its limits on list and string lengths repeat those in the grammar rules, and the two must be
 * changed together.
 */
#include "assistant/AssistantGrammar.h"

#include "document/JsonParser.h"

namespace varn
{
    juce::StringArray getAssistantScalablePhrases()
    {
        // Each of these may have "a little " or "much " before it and " by N dB" after it, as in
        // "much less bass by 6 dB", so only wording that can take an amount belongs here.
        return { "brighter", "darker", "warmer", "less warm", "more bass", "less bass", "fuller", "thinner",
                 "more presence", "less presence", "more air", "less muddy", "less boomy", "less boxy",
                 "less nasal", "less harsh", "less sibilance", "less hiss", "louder", "quieter",
                 "small room reverb", "medium room reverb", "large hall reverb" };
    }

    juce::StringArray getAssistantFixedPhrases()
    {
        // The grammar allows no amount around these. Phrases that carry a value, such as a word or
        // a LUFS figure, have rules of their own.
        return { "gentle compression", "compression", "heavy compression", "remove rumble", "remove wind noise",
                 "high cut", "telephone sound", "louder without clipping", "podcast loudness",
                 "streaming loudness", "broadcast loudness", "audiobook loudness", "fade in", "fade out",
                 "reverse", "invert polarity", "remove dc offset", "fix the plosives", "fix all problems",
                 "silence the filler words", "delete the filler words", "find the filler words",
                 "bleep the filler words", "replace the filler words with the clipboard" };
    }

    juce::String gbnfLiteral (const juce::String& text)
    {
        // Backslashes first: the other way round, the backslash put before a quote would itself be
        // doubled and the quote would end the literal early.
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    juce::String gbnfJsonString (const juce::String& text)
    {
        // Escaped twice, first for JSON and then for GBNF, so the quotes that JSON puts round the
        // text become part of what the literal matches.
        return gbnfLiteral (juce::JSON::toString (juce::var (text), true));
    }

    namespace
    {
        juce::String alternatives (const juce::StringArray& phrases)
        {
            juce::StringArray literals;
            for (auto& phrase : phrases)
                literals.add (gbnfLiteral (phrase));
            return literals.joinIntoString (" | ");
        }
    }

    juce::String getAssistantGrammar (const AssistantContext& context)
    {
        juce::StringArray names { "vocals", "drums", "bass", "guitar", "piano" };
        for (auto& name : context.partNames)
        {
            const auto trimmed = name.trim();
            // The comparison minds case, so a track called "Drums" is added beside the standard
            // "drums", and the model can give the name as the document spells it.
            if (trimmed.isNotEmpty() && ! names.contains (trimmed, false))
                names.add (trimmed);
        }
        // The empty part stands for all of the audio. Each name then adds two choices, so the five
        // standard names alone make eleven.
        juce::StringArray parts { gbnfJsonString ({}) };
        for (auto& name : names)
        {
            parts.add (gbnfJsonString (name));
            parts.add (gbnfJsonString ("all but " + name));
        }

        // The keys come in a fixed order with no space between tokens, which the example replies
        // in the prompt must match. Counts are the first item plus the repeats: {0,7} allows eight
        // actions, {0,3} four unsupported notes and {0,15} sixteen script lines, of which at least
        // one is required. "a little louder by 3 dB" passes as amount, scalable and decibels,
        // while "a little reverse" can't, because fixed stands without an amount.
        juce::StringArray rules {
            R"(root ::= "{\"kind\":" (edit | generate | unclear | script) "}")",
            R"(script ::= "\"script\",\"lines\":[" str ("," str){0,15} "]")",
            R"(edit ::= "\"edit\",\"part\":" part ",\"partAction\":" ("\"none\"" | "\"remove\"" | "\"isolate\"") ",\"actions\":[" (action ("," action){0,7})? "],\"unsupported\":[" (str ("," str){0,3})? "]")",
            R"(generate ::= "\"generate\",\"prompt\":" str ",\"avoid\":" str)",
            R"(unclear ::= "\"unclear\",\"question\":" str)",
            "part ::= " + parts.joinIntoString (" | "),
            R"(action ::= "\"" ((amount)? scalable (decibels)? | fixed | word | lufs | tone) "\"")",
            R"(tone ::= ("beep" | "sine tone" | "square wave" | "sawtooth wave" | "triangle wave" | "white noise" | "pink noise") (" at " [1-9] [0-9]{0,4} " Hz")? (" for " [0-9]{1,4} ("." [0-9]{1,3})? " seconds")? (" at -" [0-9]{1,2} " dB")?)",
            R"(amount ::= "a little " | "much ")",
            R"(decibels ::= " by " [1-9] [0-9]? " dB")",
            R"(lufs ::= "loudness to -" [1-4] [0-9] " LUFS")",
            R"(word ::= ("silence" | "delete" | "find" | "bleep" | "replace") " the word '" [^'"\\\x00-\x1f]{1,40} "'" (" with the clipboard")?)",
            "scalable ::= " + alternatives (getAssistantScalablePhrases()),
            "fixed ::= " + alternatives (getAssistantFixedPhrases()),
            R"(str ::= "\"" ([^"\\\x00-\x1f] | "\\" ["\\/nt]){0,200} "\"")",
        };
        return rules.joinIntoString ("\n") + "\n";
    }

    namespace
    {
        constexpr int maxStringLength = 200;

        // An empty string passes; callers that need text test for it after trimming. The length is
        // that of the decoded text, without its JSON escapes.
        bool isFreeString (const juce::var& value)
        {
            if (! value.isString())
                return false;
            const auto text = value.toString();
            if (text.length() > maxStringLength)
                return false;
            for (auto c : text)
                if (c < 0x20)
                    return false;
            return true;
        }

        /** An array of at most maxCount free strings, trimmed, empty ones dropped; a missing
            key is an empty list. */
        std::optional<juce::StringArray> readStrings (const juce::var& reply, const char* key, int maxCount)
        {
            const auto& value = reply[key];
            juce::StringArray result;
            if (value.isVoid())
                return result;
            const auto* array = value.getArray();
            // The limit counts elements as sent, before blank ones are dropped: nine actions with
            // one blank are refused, not cut to eight.
            if (array == nullptr || array->size() > maxCount)
                return std::nullopt;
            for (auto& element : *array)
            {
                if (! isFreeString (element))
                    return std::nullopt;
                const auto text = element.toString().trim();
                if (text.isNotEmpty())
                    result.add (text);
            }
            return result;
        }

        std::optional<juce::String> readString (const juce::var& reply, const char* key)
        {
            const auto& value = reply[key];
            // A missing key isn't a string and so is refused. Where a key may be left out, the
            // caller tests for that first.
            if (! isFreeString (value))
                return std::nullopt;
            return value.toString().trim();
        }

        bool hasOnlyKeys (juce::DynamicObject& object, const juce::StringArray& keys)
        {
            // Looks for extra keys alone; missing ones are left to the readers.
            for (auto& property : object.getProperties())
                if (! keys.contains (property.name.toString()))
                    return false;
            return true;
        }
    }

    std::optional<AssistantReply> parseAssistantReply (const juce::String& text)
    {
        juce::var json;
        if (JsonParser::parse (text, json).failed())
            return std::nullopt;
        auto* object = json.getDynamicObject();
        if (object == nullptr || ! json["kind"].isString())
            return std::nullopt;

        const auto kind = json["kind"].toString();
        AssistantReply reply;
        if (kind == "edit")
        {
            if (! hasOnlyKeys (*object, { "kind", "part", "partAction", "actions", "unsupported" }))
                return std::nullopt;
            auto part = readString (json, "part");
            const auto& action = json["partAction"];
            auto actions = readStrings (json, "actions", 8);
            auto unsupported = readStrings (json, "unsupported", 4);
            if (! part || ! (action.isVoid() || isFreeString (action)) || ! actions || ! unsupported)
                return std::nullopt;

            reply.kind = AssistantReply::edit;
            reply.part = *part;
            // readString has trimmed the text, so "all but " with no name arrives without its
            // space and needs the first test. "all but drums" becomes "drums" with allBut set;
            // "all but" alone becomes the empty part, the whole audio.
            if (reply.part.equalsIgnoreCase ("all but") || reply.part.startsWithIgnoreCase ("all but "))
            {
                reply.part = reply.part.substring (7).trim();
                reply.allBut = reply.part.isNotEmpty();
            }
            const auto actionText = action.toString();
            // With no part there is nothing to remove or isolate, so the action is dropped. An
            // unknown or missing action also counts as none, rather than refusing the reply.
            reply.partAction = reply.part.isEmpty()        ? EffectRecipe::none
                             : actionText == "remove"      ? EffectRecipe::remove
                             : actionText == "isolate"     ? EffectRecipe::isolate
                                                           : EffectRecipe::none;
            reply.actions = *actions;
            reply.unsupported = *unsupported;
            return reply;
        }
        if (kind == "generate")
        {
            if (! hasOnlyKeys (*object, { "kind", "prompt", "avoid" }))
                return std::nullopt;
            auto prompt = readString (json, "prompt");
            auto avoid = json["avoid"].isVoid() ? std::optional<juce::String> (juce::String()) : readString (json, "avoid");
            // Leaving out avoid is fine, but a prompt that is blank after trimming is refused, as
            // it describes nothing to generate.
            if (! prompt || ! avoid || prompt->isEmpty())
                return std::nullopt;
            reply.kind = AssistantReply::generate;
            reply.prompt = *prompt;
            reply.avoid = *avoid;
            return reply;
        }
        if (kind == "unclear")
        {
            if (! hasOnlyKeys (*object, { "kind", "question" }))
                return std::nullopt;
            auto question = json["question"].isVoid() ? std::optional<juce::String> (juce::String()) : readString (json, "question");
            if (! question)
                return std::nullopt;
            reply.kind = AssistantReply::unclear;
            reply.question = *question;
            return reply;
        }
        if (kind == "script")
        {
            if (! hasOnlyKeys (*object, { "kind", "lines" }))
                return std::nullopt;
            auto lines = readStrings (json, "lines", 16);
            // Blank lines are gone by now, so a list of nothing but blanks is refused too.
            if (! lines || lines->isEmpty())
                return std::nullopt;
            reply.kind = AssistantReply::script;
            reply.lines = *lines;
            return reply;
        }
        return std::nullopt;
    }
}
