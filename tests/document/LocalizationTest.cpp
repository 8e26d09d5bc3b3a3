/*
 * Checks the lookup of interface texts in the current global language and the filling of their
 * numbered placeholders. A text without a translation is returned as it is, so the source text
 * doubles as the key. The pseudo language derives its translations from the text itself, while
 * named languages read them from a table.
 */
#include <gtest/gtest.h>

#include "document/Localization.h"

using namespace varn;

namespace
{
    // The language is global: every case starts and ends with none.
    class TranslationTest : public ::testing::Test
    {
    protected:
        void SetUp() override       { Localization::setTranslation ({}, {}); }
        void TearDown() override    { Localization::setTranslation ({}, {}); }
    };

    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
}

TEST_F (TranslationTest, WithNoLanguageTextsStayAndPlaceholdersFill)
{
    EXPECT_EQ (Localization::getLanguage(), juce::String());
    EXPECT_EQ (tr ("Save"), "Save");
    EXPECT_EQ (tr (juce::String ("Open")), "Open");
    EXPECT_EQ (tr ("Move {0} to {1}", "a", juce::String ("b")), "Move a to b");
    EXPECT_EQ (tr ("{0}{0} {2}", 7), "77 {2}");                            // missing argument stays
    // 1 shifted by 40 does not fit 32 bits, so this shows that the full 64-bit value is printed.
    EXPECT_EQ (tr ("{0} of {1} at {2}", (juce::int64) 1 << 40, 3, 0.5), "1099511627776 of 3 at 0.5");
    // Filling {0} gives "{1} then {1}", and the next pass replaces both.
    EXPECT_EQ (tr ("{0} then {1}", "{1}", "x"), "x then x");               // filled in order
    EXPECT_EQ (tr ("{a} {0}", 1), "{a} 1");
}

TEST_F (TranslationTest, CountsPickSingularOrPlural)
{
    struct Case { juce::int64 count; const char* expected; };

    // Just 1 takes the singular; 0 and -1 take the plural.
    for (auto [count, expected] : { Case { 1, "1 file" }, Case { 0, "0 files" }, Case { 2, "2 files" }, Case { -1, "-1 files" } })
        EXPECT_EQ (trCount (count, "{0} file", "{0} files"), expected);

    EXPECT_EQ (trCount (1, "One marker", "{0} markers"), "One marker");
}

TEST_F (TranslationTest, PseudoTranslation)
{
    struct Case { const char* text; const char* expected; };

    // The padding is one tilde per three characters, at least one: 12 characters give 4, 19 give 6
    // and 2 give 1. Text in braces keeps its letters up to the matching brace, or to the end if
    // none follows, as the n in "{n" shows.
    for (auto [text, expected] : {
             Case { "Save {0} now", "[Šåvé {0} ñöw ~~~~]" },
             Case { "ab", "[åb ~]" },
             Case { "", "[ ~]" },
             Case { "{a{b}c} a", "[{a{b}c} å ~~~]" },
             Case { "} a {n", "[} å {n ~~]" },
             Case { "aceinorsuyAEINOUCSY", "[åçéîñöŕšüýÅÉÎÑÖÜÇŠÝ ~~~~~~]" } })
        EXPECT_EQ (Localization::pseudoTranslate (utf8 (text)), utf8 (expected)) << text;

    Localization::setTranslation ("pseudo", {});
    EXPECT_EQ (Localization::getLanguage(), "pseudo");
    // Translation comes before filling: "it" keeps its plain letters, and the four tildes are
    // counted from the text with its placeholder.
    EXPECT_EQ (tr ("Save {0} now", "it"), utf8 ("[Šåvé it ñöw ~~~~]"));
}

TEST_F (TranslationTest, NamedLanguagesUseTheirTable)
{
    Localization::setTranslation ("de", "language: German\n\"Save\" = \"Sichern\"\n\"Move {0}\" = \"{0} bewegen\"\n");
    EXPECT_EQ (tr ("Save"), "Sichern");
    EXPECT_EQ (tr ("save"), "save"); // keys are case-sensitive
    // The placeholder may move within the translation, because it is filled after the lookup.
    EXPECT_EQ (tr ("Move {0}", 3), "3 bewegen");
    EXPECT_EQ (tr ("Open"), "Open");

    Localization::setTranslation ({}, {});
    EXPECT_EQ (tr ("Save"), "Save");

    // A language without a table falls back to the source texts.
    Localization::setTranslation ("fr", {});
    EXPECT_EQ (tr ("Save"), "Save");
}
