/*
 * Holds the name of the interface language and turns English texts into that language.
 * setTranslation gives the table to JUCE and stores the name under a spin lock. Each tr call then
 * copies the name out and picks one of three paths: the text unchanged, the pseudo translation or
 * a look-up in JUCE's table. The trCount function chooses a form first and then goes through the
 * same path.
 */
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        struct Current
        {
            juce::SpinLock lock;
            juce::String language;
        };

        Current& current()
        {
            static Current instance;
            return instance;
        }

        // The two strings are paired by character index, so a letter added to one needs its
        // counterpart at the same place in the other.
        constexpr const char* plainLetters = "aceinorsuyAEINOUCSY";
        constexpr const char* accentedLetters = "\xc3\xa5\xc3\xa7\xc3\xa9\xc3\xae\xc3\xb1\xc3\xb6\xc5\x95\xc5\xa1\xc3\xbc\xc3\xbd"
                                                "\xc3\x85\xc3\x89\xc3\x8e\xc3\x91\xc3\x96\xc3\x9c\xc3\x87\xc5\xa0\xc3\x9d";
    }

    juce::String Localization::getLanguage()
    {
        auto& c = current();
        const juce::SpinLock::ScopedLockType sl (c.lock);
        return c.language;
    }

    void Localization::setTranslation (const juce::String& language, const juce::String& translationText)
    {
        const bool named = language.isNotEmpty() && language != "pseudo";
        // JUCE takes ownership of the new table. It goes in before the name is stored, so a thread
        // that reads the new name finds the table already there.
        juce::LocalisedStrings::setCurrentMappings (named ? new juce::LocalisedStrings (translationText, false) : nullptr);

        auto& c = current();
        const juce::SpinLock::ScopedLockType sl (c.lock);
        c.language = language;
    }

    juce::String Localization::pseudoTranslate (const juce::String& text)
    {
        static const juce::String plain (plainLetters);
        static const juce::String accented { juce::CharPointer_UTF8 (accentedLetters) };

        juce::String result ("[");
        result.preallocateBytes ((size_t) text.getNumBytesAsUTF8() * 2 + 16);
        int depth = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto ch = *p;

            if (ch == '{')
                ++depth;

            // Depth rises before a "{" is looked up and falls only after its "}" is copied, so
            // "{0}" comes through intact for fillPlaceholders to find.
            const int index = depth == 0 ? plain.indexOfChar (ch) : -1;
            result += index >= 0 ? accented[index] : ch;

            if (ch == '}' && depth > 0)
                --depth;
        }

        // The tildes imitate longer translations: 12 characters get 4, and fewer than 6, even
        // none, get 1.
        return result + " " + juce::String::repeatedString ("~", juce::jmax (1, text.length() / 3)) + "]";
    }

    //==============================================================================
    juce::String tr (const juce::String& text)
    {
        const auto language = Localization::getLanguage();

        if (language.isEmpty())
            return text;

        if (language == "pseudo")
            return Localization::pseudoTranslate (text);

        return juce::translate (text);
    }

    juce::String tr (const char* text)
    {
        return tr (juce::String (juce::CharPointer_UTF8 (text)));
    }

    juce::String trCount (juce::int64 count, const char* singular, const char* plural)
    {
        // Zero and negative counts take the plural.
        return tr (count == 1 ? singular : plural, count);
    }
}
