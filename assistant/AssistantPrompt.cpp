/*
 * Asks a language model to turn a typed request into an AssistantReply. askAssistantModel sends a
 * system prompt that describes the four reply forms, a fixed set of worked examples, the request
 * behind a bracketed description of the audio, and a grammar made from the same context, then
 * parses the text that comes back. Small helpers write the example replies as compact JSON in the
 * key order of the grammar. Prompt, examples and grammar all describe the same forms, so a change
 * to one form has to be made in each of them and in the parser.
 */
#include "assistant/AssistantPrompt.h"

namespace varn
{
    namespace
    {
        juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

        juce::String quotedList (const juce::StringArray& items, const juce::String& separator)
        {
            juce::StringArray q;
            for (auto& item : items)
                q.add (quoted (item));
            return q.joinIntoString (separator);
        }

        juce::StringArray getScriptLineForms()
        {
            // The grammar lets a script line be any string of up to 200 characters, so these
            // samples, with the examples further down, are what teach the wording. A new command
            // needs a sample here before the model can be expected to use it.
            return { "select 0:00 to 0:03", "select all", "select the first 3 s", "select the last 10 s",
                     "select region \"Chorus\"", "go to 1:10", "go to the end", "marker at 1:10 \"Verse\"", "marker",
                     "region 0:10 to 0:20 \"Intro\"", "loop 0:10 to 0:20", "cut", "copy", "paste", "delete", "crop",
                     "silence", "insert silence 2 s", "fade in", "fade out", "fade in equal power",
                     "normalize to -1 dB", "normalize to 90%", "normalize rms to -18 dB, ceiling -1 dB", "gain +3 dB",
                     "convert sample rate to 44100", "convert to mono", "repair clicks", "repair clicks amount 40%",
                     "strip silence below -50 dB", "find peak", "reverse", "undo", "denoise", "mix 50%",
                     "marker at 10% of length", "markers every 10 s", "select the word \"chorus\"",
                     "marker at the word \"chorus\"", "markers at every word \"chorus\"",
                     "regions on every word \"chorus\"", "delete every word \"um\"", "silence every filler word",
                     "select track 1", "select track \"Vocals\"", "select all tracks", "set volume to -6 dB",
                     "set pan to 30% left", "set pan to center", "remove vocals", "keep only drums",
                     "remove vocals on every word \"chorus\"", "gain -6 dB on every word \"um\"",
                     "change pitch and duration length 80%", "change pitch and duration pitch 2 semitones, formants keep",
                     "change speed to 110%", "transpose up from C to E", "open \"/path/to/file.wav\"", "save",
                     "save as \"/path/to/file.wav\" wav 24-bit" };
        }

        juce::String jsonString (const juce::String& text) { return juce::JSON::toString (juce::var (text), true); }

        juce::String jsonArray (const juce::StringArray& items)
        {
            // Joined by hand with a bare comma, since the grammar allows no space there. An empty
            // list gives [], which the edit rule accepts but the script rule doesn't.
            juce::StringArray parts;
            for (auto& item : items)
                parts.add (jsonString (item));
            return "[" + parts.joinIntoString (",") + "]";
        }

        juce::String editReply (const juce::String& part, bool allBut, const juce::String& partAction,
                                const juce::StringArray& actions, const juce::StringArray& unsupported = {})
        {
            // With "vocals", allBut set, "none" and the action "quieter" this gives
            // {"kind":"edit","part":"all but
            // vocals","partAction":"none","actions":["quieter"],"unsupported":[]}. allBut needs a
            // part: an empty one would leave "all but ", which the part rule doesn't list.
            return "{\"kind\":\"edit\",\"part\":" + jsonString ((allBut ? "all but " : "") + part)
                 + ",\"partAction\":" + jsonString (partAction) + ",\"actions\":" + jsonArray (actions)
                 + ",\"unsupported\":" + jsonArray (unsupported) + "}";
        }

        // The grammar allows no space outside strings, so lines are separated by a comma alone.
        juce::String scriptReply (const juce::StringArray& lines)
        {
            return "{\"kind\":\"script\",\"lines\":" + jsonArray (lines) + "}";
        }

        juce::String generateReply (const juce::String& prompt, const juce::String& avoid)
        {
            // The prompt must hold some text, as parseAssistantReply refuses a blank one; avoid
            // may be empty.
            return "{\"kind\":\"generate\",\"prompt\":" + jsonString (prompt) + ",\"avoid\":" + jsonString (avoid) + "}";
        }
    }

