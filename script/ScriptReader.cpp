/*
 * Splits a script line into tokens and reads typed values off them, such as amounts, times and
 * track lists. tokenise lowers the words once and keeps quoted text as written, so the readers can
 * compare words with lower-case literals. The take functions read from the Reader's cursor, move
 * it past what they used, and leave it at its old place when they have nothing to return, which
 * lets a caller try one reading after another. takeTime builds on takeAmount and writes its result
 * through generalNumber, in a form that can be read again as a time.
 */
#include "script/ScriptReader.h"

#include "script/Script.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

namespace varn::scriptdetail
{
    namespace
    {
        // Straight and curly quotes are equal: any of the three opens a quoted text and any of
        // them closes it.
        bool isQuote (juce::juce_wchar c) noexcept   { return c == '"' || c == 0x201c || c == 0x201d; }

        bool isSpace (juce::juce_wchar c) noexcept
        {
            // The ASCII range is settled by comparison; only other characters need the library's
            // test.
            return c < 128 ? (c == ' ' || (c >= 9 && c <= 13)) : juce::CharacterFunctions::isWhitespace (c);
        }

        // The units that may stand as a word of their own after a number. They are in lower case
        // because tokens are. A word not listed here is left for the next reader.
        const juce::StringArray& unitWords()
        {
            static const juce::StringArray units { "db", "dbfs", "%", "percent", "ms", "s", "sec", "secs", "second",
                                                   "seconds", "samples", "sample", "hz", "khz", "min", "mins", "minute",
                                                   "minutes", "lufs", ":1", "semitones", "semitone", "st" };
            return units;
        }

        // Gives each unit one spelling, so callers such as takeTime test for "s" and not for five
        // variants. Other text passes unchanged.
        juce::String normalisedUnit (const juce::String& unit)
        {
            if (unit == "dbfs")
                return "db";
            if (unit == "percent")
                return "%";
            if (unit == "sample")
                return "samples";
            if (unit == "sec" || unit == "secs" || unit == "second" || unit == "seconds")
                return "s";
            if (unit == "mins" || unit == "minute" || unit == "minutes")
                return "min";
            if (unit == "semitone" || unit == "st")
                return "semitones";
            return unit;
        }

        /** The names and numbers after the word, or nothing with the cursor kept. */
        std::optional<juce::var> listAfter (Reader& r, const char* word)
        {
            // The word may be taken before the list turns out to be empty, so the cursor is saved
            // ahead of both.
            const auto start = r.pos;
            if (r.take ({ word }))
                if (auto list = takeNamesAndNumbers (r))
                    return list;
            r.pos = start;
            return {};
        }

        // 0x2212 is the typographic minus sign; takeAmount turns it into a hyphen before
        // converting the number.
        bool isSign (juce::juce_wchar c) noexcept   { return c == '-' || c == '+' || c == 0x2212; }
        bool isDigitOrDot (juce::juce_wchar c) noexcept { return (c >= '0' && c <= '9') || c == '.'; }
    }

    //==============================================================================
    namespace
    {
        /** The bytes from begin to end in lower case; same, when given, is that text already
            made, shared when nothing changes. */
        juce::String lowered (const char* begin, const char* end, const juce::String* same)
        {
            // Made only on return, so text with capitals in plain ASCII is never built twice. When
            // same is given, copying it shares its storage.
            const auto made = [&] { return same != nullptr ? *same : juce::String (juce::CharPointer_UTF8 (begin), juce::CharPointer_UTF8 (end)); };
            auto upper = false;
            for (auto* b = begin; b < end; ++b)
            {
                // A set high bit means a character of several UTF-8 bytes, which can't be lowered
                // byte by byte, so the whole text goes to the library.
                if ((*b & 0x80) != 0)
                    return made().toLowerCase();
                upper = upper || (*b >= 'A' && *b <= 'Z');
            }
            if (! upper)
                return made();

            // ASCII only: the class library's per-character wide-character lowering is most of
            // what a line's parse spends on case.
            const auto size = (size_t) (end - begin);
            // Text under 256 bytes needs no allocation for the copy; longer text uses the heap,
            // and out points to whichever is in use.
            char stack[256];
            std::unique_ptr<char[]> heap;
            auto* out = size < sizeof (stack) ? stack : (heap.reset (new char[size + 1]), heap.get());
            for (size_t i = 0; i < size; ++i)
                out[i] = (begin[i] >= 'A' && begin[i] <= 'Z') ? (char) (begin[i] + ('a' - 'A')) : begin[i];
            return juce::String (juce::CharPointer_UTF8 (out), juce::CharPointer_UTF8 (out + size));
        }
    }

