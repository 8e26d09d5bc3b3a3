/*
 * Checks the text that ports show for their parameters, and the settings they derive from typed
 * text. Some texts depend on the sample rate, and others on a mode that is picked up only when
 * audio is processed, so the order of preparing, setting, running a block and reading matters.
 * Expected texts are compared character for character, which also pins down rounding and the
 * number of decimals.
 */
#include "PortTestSupport.h"

namespace varn::test
{
    namespace
    {
        // Marks a row that leaves the parameter untouched. It works because no row sets a plain
        // value of -1.
        constexpr float byDefault = -1.0f;

        struct TextCase
        {
            const char* name;
            double rate; // 0: not prepared
            const char* id;
            float value; // plain value, or the default
            const char* text;
        };
    }

    TEST (PortText, ShownValuesFollowTheRate)
    {
        // Rows that repeat a parameter at several rates show how its text scales. The Degrade rate
        // is a third of the sample rate (14700, 16000, 32000), while the DubDelay time shrinks as
        // the rate grows: 660 at 44100 becomes 660 * 44100 / 48000, or 607. MultiBand rows at rate
        // 0 expect the same text as at 44100, so an unprepared port must already show usable
        // values.
        const TextCase cases[] = {
            { "mda MultiBand", 0.0, "lowMid", byDefault, "111" },
            { "mda MultiBand", 0.0, "midHigh", byDefault, "4479" },
            { "mda MultiBand", 44100.0, "lowMid", byDefault, "111" },
            { "mda MultiBand", 44100.0, "midHigh", byDefault, "4479" },
            { "mda MultiBand", 48000.0, "lowMid", byDefault, "121" },
            { "mda MultiBand", 48000.0, "midHigh", byDefault, "4875" },
            { "mda MultiBand", 44100.0, "attack", byDefault, "40" },
            { "mda MultiBand", 44100.0, "release", byDefault, "100" },
            { "mda Bandisto", 44100.0, "lowMid", byDefault, "226" },
            { "mda Bandisto", 44100.0, "midHigh", byDefault, "712" },
            { "mda Bandisto", 48000.0, "lowMid", byDefault, "246" },
            { "mda Bandisto", 48000.0, "midHigh", byDefault, "775" },
            { "mda Degrade", 44100.0, "rate", byDefault, "14700" },
            { "mda Degrade", 48000.0, "rate", byDefault, "16000" },
            { "mda Degrade", 96000.0, "rate", byDefault, "32000" },
            { "mda Dynamics", 0.0, "ratio", 0.6f, "Limit" },
            { "mda Dynamics", 0.0, "ratio", 0.1f, "0.75" },
            { "mda Dynamics", 0.0, "ratio", 0.4f, "2.00" },
            { "mda Dynamics", 0.0, "ratio", 0.7f, "-2.00" },
            { "mda Dynamics", 0.0, "limiter", byDefault, "Off" },
            { "mda Dynamics", 0.0, "limiter", 0.5f, "-5" },
            { "mda Dynamics", 0.0, "gate", byDefault, "Off" },
            { "mda Dynamics", 0.0, "gate", 0.5f, "-30" },
            { "mda BeatBox", 0.0, "kickTrigger", byDefault, "47" },
            { "mda BeatBox", 96000.0, "kickTrigger", byDefault, "102" },
            { "mda BeatBox", 0.0, "hatMix", byDefault, "0" },
            { "mda BeatBox", 0.0, "thru", byDefault, "Off" },
            { "mda Envelope", 0.0, "attack", 0.0f, "1" },
            { "mda Envelope", 0.0, "attack", 1.0f, "1000" },
            { "mda Combo", 0.0, "model", 3.0f, "MB 1\"" },
            { "mda TestTone", 0.0, "thru", 0.5f, "-20.0" },
            { "mda Transient", 0.0, "filter", byDefault, "-0.2" },
            { "mda Ambience", 0.0, "size", byDefault, "7.00" },
            { "mda DubDelay", 44100.0, "delay", byDefault, "660" },
            { "mda DubDelay", 48000.0, "delay", byDefault, "607" },
            { "mda DubDelay", 22050.0, "delay", byDefault, "1321" },
            { "mda ThruZero", 44100.0, "depth", byDefault, "8.39" },
            { "mda ThruZero", 48000.0, "depth", byDefault, "7.70" },
            { "mda Detune", 44100.0, "latency", byDefault, "23.2" },
            { "mda Detune", 48000.0, "latency", byDefault, "21.3" },
            { "mda RePsycho!", 44100.0, "hold", byDefault, "122" },
            { "mda RePsycho!", 48000.0, "hold", byDefault, "112" },
            { "mda Stereo", 44100.0, "delay", byDefault, "9.17" },
            { "mda Stereo", 48000.0, "delay", byDefault, "8.43" },
            { "mda Stereo", 0.0, "width", 0.5f, "0 Comb" },
            { "mda Stereo", 0.0, "mod", byDefault, "Off" },
            { "mda SubSynth", 44100.0, "tune", byDefault, "80.4" },
            { "mda SubSynth", 48000.0, "tune", byDefault, "87.5" },
            { "mda RezFilter", 44100.0, "release", byDefault, "157" },
            { "mda RezFilter", 48000.0, "release", byDefault, "144" },
            { "mda RezFilter", 0.0, "trigger", byDefault, "Free Run" },
            { "mda Leslie", 0.0, "crossover", byDefault, "450" },
            { "mda Vocoder", 0.0, "envelope", 0.16f, "30.2" },
            { "mda Vocoder", 0.0, "envelope", 0.04f, "Freeze" },
            { "mda Dither", 0.0, "zoom", 0.1f, "Off" },
            { "mda Dither", 0.0, "zoom", 0.5f, "-12.0" },
            { "mda Dither", 0.0, "zoom", 0.999f, "-80" },
            { "mda Dither", 0.0, "bits", byDefault, "16 bits" },
            { "mda VocInput", 0.0, "maxFreq", byDefault, "C#3" },
            { "mda Delay", 0.0, "right", 0.27f, "108.0" },
        };

        for (auto& c : cases)
        {
            // Each row gets a new port, so a value set for one row cannot reach the next.
            auto port = makePort (c.name, c.rate);
            if (c.value != byDefault)
                setValue (*port, c.id, c.value);
            // A mismatch does not stop the loop, so one run reports each wrong row.
            EXPECT_EQ (textOf (*port, c.id), c.text) << c.name << " " << c.id << " at " << c.rate;
        }
    }