    juce::String getAssistantSystemPrompt (const AssistantContext& context)
    {
        // The text goes through the reply forms in turn: edit with its phrases and parts,
        // generate, script, then unclear. Only the part names vary with the document.
        juce::String p;
        p << "You are the assistant in Varn, an audio editor. The user types a request about their audio. Reply with JSON only.\n\n";
        p << "If they want to change the audio that's there, reply {\"kind\":\"edit\",...} with \"actions\": phrases from these lists, in the order to do them.\n";
        p << "Phrases that take an amount (\"a little\" or \"much\" before, \"by N dB\" after): "
          << getAssistantScalablePhrases().joinIntoString (", ") << ".\n";
        // The phrases with an X or N are written out by hand, as they are grammar rules and not
        // list entries. They have to agree with the word and lufs rules: the word stands in single
        // quotes, and N runs from 10 to 49.
        p << "Other phrases: " << getAssistantFixedPhrases().joinIntoString (", ")
          << ", \"loudness to -N LUFS\", \"silence the word 'X'\", \"delete the word 'X'\", \"find the word 'X'\", "
             "\"bleep the word 'X'\", \"replace the word 'X' with the clipboard\" (X is a word in the transcript).\n";
        // The seven names and the order of the three options repeat the tone rule. The sample uses
        // all three as frequency, length, level; the grammar couldn't produce them in another
        // order.
        p << "To make a beep, tone or noise (not change one): "
          << quotedList ({ "beep", "sine tone", "square wave", "sawtooth wave", "triangle wave", "white noise", "pink noise" }, ", ")
          << ", then optionally \" at N Hz\", \" for N seconds\", \" at -N dB\" (\"sine tone at 440 Hz for 2 seconds at -18 dB\"). "
             "It fills the selection, or goes in at the cursor. Other sounds are made with generate.\n";
        // Everyday words are tied to phrases spelled just as in the lists, because the grammar
        // can't write an action in other words. The last sentence settles an overlap: silencing a
        // word keeps the length of the audio, deleting it shortens it.
        p << "Choose what a sound engineer would do, with as few phrases as do the job: only what's asked for, nothing extra. "
             "\"Muffled\" needs \"brighter\"; \"tinny\" needs \"fuller\"; \"boxy\" or \"honky\" needs \"less boxy\"; "
             "pops, p-pops, thumps or breath hitting the mic need \"fix the plosives\"; harsh or hissy S sounds, \"esses\" "
             "and de-essing need \"less sibilance\"; fixing all the problems (pops and esses) needs \"fix all problems\"; "
             "low rumble (traffic, air conditioning, handling) needs \"remove rumble\"; \"even out\" or \"more consistent\" "
             "levels need \"compression\". \"Umms\" and \"uhs\" are filler words. For words in the transcript, silence or "
             "mute leaves a gap; delete, cut or remove closes it up.\n";
        // "bass" can mean a part or a range of frequencies, hence the remark: "turn the bass
        // guitar up" is the part "bass" with "louder", while "turn down the bass" is the phrase
        // "less bass" on everything.
        p << "\"part\": if the request is about one part of the audio, \"vocals\" (also voice, singer, dialogue, speech), "
             "\"drums\", \"bass\" (the instrument, not the low frequencies), \"guitar\" or \"piano\"";
        juce::StringArray names;
        // Trimmed, with blank names dropped, in the same way as in getAssistantGrammar, so that
        // each name offered here is also a part the grammar can write.
        for (auto& name : context.partNames)
            if (name.trim().isNotEmpty())
                names.add (name.trim());
        if (! names.isEmpty())
            p << ", or one of the document's tracks or channels: " << names.joinIntoString (", ");
        p << "; \"all but \" and one of those for everything except it (the music, the band or the backing under a voice is "
             "\"all but vocals\"); otherwise \"\" (a request about low frequencies, like rumble or boom, is not about the bass "
             "instrument). \"partAction\": \"remove\" to take the part out (mute it, silence it; karaoke and instrumental "
             "versions remove the vocals), \"isolate\" to keep only it (solo it, just the part; a cappella isolates the "
             "vocals), otherwise \"none\". \"unsupported\": anything asked for that the phrases can't do, briefly (\"removing reverb\").\n\n";
        // The border with the tones above: a beep or plain noise is an action phrase, while rain
        // or a crowd is generated from a description.
        p << "If they want new audio made from a description (a sound effect, music, ambience, room tone to fill a gap), reply "
             "{\"kind\":\"generate\",\"prompt\":...,\"avoid\":...}: the prompt describes the sound for a text-to-audio model, "
             "concretely; avoid lists what it shouldn't sound like, or \"\".\n\n";
        // Marks the border with the edit form: removing background noise is the command denoise,
        // not an equaliser phrase, and gain by a given figure is a command, while "louder" is a
        // phrase.
        p << "If they want Varn to do things to the document rather than change its sound (selecting, going to a time, markers, "
             "regions or a loop, cut, copy, paste, delete, crop, silence, insert silence, fades, normalize, gain (normalizing to a "
             "peak level is normalize to -N dB), sample rate, pitch and length (change pitch and duration with length as a percent "
             "of now and pitch in semitones; change speed to N% for faster or slower keeping the pitch; a change of key as "
             "transpose up from C to E, up or down as asked or left out for the nearest, Varn working out the semitones), "
             "repairing clicks, stripping silence, removing background noise, hiss or room noise (denoise, the AI denoiser and "
             "not eq; denoise music only when they say it's music), markers or regions on words in the transcript, doing "
             "something just where words are said (ending the line with on every word \"X\", as in remove vocals on every word "
             "\"X\"), mixing the clipboard in (mix N%), selecting tracks (track 1 is the main audio), setting the volume (the "
             "fader: set volume to N dB; gain changes the audio itself) or pan (set pan to N% left; hard left is 100%), opening "
             "or saving files), reply {\"kind\":\"script\",\"lines\":[...]} with commands, one a line, in order, written like these: ";
        // Separated by semicolons because some forms hold commas themselves, such as "normalize
        // rms to -18 dB, ceiling -1 dB".
        p << getScriptLineForms().joinIntoString ("; ");
        // Order matters in a script: "fade it in over the first four seconds" has to become
        // "select the first 4 s" and then "fade in"; the other way round would fade whatever was
        // selected before.
        p << ". Write each line exactly in one of these forms. A command works on the selection, so a request about a stretch "
             "of time (over the last 2 seconds, the first minute) selects it first. Times are minutes:seconds (0:10 is ten "
             "seconds, 1:10 is a minute and ten), or 3 s or 250 ms, or N% of length; numbers in digits; names, words and paths "
             "in double quotes. A script can't make a sound brighter, warmer or more compressed: those are edit actions.\n\n";
        p << "If you can't tell what they want, reply {\"kind\":\"unclear\",\"question\":...} with a short question.\n\n";
        // The brackets are the ones askAssistantModel puts round the description. Action phrases
        // stay in English for a request in another language, since the grammar holds no others.
        p << "\nThe user's message starts with a description of their audio, in brackets. They may write in any language; the "
             "phrases and parts are always in English, as listed.\n";
        return p;
    }