    // Passes the text along as its own ready-made result, so one that is already in lower case
    // comes back without a new string.
    juce::String lowerCase (const juce::String& text)
    {
        const auto* bytes = text.getCharPointer().getAddress();
        return lowered (bytes, bytes + std::strlen (bytes), &text);
    }

    //==============================================================================
    std::vector<Token> tokenise (const juce::String& line)
    {
        // One shared string serves all separators. A semicolon becomes a comma too, so readers
        // test for one text only.
        static const juce::String comma (",");
        std::vector<Token> tokens;
        tokens.reserve (16);
        for (auto p = line.getCharPointer(); ! p.isEmpty();)
        {
            // Kept because the next line steps past the first character, which still belongs to
            // the word. For Gain "Lead Vox"; 3dB the tokens are gain, the quoted Lead Vox, a comma
            // and 3db.
            const auto start = p;
            const auto c = p.getAndAdvance();
            if (isQuote (c))
            {
                const auto from = p;
                // An unclosed quote runs to the end of the line. The closing mark is skipped only
                // if there is one, since a further step would pass the string's end.
                while (! p.isEmpty() && ! isQuote (*p))
                    ++p;
                tokens.push_back ({ juce::String (from, p), true });
                if (! p.isEmpty())
                    ++p;
            }
            else if (c == ',' || c == ';')
            {
                tokens.push_back ({ comma, false });
            }
            else if (! isSpace (c))
            {
                // The whole run at once, lowered as it is made: a word ends at a quote, a
                // separator or white space.
                while (! p.isEmpty() && ! isQuote (*p) && *p != ',' && *p != ';' && ! isSpace (*p))
                    ++p;
                tokens.push_back ({ lowered (start.getAddress(), p.getAddress(), nullptr), false });
            }
        }
        return tokens;
    }

    //==============================================================================
    std::optional<juce::String> Reader::takeQuoted()
    {
        // An empty quoted text is still a result, so a caller that needs content checks it, as
        // takeWords does.
        if (const auto* token = peek(); token != nullptr && token->quoted)
        {
            ++pos;
            return token->text;
        }
        return {};
    }

    void Reader::skipCommas()
    {
        while (const auto* token = peek())
        {
            // A quoted "," is a name, not a separator, so the flag is tested before the text.
            if (token->quoted || token->text != ",")
                return;
            ++pos;
        }
    }

    // Puts quoted tokens back in quotes for messages. Words appear in lower case and separators
    // stand alone between spaces, since the tokens no longer hold the original spacing.
    juce::String Reader::rest() const
    {
        juce::StringArray words;
        for (auto i = pos; i < tokens->size(); ++i)
            words.add ((*tokens)[i].quoted ? quoted ((*tokens)[i].text) : (*tokens)[i].text);
        return words.joinIntoString (" ");
    }

