/*
 * Checks the text side of the script language: a line of text becomes either a step or one error
 * message, and a step prints back as a line. Tables of lines go through Script::parseLine by way
 * of two helpers, one giving the message and the other the step's action and parameters as a flat
 * string, so a case is just two strings to compare. Later tests feed a step's own text, or a
 * line's canonical form, back into the parser and expect nothing to change. The last ones push
 * malformed bytes and huge lines through the same calls. One const registry, built on first use,
 * serves the tests, and no document or audio is involved.
 */
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include <gtest/gtest.h>

#include <cstring>

namespace varn
{
    namespace
    {
        // Hands out a reference to a registry that lives until the program ends, so tests may keep
        // it in a local reference without owning anything.
        const ProcessRegistry& builtIns()
        {
            // A function-local static is built on the first call and reused after that, so the
            // hundreds of parses below don't each build the built-in processes again.
            static const auto registry = ProcessRegistry::createWithBuiltIns();
            return registry;
        }

        // Gives the parser's message for a refused line. An accepted line gives "step: " and the
        // step's text instead, so a row that expected a message fails by showing what the line was
        // taken for, not just an empty string.
        juce::String messageOf (const juce::String& line)
        {
            juce::String error;
            // The step is optional: it's tested before it's dereferenced, and the error string is
            // what explains an empty one.
            const auto step = Script::parseLine (line, builtIns(), error);
            return step ? "step: " + step->toText() : error;
        }

        /** The step's parameters as "key=value" in order, arrays in JSON. */
        juce::String paramsOf (const juce::String& line)
        {
            // Filled in by parseLine when it refuses the line. The "error: " put before it below
            // keeps a refusal from ever matching a step's expected text, and lets a table or a
            // single check expect a refusal through this same helper.
            juce::String error;
            const auto step = Script::parseLine (line, builtIns(), error);
            if (! step)
                return "error: " + error;
            // Collects the pairs in the order the step holds them, so an expected string fixes the
            // order of the parameters as well as their values. Lists such as curve points go
            // through JSON on a single line, because a list has no plain text of its own to
            // compare.
            juce::StringArray parts;
            for (const auto& p : step->params)
                parts.add (p.name.toString() + "=" + (p.value.isArray() || p.value.isObject() ? juce::JSON::toString (p.value, true) : p.value.toString()));
            // A step without parameters is its bare action with no colon: "Cut." gives "cut",
            // while "select all" gives "select: kind=all".
            return step->action + (parts.isEmpty() ? juce::String() : ": " + parts.joinIntoString ("; "));
        }

        // Needed for the curly quotes in the tables, which are written as three escaped bytes
        // each. A juce::String made straight from a char pointer expects plain ASCII, so those
        // bytes have to be decoded explicitly.
        juce::String utf8 (const char* text)   { return juce::String::fromUTF8 (text); }
    }