    std::vector<std::pair<juce::String, juce::String>> getAssistantExamples()
    {
        // These have the shape of the real user message: a description in brackets, a line break,
        // then the request. They cover music, speech and a case with a selection, where "fill
        // this" refers to the selected 2.5 seconds.
        const juce::String d1 = "[Stereo, 44.1 kHz, 3:10 long, mostly music. Nothing selected (changes apply to all of it).]\n";
        const juce::String d2 = "[Mono, 48 kHz, 42:16 long, mostly speech. Nothing selected (changes apply to all of it).]\n";
        const juce::String d3 = "[Stereo, 48 kHz, 12:05 long, mostly speech. 0:02.500 selected.]\n";
        auto none = [] (const juce::StringArray& actions) { return editReply ({}, false, "none", actions); };

        // Pairs of a message and the exact reply wanted. Some show sums the model must do itself:
        // half as fast is length 200%, twenty percent faster is speed 120%, a minor third down is
        // -3 semitones. Edit parts keep to the five standard names, which the grammar lists for
        // any document. "take out the reverb" shows that a request outside the phrases gives no
        // actions and a note in unsupported. Building new replies with the helpers keeps their key
        // order and spacing within the grammar.
        return {
            { d1 + "make this brighter", none ({ "brighter" }) },
            { d1 + "turn down the bass a bit", none ({ "a little less bass" }) },
            { d1 + "turn the bass guitar up", editReply ("bass", false, "none", { "louder" }) },
            { d1 + "put some reverb on the vocals", editReply ("vocals", false, "none", { "medium room reverb" }) },
            { d1 + "make it sound like a stadium", none ({ "large hall reverb" }) },
            { d2 + "it sounds like it's coming through a wall", none ({ "more presence" }) },
            { d1 + "the drums are way too loud", editReply ("drums", false, "none", { "much quieter" }) },
            { d1 + "the backing track is drowning the singer", editReply ("vocals", true, "none", { "quieter" }) },
            { d1 + "make a karaoke version", editReply ("vocals", false, "remove", {}) },
            { d1 + "just the vocals please", editReply ("vocals", false, "isolate", {}) },
            { d1 + "solo the guitar", editReply ("guitar", false, "isolate", {}) },
            { d2 + "there's traffic rumble underneath", none ({ "remove rumble" }) },
            { d2 + "the p's are popping", none ({ "fix the plosives" }) },
            { d2 + "remove the background noise", scriptReply ({ "denoise" }) },
            { d1 + "clean up the hiss on this song", scriptReply ({ "denoise music" }) },
            { d2 + "select the first three seconds and fade it in", scriptReply ({ "select the first 3 s", "fade in" }) },
            { d2 + "delete the last ten seconds", scriptReply ({ "select the last 10 s", "delete" }) },
            { d1 + "fade it in over the first four seconds", scriptReply ({ "select the first 4 s", "fade in" }) },
            { d1 + "put a marker at a minute ten called verse", scriptReply ({ "marker at 1:10 \"Verse\"" }) },
            { d1 + "normalize it to ninety percent then save it", scriptReply ({ "select all", "normalize to 90%", "save" }) },
            { d2 + "normalise to minus three", scriptReply ({ "normalize to -3 dB" }) },
            { d2 + "put a marker every time they say budget", scriptReply ({ "markers at every word \"budget\"" }) },
            { d1 + "pan the vocals track a little to the left", scriptReply ({ "select track \"Vocals\"", "set pan to 25% left" }) },
            { d1 + "drop a marker a quarter of the way in", scriptReply ({ "marker at 25% of length" }) },
            { d2 + "put a marker every thirty seconds", scriptReply ({ "markers every 30 s" }) },
            { d1 + "make it half as fast without changing the pitch", scriptReply ({ "change pitch and duration length 200%" }) },
            { d1 + "transpose it down a minor third", scriptReply ({ "change pitch and duration pitch -3 semitones" }) },
            { d1 + "speed it up by twenty percent", scriptReply ({ "change speed to 120%" }) },
            { d1 + "it's in G, put it down in E", scriptReply ({ "transpose down from G to E" }) },
            { d1 + "take the vocals out wherever they sing hey now", scriptReply ({ "remove vocals on every word \"hey now\"" }) },
            { d1 + "pan it all the way to the right", scriptReply ({ "set pan to 100% right" }) },
            { d2 + "show me where she says tomorrow", scriptReply ({ "select the word \"tomorrow\"" }) },
            { d2 + "get rid of all the umms", none ({ "delete the filler words" }) },
            { d2 + "mute the uhs", none ({ "silence the filler words" }) },
            { d2 + "make it podcast ready", none ({ "gentle compression", "podcast loudness" }) },
            { d2 + "the volume keeps jumping around", none ({ "compression" }) },
            { d2 + "replace all the umms with the clipboard", none ({ "replace the filler words with the clipboard" }) },
            { d2 + "bleep out every damn", none ({ "bleep the word 'damn'" }) },
            { d1 + "a one k beep", none ({ "beep at 1000 Hz" }) },
            { d1 + "give me ten seconds of pink noise at minus twenty", none ({ "pink noise for 10 seconds at -20 dB" }) },
            { d2 + "take out the reverb", editReply ({}, false, "none", {}, { "removing reverb" }) },
            { d2 + "rain on a tin roof", generateReply ("heavy rain falling on a tin roof, close, steady", "music, voices") },
            { d3 + "fill this with crowd noise", generateReply ("crowd murmur in a large room, no clear words", "music") },
            { d2 + "fix it", "{\"kind\":\"unclear\",\"question\":\"What would you like fixed: noise, level, tone, or something else?\"}" },
            { d1 + "rends la voix plus chaude", editReply ("vocals", false, "none", { "warmer" }) },
        };
    }

