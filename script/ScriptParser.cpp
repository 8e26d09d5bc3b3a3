/*
 * Reads one script line into a step, or gives a message that says why it can't. parseLine cleans
 * the text and hands it to parseText, which splits off a trailing padding clause, then a word
 * clause, and parses the command before them by calling itself with those clauses switched off.
 * What remains is tokenised and offered by dispatch to the simple commands and then to the
 * families in turn. If no family claims the line, the nearest example is suggested. The caches
 * here are kept per thread, so they need no locks.
 */
#include "script/ScriptParser.h"

#include "processing/ProcessRegistry.h"

#include <cstring>
#include <set>

namespace varn
{
    namespace scriptdetail
    {
        // The cache keeps the pointer, so action must be a literal or otherwise live on unchanged.
        // A reused buffer would match its old address and bring back the old text. The same words
        // at a second address merely add another entry.
        ScriptStep makeStep (const char* action)
        {
            // Actions are literals, so their addresses tell them apart: each line's step shares
            // its action's text instead of copying it.
            thread_local std::vector<std::pair<const char*, juce::String>> known;
            ScriptStep step;
            for (const auto& [literal, text] : known)
                if (literal == action)
                {
                    step.action = text;
                    return step;
                }
            known.emplace_back (action, juce::String (action));
            step.action = known.back().second;
            return step;
        }

        // Sets or replaces one parameter. As in makeStep, the pointer outlives the call, so a key
        // built at run time must go to params.set directly, as parseSettingsCommands does for
        // "shortest" and "keep".
        void put (ScriptStep& step, const char* key, const juce::var& value)
        {
            // Keys are literals, so their addresses tell them apart.
            thread_local std::vector<std::pair<const char*, juce::Identifier>> known;
            for (const auto& [literal, id] : known)
                if (literal == key)
                {
                    step.params.set (id, value);
                    return;
                }
            known.emplace_back (key, juce::Identifier (key));
            step.params.set (known.back().second, value);
        }

        juce::String inQuotes (const juce::String& text)
        {
            return "\"" + text + "\"";
        }
    }

    namespace
    {
        using namespace scriptdetail;

        /** Which trailing clauses a parse may still split off: an inner parse takes none of
            its own kind again, so repeated clauses never recurse deeply. */
        struct Clauses
        {
            bool padding = true, words = true;
        };

        std::optional<ScriptStep> parseText (const juce::String& line, const ProcessRegistry& registry,
                                             juce::String& error, Clauses clauses);

        // The actions that may be limited to spoken words. parseText compares them with the
        // finished action of the inner step, so they must match the names given to makeStep, not
        // the wording of the line.
        const juce::StringArray& scopable()
        {
            static const juce::StringArray actions { "process", "normalize", "stem", "silence", "fix plosives", "fix sibilance",
                                                     "fix all problems", "repair clicks", "silence damaged audio" };
            return actions;
        }

        bool isQuoteChar (juce::juce_wchar c) noexcept   { return c == '"' || c == 0x201c || c == 0x201d; }

        /** lastIndexOf, with the bytes searched first: most lines hold no clause at all, and the
            class library's search steps back one character at a time. */
        int lastIndexOfClause (const juce::String& lower, const char* clause)
        {
            // The byte search only answers whether the clause occurs. The result is a character
            // index, as substring needs, since a byte offset would be wrong after any non-ASCII
            // letter. The clause must be given in lower case.
            return std::strstr (lower.toRawUTF8(), clause) == nullptr ? -1 : lower.lastIndexOf (clause);
        }

        //==============================================================================
        std::optional<ScriptStep> paddingClause (const juce::String& text, int at, const ProcessRegistry& registry,
                                                 juce::String& error, Clauses clauses)
        {
            // 11 is the length of " padded by " with both spaces.
            const auto tokens = tokenise (text.substring (at + 11));
            Reader r (tokens);
            juce::String before, after;
            // A time followed by "before" or "after" sets that side, and a bare one sets both: "50
            // ms before, 300 ms after" gives 50 ms and 300 ms, "100 ms" gives 100 ms twice. A
            // share of the length is refused.
            while (! r.done())
            {
                const auto time = takeTime (r);
                if (! time || time->endsWith ("% of length"))
                {
                    error = tr ("Padded by how much? E.g. {0} or {1}.", "\"padded by 100 ms\"", "\"padded by 50 ms before, 300 ms after\"");
                    return {};
                }
                if (r.take ({ "before" }))
                    before = *time;
                else if (r.take ({ "after" }))
                    after = *time;
                else
                    before = after = *time;
                r.skipCommas();
                r.take ({ "and" });
            }

            // clauses is a copy, so this switches padding off for the inner parse alone. A word
            // clause may still be split off there, which is what gives most padded steps their
            // "onWord".
            clauses.padding = false;
            auto step = parseText (text.substring (0, at), registry, error, clauses);
            // The inner parse has already written its message to error.
            if (! step)
                return {};
            // "word" comes from a command that names a word itself, "onWord" from a word clause.
            // Without either there is nothing to pad.
            if (! step->params.contains ("word") && ! step->params.contains ("onWord"))
            {
                error = tr ("Padding is for steps on words: {0}.", "\"remove vocals on every word \"la la\" padded by 100 ms\"");
                return {};
            }
            // A side that wasn't mentioned stays out of the step instead of being stored as zero.
            if (before.isNotEmpty())
                put (*step, "padBefore", before);
            if (after.isNotEmpty())
                put (*step, "padAfter", after);
            return step;
        }