    // The whole message is compared, so its wording, its quotes and its example line are all fixed
    // here. Changing a message in the parser or a limit it mentions means changing the row too.
    TEST (ScriptParser, MessagesSayWhatIsMissingWithALineToCopy)
    {
        // Both sides stay raw bytes in the table and are decoded together in the loop, so curly
        // quotes can stand in the line as well as in the message that quotes it.
        struct Case { const char* line; const char* message; };
        // A hex escape in C++ swallows every hex digit after it, so a literal has to be split
        // where the next letter is one: "\x9c" "Chorus" is in two pieces because C is a hex digit,
        // while "\x9chello" can stay whole. Rows often sit just outside a limit, such as insert 0
        // and insert 9 around the range 1 to 8. The unknown commands show both outcomes of the
        // spelling hint: "slect all" is near enough to "select all" to get one, "cut now" and the
        // long nonsense line get none.
        const Case cases[] {
            { "slect all", "Varn doesn't know \"slect all\". Did you mean \"select all\"?" },
            { "blorp fizzle wump quux zorb plinth garble snork wibble frob nark yoink spork glint mumble brack sploot "
              "twerp grok flange dweeb clonk zing blat skronk fnord quib glorp snib vorp wumble krang plix morb flurb "
              "drang splee whomp zazz crink",
              "Varn doesn't know \"blorp fizzle wump quux zorb plinth garble snork wibble frob nark yoink spork glint mumble "
              "brack sploot twerp grok flange dweeb clonk zing blat skronk fnord quib glorp snib vorp wumble krang plix morb "
              "flurb drang splee whomp zazz crink\"." },
            { "cut now", "Varn doesn't know \"cut now\"." },
            { "normalise to -1 db plz", "Varn didn't understand \"plz\" at the end of \"normalise to -1 db plz\"." },
            { "go too 1:10", "Varn doesn't know \"go too 1:10\". Did you mean \"go to 1:10\"?" },
            { "normalize to 1 dB", "Normalizing above 0 dB would clip. Normalize to 0 dB or less." },
            { "normalize to 0%", "Normalize to between 0 and 100%." },
            { "normalize to 3 ms", "Normalize to a level in dB or percent, e.g. \"normalize to -1 dB\" or \"normalize to 90%\"." },
            { "insert 9 \xe2\x80\x9cX\xe2\x80\x9d", "Inserts are numbered 1 to 8." },
            { "insert 0 \"X\"", "Inserts are numbered 1 to 8." },
            { "bypass insert", "Inserts are numbered 1 to 8, e.g. \"bypass insert 1\"." },
            { "set insert 1", "Set which settings? E.g. \"set insert 1 \"Band 3 Gain\" -3 dB\"." },
            { "set insert 1.5 \"A\" 1", "Which insert? E.g. \"set insert 1 \"Band 3 Gain\" -3 dB\"." },
            { "insert 1 \"X\", Band -3", "Name each setting in quotes, then its value: \"Band 3 Gain\" -6 dB." },
            { "select region Chorus", "Which region? E.g. select region \"Chorus\" (its name in quotes)." },
            { "select region \"Chorus\" now", "Varn didn't understand \"now\" at the end of \"select region \"Chorus\" now\"." },
            { "select 0:00", "Select from when to when? E.g. \"select 0:00 to 0:03\"." },
            { "select every word \"hello\"", "Only one stretch can be selected: \"select the word \"...\"\" selects where it's first said." },
            { "go to", "Go to when? E.g. \"go to 1:10\"." },
            { "go to marker Verse", "Which marker? E.g. go to marker \"Verse\"." },
            { "cut on the word \xe2\x80\x9chello\xe2\x80\x9d", "\"cut\" can't be done just where words are said: that's for processes, "
                                                              "normalizing, silencing, fixing and removing or keeping a part." },
            { "insert 1 \"Brimtone-6\", \"Band 3 Gain\" 1 on the word \"a", "\"insert 1 \"Brimtone-6\", \"Band 3 Gain\" 1\" can't be done just where "
                                                                             "words are said: that's for processes, normalizing, silencing, fixing and removing or keeping a part." },
            { "normalize to -1 dB padded by 100 ms", "Padding is for steps on words: \"remove vocals on every word \"la la\" padded by 100 ms\"." },
            { "delete every word \"um\" padded by lots", "Padded by how much? E.g. \"padded by 100 ms\" or \"padded by 50 ms before, 300 ms after\"." },
            { "insert silence", "How much silence? E.g. \"insert silence 2 seconds\"." },
            { "mix 30 dB", "Mix the clipboard in at a percent of its level, e.g. \"mix 50%\"." },
            { "transpose to E", "Transpose from which key to which? E.g. \"transpose up from C to E\" (or down; neither: the nearest)." },
            { "change speed to 20%", "Change the speed to a percent of now, from 25% to 400%, e.g. \"change speed to 110%\"." },
            { "gain", "By how many dB? E.g. \"gain +3 dB\"." },
            { "fade in smooth", "A fade's shape is linear, equal power, exponential or s-curve." },
            { "convert sample rate to 800", "Sample rates are between 1000 and 768000 Hz." },
            { "convert sample rate", "To what rate? E.g. \"convert sample rate to 44100\"." },
            { "separate into 3 stems", "Separate into how many stems? \"separate into stems\" (4: vocals, drums, bass, other), "
                                       "\"separate into 6 stems\" (and guitar, piano) or \"separate into 2 stems\" (vocals, no vocals)." },
            { "separate into 6 stems, high quality", "High quality separation is for 4 or 2 stems." },
            { "denoise music high quality", "High quality denoising is for speech." },
            { "keep only kazoo", "Keep only which part? vocals, drums, bass, guitar, piano or other, e.g. \"keep only vocals\"." },
            { "duck 2 under 1", "Which track or channel? E.g. \"duck channel 2 under channel 1\" (tracks by number or \"name\")." },
            { "duck channel 2 channel 1", "Duck it under what? E.g. \"duck channel 2 under channel 1\" or \"duck track \"Music\" under track \"Host\"\"." },
            { "duck channel 2 under channel 1 mixed", "Varn didn't understand \"mixed\" in \"duck channel 2 under channel 1 mixed\". "
                                                      "Voiceover ducking's settings are depth, attack, release, preroll, postroll, gap and mixed." },
            { "voiceover ducking depth -70 dB", "How far down, in dB (-60 to 0): e.g. \"depth -18 dB\"." },
            { "voiceover ducking release -1 s", "The release in seconds or ms: e.g. \"release 0.5 s\"." },
            { "set volume to 500%", "Set the volume to a level in dB (-96 to +24) or a percent, e.g. \"set volume to -6 dB\"." },
            { "set pan to 120% left", "Pan from 100% left to 100% right." },
            { "set pan to 30%", "Pan to where? E.g. \"set pan to 30% left\" or \"set pan to center\"." },
            { "set tempo", "Set what? E.g. \"set volume to -6 dB\" or \"set pan to 30% left\"." },
            { "clear insert 1", "Clear which? E.g. \"clear insert 1 curves\"." },
            { "clear everything", "Clear which curve? \"clear volume curve\", \"clear pan curve\" or \"clear insert 1 curves\"." },
            { "volume curve 0:00 40 dB", "Give the volume curve's levels in dB (-96 to +24), e.g. \"volume curve 0:05 -6 dB\"." },
            { "volume curve", "Give the curve's points: a time, then its value, e.g. \"0:05 -6 dB, 0:10 0 dB\"." },
            { "pan curve loud", "Give each point a time, then its value: \"0:05 -6 dB, 0:10 0 dB\"." },
            { "markers every 1 beat at 500 bpm", "At what tempo? E.g. \"markers every 1 beat at 120 bpm\" (20 to 400 bpm)." },
            { "markers every 2 beats", "Markers every how long? E.g. \"markers every 5 s\"." },
            { "markers every 10% of length", "Markers every how long? E.g. \"markers every 5 s\"." },
            { "markers", "Markers or regions on what? E.g. \"markers at every word \"chorus\"\" or \"markers every 5 s\"." },
            { "markers at every word \"chorus\" \"Hook\"", "Each one is named by its word, so they can't be given a name." },
            { "region 0:10", "A region from when to when? E.g. \"region 0:10 to 0:20\"." },
            { "marker at", "A marker at when? E.g. \"marker at 1:10\"." },
            { "marker 1:10", "Varn didn't understand \"1:10\" at the end of \"marker 1:10\"." },
            { "loop \xe2\x80\x9c" "Chorus\xe2\x80\x9d", "A loop doesn't have a name." },
            { "nudge markers by 50000", "Nudge the markers by how much, earlier (-) or later? E.g. \"nudge markers by -50 ms\"." },
            { "rename markers \"Take #\" from 1a", "Number from a number or a letter: from 1, or from \"A\"." },
            { "rename takes", "Rename markers or regions to what? E.g. rename markers \"Take #\" from 1 (# is the number; #00 pads it to 2 digits)." },
            { "threshold markers above -24", "A level in dB, e.g. \"above -24 dB\"." },
            { "define tracks silence long", "A length, e.g. \"silence 2 s\"." },
            { "threshold markers louder", "Varn didn't understand \"louder\" in \"threshold markers louder\"." },
            { "repair clicks sensitivity 11", "Sensitivity is 1 to 10." },
            { "repair clicks longest 2", "The longest click, in ms: e.g. \"longest 2 ms\"." },
            { "repair clicks amount 0%", "The amount is 1 to 100%." },
            { "strip silence below -50", "Silence below how many dB? E.g. \"below -50 dB\"." },
            { "crossfade loop smooth", "A crossfade's length, e.g. \"crossfade loop 50 ms\"." },
            { "save as \xe2\x80\x9cx.wav\xe2\x80\x9d, wav", "Varn didn't understand \", wav\" at the end of \"save as \xe2\x80\x9cx.wav\xe2\x80\x9d, wav\"." },
            { "open ~/Music/take.wav", "Open which file? Put its path in quotes: open \"~/Music/take 3.wav\"." },
            { "add track from take.wav", "Add a track from which file? Put its path in quotes: add track from \"~/Music/dialog.wav\"." },
            { "save as project", "Save the project as what? Put its path in quotes: save as project \"~/Music/Song.varn\"." },
            { "save as", "Save as what? Put its path in quotes: save as \"~/Music/take 3 edit.wav\"." },
            { "...", "The line is empty." },
            { "compressor loudness 3", "Compressor has no setting \"loudness 3\". Its settings are threshold, ratio, attack, release, knee, makeup gain, auto makeup." },
            { "invert wildly, now", "Invert has no setting \"wildly\": it has no settings." },
            { "compressor ratio lots", "A number for ratio, e.g. \"ratio 4 :1\"." },
            { "compressor ratio 1000", "ratio is from 1 to 20 :1." },
            { "compressor knee crunchy", "knee is one of: Hard, Soft." },
            { "gain envelope gain 50%", "A number for gain, or several along the selection, e.g. \"gain -60 dB at 0% then 0 dB at 100%\"." },
            { "gain envelope gain -6 dB at 150%", "Where along the selection, from 0% to 100%: \"-6 dB at 50%\"." },
        };
        // EXPECT and not ASSERT, so one changed message doesn't hide the rows after it. The line
        // is printed with a failure because the message alone may not tell which row it came from.
        for (const auto& c : cases)
            EXPECT_EQ (messageOf (utf8 (c.line)), utf8 (c.message)) << c.line;
    }

