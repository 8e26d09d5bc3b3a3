#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

namespace varn::scriptdetail
{
    /** One word of a script line, or one quoted text. Unquoted tokens are lower case and
        never empty; "," (also written ";") is a token of its own. */
    struct Token
    {
        juce::String text;
        bool quoted = false;
    };

    /** The tokens of one line: straight and curly double quotes open and close a quoted text
        (an unclosed one runs to the end), commas and semicolons separate, white space breaks
        words, and everything else belongs to a word. Never fails. */
    std::vector<Token> tokenise (const juce::String& line);

    /** The text in lower case, as juce::String::toLowerCase gives it; a text already so is
        shared rather than copied. */
    juce::String lowerCase (const juce::String& text);

    /** Orders texts by their bytes: for the parser's lookup tables, which need an order, not
        the class library's character by character comparison. */
    struct ByBytes
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            return std::strcmp (a.getCharPointer().getAddress(), b.getCharPointer().getAddress()) < 0;
        }
    };

    /** Whether the text equals one of the "|"-separated words, without building any. */
    inline bool matchesOneOf (const juce::String& text, const char* alternatives) noexcept
    {
        const auto* word = text.getCharPointer().getAddress();
        for (const char* a = alternatives;; ++a)
        {
            const char* w = word;
            while (*a != 0 && *a != '|' && *a == *w)
            {
                ++a;
                ++w;
            }
            if ((*a == 0 || *a == '|') && *w == 0)
                return true;
            while (*a != 0 && *a != '|')
                ++a;
            if (*a == 0)
                return false;
        }
    }

    //==============================================================================
    /** A cursor over a line's tokens, which must outlive it. A read that fails leaves the
        cursor where it was, so the caller can try another reading. */
    struct Reader
    {
        const std::vector<Token>* tokens = nullptr;
        size_t pos = 0;

        explicit Reader (const std::vector<Token>& t) : tokens (&t) {}

        bool done() const noexcept                 { return pos >= tokens->size(); }
        const Token* peek (size_t ahead = 0) const { return pos + ahead < tokens->size() ? &(*tokens)[pos + ahead] : nullptr; }

        /** A fixed run of unquoted words; each entry may offer alternatives ("at|on").
            All or nothing. Inline: every family tries its first words on every line. */
        bool take (std::initializer_list<const char*> words)
        {
            size_t at = pos;
            for (const auto* entry : words)
            {
                if (at >= tokens->size() || (*tokens)[at].quoted || ! matchesOneOf ((*tokens)[at].text, entry))
                    return false;
                ++at;
            }
            pos = at;
            return true;
        }

        std::optional<juce::String> takeQuoted();
        void skipCommas();

        /** The unread tokens joined by spaces, quoted ones between double quotes. */
        juce::String rest() const;
    };

    //==============================================================================
    /** A number and its unit, lower case and normalised ("s", "db", "%", "semitones" ...);
        the unit is empty when none was written. */
    struct Amount
    {
        double value = 0.0;
        juce::String unit;
    };

    /** The place where words are said: word empty means the filler words. */
    struct WordTarget
    {
        juce::String word;
        bool every = false;
    };

    /** The value readers: each consumes one value and returns it, or returns nothing and
        leaves the cursor where it was. */
    std::optional<Amount> takeAmount (Reader&);
    /** A time as the text steps store: a clock time as written, "N% of length", or N with
        " s", " ms", " min" or " samples". */
    std::optional<juce::String> takeTime (Reader&);
    /** "all tracks" ("all"), "no tracks" ("none"), "the last track" ([-1]) or "track(s)"
        with names and numbers. */
    std::optional<juce::var> takeTracks (Reader&);
    std::optional<juce::var> takeChannels (Reader&);
    /** Quoted names and whole numbers from 1, comma-separated; at least one. */
    std::optional<juce::var> takeNamesAndNumbers (Reader&);
    /** ["at"|"on"] "the word"/"every word" with a quoted text, or "every filler word". */
    std::optional<WordTarget> takeWords (Reader&);
    /** A musical key as its pitch class, 0 for C to 11 for B. */
    std::optional<int> takeKey (Reader&);

    /** The whole number a run of digits spells, or none when it is no such run or too
        large for an int (a count never wraps). */
    std::optional<int> digitsValue (const juce::String& text);

    /** The number in general notation with at most six significant digits, written without
        an exponent so that it reads back ("2.5", "48000000", "0.00005"). */
    juce::String generalNumber (double x);
}