    std::optional<AssistantReply> askAssistantModel (LanguageModel& model, const juce::String& request,
                                                     const AssistantContext& context,
                                                     const std::function<bool()>& keepGoing, juce::String& error)
    {
        // Must keep the shape of the examples. The description "Mono, 48 kHz" with the request "
        // fix it " gives "[Mono, 48 kHz]", a line break and "fix it"; an empty description still
        // gets its brackets, with "No details" in them.
        const auto user = "[" + (context.description.isNotEmpty() ? context.description : juce::String ("No details")) + "]\n"
                        + request.trim();
        // Prompt and grammar get the same context, so the part names offered are the ones allowed.
        const auto text = model.complete (getAssistantSystemPrompt (context), getAssistantExamples(), user,
                                          getAssistantGrammar (context), 400, keepGoing, error);
        if (! text)
            return std::nullopt;
        auto reply = parseAssistantReply (*text);
        // Parsed in full despite the grammar: a reply that breaks off halfway, for one, isn't
        // valid JSON and ends here.
        if (! reply)
        {
            // The reply goes in after translation, so the looked-up text stays constant and a
            // translation can put {0} where its word order needs it. Only the first 200 characters
            // are quoted.
            error = TRANS ("The assistant's reply didn't make sense: {0}").replace ("{0}", text->substring (0, 200));
            return std::nullopt;
        }
        return reply;
    }
}