    // Shows what is left of a line's wording once it's a step: synonyms fall together, missing
    // units are filled in and lengths are converted to the unit their setting is kept in.
    // "shortest 0.5 s" becomes 500 ms, "attack 200 ms" becomes 0.2 s and "set the volume -6"
    // becomes -6 dB.
    TEST (ScriptParser, ValuesAsTheStepsStoreThem)
    {
        // The second string is in the form paramsOf builds: the action, a colon, then key=value
        // pairs joined by semicolons. A value with a unit, such as "-6 dB", is held as text, while
        // a bare number prints as a decimal, so "mix 30" has to be written as amount=30.0.
        struct Case { const char* line; const char* params; };
        // The transpose rows follow from the distance between the keys. C to A is 9 semitones up
        // or 3 down, so without a direction the nearer -3 is taken, and "up" gives 9. C to E is 4
        // up, so "down" gives 4 - 12 = -8. C to F# is 6 either way and goes up. D to D is 0, but a
        // whole 12 when "up" is asked for. Speed is stored as a length: 110% of the speed takes
        // 100 / 1.1 = 90.909% of the time. "mix 150%" is held to 100.
        const Case cases[] {
            { "Cut.", "cut" },
            { "  cut...  ", "cut" },
            { "select all", "select: kind=all" },
            { "select all tracks", "select: kind=tracks; tracks=all" },
            { "select the last track", "select: kind=tracks; tracks=[-1]" },
            { "select first 3 s", "select: kind=first; length=3 s" },
            { "select 0:00 0:03", "select: kind=range; from=0:00; to=0:03" },
            { "select the word \xe2\x80\x9cHello\xe2\x80\x9d", "select: kind=word; word=Hello" },
            { "go to the start", "go to: time=0:00" },
            { "go to end", "go to: time=end" },
            { "transpose from C to E", "process: process=change pitch and duration; pitch=4 semitones" },
            { "transpose from C to A", "process: process=change pitch and duration; pitch=-3 semitones" },
            { "transpose up from C to A", "process: process=change pitch and duration; pitch=9 semitones" },
            { "transpose down from C to E", "process: process=change pitch and duration; pitch=-8 semitones" },
            { "transpose up from D to D", "process: process=change pitch and duration; pitch=12 semitones" },
            { "transpose from D to D", "process: process=change pitch and duration; pitch=0 semitones" },
            { "transpose from C to F#", "process: process=change pitch and duration; pitch=6 semitones" },
            { "change speed to 110%", "process: process=change pitch and duration; length=90.909%" },
            { "mix", "mix: amount=50.0" },
            { "mix 150%", "mix: amount=100.0" },
            { "mix 30", "mix: amount=30.0" },
            { "convert sample rate to 44.1 khz", "convert sample rate: rate=44100.0" },
            { "modify sample rate 22050", "modify sample rate: rate=22050.0" },
            { "normalize", "normalize: level=0 dB" },
            { "normalise to 90%", "normalize: level=90%" },
            { "normalize rms", "process: process=normalize (rms)" },
            { "normalize rms to -18 dB, ceiling -1 dB", "process: process=normalize (rms); rms level=-18 dB; peak ceiling=-1 dB" },
            { "gain -120 dB", "process: process=change gain; gain=-120 dB" },
            { "fade out equal-power", "process: process=fade out; shape=equal power" },
            { "fade in s-curve", "process: process=fade in; shape=s curve" },
            { "strip silence below -50 dB, shortest 0.5 s, keep 100 ms", "strip silence: below=-50 dB; shortest=500 ms; keep=100 ms" },
            { "crossfade loop 0.05 s", "crossfade loop: length=50 ms" },
            { "threshold regions above -24 dB, gap 200 ms", "threshold: kind=regions; level=-24 dB; gap=200 ms" },
            { "threshold above -24 dB", "threshold: kind=markers; level=-24 dB" },
            { "define tracks silence 1500 ms", "define tracks: silence=1.5 s" },
            { "nudge markers 20", "nudge markers: by=20 ms" },
            { "nudge markers by 50000 ms", "nudge markers: by=50000 ms" },
            { "markers every 2 beats at 120", "marker: beats=2; bpm=120" },
            { "markers at the word \xe2\x80\x9c" "chorus\xe2\x80\x9d", "marker: word=chorus; every=1" },
            { "marker on the word \xe2\x80\x9c" "chorus\xe2\x80\x9d", "marker: word=chorus; every=0" },
            { "region on the word \"intro\" \"Intro\"", "region: word=intro; every=0; name=Intro" },
            { "region 0:10 - 0:20 \"Intro\"", "region: from=0:10; to=0:20; name=Intro" },
            { "loop 0:01 until 0:02", "loop: from=0:01; to=0:02" },
            { "rename markers and regions \"Take #\" from \"A\" containing \"Take\"",
              "rename: what=markers and regions; name=Take #; from=A; containing=Take" },
            { "separate into 2 stems high quality", "separate stems: stems=2; quality=1" },
            { "keep only drums", "stem: part=drums; action=isolate" },
            { "remove hum", "remove hum" },
            { "remove insert 2", "remove insert: slot=2" },
            { "denoise speech, high quality", "denoise: material=speech; quality=1" },
            { "set the volume -6", "set volume: level=-6 dB" },
            { "set pan to 0% right", "set pan: pan=center" },
            { "set pan to the center", "set pan: pan=center" },
            { "volume curve 0:00 0 dB 0:05 -6 dB", "curve: param=volume; points=[{\"time\": \"0:00\", \"value\": \"0 dB\"}, {\"time\": \"0:05\", \"value\": \"-6 dB\"}]" },
            { "clear insert 1 curves", "clear curve: slot=1" },
            { "duck track \"Music\" under track \"Host\"", "duck: targetKind=track; target=Music; guideKind=track; guide=Host" },
            { "voiceover ducking depth -18 dB, attack 200 ms, mixed", "voiceover ducking: depth=-18 dB; attack=0.2 s; mixed=1" },
            { "insert 1 \xe2\x80\x9c" "Brimtone-6\xe2\x80\x9d, \xe2\x80\x9c" "Band 3 Gain\xe2\x80\x9d -6 db",
              "insert plug-in: slot=1; name=Brimtone-6; settings=[{\"setting\": \"Band 3 Gain\", \"value\": \"-6 dB\", \"quoted\": false}]" },
            { "insert 2 \"X\", \"Mode\" \"Vintage\"", "insert plug-in: slot=2; name=X; settings=[{\"setting\": \"Mode\", \"value\": \"Vintage\", \"quoted\": true}]" },
            { "plug-in \"Brimtone-6\", \"Band 3 Gain\" -6 db", "plug-in: name=Brimtone-6; settings=[{\"setting\": \"Band 3 Gain\", \"value\": \"-6 db\"}]" },
            { "plugin \"Kelvane-1\", \"Mode\" \"Peak\"", "plug-in: name=Kelvane-1; settings=[{\"setting\": \"Mode\", \"value\": \"Peak\", \"quoted\": true}]" },
            { "save as \xe2\x80\x9c~/Music/take 3 edit.wav\xe2\x80\x9d wav 24-bit", "save as: file=~/Music/take 3 edit.wav; format=wav; bits=24" },
            { "save as \"x.m4a\" m4a 16-bit", "save as: file=x.m4a; format=m4a; bits=16" },
            { "Open \"~/Music/Take 3.WAV\"", "open: file=~/Music/Take 3.WAV" },
            { "save project as \"~/Music/Song.varn\"", "save as project: file=~/Music/Song.varn" },
            { "delete every word \xe2\x80\x9cum\xe2\x80\x9d padded by 50 ms before and 300 ms after",
              "delete: word=um; every=1; padBefore=50 ms; padAfter=300 ms" },
            { "delete every word \"um\" padded by 100 ms", "delete: word=um; every=1; padBefore=100 ms; padAfter=100 ms" },
            { "remove vocals on every word \"la la\"", "stem: part=vocals; action=remove; onWord=la la; onEvery=1" },
            { "remove vocals on the word \xe2\x80\x9cla\xe2\x80\x9d", "stem: part=vocals; action=remove; onWord=la; onEvery=0" },
            // An unclosed quote runs to the end, so the word clause reads the same with or without it.
            { "remove vocals on the word \"la la", "stem: part=vocals; action=remove; onWord=la la; onEvery=0" },
            { "silence on every filler word", "silence: onWord=; onEvery=1" },
            { "normalize to -1 dB on every word \"um\" padded by 100 ms",
              "normalize: level=-1 dB; onWord=um; onEvery=1; padBefore=100 ms; padAfter=100 ms" },
            { "gain envelope gain -6 dB at 25% then 0 dB", "process: process=gain envelope; gain=-6 dB at 0% then -6 dB at 25% then 0 dB at 100%" },
            { "gain envelope gain -6 dB then 0 dB", "process: process=gain envelope; gain=-6 dB at 0% then 0 dB at 100%" },
            { "LOUDNESS normalize", "process: process=loudness normalize" },
            { "compressor threshold -20 ms ratio 4", "process: process=compressor; threshold=-20 dB; ratio=4:1" },
            { "compressor knee s, ratio 4", "process: process=compressor; knee=soft; ratio=4:1" },
        };
        // A line that stops parsing shows up here as "error: " and the parser's message, so the
        // failure itself tells why. Word rows need care when they're edited: "markers at the word"
        // stores every=1, while "marker on the word" stores every=0.
        for (const auto& c : cases)
            EXPECT_EQ (paramsOf (utf8 (c.line)), utf8 (c.params)) << c.line;
    }