    TEST (PortText, TypedTextGivesTheSettingBack)
    {
        // A typed Limiter time reads back as the same number of microseconds or milliseconds.
        struct Time { const char* id; const char* typed; };
        for (auto rate : { 44100.0, 96000.0 })
            for (auto t : { Time { "attack", "100" }, Time { "attack", "250" }, Time { "attack", "700" },
                            Time { "release", "10" }, Time { "release", "100" }, Time { "release", "700" } })
            {
                auto port = makePort ("mda Limiter", rate);
                auto& p = parameter (*port, t.id);
                // getValueForText returns a normalised value, which is what the setter takes, so
                // no conversion comes between typing and setting.
                p.setValueNotifyingHost (p.getValueForText (t.typed));
                EXPECT_EQ (textOf (*port, t.id), juce::String (t.typed)) << t.id << " at " << rate;
            }

        // Here setting is the plain value the text should parse to, not a normalised one.
        struct Typed { const char* name; const char* id; const char* text; float setting; };
        // Text beyond a parameter's range must end at the nearest limit. Envelope attack spans 1
        // to 1000 over settings 0 to 1, three decades, so 1000000 is six decades, or 2, and is
        // held at 1. The Degrade rows fit (44100 / typed - 1) / 9: 22050 gives 1/9, and 1000000
        // gives about -0.11, held at 0. The BeatBox thru rows are decibels turned into gain: -6
        // gives 10^(-6/20), or 0.501187.
        const Typed cases[] = {
            { "mda Envelope", "attack", "1000", 1.0f },
            { "mda Envelope", "attack", "-3", 0.0f },
            { "mda Envelope", "release", "100", 0.5f },
            { "mda Envelope", "attack", "1000000", 1.0f }, // 2 before the limit
            { "mda BeatBox", "thru", "10", 1.0f },         // 3.16 before the limit
            { "mda BeatBox", "thru", "-6", 0.501187f },
            { "mda TestTone", "thru", "-20", 0.5f },
            { "mda Degrade", "rate", "22050", 1.0f / 9.0f },
            { "mda Degrade", "rate", "1000000", 0.0f },    // -0.11 before the limit
            { "mda Leslie", "crossover", "450", 0.474f },
        };
        for (auto& c : cases)
        {
            // These ports are never prepared, so parsing has to work before a sample rate is
            // known.
            auto port = MdaPlugin::create (c.name);
            auto& p = parameter (*port, c.id);
            // Only the parsed value is checked and the parameter itself is not changed. The Leslie
            // setting is written to three decimals, so its row gets the wider tolerance; the row
            // is picked out by its value, and another row with 0.474 would get that tolerance too.
            EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.setting, c.setting == 0.474f ? 1e-3f : 1e-5f)
                << c.name << " " << c.text;
        }

