/*
 * Checks that the parser turns strict JSON text into juce::var trees and reports anything else as
 * a void value with an error. Inputs come as raw bytes, strings and files, and cover syntax,
 * character encoding, number ranges and the configurable limits on depth and size. A final timing
 * case keeps the cost of long numbers and heavily escaped strings in check.
 */
#include <gtest/gtest.h>

#include "document/JsonParser.h"

#include <ctime>

namespace varn
{
    TEST (JsonParser, ReadsJsonIntoTheClassLibrarysValuesAndRefusesTheRest)
    {
        // The root must be an object or an array, so a bare string or number is refused. A leading
        // byte order mark is skipped. The byte C3 opens a two-byte UTF-8 sequence, so directly
        // before the closing quote it is malformed.
        const struct { const char* text; bool parses; } cases[] = {
            { "{\"a\": [1, 2.5, \"x\", true, null, {}]}", true },
            { "  [ ]  ", true },
            { "\xEF\xBB\xBF{}", true },
            { "{\"a\": 1} {\"b\": 2}", false },
            { "{\"a\": 1,}", false },
            { "{\"format\": \"Varn Project\", \"\"x\": 1}", false },    // the empty key the class library asserted on
            { "{\"\": 1}", false },
            { "{\"x\": -}", false },
            { "{\"x\": [-]}", false },
            { "{'a': 1}", false },
            { "{\"a\": \"\xC3\"}", false },
            { "\"just a string\"", false },
            { "12", false },
            { "", false },
        };

        for (const auto& c : cases)
        {
            juce::String error;
            const auto value = JsonParser::parse (c.text, std::strlen (c.text), {}, &error);
            // Since an accepted root is an object or an array, a void result can stand for
            // failure, and the error text has to agree with it.
            EXPECT_EQ (! value.isVoid(), c.parses) << c.text;
            EXPECT_EQ (error.isEmpty(), c.parses) << c.text << ": " << error;
        }

        const auto value = JsonParser::parse (juce::String::fromUTF8 ("{\"a\": [1, 2.5, \"\xC3\xBC \xE2\x99\xAB\", true, null, {\"b\": 3}]}"));
        const auto* array = value["a"].getArray();
        ASSERT_NE (array, nullptr);
        ASSERT_EQ (array->size(), 6);
        EXPECT_TRUE ((*array)[0].isInt());
        EXPECT_EQ ((double) (*array)[1], 2.5);
        EXPECT_EQ ((*array)[2].toString(), juce::String (juce::CharPointer_UTF8 ("\xC3\xBC \xE2\x99\xAB")));
        EXPECT_TRUE ((bool) (*array)[3]);
        // A null inside the tree is void as well, so void means failure just at the root.
        EXPECT_TRUE ((*array)[4].isVoid());
        EXPECT_EQ ((int) (*array)[5]["b"], 3);

        juce::var result;
        EXPECT_TRUE (JsonParser::parse (juce::String ("{}"), result).wasOk());
        EXPECT_TRUE (result.isObject());
        // result still holds the object from the call before; a failed parse has to clear it.
        EXPECT_TRUE (JsonParser::parse (juce::String ("{"), result).failed());
        EXPECT_TRUE (result.isVoid());

        // The hostile projects that once tripped the class library's parser.
        for (const auto* name : { "min-emptykey.varn", "min-minus.varn", "min-minus2.varn" })
        {
            // The path depends on the working directory. Without the check below, a run from
            // elsewhere could pass, because an absent file might also give void.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("../audio/hostile").getChildFile (name);
            ASSERT_TRUE (file.existsAsFile()) << name;
            EXPECT_TRUE (JsonParser::parseFile (file).isVoid()) << name;
        }
    }