    // Holds the lines the language offers to its users to two levels. A catalogue example has to
    // be in canonical form already, character for character. Any other line only has to parse, and
    // its canonical form then has to stay as it is when it's read again.
    TEST (ScriptParser, EveryLineTheLanguageOffersReadsBackAsItself)
    {
        const auto& registry = builtIns();
        // These examples get only the weaker check at the end of the test, so they may be written
        // more loosely than the catalogue's.
        juce::StringArray lines = Script::getExamples (registry);
        for (const auto& entry : Script::getCatalogue (registry))
        {
            // Joins the catalogue's examples to the common list as well, so a failure of the
            // strict comparison below comes with the parser's message from the later loop.
            lines.add (entry.example);
            EXPECT_EQ (Script::canonicalLine (entry.example, registry), entry.example) << entry.example;
        }
        // Commands whose line is also built from their default values, without anything typed.
        // Each key has to name an existing command form, so renaming a command means renaming it
        // here too.
        for (const auto* key : { "select the first", "select the last", "markers every", "markers from tempo", "nudge markers",
                                 "voiceover ducking", "insert silence", "mix", "crossfade loop", "threshold", "define tracks",
                                 "repair clicks", "strip silence", "set volume", "set pan", "convert sample rate", "modify sample rate" })
        {
            // Looked up by the command's words, not by an example line, as the form is what can
            // print a line from parameters.
            const auto& form = Script::getCommandForm (key);
            // Prints the defaults as a line. This catches a default that the command's own parser
            // would refuse, for example one that is out of range or has a unit missing.
            lines.add (form.toLine (form.info.getDefaultParams()));
        }
        for (const auto& line : lines)
        {
            // An empty canonical line stands for a line that couldn't be read, and messageOf is
            // called in the failure text to say why.
            const auto canonical = Script::canonicalLine (line, registry);
            EXPECT_TRUE (canonical.isNotEmpty()) << line << ": " << messageOf (line);
            // Making a line canonical twice has to give the same as doing it once. Otherwise a
            // line would go on changing each time it's read and printed.
            EXPECT_EQ (Script::canonicalLine (canonical, registry), canonical) << line;
        }
    }