    //==============================================================================
    std::optional<Amount> takeAmount (Reader& r)
    {
        const auto* token = r.peek();
        if (token == nullptr || token->quoted)
            return {};

        auto p = token->text.getCharPointer();
        const auto start = p;
        auto digits = false;
        if (isSign (*p) || isDigitOrDot (*p))
        {
            const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
            // The first character may be a sign or a point, so it counts as a digit only if it is
            // one. A lone "-" or "." therefore gives no amount.
            digits = isDigit (*p);
            ++p;
            // The call that advances must stay on the left of the ||. With digits first it would
            // be skipped once a digit was seen, and the loop would never end.
            while (isDigitOrDot (*p))
                digits = isDigit (p.getAndAdvance()) || digits;
        }
        // Most tokens a family offers are words: they end here, before any text is made.
        if (! digits)
            return {};
        // The library's conversion doesn't know the typographic minus, so a hyphen takes its
        // place. Adding 1 to start moves by one character, not one byte.
        const auto prefix = *start == 0x2212 ? "-" + juce::String (start + 1, p) : juce::String (start, p);

        // No value of the language comes near 10^12 (the most samples a time may count); a longer
        // run of digits reads as no number, so no step holds a value that would not print and
        // read back the same.
        const auto value = prefix.getDoubleValue();
        // Written as a negated "less than" so that a NaN would be refused as well.
        if (! (std::abs (value) < 1.0e12))
            return {};
        ++r.pos;
        Amount amount;
        amount.value = value;
        // What follows the number in the same token is its unit, listed or not: "-3db" gives -3
        // and "db", "4:1" gives 4 and ":1". Only when nothing is attached is the next token tried,
        // so "3 db" reads like "3db" while "3 tracks" leaves "tracks" in place.
        amount.unit = juce::String (p);
        if (amount.unit.isEmpty())
            if (const auto* next = r.peek(); next != nullptr && ! next->quoted && unitWords().contains (next->text))
            {
                amount.unit = next->text;
                ++r.pos;
            }
        amount.unit = normalisedUnit (amount.unit);
        return amount;
    }

    std::optional<juce::String> takeTime (Reader& r)
    {
        const auto start = r.pos;
        if (const auto* token = r.peek(); token != nullptr && ! token->quoted && token->text.containsChar (':'))
        {
            // Only checks that the text reads as a time; the result is dropped and the text itself
            // is returned, so the rate given here doesn't enter the step.
            if (! Script::parseTime (token->text, 48000.0, {}))
                return {};
            ++r.pos;
            return token->text;
        }

        if (const auto amount = takeAmount (r))
        {
            // The range comes first, so "of length" isn't taken after a percentage outside 0 to
            // 100.
            if (amount->unit == "%" && amount->value >= 0.0 && amount->value <= 100.0 && r.take ({ "of", "length" }))
                return generalNumber (amount->value) + "% of length";
            // "90 secs" returns as "90 s" and "2 minutes" as "2 min". A number without a unit, or
            // with another one, isn't a time.
            if (amount->unit == "s" || amount->unit == "ms" || amount->unit == "samples" || amount->unit == "min")
                return generalNumber (amount->value) + " " + amount->unit;
        }
        // takeAmount may have moved past one or two tokens by now, so the start is restored.
        r.pos = start;
        return {};
    }

    std::optional<juce::var> takeNamesAndNumbers (Reader& r)
    {
        juce::Array<juce::var> list;
        while (const auto* token = r.peek())
        {
            // Quotes decide the kind: "3" in quotes is a name, a bare 3 is a number. A bare 0 ends
            // the list, as numbers start at 1.
            if (token->quoted)
                list.add (token->text);
            else if (const auto n = digitsValue (token->text); n && *n >= 1)
                list.add (*n);
            else
                break;
            ++r.pos;
            // Commas between items are optional, and one after the last item is taken too: 1, 2,
            // fade gives 1 and 2 with the cursor on fade.
            r.skipCommas();
        }
        if (list.isEmpty())
            return {};
        return juce::var (list);
    }

    std::optional<juce::var> takeTracks (Reader& r)
    {
        if (r.take ({ "all", "tracks" }))
            return juce::var ("all");
        if (r.take ({ "no", "tracks" }))
            return juce::var ("none");
        // -1 stands for the last track. A written number can't produce it, since the list reader
        // accepts digits from 1 up. "all" and "none" are plain strings, so they differ from a list
        // with a track of that name.
        if (r.take ({ "the", "last", "track" }))
            return juce::var (juce::Array<juce::var> { -1 });
        return listAfter (r, "track|tracks");
    }

    std::optional<juce::var> takeChannels (Reader& r)
    {
        return listAfter (r, "channel|channels");
    }