        /** The command before a word clause, and the clause's word; none without a clause. */
        struct WordClause
        {
            juce::String command, word;
            bool every = true;
        };

        std::optional<WordClause> findWordClause (const juce::String& text, const juce::String& lower)
        {
            // This form has no quoted word, so it is settled first and returns an empty one. 21 is
            // the length of the ending with its leading space.
            if (lower.endsWith (" on every filler word"))
                return WordClause { text.dropLastCharacters (21), {}, true };

            // The later of the two clauses wins. Both searches give -1 when nothing is found, and
            // an index below 1 would leave no command in front of the clause.
            const auto everyAt = lastIndexOfClause (lower, " on every word ");
            const auto theAt = lastIndexOfClause (lower, " on the word ");
            const auto every = everyAt > theAt;
            const auto at = std::max (everyAt, theAt);
            if (at < 1)
                return {};
            // An unclosed quote runs to the end of the line, as everywhere else: the line then reads
            // the same as the one its step writes back with the quote closed.
            auto quotedWord = text.substring (at + (every ? 15 : 13)).trim();
            if (quotedWord.isEmpty() || ! isQuoteChar (quotedWord[0]))
                return {};
            quotedWord = quotedWord.substring (1);
            if (quotedWord.endsWithChar ('"') || quotedWord.endsWithChar (0x201d))
                quotedWord = quotedWord.dropLastCharacters (1);
            const auto word = quotedWord.trim();
            // A quote left inside means more than one quoted piece, as in "a" and "b". That isn't
            // a single word, so the line is treated as having no clause.
            for (auto c : word)
                if (isQuoteChar (c))
                    return {};
            if (word.isEmpty())
                return {};
            return WordClause { text.substring (0, at), word, every };
        }

        //==============================================================================
        using Family = Outcome (*) (Reader&, LineContext&);

        std::optional<ScriptStep> dispatch (const std::vector<Token>& tokens, const juce::String& lower, LineContext& context)
        {
            // Simple commands must match the whole line and take no parameters, so they are looked
            // up before any family runs. The set is built on the first call.
            static const std::set<juce::String, ByBytes> simple (getSimpleCommands().begin(), getSimpleCommands().end());
            if (simple.count (lower) != 0)
            {
                ScriptStep step;
                step.action = lower;
                return step;
            }

            // Order matters, as the first family to take the line ends the search.
            // parseProcessByName comes last, after the fixed commands have had their turn.
            static const Family families[] {
                parseInsertCommands, parseCurvesAndClear, parseSelect, parseGoTo, parseInsertSilence, parseMix,
                parseDenoise, parseSeparate, parseStem, parseDeleteExceptAudio, parseDeleteWords, parseTranspose,
                parsePlugIn, parseDucking, parseChangeSpeed, parseSet, parseMarkerCommands, parseNormalize, parseGain,
                parseFade, parseSampleRate, parseFinding, parseSettingsCommands, parseFileCommands, parseProcessByName
            };
            for (auto* family : families)
            {
                // A new Reader for every family, because one may move on before it declines:
                // parseStem has already taken "remove" when it finds that no part follows.
                Reader r (tokens);
                // taken with an empty step means that the family knew the line but refused it. The
                // search stops there too, so the family's own message isn't lost.
                if (auto outcome = family (r, context); outcome.taken)
                    return std::move (outcome.step);
            }
            return {};
        }

        /** The example lines and, for each, its first k words in lower case (k from 0 to all)
            as code points, kept per thread for the registry content last asked about. */
        struct Examples
        {
            juce::uint64 contentId = 0;
            juce::StringArray lines;
            std::vector<std::vector<std::basic_string<juce::juce_wchar>>> prefixes;
        };

        // Rebuilds the lists when the registry's content id has changed, and otherwise returns
        // them as they are. The reference is to this thread's copy and its contents change with
        // the next rebuild, so use it at once.
        const Examples& splitExamples (const ProcessRegistry& registry)
        {
            thread_local Examples examples;
            if (examples.contentId != registry.getContentId())
            {
                examples.contentId = registry.getContentId();
                examples.lines = Script::getExamples (registry);
                examples.prefixes.clear();
                for (const auto& line : examples.lines)
                {
                    // The quote character keeps a quoted phrase together as one word, spaces
                    // included. suggestionFor must split the user's line the same way, or the word
                    // counts wouldn't match.
                    const auto words = juce::StringArray::fromTokens (line.toLowerCase(), " ", "\"");
                    auto& prefixes = examples.prefixes.emplace_back();
                    juce::String prefix;
                    // The empty entry makes the index equal the number of words: "keep only
                    // vocals" gives "", "keep", "keep only" and "keep only vocals" at 0 to 3.
                    prefixes.emplace_back();
                    for (int k = 0; k < words.size(); ++k)
                    {
                        prefix << (k > 0 ? " " : "") << words[k];
                        prefixes.emplace_back (prefix.toUTF32().getAddress());
                    }
                }
            }
            return examples;
        }