    // A step, printed and parsed again, has to be the same step. The lines put the words "padded
    // by" inside quotes or right after them, where a printed name or value could be mistaken for a
    // padding clause.
    TEST (ScriptParser, AStepsOwnLineParsesBackToTheSameStep)
    {
        // Lines whose steps printed a line that read as another step, or as none.
        const char* const lines[] = {
            "insert 1\xe2\x80\x9c" "6\"\xe2\x80\x9c\"padded by\"",
            "insert 1 \"6\", \"x\" padded by \"\"",
            "set insert 1 \"x\" padded by 10 ms",
            "plug-in \"6\", \"x\" padded by \"\"",
        };
        // The first line is split after its escape because the 6 that follows is a hex digit. It
        // also mixes curly and straight quotes with no spaces between the pieces.
        for (const auto* raw : lines)
        {
            const auto line = utf8 (raw);
            juce::String error;
            const auto step = Script::parseLine (line, builtIns(), error);
            if (! step)
                continue;   // refused is fine; a step must print what it is
            // From here on the step's own text is the input, not the line it was parsed from.
            const auto text = step->toText();
            // Compares the action and all parameters, not only whether the text parses. If the
            // printed text were refused, the left side would start with "error: " and the step on
            // the right couldn't match it.
            EXPECT_EQ (paramsOf (text), paramsOf (line)) << text;
            // The text also has to be canonical already, so what a step prints and what
            // canonicalLine gives for it can't drift apart.
            EXPECT_EQ (Script::canonicalLine (text, builtIns()), text);
        }
    }