    std::optional<WordTarget> takeWords (Reader& r)
    {
        const auto start = r.pos;
        // The leading word is optional, so the result of this take is ignored.
        r.take ({ "at|on" });
        // An empty word with true is the mark for filler words. That is why a blank quoted word is
        // refused below: every word "" would otherwise read as this.
        if (r.take ({ "every", "filler", "word" }))
            return WordTarget { {}, true };
        const auto every = r.take ({ "every", "word" });
        if (every || r.take ({ "the", "word" }))
            if (const auto word = r.takeQuoted(); word && word->trim().isNotEmpty())
                return WordTarget { word->trim(), every };
        r.pos = start;
        return {};
    }

    std::optional<int> takeKey (Reader& r)
    {
        const auto* token = r.peek();
        if (token == nullptr || token->quoted || token->text.isEmpty())
            return {};
        // The position of a letter here is the index of its semitone below, so the two must keep
        // the same order.
        static const juce::String letters ("cdefgab");
        static const int semitones[] { 0, 2, 4, 5, 7, 9, 11 };
        const auto letter = letters.indexOfChar (token->text[0]);
        if (letter < 0)
            return {};
        int key = semitones[letter];
        auto rest = token->text.substring (1);
        if (rest.startsWithChar ('#'))
        {
            ++key;
            rest = rest.substring (1);
        }
        else if (rest.startsWithChar ('b'))
        {
            // Only a b after the letter is a flat: "bb" starts at 11 and becomes 10, "ab" gives 8.
            --key;
            rest = rest.substring (1);
        }
        // Anything else after the letter means an ordinary word: "delete" starts with a d but
        // leaves "elete", and the cursor hasn't moved yet.
        if (! (rest.isEmpty() || rest == "m" || rest == "min" || rest == "maj"))
            return {};
        ++r.pos;
        if (r.take ({ "sharp" }))
            ++key;
        else if (r.take ({ "flat" }))
            --key;
        // Major or minor is taken so that it isn't left over, but the result holds only the pitch.
        r.take ({ "major|minor" });
        // Adding 24 keeps the remainder from being negative: "c flat" is -1 and gives 11, while "b
        // sharp" is 12 and gives 0.
        return (key + 24) % 12;
    }

    //==============================================================================
    std::optional<int> digitsValue (const juce::String& text)
    {
        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            return {};
        // Wider than int and checked after each digit, so it can't overflow: 2147483647 is
        // accepted and 2147483648 gives nothing.
        juce::int64 value = 0;
        for (auto c : text)
        {
            value = value * 10 + (c - '0');
            if (value > std::numeric_limits<int>::max())
                return {};
        }
        return (int) value;
    }

    juce::String generalNumber (double x)
    {
        // std::to_chars with six significant digits is the stream's default ("%g" in the "C"
        // locale), without a stream per number.
        char buffer[48];
        // A value that isn't finite is given an error code by hand, which sends it to the stream
        // below. to_chars writes no terminator, so written.ptr marks the end of the text.
        const auto written = std::isfinite (x) ? std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::general, 6)
                                               : std::to_chars_result { buffer, std::errc::value_too_large };
        auto text = written.ec == std::errc() ? juce::String (juce::CharPointer_UTF8 (buffer), juce::CharPointer_UTF8 (written.ptr))
                                              : juce::String ((std::ostringstream() << x).str());
        if (! std::isfinite (x) || ! text.containsAnyOf ("eE"))
            return text;

        // An exponent would not read back as a time: write it out, at most six decimals.
        std::ostringstream fixed;
        fixed.setf (std::ios::fixed);
        fixed.precision (6);
        fixed << x;
        text = juce::String (fixed.str());
        // Zeros are cut only after a point, or "100" would shrink to "1". 1234567 first prints as
        // 1.23457e+06, then as 1234567.000000, and ends as 1234567.
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        // A tiny negative value such as -1e-9 rounds to -0.000000 and is trimmed to "-0", so the
        // sign is removed here.
        return text == "-0" ? juce::String ("0") : text;
    }
}
