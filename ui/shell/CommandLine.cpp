/*
 * Turns the words of a command line into options, files and an error, and packs options and files
 * into one string that another process can unpack. Start arguments go straight to parse; a string
 * made by toLine reaches it through fromLine. The table of known options tells parse whether a
 * value belongs to an option and toLine whether to write one. At the first error parse stops and
 * returns what it has read so far.
 */
#include "ui/shell/CommandLine.h"

#include "plugins/PluginScanner.h"

namespace varn
{
    namespace
    {
        struct Known
        {
            const char* name;
            bool takesValue;
        };

        // --help and --version are answered before the program starts; the debug options drive
        // the program in tests and screenshots.
        constexpr Known knownOptions[] = {
            { "help", false },           { "version", false },       { "scan-plugins", false },
            { "language", true },        { "waveform-theme", true }, { "debug-commands", true },
            { "debug-dialog", true },
        };

        // Matches the whole name, with case. The result points into the static table and is null
        // for an unknown name.
        const Known* find (const juce::String& name)
        {
            for (const auto& known : knownOptions)
                if (name == known.name)
                    return &known;
            return nullptr;
        }

        // "take.wav" with the start folder /home/music gives /home/music/take.wav. Whether the
        // file exists is not checked here.
        juce::File fileOf (const juce::String& word, const juce::File& startFolder)
        {
            return juce::File::isAbsolutePath (word) ? juce::File (word) : startFolder.getChildFile (word);
        }
    }

    CommandLine CommandLine::parse (const juce::StringArray& arguments, const juce::File& startFolder)
    {
        CommandLine line;
        bool optionsEnded = false;
        for (int i = 0; i < arguments.size(); ++i)
        {
            const auto& word = arguments[i];
            if (word.isEmpty())
                continue;
            // A lone "-" is taken as a file name, not as an option.
            if (optionsEnded || ! word.startsWithChar ('-') || word == "-")
            {
                line.files.add (fileOf (word, startFolder));
                continue;
            }
            if (word == "--")
            {
                optionsEnded = true;
                continue;
            }
            // The plug-in scanner's own copies are started with a word of their own.
            if (word.startsWith (juce::String ("--") + PluginScanner::workerId + ":"))
                continue;
            // Stored under the long name, so that has ("help") finds both spellings.
            if (word == "-h")
            {
                line.options.push_back ({ "help", {} });
                continue;
            }
            if (! word.startsWith ("--"))
            {
                // Names only the first letter after the dash: "-xyz" reports 'x'.
                line.error = "invalid option -- '" + word.substring (1, 2) + "'";
                return line;
            }

            const auto body = word.substring (2);
            // Only the first "=" splits the word: "--language=a=b" has the name "language" and the
            // value "a=b".
            const auto name = body.upToFirstOccurrenceOf ("=", false, false);
            const auto* known = find (name);
            if (known == nullptr)
            {
                line.error = "unrecognized option '--" + name + "'";
                return line;
            }
            // Kept apart from the value, so that "--language=" gives an empty value and doesn't
            // take the next word.
            const bool hasEquals = body.containsChar ('=');
            if (! known->takesValue)
            {
                if (hasEquals)
                {
                    line.error = "option '--" + name + "' doesn't allow an argument";
                    return line;
                }
                line.options.push_back ({ name, {} });
                continue;
            }
            // Without "=", the next word is the value whatever it looks like: "--language
            // --version" sets the language to "--version". The index moves past it so that it
            // isn't read again as an option.
            if (hasEquals)
                line.options.push_back ({ name, body.fromFirstOccurrenceOf ("=", false, false) });
            else if (i + 1 < arguments.size())
                line.options.push_back ({ name, arguments[++i] });
            else
            {
                line.error = "option '--" + name + "' requires an argument";
                return line;
            }
        }
        return line;
    }

    juce::StringArray CommandLine::wordsOf (const juce::String& quotedLine)
    {
        // The split keeps quoted parts together but leaves their quotes on, so each word is
        // unquoted afterwards.
        auto words = juce::StringArray::fromTokens (quotedLine, true);
        for (auto& word : words)
            word = word.unquoted();
        words.removeEmptyStrings();
        return words;
    }

    // One word a line, so that any name (quotes, spaces, even a line break) comes through whole.
    juce::String CommandLine::toLine() const
    {
        // Backslashes must be doubled first. In the other order the backslash written for a line
        // break would be doubled too, and fromLine would read a backslash and an "n".
        const auto escaped = [] (const juce::String& word) { return word.replace ("\\", "\\\\").replace ("\n", "\\n"); };
        juce::StringArray words;
        for (const auto& option : options)
        {
            const auto* known = find (option.name);
            // The "=" is written even before an empty value; otherwise parse would take the next
            // word, such as "--", as the value.
            words.add (escaped ("--" + option.name + (known != nullptr && known->takesValue ? "=" + option.value : juce::String())));
        }
        words.add ("--");
        for (const auto& file : files)
            words.add (escaped (file.getFullPathName()));
        return words.joinIntoString ("\n");
    }

    CommandLine CommandLine::fromLine (const juce::String& line)
    {
        juce::StringArray words;
        // No quote characters are given to the split, so a quote in a file name is an ordinary
        // character.
        for (const auto& escaped : juce::StringArray::fromTokens (line, "\n", ""))
        {
            juce::String word;
            for (auto p = escaped.getCharPointer(); ! p.isEmpty(); ++p)
            {
                // A backslash and the character after it are used up as a pair, so a doubled
                // backslash before "n" gives a backslash and an "n", not a line break. A single
                // backslash at the end of a word is kept.
                if (*p == '\\' && ! (p + 1).isEmpty())
                {
                    ++p;
                    word << (*p == 'n' ? juce::juce_wchar ('\n') : *p);
                }
                else
                    word << *p;
            }
            words.add (word);
        }
        return parse (words, juce::File::getCurrentWorkingDirectory());
    }

    bool CommandLine::has (const juce::String& name) const
    {
        return std::any_of (options.begin(), options.end(), [&] (const Option& o) { return o.name == name; });
    }

    // An option without a value adds an empty string for each time it was given.
    juce::StringArray CommandLine::valuesOf (const juce::String& name) const
    {
        juce::StringArray values;
        for (const auto& option : options)
            if (option.name == name)
                values.add (option.value);
        return values;
    }

    // This text is kept by hand beside knownOptions, and the debug options are not listed in it.
    const char* CommandLine::usage()
    {
        return "Usage: Varn [OPTION]... [FILE]...\n"
               "Opens each audio file or Varn project FILE in a window of its own.\n"
               "\n"
               "  --scan-plugins           look for new plug-ins, then quit (needs no display)\n"
               "  --language=CODE          show the program in another language\n"
               "  --waveform-theme=NAME    draw waveforms in a theme (\"Graphite\", \"Daylight\"...)\n"
               "  -h, --help               show this help and quit\n"
               "      --version            show the version and quit\n"
               "\n"
               "An option's value may follow it after a space or after \"=\"; \"--\" ends the\n"
               "options, so a file whose name starts with \"-\" can be opened.\n";
    }
}