    // Fixes which reading wins when several forms could claim the same line, as several share
    // their first word or their last clause. A change to the order in which forms are tried shows
    // up here first.
    TEST (ScriptParser, DispatchOrder)
    {
        ProcessRegistry registry;
        // "remove" also starts steps such as "remove vocals" and "remove hum". With "insert 2"
        // after it, the line has to reach the insert command with its slot number.
        EXPECT_EQ (paramsOf ("remove insert 2"), "remove insert: slot=2");
        // Here the word belongs to the marker itself, so it's stored as "word". A process or a
        // normalize step limited to words stores it as "onWord" instead.
        EXPECT_EQ (paramsOf ("marker on the word \"chorus\""), "marker: word=chorus; every=0");
        // A loop has no word form of its own, so the clause is taken off the end and the rest,
        // "loop 0:01 to 0:02", is what the message names as the step that can't be done on words.
        EXPECT_EQ (paramsOf ("loop 0:01 to 0:02 on the word \"x\""),
                   "error: \"loop 0:01 to 0:02\" can't be done just where words are said: that's for processes, normalizing, "
                   "silencing, fixing and removing or keeping a part.");
        // The second quote closes the word, leaving b and a lone quote over. That quote opens an
        // empty piece that runs to the end of the line, so the leftover is reported as b followed
        // by a pair of quotes, not as it was typed.
        EXPECT_EQ (paramsOf ("delete the word \"a\"b\""), "error: Varn didn't understand \"b \"\"\" at the end of \"delete the word \"a\"b\"\".");
        // "gain" is a command that needs a number of dB, yet the longer process name wins here. No
        // setting is given, so only the process is stored.
        EXPECT_EQ (paramsOf ("gain envelope"), "process: process=gain envelope");
    }

