/*
 * Exercises the text side of scripts in both directions: text into tokens, steps and values, and
 * steps, history entries and process settings back into lines. Small helpers flatten each result
 * into one string, so a single comparison covers the value read and the place where reading
 * stopped. The later tests build on the earlier layers: printing takes hand-made steps, history
 * turns recorded edits into a replayable script, and the last test sends settings through a
 * printed line and back. Most expectations are exact strings, so a change of wording, order,
 * spacing or rounding in a printed line shows up here.
 */
#include "processing/ParameterCurve.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"
#include "script/ScriptReader.h"

#include "StepBuilder.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using test::step;
        using test::list;
        using int64 = juce::int64;
        using namespace scriptdetail;

        // Quoted tokens go in angle brackets, so an empty quoted name shows as "<>" instead of
        // vanishing, and quoted text can't be mistaken for a bare word of the same spelling.
        juce::String describe (const std::vector<Token>& tokens)
        {
            juce::StringArray parts;
            for (const auto& t : tokens)
                parts.add (t.quoted ? "<" + t.text + ">" : t.text);
            return parts.joinIntoString ("|");
        }

        juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
        {
            // The var returned below shares ownership of the object by reference count, so the raw
            // new needs no matching delete.
            auto* o = new juce::DynamicObject();
            for (const auto& [key, value] : properties)
                o->setProperty (key, value);
            return juce::var (o);
        }

        /** What a reader makes of the text, as text, and where it left the cursor. */
        template <typename Read, typename Show>
        juce::String readFrom (const char* text, Read read, Show show)
        {
            // The cases hold UTF-8 bytes for curly quotes and a true minus sign, so the text must
            // be decoded as UTF-8 before it is split.
            const auto tokens = tokenise (juce::String::fromUTF8 (text));
            Reader r (tokens);
            const auto value = read (r);
            // The number after the last bar is the token index the reader stopped at. A refused
            // read is expected as "none|0": it must also leave the cursor where it began, so that
            // another reader can try the same tokens.
            return (value ? show (*value) : juce::String ("none")) + "|" + juce::String ((int) r.pos);
        }
    }

    TEST (ScriptText, LinesNumberedWithCommentsAndErrors)
    {
        const ProcessRegistry registry;
        auto parsed = Script::parse ("# trim the take\n\n   select all", registry);
        ASSERT_EQ (parsed.steps.size(), 1u);
        EXPECT_EQ (parsed.steps[0].toText(), "select all");
        EXPECT_EQ (parsed.lineNumbers, std::vector<int> { 3 });
        EXPECT_TRUE (parsed.errors.empty());

        parsed = Script::parse ("frobnicate\r\ncopy\rwibble", registry);   // "\r\n" and a lone "\r" end lines
        ASSERT_EQ (parsed.steps.size(), 1u);
        EXPECT_EQ (parsed.lineNumbers, std::vector<int> { 2 });
        ASSERT_EQ (parsed.errors.size(), 2u);
        EXPECT_EQ (parsed.errors[0].line, 1);
        EXPECT_EQ (parsed.errors[1].line, 3);
        EXPECT_TRUE (parsed.errors[1].message.contains ("wibble"));

        // Spaces before the "#" don't stop a line from being a comment, and a lone "#" is one too.
        parsed = Script::parse ("  # indented comment\n\n#", registry);
        EXPECT_TRUE (parsed.steps.empty() && parsed.errors.empty());

        // Lines are joined by a single newline with none after the last, so a script of one step
        // is just that step's line.
        EXPECT_EQ (Script::toText ({ step ("cut"), step ("insert silence", { { "length", "1 s" } }) }), "cut\ninsert silence 1 s");
    }

    TEST (ScriptText, TokensAndTheReader)
    {
        struct Case { const char* line; const char* tokens; };
        // Bare words are lowered while quoted text keeps its case. A semicolon becomes a comma
        // token, and each comma stands alone, so "a,,b" gives two of them. Curly and straight
        // quotes may be mixed in one pair, and a quote left open runs to the end of the line. An
        // apostrophe, colon, percent sign, minus or slash inside a word doesn't split it.
        const Case cases[] {
            { "Select Region \xe2\x80\x9cVerse 1\xe2\x80\x9d; Loop", "select|region|<Verse 1>|,|loop" },
            { "insert \"unclosed to the end", "insert|<unclosed to the end>" },
            { "name \"\" here", "name|<>|here" },
            { "a,,b", "a|,|,|b" },
            { "a;b", "a|,|b" },
            { "\xe2\x80\x9cVerse\"", "<Verse>" },
            { "SELECT ALL \"Keep Case\"", "select|all|<Keep Case>" },
            { "don't 0:10 50% -6 24-bit ~/Music", "don't|0:10|50%|-6|24-bit|~/music" },
            { "   ", "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (describe (tokenise (juce::String::fromUTF8 (c.line))), juce::String (c.tokens)) << c.line;

        const auto tokens = tokenise ("the last tracks");
        Reader r (tokens);
        // Two words match before "track" fails against "tracks", yet the cursor must be back at 0.
        // A match is all or nothing, so callers can try one phrase after another without saving
        // the position.
        EXPECT_FALSE (r.take ({ "the", "last", "track" }));
        EXPECT_EQ (r.pos, 0u);
        // A bar inside a pattern word separates alternatives, so "first|last" accepts the "last"
        // of the text and the cursor moves past two tokens.
        EXPECT_TRUE (r.take ({ "the", "first|last" }));
        EXPECT_EQ (r.pos, 2u);
        // An empty pattern matches even though the word "tracks" is still unread.
        EXPECT_TRUE (r.take ({}));

        const auto insert = tokenise ("insert 1 \"Brimtone-6\", \"Band 3 Gain\" -3 dB");
        Reader ri (insert);
        EXPECT_TRUE (ri.take ({ "insert", "1" }));
        // The rest is rebuilt from tokens and not cut from the typed line: quotes are put back,
        // single spaces go between tokens, also before the comma, and the unit stays in lower
        // case.
        EXPECT_EQ (ri.rest(), "\"Brimtone-6\" , \"Band 3 Gain\" -3 db");
        EXPECT_EQ (ri.takeQuoted(), juce::String ("Brimtone-6"));
        // The comma is a token of its own between the two names, so it has to be passed before the
        // next quoted name can be taken.
        ri.skipCommas();
        EXPECT_EQ (ri.takeQuoted(), juce::String ("Band 3 Gain"));
        // The next token is the bare "-3", and only a quoted token counts as a name.
        EXPECT_FALSE (ri.takeQuoted().has_value());
    }

    TEST (ScriptValues, ReadersConvertersAndWriters)
    {
        const auto rate = 48000.0;
        // The result is a position in samples. The length is optional because only a share of the
        // length needs it; clock times and plain units do without.
        const auto time = [] (const char* t, double r = 48000.0, std::optional<int64> length = {}) { return Script::parseTime (t, r, length); };
        // 1:30 is 90 s, and 90 x 48000 = 4320000. The cases below use tiny rates, so the expected
        // numbers stay easy to check: 1:02:03 is 3600 + 120 + 3 = 3723 at one sample a second.
        EXPECT_EQ (time ("1:30"), 4320000);
        EXPECT_EQ (time ("1:02:03", 1.0), 3723);
        EXPECT_EQ (time ("0:10.5", 2.0), 21);
        EXPECT_EQ (time ("90 seconds", 1.0), 90);
        EXPECT_EQ (time ("1.5 min", 1.0), 90);
        EXPECT_EQ (time ("1500 ms", 1000.0), 1500);
        // A count in samples is taken as it stands, whatever the rate.
        EXPECT_EQ (time ("48000 samples", 10.0), 48000);
        // Ten million seconds is the last value accepted; the list of bad times below holds the
        // next whole second.
        EXPECT_EQ (time ("10000000 s", 1.0), 10000000);
        // Half of 1001 is 500.5, which rounds up to 501.
        EXPECT_EQ (time ("50% of length", rate, int64 (1001)), 501);
        // A length of 1000 is passed so that "150% of length" fails for its percentage and not for
        // want of a length. The others cover an empty clock field, too many fields, a bare number,
        // a fraction of a sample, a negative count, words left over and a unit that isn't one of
        // time.
        for (const auto* bad : { "1::30", "1:30:00:00", "90", "150% of length", "10000001 s", "1.5 samples", "-1 samples",
                                 "3 s extra", "2 hz", "" })
            EXPECT_EQ (time (bad, rate, int64 (1000)), std::nullopt) << bad;
        // Without a length a percentage has nothing to refer to, and without a positive rate
        // seconds can't become samples; both give no value instead of zero.
        EXPECT_EQ (time ("50% of length"), std::nullopt);
        EXPECT_EQ (time ("1:00", 0.0), std::nullopt);

        // This is 59.9999999 s, which rounds to 60 when printed. The rounding has to carry into
        // the minutes, or the text would read "0:60".
        EXPECT_EQ (Script::formatTime (599999999, 1.0e7), "1:00");
        // 14645 samples at 4 a second are 3661.25 s, which is one hour, one minute and 1.25 s.
        // Hours appear only when there are some.
        EXPECT_EQ (Script::formatTime (3661 * 4 + 1, 4.0), "1:01:01.25");
        EXPECT_EQ (Script::formatLength (72000, rate), "1.5 s");
        // One sample at 44100 Hz is about 0.0000227 s, which no short decimal gives exactly, so
        // the length is written in samples and can be read back without loss.
        EXPECT_EQ (Script::formatLength (1, 44100.0), "1 samples");

        // Shows the value, the unit in its canonical spelling and the cursor, so an empty middle
        // part means that no unit was found.
        const auto amount = [] (const char* text)
        {
            return readFrom (text, takeAmount, [] (const Amount& a) { return formatNumber (a.value) + "|" + a.unit; });
        };
        // The typographic minus counts as a sign, and number and unit written together are one
        // token, so the cursor moves by one. The string is split in two so that the hex escape
        // can't run on into the digit.
        EXPECT_EQ (amount ("\xe2\x88\x92" "6dB"), "-6|db|1");
        EXPECT_EQ (amount ("dB"), "none|0");
        EXPECT_EQ (amount ("3 seconds"), "3|s|2");
        // The number ends at the second point, but the whole token is used up: the value is 1.2
        // and the cursor stands at 1, with the ".3" dropped.
        EXPECT_EQ (amount ("1.2.3"), "1.2||1");
        // The ":1" of a ratio is kept as the unit, which lets "4:1" be told from a plain 4 and
        // from a clock time.
        EXPECT_EQ (amount ("4:1"), "4|:1|1");
        EXPECT_EQ (amount ("-18 dbfs"), "-18|db|2");
        EXPECT_EQ (amount ("120 bpm"), "120||1");         // "bpm" is no unit word
        // Quoted digits are a name, so they are never read as an amount.
        EXPECT_EQ (amount ("\"3\""), "none|0");

        // Here the result is tidied text and not samples, because no rate is known yet when a line
        // is read. "2.50 s" loses its trailing zero, while 0.00005 must not turn into exponent
        // form.
        const auto readTime = [] (const char* text)
        {
            return readFrom (text, takeTime, [] (const juce::String& t) { return t; });
        };
        EXPECT_EQ (readTime ("48000000 samples"), "48000000 samples|2");
        EXPECT_EQ (readTime ("0.00005 s"), "0.00005 s|2");
        EXPECT_EQ (readTime ("2.50 s"), "2.5 s|2");
        EXPECT_EQ (readTime ("25% of length"), "25% of length|3");
        // The reader stops before the word it doesn't know and leaves it for the caller, whereas
        // parseTime refuses the whole text when anything is left over, as with "3 s extra".
        EXPECT_EQ (readTime ("1:30 later"), "1:30|1");
        EXPECT_EQ (readTime ("1::30"), "none|0");
        EXPECT_EQ (readTime ("90 hz"), "none|0");
        EXPECT_EQ (readTime ("150% of length"), "none|0");

        const auto tracks = [] (const char* text, bool channels = false)
        {
            return readFrom (text, channels ? takeChannels : takeTracks,
                             [channels] (const juce::var& t) { return describeTracks (t, channels ? "channel" : "track"); });
        };
        // Numbers start at 1, so the 0 ends the list. The comma before it has already been passed,
        // which leaves the cursor at 3, on the refused number, and the single track left prints in
        // the singular.
        EXPECT_EQ (tracks ("tracks 1, 0"), "track 1|3");
        EXPECT_EQ (tracks ("tracks 1, \"Vocals\""), "tracks 1, \"Vocals\"|4");
        EXPECT_EQ (tracks ("all tracks"), "all tracks|2");
        EXPECT_EQ (tracks ("no tracks"), "no tracks|2");
        EXPECT_EQ (tracks ("the last track"), "the last track|3");
        // The number doesn't fit an int, so it is refused instead of wrapping round to some other
        // track.
        EXPECT_EQ (tracks ("track 99999999999"), "none|0");
        EXPECT_EQ (tracks ("track"), "none|0");
        EXPECT_EQ (tracks ("channels 1, 2", true), "channels 1, 2|4");
        EXPECT_EQ (describeTracks (list ({ 2 }), "channel"), "channel 2");
        // In a list, -1 stands for the last one and prints as words, with the same text whichever
        // noun is passed.
        EXPECT_EQ (describeTracks (list ({ -1 }), "channel"), "the last track");

        const auto words = [] (const char* text)
        {
            return readFrom (text, takeWords, [] (const WordTarget& w) { return w.word + (w.every ? "|every" : "|first"); });
        };
        // Spaces inside the quotes are trimmed from the word. The four tokens taken are "on",
        // "every", "word" and the quoted text.
        EXPECT_EQ (words ("on every word \" um \""), "um|every|4");
        EXPECT_EQ (words ("the word \"Hello\""), "Hello|first|3");
        // An empty word stands for filler words. That is why the blank quoted word in the next
        // case must be refused: once trimmed it would look the same.
        EXPECT_EQ (words ("at every filler word"), "|every|4");
        EXPECT_EQ (words ("on the word \"  \""), "none|0");

        // The key is the count of semitones from C, 0 to 11. Minor or major is read and passed
        // over but doesn't change the number, so "am" gives 9, the same as A. In "bb" the first
        // letter is the note and the second the flat: 11 - 1 = 10.
        const auto key = [] (const char* text)
        {
            return readFrom (text, takeKey, [] (int k) { return juce::String (k); });
        };
        EXPECT_EQ (key ("e flat minor"), "3|3");
        EXPECT_EQ (key ("f#"), "6|1");
        EXPECT_EQ (key ("bb"), "10|1");
        EXPECT_EQ (key ("am"), "9|1");
        EXPECT_EQ (key ("c major"), "0|2");
        EXPECT_EQ (key ("cmaj"), "0|1");
        EXPECT_EQ (key ("h"), "none|0");
        EXPECT_EQ (key ("cx"), "none|0");

        // Letters count like spreadsheet columns from the start: A is 0, Z is 25, AA is 26, so
        // index 27 gives AB. A lower-case start keeps the result in lower case.
        EXPECT_EQ (Script::numberedName ("Part #", "A", 27), "Part AB");
        EXPECT_EQ (Script::numberedName ("Part #", "a", 1), "Part b");
        // The start 1 plus index 4 is 5, and the two zeros after the "#" pad it to two digits. A
        // name without "#" comes back unchanged.
        EXPECT_EQ (Script::numberedName ("Take #00", "1", 4), "Take 05");
        EXPECT_EQ (Script::numberedName ("Verse", "1", 4), "Verse");
        EXPECT_EQ (Script::numberedName ("Take #", "99999999999999999999", 2), "Take 2");   // too long a start counts as none

        EXPECT_EQ (editDistance ("selct all", "select all"), 1);
        EXPECT_EQ (editDistance ("", ""), 0);
        // The comparison is case-sensitive, so text must be in the same case before distances mean
        // anything.
        EXPECT_EQ (editDistance ("Select", "select"), 1);
        EXPECT_EQ (editDistance ("kitten", "sitting"), 3);

        // A percent sign and the ":1" of a ratio follow the number directly, other units after a
        // space.
        EXPECT_EQ (withUnit (50, "%"), "50%");
        EXPECT_EQ (withUnit (4, ":1"), "4:1");
        EXPECT_EQ (withUnit (-3, "dB"), "-3 dB");
        // Lowers the text and drops the part in brackets. Parameter names go the same way, so "Pan
        // (left - / right +)" is simply "pan" in a line.
        EXPECT_EQ (clean ("Denoise (AI)"), "denoise");
        ParameterSpec pan;
        pan.name = "Pan (left - / right +)";
        EXPECT_EQ (parameterName (pan), "pan");

        // The points are given out of order and come back sorted, with percentages turned into
        // positions from 0 to 1. Nothing is set before 25%, so the first level is held back to the
        // start as an added point at 0.
        const auto curve = curveFromText ("0 dB at 100|-6 dB at 25");
        EXPECT_EQ (curve.toString(), "0:-6;0.25:-6;1:0");
        EXPECT_EQ (curveText (curve, "dB"), "-6 dB at 0% then -6 dB at 25% then 0 dB at 100%");
        // Empty text gives a flat curve at 0, and one number a flat curve at that value; both
        // print as a plain amount without positions.
        EXPECT_EQ (curveText (curveFromText (""), "dB"), "0 dB");
        EXPECT_EQ (curveText (curveFromText ("-3"), "dB"), "-3 dB");

        // The number is taken from the front of the text with its unit ignored, and the last
        // argument is used only when the step has no such property.
        EXPECT_EQ (numberIn (step ("x", { { "depth", "-18 dB" } }), "depth", 0), -18.0);
        EXPECT_EQ (numberIn (step ("x"), "depth", 7), 7.0);
    }

    TEST (ScriptPrinter, EveryActionPrintsItsOneLine)
    {
        // The quoted flag tells a setting's value given as a name from one given as an amount:
        // "Vintage" must print in quotes, "-3 dB" must not.
        const auto setting = [] (const char* name, const char* value, bool quoted)
        {
            return object ({ { "setting", name }, { "value", value }, { "quoted", quoted } });
        };
        const auto point = [] (const char* t, const char* v) { return object ({ { "time", t }, { "value", v } }); };

        struct Case { ScriptStep step; const char* line; };
        // Each step is built by hand, so the printer is checked apart from the parser. Parts print
        // in a fixed order, whatever the order of the properties: "crossfade loop" is given shape
        // first but prints length first. What equals the default is left out, such as four stems
        // or a linear fade. Equal padding prints once, while unequal or one-sided padding names
        // its side. A gain above zero gets a plus sign. A marker with an interval drops its name,
        // and an action without a form of its own prints just its name.
        const Case cases[] {
            { step ("select", { { "kind", "all" } }), "select all" },
            { step ("select", { { "kind", "none" } }), "select none" },
            { step ("select", { { "kind", "first" }, { "length", "3 s" } }), "select the first 3 s" },
            { step ("select", { { "kind", "range" }, { "from", "0:00" }, { "to", "0:03" } }), "select 0:00 to 0:03" },
            { step ("select", { { "kind", "region" }, { "name", "Name" } }), "select region \"Name\"" },
            { step ("select", { { "kind", "word" }, { "word", "Name" } }), "select the word \"Name\"" },
            { step ("select", { { "kind", "tracks" }, { "tracks", list ({ 1, "Vocals" }) } }), "select tracks 1, \"Vocals\"" },
            { step ("select", { { "kind", "tracks" }, { "tracks", list ({ -1 }) } }), "select the last track" },
            { step ("select", { { "kind", "tracks" }, { "tracks", "all" } }), "select all tracks" },
            { step ("select", { { "kind", "channels" }, { "channels", list ({ "Name" }) } }), "select channel \"Name\"" },
            { step ("go to", { { "time", "end" } }), "go to end" },
            { step ("go to", { { "marker", "Name" } }), "go to marker \"Name\"" },
            { step ("go to", { { "word", "Name" } }), "go to the word \"Name\"" },
            { step ("delete", { { "word", "um" }, { "every", true } }), "delete every word \"um\"" },
            { step ("delete", { { "word", "um" }, { "every", false } }), "delete the word \"um\"" },
            { step ("silence", { { "word", "" }, { "every", true } }), "silence every filler word" },
            { step ("marker", { { "word", "Name" }, { "every", false } }), "marker at the word \"Name\"" },
            { step ("marker", { { "word", "Name" }, { "every", true } }), "markers at every word \"Name\"" },
            { step ("region", { { "word", "intro" }, { "every", false }, { "name", "Intro" } }), "region on the word \"intro\" \"Intro\"" },
            { step ("region", { { "word", "Name" }, { "every", true } }), "regions on every word \"Name\"" },
            { step ("marker"), "marker" },
            { step ("marker", { { "time", "0:10" }, { "name", "Name" } }), "marker at 0:10 \"Name\"" },
            { step ("marker", { { "interval", "10 s" }, { "name", "Ignored" } }), "markers every 10 s" },
            { step ("marker", { { "beats", "1" }, { "bpm", "120" } }), "markers every 1 beat at 120 bpm" },
            { step ("marker", { { "beats", "4" }, { "bpm", "90" } }), "markers every 4 beats at 90 bpm" },
            { step ("region", { { "name", "Name" } }), "region \"Name\"" },
            { step ("region", { { "from", "0:10" }, { "to", "0:20" }, { "name", "Name" } }), "region 0:10 to 0:20 \"Name\"" },
            { step ("loop"), "loop" },
            { step ("loop", { { "from", "0:10" }, { "to", "0:20" } }), "loop 0:10 to 0:20" },
            { step ("regions from markers"), "regions from markers" },
            { step ("nudge markers", { { "by", "-50 ms" } }), "nudge markers by -50 ms" },
            { step ("rename", { { "what", "markers" }, { "name", "Take #" }, { "from", "12" } }), "rename markers \"Take #\" from 12" },
            { step ("rename", { { "what", "regions" }, { "name", "Take #" }, { "from", "A" }, { "containing", "Take" } }),
              "rename regions \"Take #\" from \"A\" containing \"Take\"" },
            { step ("threshold", { { "kind", "markers" }, { "level", "-24 dB" }, { "gap", "200 ms" } }), "threshold markers above -24 dB, gap 200 ms" },
            { step ("threshold"), "threshold markers" },
            { step ("define tracks", { { "level", "-50 dB" }, { "silence", "2 s" }, { "shortest", "10 s" } }),
              "define tracks below -50 dB, silence 2 s, shortest 10 s" },
            { step ("crossfade loop", { { "shape", "straight" }, { "length", "50 ms" }, { "at", "end into start" } }),
              "crossfade loop 50 ms, end into start, straight" },
            { step ("insert silence", { { "length", "1 s" } }), "insert silence 1 s" },
            { step ("mix", { { "amount", 50.0 } }), "mix 50%" },
            { step ("set volume", { { "level", "0 dB" } }), "set volume to 0 dB" },
            { step ("set pan", { { "pan", "30% left" } }), "set pan to 30% left" },
            { step ("curve", { { "param", "volume" }, { "points", list ({ point ("0:00", "0 dB"), point ("0:05", "-6 dB") }) } }),
              "volume curve 0:00 0 dB, 0:05 -6 dB" },
            { step ("clear curve", { { "param", "pan" } }), "clear pan curve" },
            { step ("clear curve", { { "slot", 1 } }), "clear insert 1 curves" },
            { step ("duck", { { "targetKind", "channel" }, { "target", 2 }, { "guideKind", "channel" }, { "guide", 1 } }),
              "duck channel 2 under channel 1" },
            { step ("duck", { { "targetKind", "track" }, { "target", "Music" }, { "guideKind", "track" }, { "guide", "Host" }, { "depth", "-12 dB" } }),
              "duck track \"Music\" under track \"Host\" depth -12 dB" },
            { step ("voiceover ducking", { { "mixed", true }, { "depth", "-18 dB" }, { "attack", "0.2 s" } }),
              "voiceover ducking depth -18 dB, attack 0.2 s, mixed" },
            { step ("add track", { { "file", "~/Music/take.wav" } }), "add track from \"~/Music/take.wav\"" },
            { step ("separate stems", { { "stems", 4 }, { "quality", false } }), "separate into stems" },
            { step ("separate stems", { { "stems", 6 }, { "quality", true } }), "separate into 6 stems, high quality" },
            { step ("stem", { { "part", "vocals" }, { "action", "isolate" } }), "keep only vocals" },
            { step ("stem", { { "part", "drums" }, { "action", "remove" } }), "remove drums" },
            { step ("denoise", { { "quality", false } }), "denoise" },
            { step ("denoise", { { "material", "speech" }, { "quality", true } }), "denoise speech, high quality" },
            { step ("insert plug-in", { { "slot", 1 }, { "name", "Brimtone-6" }, { "settings", list ({ setting ("Band 3 Gain", "-3 dB", false) }) } }),
              "insert 1 \"Brimtone-6\", \"Band 3 Gain\" -3 dB" },
            { step ("insert plug-in", { { "slot", 2 }, { "name", "X" }, { "settings", list ({}) } }), "insert 2 \"X\"" },
            { step ("set insert", { { "slot", 1 }, { "settings", list ({ setting ("Mode", "Vintage", true) }) } }),
              "set insert 1 \"Mode\" \"Vintage\"" },
            { step ("bypass insert", { { "slot", 3 } }), "bypass insert 3" },
            { step ("insert curve", { { "slot", 1 }, { "setting", "Band 3 Gain" }, { "points", list ({ point ("0:00", "0 dB"), point ("0:05", "-3 dB") }) } }),
              "insert 1 curve \"Band 3 Gain\" 0:00 0 dB, 0:05 -3 dB" },
            { step ("plug-in", { { "name", "Brimtone-6" }, { "settings", list ({ setting ("Band 3 Gain", "-6 db", false) }) } }),
              "plug-in \"Brimtone-6\", \"Band 3 Gain\" -6 db" },
            { step ("normalize", { { "level", "-1 dB" } }), "normalize to -1 dB" },
            { step ("convert sample rate", { { "rate", 44100.0 } }), "convert sample rate to 44100" },
            { step ("repair clicks", { { "amount", "25%" } }), "repair clicks amount 25%" },
            { step ("strip silence", { { "below", "-50 dB" }, { "shortest", "500 ms" }, { "keep", "100 ms" } }),
              "strip silence below -50 dB, shortest 500 ms, keep 100 ms" },
            { step ("process", { { "process", "compressor" }, { "threshold", "-24 dB" }, { "ratio", "3" }, { "knee", "soft" } }),
              "compressor threshold -24 dB, ratio 3, knee soft" },
            { step ("process", { { "process", "change gain" }, { "gain", "3 dB" } }), "gain +3 dB" },
            { step ("process", { { "process", "change gain" }, { "gain", "-3 dB" } }), "gain -3 dB" },
            { step ("process", { { "process", "change gain" }, { "gain", "0 dB" } }), "gain 0 dB" },
            { step ("process", { { "process", "fade in" }, { "shape", "linear" } }), "fade in" },
            { step ("process", { { "process", "fade out" }, { "shape", "equal power" } }), "fade out equal power" },
            { step ("process", { { "process", "normalize (rms)" }, { "rms level", "-18 dB" }, { "peak ceiling", "-1 dB" } }),
              "normalize rms to -18 dB, ceiling -1 dB" },
            { step ("open", { { "file", "~/Music/take.wav" } }), "open \"~/Music/take.wav\"" },
            { step ("save as", { { "file", "~/Music/take edit.wav" }, { "format", "wav" }, { "bits", "24" } }),
              "save as \"~/Music/take edit.wav\" wav 24-bit" },
            { step ("save as project", { { "file", "~/Music/Song.varn" } }), "save as project \"~/Music/Song.varn\"" },
            { step ("normalize", { { "level", "-1 dB" }, { "onWord", "um" }, { "onEvery", true }, { "padBefore", "100 ms" }, { "padAfter", "100 ms" } }),
              "normalize to -1 dB on every word \"um\" padded by 100 ms" },
            { step ("delete", { { "word", "um" }, { "every", true }, { "padAfter", "300 ms" } }), "delete every word \"um\" padded by 300 ms after" },
            { step ("delete", { { "word", "um" }, { "every", true }, { "padBefore", "50 ms" }, { "padAfter", "300 ms" } }),
              "delete every word \"um\" padded by 50 ms before, 300 ms after" },
            { step ("stem", { { "part", "vocals" }, { "action", "remove" }, { "onWord", "la la" }, { "onEvery", false } }),
              "remove vocals on the word \"la la\"" },
            { step ("silence", { { "onWord", "" }, { "onEvery", true } }), "silence on every filler word" },
            { step ("cut"), "cut" },
            { step ("frobnicate", { { "x", 1 } }), "frobnicate" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (c.step.toText(), c.line);
    }

    TEST (ScriptHistory, SelectionLinesAndTheHistoryAsAScript)
    {
        // With a length of 0 the start and the end are the same place; the start wins.
        EXPECT_EQ (Script::selectionLine ({ 0, 0 }, 0, 48000.0), "go to 0:00");
        // An empty selection is only a cursor, so it prints as "go to". At the very end it uses
        // the word "end", and a full range likewise becomes "select all", so neither line holds a
        // fixed time.
        EXPECT_EQ (Script::selectionLine ({ 480000, 480000 }, 480000, 48000.0), "go to end");
        EXPECT_EQ (Script::selectionLine ({ 0, 480000 }, 480000, 48000.0), "select all");
        EXPECT_EQ (Script::selectionLine ({ 48000, 96000 }, 480000, 48000.0), "select 0:01 to 0:02");
        EXPECT_EQ (Script::selectionLine ({ 24000, 24000 }, 480000, 48000.0), "go to 0:00.5");

        struct Case { const char* line; bool uses; };
        // A line uses the selection when it acts on something it doesn't name itself: "loop" does,
        // "loop 0:01 to 0:02" doesn't. The answer decides whether a selection line has to be
        // written before it in a history script.
        const Case cases[] {
            { "select all", false }, { "region \"Verse\"", true }, { "region 0:10 to 0:20", false }, { "loop", true },
            { "loop 0:01 to 0:02", false }, { "normalize to -1 dB", true }, { "marker at 0:05", false }, { "marker", true },
            { "delete every word \"um\"", false }, { "delete", true }, { "set volume to 0 dB", false }, { "convert to mono", false },
            { "save as \"x.wav\"", false }, { "duck channel 2 under channel 1", false }, { "gain +3 dB", true },
        };
        for (const auto& c : cases)
            EXPECT_EQ (Script::usesSelection (c.line), c.uses) << c.line;

        using Entry = Document::HistoryEntry;
        // Every entry gets the same ten seconds at 48000 Hz, so 48000 to 96000 reads as 0:01 to
        // 0:02. Targets left void mean that no tracks were picked.
        const auto entry = [] (const char* name, const char* line, juce::Range<int64> before, juce::Range<int64> after, juce::var targets = {})
        {
            Entry e;
            e.name = name;
            e.scriptLine = line;
            e.selectionBefore = before;
            e.selectionAfter = after;
            e.length = 480000;
            e.sampleRate = 48000.0;
            e.targets = targets;
            return e;
        };
        // Edits with the same selection or the same targets follow each other on purpose, so that
        // repeated lines would show. The marker entry carries a different selection but names its
        // own time, so its selection must not be written.
        const std::vector<Entry> history {
            entry ("Trim", "", {}, {}),
            entry ("Normalize", "normalize to -1 dB", { 48000, 96000 }, { 48000, 96000 }),
            entry ("Normalize", "normalize to -3 dB", { 48000, 96000 }, { 48000, 96000 }),
            entry ("Marker", "marker at 0:05", { 0, 0 }, { 0, 0 }),
            entry ("Gain", "gain +3 dB", { 0, 480000 }, { 0, 480000 }, list ({ 2 })),
            entry ("Gain", "gain -3 dB", { 0, 480000 }, { 0, 480000 }, list ({ 2 })),
            entry ("Cut", "cut", { 0, 0 }, { 0, 0 }),
        };
        // An edit without a script line stays as a comment, so the script still parses. A
        // selection line appears only where the state has changed since the last one written: once
        // for both normalize lines and once for both gains. Tracks come before the time range, and
        // "select no tracks" has to clear track 2 again before the cut.
        EXPECT_EQ (Script::fromHistory (history),
                   "# Trim (no script line does this)\n"
                   "select 0:01 to 0:02\n"
                   "normalize to -1 dB\n"
                   "normalize to -3 dB\n"
                   "marker at 0:05\n"
                   "select track 2\n"
                   "select all\n"
                   "gain +3 dB\n"
                   "gain -3 dB\n"
                   "select no tracks\n"
                   "go to 0:00\n"
                   "cut");
        EXPECT_EQ (Script::fromHistory ({}), "");
    }

    TEST (ScriptProcessLines, EveryBuiltInProcessReadsBackItsSettings)
    {
        const auto registry = ProcessRegistry::createWithBuiltIns();
        // The result of find is used without a check, so the id must be that of a registered
        // process.
        const auto line = [&registry] (const char* id, std::initializer_list<std::pair<const char*, double>> v)
        {
            juce::NamedValueSet values;
            for (const auto& [key, value] : v)
                values.set (key, value);
            return Script::lineFor (*registry.find (id), values, registry);
        };
        // Settings left out of the set print at their defaults, so an empty set still gives a full
        // line.
        EXPECT_EQ (line ("GAIN", {}), "gain 0 dB");
        EXPECT_EQ (line ("NORM", { { "unit", 1 }, { "percent", 90 } }), "normalize to 90%");

        // Sends the settings through the printed line, the parser and the step, the way a replayed
        // script does. A line that doesn't parse gives an empty set, so the caller goes on to the
        // next process.
        const auto parsedBack = [&registry] (const ProcessInfo& info, const juce::NamedValueSet& values)
        {
            const auto text = Script::lineFor (info, values, registry);
            juce::String error;
            const auto step = Script::parseLine (text, registry, error);
            return step ? paramsFromStep (info, *step) : juce::NamedValueSet();
        };
        // Curves are strings and are compared in their normal written form, where a plain number
        // counts as a flat curve. Numbers may differ by less than 0.001, since a line holds
        // rounded decimals.
        const auto same = [] (const juce::var& a, const juce::var& b)
        {
            if (a.isString() || b.isString())
                return ParameterCurve::fromVar (a, 0).toString() == ParameterCurve::fromVar (b, 0).toString();
            return std::abs ((double) a - (double) b) < 1.0e-3;
        };

        for (const auto& info : registry.getDescriptions())
        {
            // NORM prints either its level or its percentage, depending on the unit, so its
            // settings can't all come back from one line. A process whose line is empty has
            // nothing to read back.
            if (info.id == "NORM" || Script::lineFor (info, info.getDefaultParams(), registry).isEmpty())
                continue;
            const auto defaults = info.getDefaultParams();
            const auto back = parsedBack (info, defaults);
            for (const auto& spec : info.parameters)
                EXPECT_TRUE (same (back[spec.id], defaults[spec.id])) << info.id << " " << spec.id;

            for (const auto& spec : info.parameters)
            {
                // Starts again from the defaults for each setting, so only one differs at a time
                // and a failure points to that one.
                auto changed = defaults;
                juce::var value;
                // Picks a choice other than the default wherever there are two: a default of 0
                // gives 1, any other gives 0. A setting lost on the way would come back as its
                // default, and so be noticed.
                if (! spec.choices.isEmpty())
                    value = spec.choices.size() > 1 ? (int) std::lround (spec.defaultValue) == 0 ? 1 : 0 : 0;
                else if (spec.isCurve)
                    value = ParameterCurve ({ { 0.0, spec.minimum }, { 1.0, spec.maximum } }).toString();
                else
                    value = spec.maximum != spec.defaultValue ? spec.maximum : spec.minimum;
                changed.set (spec.id, value);
                const auto result = parsedBack (info, changed);
                EXPECT_TRUE (same (result[spec.id], value)) << info.id << " " << spec.id << ": " << Script::lineFor (info, changed, registry);

                // A value on the setting's own step, off any round number, replays to itself.
                if (spec.choices.isEmpty() && ! spec.isCurve && spec.step > 0.0)
                {
                    // Lands on a whole number of steps about 37% of the way up. With a range of 0
                    // to 10 and a step of 0.5, 7.4 steps become 7 and the value 3.5. Very fine
                    // steps move on by three more, so that the last decimals are in use.
                    const auto steps = std::floor (0.37 * (spec.maximum - spec.minimum) / spec.step) + 0.25;
                    const auto onStep = spec.minimum + std::round (steps) * spec.step + (spec.step < 0.001 ? 3.0 * spec.step : 0.0);
                    changed.set (spec.id, onStep);
                    const auto replayed = (double) parsedBack (info, changed)[spec.id];
                    // The margin is a hundredth of a step, 0.005 for a step of 0.5, so printing
                    // with too few decimals fails even where the looser comparison above would
                    // pass.
                    EXPECT_NEAR (replayed, onStep, spec.step * 0.01) << info.id << " " << spec.id << ": " << Script::lineFor (info, changed, registry);
                }
            }
        }
        // Four decimals have to survive. Only the text after "length " is compared, so the other
        // settings of the line don't matter here.
        EXPECT_EQ (line ("PTDR", { { "length", 144.3625 } }).fromFirstOccurrenceOf ("length ", false, false), "144.3625%");
    }
}
