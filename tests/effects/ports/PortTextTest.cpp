#include "PortTestSupport.h"

namespace varn::test
{
    namespace
    {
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
        };

        for (auto& c : cases)
        {
            auto port = makePort (c.name, c.rate);
            if (c.value != byDefault)
                setValue (*port, c.id, c.value);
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
                p.setValueNotifyingHost (p.getValueForText (t.typed));
                EXPECT_EQ (textOf (*port, t.id), juce::String (t.typed)) << t.id << " at " << rate;
            }

        struct Typed { const char* name; const char* id; const char* text; float setting; };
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
        };
        for (auto& c : cases)
        {
            auto port = MdaPlugin::create (c.name);
            auto& p = parameter (*port, c.id);
            EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.setting, 1e-5f) << c.name << " " << c.text;
        }
    }

    TEST (PortText, TestToneFrequencyTextsFollowTheModeAfterABlock)
    {
        auto port = makePort ("mda TestTone");
        auto block = [&] {
            auto buffer = silence (2, 64);
            run (*port, buffer);
        };

        struct Case { int mode; float f1, f2; const char* text1; const char* text2; };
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
            auto before = textOf (*port, "f1");
            setValue (*port, "mode", (float) c.mode);
            EXPECT_EQ (textOf (*port, "f1"), before) << "mode " << c.mode << ": the text waits for a block";
            block();
            EXPECT_EQ (textOf (*port, "f1"), c.text1) << "mode " << c.mode;
            EXPECT_EQ (textOf (*port, "f2"), c.text2) << "mode " << c.mode;
        }
    }
}