    // Well-formed text has to come through unchanged, and each byte that can't be part of a valid
    // sequence becomes one replacement character. The counts in the table follow from that: two
    // for the overlong pair, three for the surrogate, two for the sequence cut short and four for
    // the code point past the end of Unicode.
    TEST (ScriptParser, BytesThatAreNotUtf8ReadAsReplacementCharacters)
    {
        // U+FFFD, the Unicode replacement character, as its three UTF-8 bytes.
        const char* const r = "\xef\xbf\xbd";
        // The expected side is a juce::String built piece by piece, as each piece may need
        // decoding. The split before "b" in the overlong case keeps that letter out of the hex
        // escape.
        const struct { const char* bytes; juce::String expected; } cases[] {
            { "select all", "select all" },
            { "caf\xc3\xa9 \xe2\x80\x9cx\xe2\x80\x9d", juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x80\x9cx\xe2\x80\x9d") },
            { "a\xc0\x80" "b", juce::String ("a") + juce::String::fromUTF8 (r) + juce::String::fromUTF8 (r) + "b" },   // an overlong NUL
            { "a\xed\xa0\x80", juce::String ("a") + juce::String::fromUTF8 (r) + juce::String::fromUTF8 (r) + juce::String::fromUTF8 (r) },   // a surrogate
            { "la\xe2\x80", juce::String ("la") + juce::String::fromUTF8 (r) + juce::String::fromUTF8 (r) },   // cut at the end
            { "\xf4\x90\x80\x80", juce::String::repeatedString (juce::String::fromUTF8 (r), 4) },   // past U+10FFFF
        };
        // Both pointers are passed to the constructor below, so the end of the text is the end of
        // the bytes and not where a decoder thinks the last character stops.
        for (const auto& c : cases)
        {
            // Built from the raw bytes, as a file's text reaches the parser.
            const juce::String raw (juce::CharPointer_UTF8 (c.bytes), juce::CharPointer_UTF8 (c.bytes + std::strlen (c.bytes)));
            // The bytes are printed as they are on a failure, so a terminal may show the malformed
            // ones oddly.
            EXPECT_EQ (Script::wellFormed (raw), c.expected) << c.bytes;
        }

        // The line the fuzzer found reading past its end: now one message.
        const char* line = "insert 1 \"A\", \"B\" 1 on the word \xc0\x80\x9cla la\xe2\x80";
        // Mixes the cases above in one line: an overlong pair and a stray byte where the opening
        // quote should be, and a sequence cut short as the very last bytes.
        const juce::String raw (juce::CharPointer_UTF8 (line), juce::CharPointer_UTF8 (line + std::strlen (line)));
        // Goes through Script::parse, which takes a whole script and collects steps and errors,
        // and not through parseLine as the other tests do.
        const auto parsed = Script::parse (raw, builtIns());
        // Either outcome is accepted, a step or an error, but there has to be exactly one for the
        // one line. Zero would mean that the line was dropped in silence.
        EXPECT_EQ (parsed.steps.size() + parsed.errors.size(), 1u);
    }

    // Asks three things of extreme input: one clear outcome per line, a printed form that reads
    // back the same, and an end within a fixed time. What each line means is left open, apart from
    // the two messages checked last.
    TEST (ScriptParser, HostileLinesGiveOneMessageQuickly)
    {
        const auto& registry = builtIns();
        juce::StringArray lines;
        // A single word of 1,048,576 letters, which the parser can't cut into smaller pieces.
        lines.add (juce::String::repeatedString ("a", 1 << 20));
        // Ten thousand word clauses on one step, and padding clauses in the next line. They would
        // strain a parser that takes clauses off the end one by one, by recursion or by copying
        // the rest each time.
        lines.add ("normalize" + juce::String::repeatedString (" on every word \"x\"", 10000));
        lines.add ("delete every word \"um\"" + juce::String::repeatedString (" padded by 1 ms", 10000));
        // Nothing but separators, so there's no command to find at all.
        lines.add (juce::String::repeatedString (", ; ", 1000));
        lines.add (juce::String::fromUTF8 ("select \xef\xbf\xbd\xef\xbf\xbd all"));
        // Forty digits are far past a 64-bit integer, which holds 19, and past the largest float,
        // about 3.4e38. A double still holds the value, so a careless conversion to a narrower
        // type is what this would show.
        const auto digits = juce::String::repeatedString ("9", 40);
        // One pattern for each kind of number a command takes: times, percents, levels, slots,
        // track numbers, counts and tempo intervals. Every {} in a pattern is replaced, so the
        // first one gets the same huge number at both ends of its range.
        for (const auto* pattern : { "select {} s to {} s", "insert silence {} ms", "mix {}%", "normalize to -{} dB", "gain {} dB",
                                     "insert {} \"X\"", "set insert {} \"A\" 1", "separate into {} stems", "duck channel {} under channel 1",
                                     "select tracks {}", "markers every {} beats at 120", "nudge markers by {}", "rename markers \"#\" from {}",
                                     "convert sample rate to {}", "compressor ratio {}", "change speed to {}%", "transpose from c to {}" })
            lines.add (juce::String (pattern).replace ("{}", digits));
        // Four hundred nines are past the largest double as well, about 1.8e308, so this is the
        // line that can turn into infinity.
        lines.add ("gain " + juce::String::repeatedString ("9", 400) + " dB");

        // Started after the lines are built, so only parsing and printing are timed.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        for (const auto& line : lines)
        {
            // Declared inside the loop so that a message left from an earlier line can't be taken
            // for this one's.
            juce::String error;
            const auto step = Script::parseLine (line, registry, error);
            // True only when exactly one of the two holds: a step with no message, or a message
            // with no step. Only the first 80 characters are printed, which keeps the
            // million-letter line out of the log.
            EXPECT_TRUE (step.has_value() != error.isNotEmpty()) << line.substring (0, 80);
            if (step)
            {
                // A huge number that was accepted has to survive printing and reading too, for
                // instance when it's written with an exponent or held to a limit.
                EXPECT_EQ (Script::canonicalLine (step->toText(), registry), step->toText()) << line.substring (0, 80);
            }
        }
        // The five seconds are for all lines together. Work that grows with the square of the
        // length would use them up on the first line alone.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);

        juce::String error;
        // Compares up to and including the first question mark, since the rest of this message
        // lists the possible stems and is covered by the table above.
        EXPECT_EQ (paramsOf ("separate into " + digits + " stems").upToFirstOccurrenceOf ("?", true, false), "error: Separate into how many stems?");
        // The huge number isn't taken as a track number, so the line falls through to the time
        // range form and gets its message. Cutting before the first full stop ends the text inside
        // "E.g.", hence the lone E.
        EXPECT_EQ (paramsOf ("select tracks " + digits).upToFirstOccurrenceOf (".", false, false),
                   "error: Select from when to when? E");
    }
}
