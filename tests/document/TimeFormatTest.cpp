/*
 * Pins down how sample positions become text and text becomes positions in the seven time units,
 * and how far apart ruler ticks are placed. Most tests are tables of inputs and exact results. The
 * round trip test ties toString and fromString together: a parsed text must give the first sample
 * that shows that text. The last test also switches the translation, which is shared state, and
 * has to put it back.
 */
#include <gtest/gtest.h>

#include "document/Localization.h"
#include "document/TimeFormat.h"

using namespace varn;
using U = TimeUnit;

TEST (TimeFormat, Texts)
{
    struct Case { juce::int64 position; double rate; U unit; const char* text; };

    // A rate of 0 gives the plain sample number even for a time unit. For 29.97 fps, an hour at
    // 48000 Hz holds 3600 * 30000 / 1001 = 107892 whole frames; counted 30 to the second, that is
    // 3596 s and 12 frames, or 00:59:56:12. The sign goes in front of the text of the magnitude,
    // and the lowest int64 is listed because it has no positive counterpart to negate to.
    const Case cases[] {
        { -48000,             48000, U::minSecMs,  "-0:01.000" },
        { 123456,             0,     U::smpte25,   "123456" },
        { -5,                 48000, U::samples,   "-5" },
        { 0,                  48000, U::minSecMs,  "0:00.000" },
        { 47,                 48000, U::minSecMs,  "0:00.000" },   // floored
        { 48,                 48000, U::minSecMs,  "0:00.001" },
        { 4344000,            48000, U::minSecMs,  "1:30.500" },
        { 48000 * 3600,       48000, U::minSecMs,  "1:00:00.000" },
        { 48000 * 3723 + 12000, 48000, U::minSecMs, "1:02:03.250" },
        { 48000 * 3600,       48000, U::smpte2997, "00:59:56:12" },
        { 48000 * 3600,       48000, U::smpte30,   "01:00:00:00" },
        { 48000LL * 3600 * 25,  48000, U::smpte25,   "25:00:00:00" },  // hours not wrapped
        { 48000LL * 3600 * 120, 48000, U::smpte24,   "120:00:00:00" },
        { 44100,              44100, U::cdFrames,  "00:01:00" },
        { 44100 * 7200,       44100, U::cdFrames,  "120:00:00" },    // minutes not wrapped
        { 264000,             48000, U::smpte25,   "00:00:05:12" },
        { 1601,               48000, U::smpte2997, "00:00:00:00" },  // frame 1 starts at 1601.6
        { 1602,               48000, U::smpte2997, "00:00:00:01" },
        { -72000,             48000, U::smpte24,   "-00:00:01:12" },
        { std::numeric_limits<juce::int64>::min(), 48000, U::samples, "-9223372036854775808" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TimeFormat::toString (c.position, c.rate, c.unit), c.text) << c.text;
}

TEST (TimeFormat, Parsing)
{
    // An empty position means that the text must be refused.
    struct Case { const char* text; double rate; U unit; std::optional<juce::int64> position; };
    const std::optional<juce::int64> none;

    // With several SMPTE fields the last one is frames, and an empty field counts as 0: "1::5" at
    // 25 fps is 60 s plus 5 frames of 1920 samples, 48000 * 60 + 9600. A rate of 0 still allows
    // samples but no time unit. The largest int64 must come back exactly, which rules out a detour
    // through double, and one that is too large in any field is refused.
    const Case cases[] {
        { "1:30.5",        48000, U::minSecMs,  4344000 },
        { " 90 ",          48000, U::minSecMs,  4320000 },
        { "1:00:00",       48000, U::minSecMs,  48000LL * 3600 },
        { "-0:01",         48000, U::minSecMs,  -48000 },
        { "00:00:01:12",   48000, U::smpte24,   72000 },
        { "10",            48000, U::smpte25,   480000 },      // one field: seconds
        { "1::5",          48000, U::smpte25,   48000 * 60 + 9600 },
        { "00:00:00:30",   48000, U::smpte25,   57600 },       // frames carry into seconds
        { "00:01:00",      44100, U::cdFrames,  44100 },
        { "00;00;01;00",   48000, U::smpte2997, 48048 },       // 30 frames of 1001/30000 s
        { "1.5",           48000, U::samples,   none },
        { "-1200",         48000, U::samples,   -1200 },
        { "1200",          0,     U::samples,   1200 },
        { "12;34",         48000, U::samples,   none },
        { "-",             48000, U::samples,   none },
        { "",              48000, U::minSecMs,  none },
        { "1:2x",          48000, U::minSecMs,  none },
        { "1e5",           48000, U::samples,   none },
        { "1:2:3:4:5",     48000, U::minSecMs,  none },
        { "1:2:3:4:5",     48000, U::smpte25,   none },
        { "1:30",          0,     U::minSecMs,  none },
        { "99999999999999999999",          48000, U::samples,  none },  // no wrapping
        { "9223372036854775807",           48000, U::samples,  std::numeric_limits<juce::int64>::max() },
        { "99999999999999999999",          48000, U::minSecMs, none },
        { "1:99999999999999999999:00",     48000, U::smpte25,  none },
        { "00:00:00:99999999999999999999", 48000, U::smpte30,  none },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TimeFormat::fromString (c.text, c.rate, c.unit), c.position) << c.text << " in unit " << (int) c.unit;
}

TEST (TimeFormat, TextsParseBackToTheSameText)
{
    // Every frame and millisecond shown parses to the first sample that shows it again.
    for (double rate : { 44100.0, 48000.0, 22050.0 })
        for (auto unit : { U::minSecMs, U::smpte24, U::smpte25, U::smpte2997, U::smpte30, U::cdFrames })
            for (juce::int64 position = 0; position < (juce::int64) rate * 3; position += 97)
            {
                // Steps of 97 samples move through the offsets within a frame or millisecond: at
                // 48000 Hz a millisecond is 48 samples, so the offset grows by one each time.
                const auto text = TimeFormat::toString (position, rate, unit);
                const auto parsed = TimeFormat::fromString (text, rate, unit);
                ASSERT_TRUE (parsed.has_value()) << text;
                ASSERT_EQ (TimeFormat::toString (*parsed, rate, unit), text) << position << " at " << rate;
                // The parsed position is the start of the frame or millisecond that contains
                // position, so it can't lie after it.
                ASSERT_LE (*parsed, position);
                // One sample earlier must already read differently. At position 0 this compares
                // sample -1, so its text must differ from that of zero.
                ASSERT_NE (TimeFormat::toString (*parsed - 1, rate, unit), text);
            }
}

TEST (TimeFormat, TickSpacing)
{
    struct Case { double samplesPerPixel; double rate; U unit; int pixels; juce::int64 spacing; };

    // In the first row, 90 pixels of 100 samples are 9000 samples, and the next round step is 200
    // ms, or 9600. Frame units have a lower limit as well: 90 samples at 25 fps would allow 2 ms,
    // but a frame lasts 40 ms, so the step is 50 ms, or 2400. Without a rate the steps are round
    // sample counts, as 50 for 21.
    const Case cases[] {
        { 100,   48000, U::minSecMs,  90, 9600 },
        { 1,     48000, U::smpte25,   90, 2400 },
        { 1,     48000, U::samples,   90, 100 },
        { 0.01,  48000, U::samples,   90, 1 },
        { 1,     48000, U::samples,   3,  5 },
        { 1,     0,     U::minSecMs,  21, 50 },
        { 0.5,   48000, U::minSecMs,  90, 48 },          // 1 ms
        { 0.5,   48000, U::cdFrames,  90, 960 },         // 20 ms: a CD frame is 13.3 ms
        { 1e6,   48000, U::minSecMs,  90, 48000LL * 3600 },
        { 1e7,   48000, U::minSecMs,  90, 48000LL * 7200 },   // even an hour is too close
    };

    for (const auto& c : cases)
        EXPECT_EQ (TimeFormat::getTickInterval (c.samplesPerPixel, c.rate, c.unit, c.pixels), c.spacing)
            << c.samplesPerPixel << " " << (int) c.unit;
}

TEST (TimeFormat, UnitNames)
{
    const auto units = TimeFormat::getAllUnits();
    ASSERT_EQ (units.size(), 7u);

    // The list must follow the enum's order, so that an index into it equals the unit's value.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ ((int) units[(size_t) i], i);

    EXPECT_EQ (TimeFormat::getUnitName (U::smpte2997), "SMPTE 29.97 fps");
    EXPECT_EQ (TimeFormat::getUnitName (U::cdFrames), "CD Frames");
    // The cast makes a value just past the last unit, which must yield no name.
    EXPECT_EQ (TimeFormat::getUnitName ((U) 7), juce::String());

    // The names were already read above, so this also shows that they are looked up at each call
    // and not kept from the first one.
    Localization::setTranslation ("pseudo", {});
    EXPECT_TRUE (TimeFormat::getUnitName (U::samples).startsWith ("["));
    // The translation is set without an object and outlives this test; left in place, it would
    // change the names that later tests see.
    Localization::setTranslation ({}, {});
}