        // A typed crossover reads back as the same frequency.
        auto leslie = MdaPlugin::create ("mda Leslie");
        auto& crossover = parameter (*leslie, "crossover");
        // The table above allows an error of 0.001 in the setting; this checks that what remains
        // is too small to change the shown 450.
        crossover.setValueNotifyingHost (crossover.getValueForText ("450"));
        EXPECT_EQ (textOf (*leslie, "crossover"), "450");
    }

    TEST (PortText, VocInputPitchFollowsTheTrackingMode)
    {
        auto port = makePort ("mda VocInput");
        struct Case { float tracking, pitch; const char* text; };
        // With tracking 0 the pitch reads as a note name, and with 1 or 2 as an offset in
        // semitones. The same pitch setting of 0 therefore reads "A-1" in one mode and "-24
        // semitones" in another.
        for (auto c : { Case { 0.0f, 0.5f, "A1" }, Case { 0.0f, 0.0f, "A-1" }, Case { 1.0f, 0.0f, "-24 semitones" },
                        Case { 2.0f, 1.0f, "24 semitones" } })
        {
            setValue (*port, "tracking", c.tracking);
            setValue (*port, "pitch", c.pitch);
            // The block runs after both settings and before the text is read, so the expected text
            // is the one shown once audio has been processed with them.
            auto buffer = silence (2, 64);
            run (*port, buffer);
            EXPECT_EQ (textOf (*port, "pitch"), c.text) << c.tracking << " " << c.pitch;
        }
    }

    TEST (PortText, TestToneFrequencyTextsFollowTheModeAfterABlock)
    {
        // One port serves all the cases, so each row starts in the mode the previous row left
        // behind. That is what makes the check for an unchanged text meaningful.
        auto port = makePort ("mda TestTone");
        auto block = [&] {
            auto buffer = silence (2, 64);
            run (*port, buffer);
        };

        struct Case { int mode; float f1, f2; const char* text1; const char* text2; };
        // The same two settings read differently in each mode. In mode 0, f1 is a note number over
        // 128 and f2 spans 50 cents either way; 69.5 / 128 lies midway between two steps and reads
        // as 69. In mode 8, both rows fit 20000 Hz times the setting, so 0.25 reads "5000 Hz".
        // Mode 4 shows "--" for both.
        const Case cases[] = {
            { 0, 60.0f / 128.0f, 1.0f, "60 (C3)", "50 cents" },
            { 0, 69.5f / 128.0f, 0.5f, "69 (A3)", "0 cents" },
            { 5, 0.57f, 1.0f, "1 kHz", "0.50 fine" },
            { 5, 0.0f, 0.0f, "20 Hz", "-0.50 fine" },
            { 8, 0.5f, 0.25f, "10000 Hz", "5000 Hz" },
            { 6, 1.0f, 0.1f, "20 kHz", "40 Hz" },
            { 4, 0.57f, 0.5f, "--", "--" },
        };

        for (auto& c : cases)
        {
            setValue (*port, "f1", c.f1);
            setValue (*port, "f2", c.f2);
            // Read after f1 and f2 are set but before the mode changes, so the comparison below
            // isolates the effect of the mode alone.
            auto before = textOf (*port, "f1");
            setValue (*port, "mode", (float) c.mode);
            EXPECT_EQ (textOf (*port, "f1"), before) << "mode " << c.mode << ": the text waits for a block";
            block();
            EXPECT_EQ (textOf (*port, "f1"), c.text1) << "mode " << c.mode;
            EXPECT_EQ (textOf (*port, "f2"), c.text2) << "mode " << c.mode;
        }
    }
}