        /** The example nearest to the line, within a fifth of its length. */
        juce::String suggestionFor (const juce::String& lower, const ProcessRegistry& registry)
        {
            // A line of 20 characters may differ by 4 edits, and one under 10 by a single edit.
            // Starting bestDistance one above the limit makes the comparison below refuse anything
            // farther away.
            const auto limit = std::max (1, lower.length() / 5);
            const auto words = (size_t) juce::StringArray::fromTokens (lower, " ", "\"").size();
            const auto line = lower.toUTF32();
            const CodePoints text (line.getAddress());
            juce::String best;
            auto bestDistance = limit + 1;
            const auto& examples = splitExamples (registry);
            for (int i = 0; i < examples.lines.size(); ++i)
            {
                // The example cut to as many words as the line has.
                const auto& prefixes = examples.prefixes[(size_t) i];
                // Cutting lets an unfinished line match: "seperate into" is one edit from the
                // first two words of "separate into 6 stems". A line longer than the example is
                // compared with all of it. prefixes has at least the empty entry, so the
                // subtraction can't wrap round.
                const auto& cut = prefixes[std::min (words, prefixes.size() - 1)];
                if (const auto distance = editDistance (text, cut, bestDistance); distance < bestDistance)
                {
                    // The whole example is suggested, not the cut one. With equal distances the
                    // earlier example stays.
                    bestDistance = distance;
                    best = examples.lines[i];
                }
            }
            return best;
        }

        std::optional<ScriptStep> parseText (const juce::String& line, const ProcessRegistry& registry,
                                             juce::String& error, Clauses clauses)
        {
            // Full stops at the end are dropped, so a line may be written as a sentence. A line of
            // nothing but full stops becomes empty and is reported as such below.
            auto text = line.trim();
            while (text.endsWithChar ('.'))
                text = text.dropLastCharacters (1);
            // Positions found in lower are used to cut text, so the two must keep matching
            // character for character. Trimming one without the other here would shift the
            // clauses.
            const auto lower = lowerCase (text);

            // Padding goes first because it stands last in the line. If it were still there, the
            // word clause would see a quote inside its word and be missed.
            if (clauses.padding)
                if (const auto at = lastIndexOfClause (lower, " padded by "); at >= 1)
                    return paddingClause (text, at, registry, error, clauses);

            if (clauses.words)
                if (const auto clause = findWordClause (text, lower))
                {
                    juce::String innerError;
                    // The inner parse takes neither clause again, which keeps the nesting to three
                    // calls at most. Its message goes to innerError and is dropped, because the
                    // whole line still gets its own try below.
                    auto inner = parseText (clause->command, registry, innerError, { false, false });
                    if (inner && inner->action != "marker" && inner->action != "region")
                    {
                        // A step that already has its own "word" can't be limited to a second one.
                        if (scopable().contains (inner->action) && ! inner->params.contains ("word"))
                        {
                            put (*inner, "onWord", clause->word);
                            put (*inner, "onEvery", clause->every);
                            return inner;
                        }
                        // The command was understood but can't be tied to words, so this is said
                        // outright instead of trying the line as a whole. Markers and regions do
                        // get that try.
                        error = tr ("\"{0}\" can't be done just where words are said: that's for processes, normalizing, "
                                    "silencing, fixing and removing or keeping a part.", inner->toText());
                        return {};
                    }
                }

            const auto tokens = tokenise (text);
            if (tokens.empty())
            {
                error = tr ("The line is empty.");
                return {};
            }

            juce::String failure;
            LineContext context { text, registry, failure };
            // Dropping full stops can leave a space at the end, as in "undo .", and the simple
            // commands need an exact match, hence the trim.
            if (auto step = dispatch (tokens, lower.trim(), context))
                return step;
            // A family's own message beats a suggestion, as it knows which part of the line was
            // wrong.
            if (failure.isNotEmpty())
            {
                error = failure;
                return {};
            }

            if (const auto suggestion = suggestionFor (lower, registry); suggestion.isNotEmpty())
                error = tr ("Varn doesn't know \"{0}\". Did you mean \"{1}\"?", text, suggestion);
            else
                error = tr ("Varn doesn't know \"{0}\".", text);
            return {};
        }
    }

    std::optional<ScriptStep> Script::parseLine (const juce::String& line, const ProcessRegistry& registry, juce::String& error)
    {
        juce::String message;
        const auto text = wellFormed (line);
        // The empty braces leave both clauses on. The message is gathered apart, so the caller's
        // error stays untouched when the line parses.
        auto step = parseText (text, registry, message, {});
        if (! step)
            error = message.isNotEmpty() ? message : tr ("Varn doesn't know \"{0}\".", text.trim());
        return step;
    }
}