    // A whole number takes the narrowest type that holds it: int up to 32 bits, int64 up to 64
    // bits, and double beyond. So 2147483648, one above the largest int, becomes an int64.
    TEST (JsonParser, WholeNumbersOfAnyLengthKeepTheirValueOrBecomeFloatingPoint)
    {
        // The class library's reader overflowed a 64-bit integer on the long ones.
        const struct { const char* number; bool isInt; bool isInt64; double value; } cases[] = {
            { "0",                          true,  false, 0.0 },
            { "-2147483648",                true,  false, -2147483648.0 },
            { "2147483648",                 false, true,  2147483648.0 },
            { "9223372036854775807",        false, true,  9223372036854775807.0 },
            { "-9223372036854775808",       false, true,  -9223372036854775808.0 },
            { "18446744073709551615",       false, false, 18446744073709551615.0 },
            { "123456789012345678901234567890", false, false, 1.2345678901234568e29 },
            { "-99999999999999999999999",   false, false, -1.0e23 },
        };

        for (const auto& c : cases)
        {
            // The brackets are needed because a number alone is refused as a root.
            const auto text = juce::String ("[") + c.number + "]";
            const auto value = JsonParser::parse (text);
            ASSERT_TRUE (value.isArray()) << c.number;
            const auto number = value[0];
            EXPECT_EQ (number.isInt(), c.isInt) << c.number;
            EXPECT_EQ (number.isInt64(), c.isInt64) << c.number;
            EXPECT_DOUBLE_EQ ((double) number, c.value) << c.number;
        }

        // 1e400 is beyond the largest double, about 1.8e308, and is refused instead of becoming
        // infinity.
        EXPECT_TRUE (JsonParser::parse ("[1e400]").isVoid());
    }

    TEST (JsonParser, LimitsAreOptionsOfTheParserAndCostGrowsWithTheText)
    {
        // nested (3) gives [[[]]], so levels is exactly the depth that the limit counts.
        const auto nested = [] (int levels)
        {
            return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
        };

        EXPECT_TRUE (JsonParser::parse (nested (64)).isArray());
        EXPECT_TRUE (JsonParser::parse (nested (65)).isVoid());
        EXPECT_TRUE (JsonParser::parse (nested (200), JsonParser::Limits().withMaxDepth (200)).isArray());
        // The parser has to give up once the limit is passed, without descending through all
        // 100,000 levels.
        EXPECT_TRUE (JsonParser::parse (nested (100000), JsonParser::Limits().withMaxDepth (200)).isVoid());
        // The text has three bytes, one more than allowed.
        EXPECT_TRUE (JsonParser::parse ("[1]", JsonParser::Limits().withMaxBytes (2)).isVoid());

        juce::MemoryOutputStream manyKeys;
        manyKeys << "{";
        for (int i = 0; i < 20000; ++i)
            manyKeys << (i > 0 ? "," : "") << "\"k" << i << "\": 1";
        manyKeys << "}";
        // The object is well formed and flat, so a default limit refuses it. The larger array of
        // 300,000 numbers below passes with the same defaults, so neither the text's size nor its
        // number of values is the cause, but the number of keys.
        EXPECT_TRUE (JsonParser::parse (static_cast<const char*> (manyKeys.getData()), manyKeys.getDataSize()).isVoid());

        // 300,000 long numbers and a long string with 100,000 escapes, well within a second.
        juce::MemoryOutputStream numbers;
        numbers << "[";
        for (int i = 0; i < 300000; ++i)
            numbers << (i > 0 ? "," : "") << "12345678901234567890123";
        numbers << "]";
        const auto escapes = "[\"" + juce::String::repeatedString ("\\u00fc\\n", 100000) + "\"]";

        // Processor time on this thread: a loaded machine does not change it.
        const auto now = []
        {
            timespec t {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
        };
        // Both inputs are complete before the clock starts, so building them does not count.
        const auto start = now();
        const auto a = JsonParser::parse (static_cast<const char*> (numbers.getData()), numbers.getDataSize());
        const auto b = JsonParser::parse (escapes);
        EXPECT_LT (now() - start, 1.0);
        ASSERT_TRUE (a.isArray());
        EXPECT_EQ (a.getArray()->size(), 300000);
        ASSERT_TRUE (b.isArray());
        // Each repetition holds two escapes, and each escape decodes to one character: 100,000
        // times 2.
        EXPECT_EQ (b[0].toString().length(), 200000);
    }
}
