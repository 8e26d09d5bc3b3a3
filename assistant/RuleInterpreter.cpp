/*
 * Turns a plain-language request for an audio edit into an EffectRecipe by fixed phrase rules.
 * interpretRequest turns away requests that are too long or that name a stretch of time, and hands
 * the others to a fresh Interpreter. Its run() swaps quoted text and part mentions for marks, cuts
 * what is left into clauses at commas and joining words, and gives each clause to an ordered chain
 * of rules in which the first match wins. Plain steps are appended as they are met, while EQ
 * changes gather in one plan that becomes a single step at the end. Clauses that no rule takes are
 * listed in the recipe's notUnderstood. The free functions near the end work on the raw request
 * instead, to find time stretches, spot simple noise or silence requests, and tell an edit request
 * from other talk.
 */
#include "assistant/RuleInterpreter.h"

#include "processing/analysis/ContentAnalysis.h"
#include "assistant/PartWords.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace varn
{
    namespace
    {
        // Text built a character at a time: appending to a juce::String measures it again at
        // every character.
        struct TextBuilder
        {
            // One element per character, without a terminating zero; toString() adds that to a
            // copy.
            std::vector<juce::juce_wchar> chars;

            void add (juce::juce_wchar c)               { chars.push_back (c); }
            bool isEmpty() const noexcept               { return chars.empty(); }
            // Gives 0 when nothing has been added yet, so callers can compare the previous
            // character without testing for an empty builder.
            juce::juce_wchar last() const noexcept      { return chars.empty() ? 0 : chars.back(); }
            void add (const juce::String& text)
            {
                // Walking the pointer decodes each character once; indexing the string would count
                // from its start for every character.
                for (auto p = text.getCharPointer(); ! p.isEmpty();)
                    chars.push_back (p.getAndAdvance());
            }
            juce::String toString() const
            {
                // The UTF-32 pointer reads up to a zero, so one is needed at the end. It goes on a
                // copy so that the builder can still be added to afterwards.
                auto copy = chars;
                copy.push_back (0);
                return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (copy.data())));
            }
        };

        /** Every occurrence of `from` replaced, left to right, in one pass: the class library's
            replace copies the whole text once for each occurrence. */
        juce::String replaceAll (const juce::String& text, const juce::String& from, const juce::String& to)
        {
            // The search runs on UTF-8 bytes. A complete UTF-8 pattern can match only at character
            // boundaries, so no character is split.
            const std::string source = text.toStdString(), pattern = from.toStdString(), with = to.toStdString();
            // An empty pattern is found at every position and would not move pos forward, so the
            // loop below would not end.
            if (pattern.empty())
                return text;
            std::string out;
            size_t pos = 0;
            // pos moves past the whole match, so matches do not overlap and the inserted text is
            // not searched again. A pattern such as " and " uses up the spaces on both sides.
            for (size_t at; (at = source.find (pattern, pos)) != std::string::npos; pos = at + pattern.size())
                out.append (source, pos, at - pos).append (with);
            // Each match moves pos by at least one byte, so 0 here means nothing was found and the
            // original can be returned without converting it back.
            if (pos == 0)
                return text;
            out.append (source, pos, std::string::npos);
            return juce::String::fromUTF8 (out.data(), (int) out.size());
        }

        /** Runs of spaces made one. */
        juce::String collapseSpaces (const juce::String& text)
        {
            TextBuilder out;
            // A space is dropped when the last character kept is also a space, so a run at the
            // start or end still leaves one space.
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                if (const auto c = p.getAndAdvance(); c != ' ' || out.last() != ' ')
                    out.add (c);
            return out.toString();
        }

        // The English text is the key for the translation and is what appears when there is none,
        // so changing a literal also detaches it from its translations.
        juce::String tr (const char* text)      { return TRANS (text); }

        // Puts the values in place of {0}, {1} and so on. Numbered places let a translation change
        // their order: "{0}: {1} at {2}" with "Less muddy", "-3 dB" and "300 Hz" gives "Less
        // muddy: -3 dB at 300 Hz".
        juce::String fill (juce::String text, std::initializer_list<juce::String> values)
        {
            int i = 0;
            for (auto& v : values)
                text = replaceAll (text, "{" + juce::String (i++) + "}", v);
            return text;
        }

        // The shortest general form: at most six significant digits, no trailing zeros.
        juce::String general (double x)
        {
            // 64 characters are ample for %g at its default precision. -14.0 prints as "-14" and
            // 2.5 as "2.5".
            char buffer[64];
            std::snprintf (buffer, sizeof (buffer), "%g", x);
            return buffer;
        }

        // Checks the characters used, not their order, and wants at least one digit, so a lone "-"
        // or "." is refused. Callers then read the value with getDoubleValue, which takes the
        // leading number.
        bool isNumberText (const juce::String& s, const char* allowed)
        {
            return s.isNotEmpty() && s.containsOnly (allowed) && s.containsAnyOf ("0123456789");
        }

        // Splits at spaces and drops empty pieces. Callers index the result beyond its end on
        // purpose: a StringArray gives an empty string there, which matches no word they compare
        // it with.
        juce::StringArray pieces (const juce::String& text)
        {
            juce::StringArray p;
            p.addTokens (text, " ", "");
            p.removeEmptyStrings();
            return p;
        }

        bool isLetterOrDigit (juce::juce_wchar c)      { return juce::CharacterFunctions::isLetterOrDigit (c); }

        //==============================================================================
        struct Clause
        {
            juce::String text;   // lower case, one space before and after

            // The space put before each phrase ties it to the start of a word, but its end is
            // open: "boom" also finds "boomy". A phrase written with a space at its end must be
            // the end of a word too, so "er " does not match "erase", nor "louder", where no space
            // precedes the "er".
            bool has (std::initializer_list<const char*> phrases) const
            {
                for (auto* p : phrases)
                    if (text.contains (" " + juce::String (p)))
                        return true;
                return false;
            }

            // Finds the first number followed by "db", joined to it or not: "-3db" is split into
            // "-3" and "db" and gives 3. The sign is dropped because callers take the direction
            // from the wording or, for a tone, from the kind of value.
            std::optional<double> getDecibels() const
            {
                const auto p = pieces (replaceAll (text, "db", " db"));
                for (int i = 1; i < p.size(); ++i)
                    if (p[i] == "db" && isNumberText (p[i - 1], "+-.0123456789"))
                        return std::abs (p[i - 1].getDoubleValue());
                return std::nullopt;
            }
        };

        // Sums up the EQ changes of the whole request, since they end up in one step. A shelf
        // frequency of 0 means that shelf has not been asked for; eqStep() then fills in a
        // default.
        struct EqPlan
        {
            struct Bell { double frequency, gain, q; };

            double lowCut = 0, highCut = 0, lowShelfFreq = 0, lowShelfGain = 0, highShelfFreq = 0, highShelfGain = 0;
            std::vector<Bell> bells;

            // False when the EQ has no band left for a new bell.
            bool addBell (double frequency, double gain, double q)
            {
                // A second change at the same centre, within 1 Hz, adds its gain to the existing
                // bell and keeps that bell's q. "Less muddy, less muddy" gives one bell of -6 dB
                // and leaves the other band free.
                for (auto& b : bells)
                    if (std::abs (b.frequency - frequency) <= 1.0)
                    {
                        b.gain += gain;
                        return true;
                    }
                // Two is what eqStep() can write, as mid1 and mid2. Raising this limit alone would
                // lose the extra bells.
                if (bells.size() >= 2)
                    return false;
                bells.push_back ({ frequency, gain, q });
                return true;
            }
        };

        // The target is in LUFS and the peak ceiling in dB, both negative. The name stays empty
        // when the request gave a number instead of a kind of use, and the summary line is worded
        // accordingly.
        struct LoudnessTarget
        {
            double target, ceiling;
            juce::String name;
        };

        // Words that carry no instruction. A clause made up of them is dropped without a
        // complaint, and they may stand beside the verbs in a part action. Adding a word here
        // therefore changes both checks.
        const juce::StringArray& fillerWords()
        {
            static const juce::StringArray words { "please", "it", "this", "that", "the", "audio", "sound", "make", "can", "you",
                                                   "could", "a", "some", "just", "now", "thanks", "thank", "me", "i", "want",
                                                   "would", "like", "to", "put", "apply", "on", "in", "for", "of", "an",
                                                   "version", "give" };
            return words;
        }

        //==============================================================================
        class Interpreter
        {
        public:
            // The analysis is borrowed, not owned, so it must outlive run(). It may be null, in
            // which case neutral frequencies and fixed thresholds are used.
            Interpreter (const ContentAnalysis* a, juce::StringArray names) : analysis (a), partNames (std::move (names)) {}

            // Meant for one call per object: the recipe is moved out at the end, and the quotes,
            // the EQ plan and its position are not reset.
            EffectRecipe run (const juce::String& request)
            {
                // Quotes go first, so that a quoted word is not read as a part name, a joining
                // word or an effect.
                auto text = takeQuotes (request.toLowerCase());
                // Parts are taken while commas and "and" are still in the text, because a list
                // such as "the vocals and drums" has to be seen whole before those words split
                // clauses.
                text = takeParts (text);
                // The marks were put in with spaces around them. The joining phrases below expect
                // single spaces, so the doubled ones must go first.
                text = collapseSpaces (text);

                // Punctuation ends clauses; a full stop between digits is a decimal point.
                TextBuilder cut;
                juce::juce_wchar before = 0;
                for (auto p = text.getCharPointer(); ! p.isEmpty();)
                {
                    const auto c = p.getAndAdvance();
                    // Both neighbours must be digits: "2.5" keeps its stop, "by 3. thanks" does
                    // not. At the end of the text *p is the terminating zero, which is no digit.
                    const bool decimal = c == '.' && juce::CharacterFunctions::isDigit (before)
                                      && juce::CharacterFunctions::isDigit (*p);
                    const bool ends = c == '!' || c == '?' || c == ';' || c == '.' || c == '\n' || c == '\t';
                    cut.add (ends && ! decimal ? juce::juce_wchar (' ') : c);
                    before = c;
                }
                text = cut.toString();
                // This has to come before the joining words are cut: " with " would otherwise
                // split "replace it with the clipboard" into two clauses and part the edit from
                // its source.
                for (auto* p : { " with the clipboard", " with what's on the clipboard", " with the contents of the clipboard" })
                    text = replaceAll (text, p, " from the clipboard");
                // The longest phrase comes first. If " and " were replaced before " and then ",
                // the comma would swallow the space in front of "then" and leave it stuck at the
                // head of the next clause.
                for (auto* p : { " and then ", " then ", " and ", " plus ", " also ", " with ", " but " })
                    text = replaceAll (text, p, ",");

                juce::StringArray clauses;
                clauses.addTokens (text, ",", "");
                for (auto clause : clauses)
                {
                    clause = clause.trim();
                    if (clause.contains ("@part"))
                    {
                        // With the mark taken out, "mute @part" leaves "mute", which is wholly an
                        // action on the part. Anything more, such as "remove the reverb from
                        // @part", is refused there and goes on as an effect.
                        const auto rest = withoutPart (clause).trim();
                        if (interpretPartAction (" " + rest + " "))
                            continue;
                        // "turn @part up" would leave "turn up" once the mark is gone, but "bring
                        // @part up" would leave words that no gain rule knows. Rewriting the
                        // direction as "louder" or "quieter" while the mark still shows where it
                        // belongs lets the gain rules take both.
                        auto spaced = (" " + clause + " ").replace ("@part up ", "@part louder ").replace ("@part down ", "@part quieter ");
                        clause = withoutPart (spaced).trim();
                    }
                    // A clause that held just the part mention is empty by now. It is dropped
                    // quietly, as the part itself has already been noted.
                    if (clause.isEmpty() || isOnlyFiller (clause))
                        continue;
                    if (! interpret (Clause { " " + clause + " " }))
                        recipe.notUnderstood.add (clause);
                }

                // Some words name a part and an action at once. "karaoke" alone leaves no clause
                // to interpret, so its implied removal of the vocals is applied here; an action
                // stated outright has precedence.
                if (recipe.part && recipe.partAction == EffectRecipe::none && recipe.steps.empty()
                    && impliedAction != EffectRecipe::none)
                    recipe.partAction = impliedAction;
                // The EQ step goes where EQ was first asked for. Other steps are only appended, so
                // the stored index is still valid: "compress, brighter, reverb" stores 1 and ends
                // as COMP, EQUA, VERB.
                if (eqPosition)
                    recipe.steps.insert (recipe.steps.begin() + (std::ptrdiff_t) *eqPosition, eqStep());
                return std::move (recipe);
            }

        private:
            const ContentAnalysis* analysis;
            juce::StringArray partNames;
            // What a word like "karaoke" suggests should happen to the part; run() uses it when no
            // clause gave an action.
            EffectRecipe::PartAction impliedAction = EffectRecipe::none;
            EffectRecipe recipe;
            // The text at index n is the one that the mark "#n" stands for.
            juce::StringArray quotes;
            EqPlan eq;
            // The index in recipe.steps at which the EQ step will be inserted; without a value, no
            // EQ was asked for and no step is written.
            std::optional<size_t> eqPosition;

            struct PartMatch
            {
                // Character offsets into the text that was searched, with end just past the match.
                // They hold until that text is changed.
                int start = 0, end = 0;
                EffectRecipe::Part part;
                // Set when the match came from the stem word lists and not from the document's own
                // part names. takePart() looks for kind words and lists of names for the latter.
                bool stem = false;
            };

            //==============================================================================
            juce::String takeQuotes (const juce::String& text)
            {
                // Straight and curly marks, single and double, are treated alike, so a closing
                // mark need not be of the same kind as the opening one.
                auto isQuote = [] (juce::juce_wchar c)
                { return c == 0x22 || c == 0x27 || c == 0x2018 || c == 0x2019 || c == 0x201c || c == 0x201d; };
                TextBuilder outer, buffer;
                bool inside = false;
                for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
                {
                    const auto c = *p;
                    if (! inside)
                    {
                        // A straight apostrophe right after a letter belongs to the word, as in
                        // "don't" or "what's", and does not open a quote.
                        if (c == 0x27 && ! outer.isEmpty() && juce::CharacterFunctions::isLetter (outer.last()))
                            outer.add (c);
                        else if (isQuote (c))
                        {
                            inside = true;
                            buffer.chars.clear();
                        }
                        else
                            outer.add (c);
                        continue;
                    }
                    // An apostrophe straight after the opening mark is part of the quoted word, as
                    // in "'cause", and does not close an empty quote.
                    if (c == 0x27 && buffer.isEmpty())
                        buffer.add (c);
                    else if (isQuote (c))
                    {
                        // The size before adding is the index the text is about to get. The spaces
                        // make the mark a word of its own, which wordTarget() looks for as " #0 ".
                        outer.add (" #" + juce::String (quotes.size()) + " ");
                        quotes.add (buffer.toString().trim());
                        inside = false;
                    }
                    else
                        buffer.add (c);
                }
                // A quote that was not closed is put back as ordinary text without its opening
                // mark, so its words can still be interpreted.
                if (inside)
                    outer.chars.insert (outer.chars.end(), buffer.chars.begin(), buffer.chars.end());
                return outer.toString();
            }

            //==============================================================================
            static int findWhole (const juce::String& text, const juce::String& word, int from)
            {
                // An empty word would be found at every position, so it counts as absent.
                if (word.isEmpty())
                    return -1;
                // A hit inside a longer word is skipped and the search goes on one character
                // later, so "bass" is still found in "bassoon and bass".
                for (int at = text.indexOf (from, word); at >= 0; at = text.indexOf (at + 1, word))
                {
                    const auto before = at == 0 ? juce::juce_wchar (' ') : text[at - 1];
                    // Past the last character the string gives 0, which is neither letter nor
                    // digit, so a word at the very end counts as whole. A hyphen after it makes it
                    // the first half of a compound, not a mention.
                    const auto after = text[at + word.length()];
                    if (! isLetterOrDigit (before) && ! isLetterOrDigit (after) && after != '-')
                        return at;
                }
                return -1;
            }

            // Gives the words before a position with the nearest first, so index 0 is the direct
            // neighbour. Commas count as spaces. Looking further back than the text goes gives
            // empty strings.
            static juce::StringArray wordsBefore (const juce::String& text, int position)
            {
                auto words = pieces (text.substring (0, position).replaceCharacter (',', ' '));
                juce::StringArray nearestFirst;
                for (int i = words.size(); --i >= 0;)
                    nearestFirst.add (words[i]);
                return nearestFirst;
            }

            // The comparison is exact, so the word must already be in lower case, as the request
            // text is by this point.
            static bool in (const char* list, const juce::String& word)    { return getPartWordList (list).contains (word); }

            // A part named by a single letter, say "A", would match the article in almost any
            // request. It counts when a kind word stands next to it or when it is listed with
            // other parts.
            bool acceptsOneLetter (const juce::String& text, const juce::String& letter, const juce::String& name) const
            {
                for (int at = findWhole (text, letter, 0); at >= 0; at = findWhole (text, letter, at + 1))
                {
                    auto after = text.substring (at + 1);
                    for (auto* c = ",&/+"; *c != 0; ++c)
                        after = after.replaceCharacter ((juce::juce_wchar) *c, ' ');
                    const auto p = pieces (after);
                    int h = 0;
                    // Skips joining words and the part names after them to reach a kind word that
                    // closes a list. With parts A and B, "a and b tracks" leaves [and, b, tracks];
                    // h goes from 0 to 2 and lands on "tracks". The bound keeps a trailing "and"
                    // from running past the end.
                    while ((p[h] == "and" || p[h] == "the") && h + 1 < p.size())
                        h += partNames.contains (p[h + 1], true) ? 2 : 1;
                    if (in ("kinds", wordsBefore (text, at)[0]) || in ("kinds", p[h])
                        || ! findPartsListedWith (text, name, partNames).isEmpty())
                        return true;
                }
                return false;
            }

            /** The nearest words before position in u, nearest first, at most count. */
            static juce::StringArray wordsBefore (const std::u32string& u, size_t position, int count)
            {
                juce::StringArray words;
                auto end = std::min (position, u.size());
                // Reads backwards and stops after count words, so the cost does not grow with the
                // text before the position, unlike the overload above. Near the start it can
                // return fewer words than asked for.
                while (words.size() < count)
                {
                    while (end > 0 && (u[end - 1] == ' ' || u[end - 1] == ','))
                        --end;
                    if (end == 0)
                        break;
                    auto start = end;
                    while (start > 0 && u[start - 1] != ' ' && u[start - 1] != ',')
                        --start;
                    words.add (toString (u.substr (start, end - start)));
                    end = start;
                }
                return words;
            }

            // One element per character gives constant-time indexing. The offsets stay equal to
            // juce::String character positions, which takePart() relies on when it cuts the text
            // with them.
            static std::u32string toU32 (const juce::String& text)
            {
                std::u32string u;
                for (auto p = text.getCharPointer(); ! p.isEmpty();)
                    u.push_back ((char32_t) p.getAndAdvance());
                return u;
            }

            static juce::String toString (const std::u32string& u)
            {
                TextBuilder b;
                for (auto c : u)
                    b.add ((juce::juce_wchar) c);
                return b.toString();
            }

            /** The first part named at or after from: the leftmost whole-word mention, the
                longest where two start together, the document's own names first. One walk
                through the text, each word start tried against every name. */
            std::optional<PartMatch> findPart (const juce::String& text, int from) const
            {
                struct Candidate
                {
                    // The word is kept in both forms: UTF-32 for comparing against the text, and
                    // as a string for the phrase shown to the user.
                    std::u32string word;
                    juce::String matched, name;
                    // allBut marks a word that stands for everything except the named part;
                    // needsCue marks one that counts only after a cue word.
                    bool allBut, needsCue, stem;
                };
                std::vector<Candidate> candidates;
                // The document's names go in before the stems. That order decides between two
                // matches of the same length, because the first one found is kept.
                for (auto& entry : partNames)
                {
                    const auto word = entry.toLowerCase().trim();
                    // Empty names are left out here, and one-letter names have to pass the
                    // stricter test.
                    if (word.length() >= 2 || (word.length() == 1 && acceptsOneLetter (text, word, entry.trim())))
                        candidates.push_back ({ toU32 (word), word, entry.trim(), false, false, false });
                }
                for (auto& row : getStemWords())
                {
                    for (auto& w : row.words)
                        candidates.push_back ({ toU32 (w), w, row.name, row.allBut, false, true });
                    for (auto& w : row.cueWords)
                        candidates.push_back ({ toU32 (w), w, row.name, row.allBut, true, true });
                }

                const auto u = toU32 (text);
                for (size_t at = (size_t) std::max (0, from); at < u.size(); ++at)
                {
                    // Looks at word starts only; a position that follows a letter or digit lies
                    // inside a word.
                    if (at > 0 && isLetterOrDigit ((juce::juce_wchar) u[at - 1]))
                        continue;
                    std::optional<PartMatch> best;
                    for (auto& c : candidates)
                    {
                        // The end is checked against the text before comparing, so a name longer
                        // than what is left is skipped.
                        const auto end = at + c.word.size();
                        if (c.word.empty() || end > u.size() || u.compare (at, c.word.size(), c.word) != 0)
                            continue;
                        const auto after = end < u.size() ? (juce::juce_wchar) u[end] : 0;
                        if (isLetterOrDigit (after) || after == '-')
                            continue;
                        if (c.needsCue)
                        {
                            // A cue word directly before is enough, or a determiner such as "the".
                            // For "bass" a determiner needs a strong word before it as well,
                            // because without one the phrase may be about low frequencies. At the
                            // start of the text the missing words are empty strings and do not
                            // count.
                            const auto before = wordsBefore (u, at, 2);
                            const bool cued = in ("strong", before[0])
                                           || (in ("determiners", before[0]) && (c.name != "bass" || in ("strong", before[1])));
                            if (! cued)
                                continue;
                        }
                        // Strictly greater, so the longest name wins and the earlier candidate
                        // keeps a tie. With parts "Lead" and "Lead Vocal", the text "lead vocal"
                        // gives the second.
                        if (! best || (int) end > best->end)
                            best = PartMatch { (int) at, (int) end, { c.name, c.allBut, c.matched, {} }, c.stem };
                    }
                    // Positions are tried from left to right, so the first one with a match is the
                    // leftmost mention.
                    if (best)
                        return best;
                }
                return std::nullopt;
            }

            // A recipe holds one part. The first mention is kept, a repeat of the same part is
            // accepted, and a different one is reported under the words the user wrote.
            void notePart (const EffectRecipe::Part& part)
            {
                if (! recipe.part)
                    recipe.part = part;
                else if (recipe.part->name != part.name || recipe.part->allBut != part.allBut)
                    recipe.notUnderstood.add (fill (tr ("{0} (one part at a time)"), { part.phrase }));
            }

            /** The text with the part replaced by a mark; resumeAt is where the mark starts,
                before which nothing changed. */
            juce::String takePart (juce::String text, PartMatch match, int& resumeAt)
            {
                auto& part = match.part;
                const bool stem = match.stem;
                // Kept apart because the phrase is widened below with the words around it, while
                // the test for "instrumental" needs the bare word.
                const auto matched = part.phrase;
                const auto before = wordsBefore (text, match.start);
                // i counts the words in front that belong to the mention, from the nearest
                // outwards: a kind word (for the document's own names), a determiner, then an
                // excepting word and its companions.
                int i = (! stem && in ("kinds", before[0])) ? 1 : 0;
                if (in ("determiners", before[i]))
                    ++i;
                if (in ("excepting", before[i]))
                {
                    // Flipped, not set: a word that already means "all but" a part turns back into
                    // the part itself when it is excepted.
                    part.allBut = ! part.allBut;
                    part.phrase = "everything " + before[i] + " " + part.phrase;
                    ++i;
                    // The order follows the words from the nearest outwards, as each is tried
                    // once. For "everything other than the vocals", i is 2 after "the" and "than"
                    // if those are in the lists; "other" then makes it 3 and "everything" 4.
                    for (auto* w : { "for", "other", "else", "everything", "all" })
                        if (before[i] == w)
                            ++i;
                }
                else if (i > 0)
                    part.phrase = before[0] + " " + part.phrase;
                // A preposition goes out of the text along with the mention but is not put in the
                // phrase, which is kept for showing to the user.
                const int p = in ("prepositions", before[i]) ? 1 : 0;
                // Asking for the instrumental and nothing else means keeping that reading, so the
                // wish is remembered in case no clause states an action.
                if (part.allBut && matched == "instrumental")
                    impliedAction = EffectRecipe::isolate;

                // Moves the start back one word per round. In "remove the vocals" the match starts
                // at 11; the head "remove the" has its last space at 6, so the start becomes 7.
                // Without a space the search gives -1 and the start becomes 0.
                for (int k = 0; k < i + p; ++k)
                {
                    const auto head = text.substring (0, match.start).trimEnd();
                    match.start = head.lastIndexOfChar (' ') + 1;
                }
                // Takes a possessive ending along, so that no stray "'s" is left behind in the
                // clause.
                if (text.substring (match.end).startsWith ("'s"))
                    match.end += 2;

                if (! stem)
                {
                    part.listedWith = findPartsListedWith (text, part.name, partNames);
                    // scan runs ahead over separators, "and" and "the", while match.end moves only
                    // at a listed name or a closing kind word. In "lead and drums and add reverb"
                    // the mark therefore ends after "drums", and the second "and" is left to split
                    // the clauses.
                    int scan = match.end;
                    for (;;)
                    {
                        while (scan < text.length() && juce::String (" ,&/+").containsChar (text[scan]))
                            ++scan;
                        bool moved = false;
                        for (auto& listed : part.listedWith)
                        {
                            const auto n = listed.toLowerCase().trim();
                            // The character after the name must not continue a word, so a part
                            // called "Drum" is not found in "drums". Reading just past the end
                            // gives 0, which passes.
                            if (n.isNotEmpty() && text.substring (scan).startsWith (n) && ! isLetterOrDigit (text[scan + n.length()]))
                            {
                                scan += n.length();
                                match.end = scan;
                                moved = true;
                                break;
                            }
                        }
                        if (moved)
                            continue;
                        int wordEnd = scan;
                        while (wordEnd < text.length() && ! juce::String (" ,&/+").containsChar (text[wordEnd]))
                            ++wordEnd;
                        const auto word = text.substring (scan, wordEnd);
                        if (word.isNotEmpty() && (word == "and" || word == "the"))
                        {
                            scan = wordEnd;
                            continue;
                        }
                        // A kind word after the last name, as in "lead and drums tracks", belongs
                        // to the mention and ends the scan.
                        if (in ("kinds", word))
                            match.end = wordEnd;
                        break;
                    }
                }
                notePart (part);
                // Passed back so that the next search starts at the mark instead of going through
                // the unchanged text before it again.
                resumeAt = match.start;
                return text.substring (0, match.start) + " @part " + text.substring (match.end);
            }

            juce::String takeParts (juce::String text)
            {
                // Each of these names the vocals and says what to do with them, so both are noted
                // here. They are taken before the search for named parts, which knows nothing
                // about the action.
                const std::pair<const char*, EffectRecipe::PartAction> phrases[] {
                    { "a cappella", EffectRecipe::isolate }, { "a capella", EffectRecipe::isolate },
                    { "acappella", EffectRecipe::isolate }, { "acapella", EffectRecipe::isolate },
                    { "karaoke", EffectRecipe::remove } };
                for (auto& [phrase, action] : phrases)
                {
                    const int at = findWhole (text, phrase, 0);
                    if (at < 0)
                        continue;
                    notePart ({ "vocals", false, phrase, {} });
                    impliedAction = action;
                    text = text.substring (0, at) + " @part " + text.substring (at + juce::String (phrase).length());
                }
                // takePart() moves from forward through its reference parameter, so each search
                // goes on from the last mark.
                int from = 0;
                while (auto match = findPart (text, from))
                    text = takePart (text, *match, from);
                return text;
            }

            // Takes out every mark and rebuilds the text with single spaces and one at each end,
            // the form Clause expects.
            static juce::String withoutPart (const juce::String& text)
            {
                auto p = pieces (text);
                p.removeString ("@part");
                return " " + p.joinIntoString (" ") + " ";
            }

            static bool isOnlyFiller (const juce::String& text)
            {
                if (text.isEmpty())
                    return true;
                juce::StringArray p;
                p.addTokens (text, " ", "");
                for (auto& w : p)
                    if (! fillerWords().contains (w))
                        return false;
                return true;
            }

            // Accepts a clause when every word is filler or in one of the two lists, and at least
            // one is in that list. "remove the reverb" fails at "reverb" and is left to the effect
            // rules. Returns true when the clause has been dealt with, even if it contradicts an
            // earlier one.
            bool interpretPartAction (const juce::String& clause)
            {
                static const juce::StringArray removeWords { "remove", "mute", "silence", "delete", "kill", "get", "rid", "of",
                                                             "eliminate", "take", "out", "lose", "drop", "cut", "strip", "no",
                                                             "without", "minus", "off" };
                static const juce::StringArray keepWords { "isolate", "extract", "solo", "just", "only", "keep", "pull", "out",
                                                           "separate", "leave", "the", "rest", "alone" };
                const auto words = pieces (clause);
                auto fits = [&] (const juce::StringArray& list)
                {
                    // Filler alone does not count: at least one word has to come from the list
                    // itself. The list is asked first because some words, such as "just", are in
                    // both.
                    bool any = false;
                    for (auto& w : words)
                    {
                        if (list.contains (w))
                            any = true;
                        else if (! fillerWords().contains (w))
                            return false;
                    }
                    return any;
                };
                EffectRecipe::PartAction action = EffectRecipe::none;
                // Removal is tried first, which matters for "out", a word both lists hold: "take
                // out" removes. "pull out" fails here at "pull" and is then read as keeping.
                if (fits (removeWords))
                    action = EffectRecipe::remove;
                else if (fits (keepWords))
                    action = EffectRecipe::isolate;
                if (action == EffectRecipe::none)
                    return false;
                // The first action stays when a later clause asks for the opposite; the conflict
                // is reported instead.
                if (recipe.partAction != EffectRecipe::none && recipe.partAction != action)
                    recipe.notUnderstood.add (tr ("removing and keeping the same part"));
                else
                    recipe.partAction = action;
                return true;
            }

            //==============================================================================
            void addStep (const juce::String& id, juce::NamedValueSet settings, const juce::String& line)
            {
                // The step and its summary line are added together, so the user can read what each
                // step will do. EQ changes do not come through here, as their single step is built
                // at the end.
                recipe.steps.push_back ({ id, std::move (settings) });
                recipe.summary.add (line);
            }

            // Has to be called by every rule that changes eq: run() writes the EQ step only if a
            // position was recorded. Later calls leave the first position alone.
            void touchEq()
            {
                if (! eqPosition)
                    eqPosition = recipe.steps.size();
            }

            void bell (const juce::String& label, double frequency, double gain, double q)
            {
                touchEq();
                // When both bands are taken by other frequencies, the request is reported and no
                // summary line is written, so the summary does not promise a change that is not
                // made.
                if (! eq.addBell (frequency, gain, q))
                {
                    recipe.notUnderstood.add (fill (tr ("{0} (the EQ has only two bands for this)"), { label.toLowerCase() }));
                    return;
                }
                recipe.summary.add (fill (tr ("{0}: {1} at {2}"), { label, formatGain (gain), formatFrequency (frequency) }));
            }

            void lowShelf (const juce::String& label, double frequency, double gain)
            {
                touchEq();
                // There is one low shelf, so the first request sets its frequency and later ones
                // add their gain to it. Without analysis, "warmer, more bass" gives +2 and +3 dB,
                // together +5 dB at 200 Hz.
                if (eq.lowShelfFreq <= 0)
                    eq.lowShelfFreq = frequency;
                eq.lowShelfGain += gain;
                recipe.summary.add (fill (tr ("{0}: low shelf {1} at {2}"), { label, formatGain (gain), formatFrequency (frequency) }));
            }

            void highShelf (const juce::String& label, double frequency, double gain)
            {
                touchEq();
                // Works like the low shelf: the first frequency stays and gains add up, so
                // "brighter" followed by "darker" cancels out to 0 dB.
                if (eq.highShelfFreq <= 0)
                    eq.highShelfFreq = frequency;
                eq.highShelfGain += gain;
                recipe.summary.add (fill (tr ("{0}: high shelf {1} at {2}"), { label, formatGain (gain), formatFrequency (frequency) }));
            }

            // Adds a note to the label when the analysis changed the frequency, so that the user
            // can see why it differs. Without analysis, or with any other voice result, the label
            // is left as it is.
            juce::String withVoice (const juce::String& label) const
            {
                if (analysis != nullptr && analysis->voice == ContentAnalysis::lower)
                    return fill (tr ("{0} (lower voice)"), { label });
                if (analysis != nullptr && analysis->voice == ContentAnalysis::higher)
                    return fill (tr ("{0} (higher voice)"), { label });
                return label;
            }

            double voiceFrequency (double lower, double higher, double neutral)
            {
                // Set even when an analysis is present, because it says that the result depends on
                // one. A caller can use it to tell which requests an analysis would change.
                recipe.needsAnalysis = true;
                if (analysis != nullptr && analysis->voice == ContentAnalysis::lower)
                    return lower;
                if (analysis != nullptr && analysis->voice == ContentAnalysis::higher)
                    return higher;
                return neutral;
            }

            void voiceBell (const char* label, double lower, double higher, double neutral, double gain, double q)
            {
                // The label arrives in English and is translated here, before the note about the
                // voice is put around it.
                const auto f = voiceFrequency (lower, higher, neutral);
                bell (withVoice (tr (label)), f, gain, q);
            }

            void voiceLowShelf (const char* label, double lower, double higher, double neutral, double gain)
            {
                const auto f = voiceFrequency (lower, higher, neutral);
                lowShelf (withVoice (tr (label)), f, gain);
            }

            void fixProblems (bool plosives, bool sibilance)
            {
                // Requests add up, and a fix already asked for gets no second summary line. "Fix
                // the pops, fix the problems" writes the plosives line once and then just the
                // de-ess line.
                auto fixes = recipe.problemFixes.value_or (std::pair<bool, bool> { false, false });
                if (plosives && ! fixes.first)
                    recipe.summary.add (tr ("Fix plosives (low-frequency pops), just where they are"));
                if (sibilance && ! fixes.second)
                    recipe.summary.add (tr ("Fix harsh S's (de-ess), just where they are"));
                recipe.problemFixes = std::pair<bool, bool> { fixes.first || plosives, fixes.second || sibilance };
            }

            ProcessStep eqStep() const
            {
                juce::NamedValueSet s;
                s.set ("lowCut", eq.lowCut);
                s.set ("highCut", eq.highCut);
                // A shelf that was not asked for has frequency 0, which is replaced by a usable
                // default; its gain of 0 dB keeps it flat.
                s.set ("lowShelfFreq", eq.lowShelfFreq <= 0 ? 100.0 : eq.lowShelfFreq);
                // Limited here and not while adding, so the sum is what counts: +20 and -6 dB
                // asked for one shelf give +14, not +12.
                s.set ("lowShelfGain", juce::jlimit (-18.0, 18.0, eq.lowShelfGain));
                s.set ("highShelfFreq", eq.highShelfFreq <= 0 ? 8000.0 : eq.highShelfFreq);
                s.set ("highShelfGain", juce::jlimit (-18.0, 18.0, eq.highShelfGain));
                // Bands that were not used are still written, flat at 0 dB, so the step states a
                // full set of values for both.
                const EqPlan::Bell missing[] { { 500.0, 0.0, 1.0 }, { 2500.0, 0.0, 1.0 } };
                for (int n = 1; n <= 2; ++n)
                {
                    // n counts from 1 to match the setting names mid1 and mid2, hence the - 1 for
                    // the index.
                    const auto& b = (size_t) n <= eq.bells.size() ? eq.bells[(size_t) n - 1] : missing[n - 1];
                    const auto prefix = "mid" + juce::String (n);
                    s.set (prefix + "Freq", b.frequency);
                    s.set (prefix + "Gain", juce::jlimit (-18.0, 18.0, b.gain));
                    s.set (prefix + "Q", b.q);
                }
                return { "EQUA", s };
            }

            //==============================================================================
            static std::optional<double> numberWithUnit (const Clause& clause, std::initializer_list<const char*> units)
            {
                TextBuilder spaced;
                for (auto t = clause.text.getCharPointer(); ! t.isEmpty();)
                {
                    const auto c = t.getAndAdvance();
                    spaced.add (c);
                    const auto next = *t;
                    // Puts a space between a digit and its unit: "500ms" becomes "500 ms" and
                    // "2khz" becomes "2 khz". A "k" with no letter after it stays with the number,
                    // so "2k" can be read as 2000 below.
                    if (juce::CharacterFunctions::isDigit (c) && juce::CharacterFunctions::isLetter (next)
                        && (next != 'k' || juce::CharacterFunctions::isLetter (t[1])))
                        spaced.add (' ');
                }
                const auto p = pieces (spaced.toString());
                for (int i = 1; i < p.size(); ++i)
                    for (auto* unit : units)
                    {
                        // Units match as prefixes, so "sec" also takes "seconds". A lone "s" must
                        // be the whole word, or "2 sine tones" would be read as two seconds.
                        const bool fits = juce::String (unit) == "s" ? p[i] == "s" : p[i].startsWith (unit);
                        if (! fits || ! isNumberText (p[i - 1], "+-.0123456789k"))
                            continue;
                        auto number = p[i - 1];
                        // A number ending in "k" counts thousands: "1.5k hz" gives 1500. The sign
                        // is kept here, unlike in getDecibels(), and the limits are left to the
                        // caller.
                        if (number.endsWith ("k"))
                            return number.dropLastCharacters (1).getDoubleValue() * 1000.0;
                        return number.getDoubleValue();
                    }
                return std::nullopt;
            }

            bool wordTarget (const Clause& c)
            {
                // The short forms end in a space so that they match whole words: "um " does not
                // fire on "umbrella".
                const bool fillers = c.has ({ "um ", "umm", "ums ", "uh ", "uhs ", "uhh", "uhm", "erm", "ers ", "er ", "ahs ",
                                              "hmm", "filler", "hesitation", "disfluenc" });
                juce::String quoted;
                for (int i = 0; i < quotes.size(); ++i)
                    if (c.text.contains (" #" + juce::String (i) + " "))
                    {
                        quoted = quotes[i];
                        break;
                    }
                // Without quotes, the single word after "word" is taken: "remove the word
                // basically" gives "basically".
                if (quoted.isEmpty() && c.has ({ "word " }))
                    quoted = c.text.fromFirstOccurrenceOf (" word ", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
                if (! fillers && quoted.isEmpty())
                    return false;

                TranscriptEdit edit;
                // An empty text stands for the filler words as a group. They win over a quoted
                // word in the same clause.
                edit.text = fillers ? juce::String() : quoted;
                // The clipboard comes first, since it settles the action whatever the verb.
                // Replacing without the clipboard means a bleep, and a clause with no known verb
                // falls through to silencing.
                if (c.has ({ "clipboard" }))
                {
                    edit.action = TranscriptEdit::replace;
                    edit.fromClipboard = true;
                }
                else if (c.has ({ "bleep", "beep" }))
                    edit.action = TranscriptEdit::replace;
                else if (c.has ({ "select", "find", "where", "show", "locate", "go to", "jump" }))
                    edit.action = TranscriptEdit::find;
                else if (c.has ({ "remove", "delete", "cut", "take out", "get rid", "edit out", "strip", "eliminate", "drop" }))
                    edit.action = TranscriptEdit::remove;
                else
                    edit.action = TranscriptEdit::silence;

                // A recipe holds one transcript edit. The same edit asked for twice passes
                // quietly, a different one is reported, and the first stays in both cases. The
                // clause counts as handled either way.
                if (recipe.transcriptEdit)
                {
                    const auto& old = *recipe.transcriptEdit;
                    if (old.action != edit.action || old.text != edit.text || old.fromClipboard != edit.fromClipboard)
                        recipe.notUnderstood.add (tr ("only one transcript edit at a time"));
                    return true;
                }
                recipe.transcriptEdit = edit;
                const auto what = edit.text.isEmpty() ? tr ("filler words (um, uh, er ...)")
                                                      : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + edit.text
                                                            + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
                const char* line = edit.action == TranscriptEdit::find     ? "Select the first {0}"
                                 : edit.action == TranscriptEdit::remove   ? "Delete every {0}"
                                 : edit.action == TranscriptEdit::silence  ? "Silence every {0}"
                                 : edit.fromClipboard                      ? "Replace every {0} with the clipboard"
                                                                           : "Bleep every {0}";
                recipe.summary.add (fill (tr (line), { what }));
                return true;
            }

            bool toneRule (const Clause& c)
            {
                EffectRecipe::Tone tone;
                tone.spec.wave = ToneSpec::sine;
                tone.spec.frequency = 1000.0;
                tone.spec.level = -12.0;
                const auto khz = numberWithUnit (c, { "khz" });
                // The two units are looked up separately because "hz" is matched from the start of
                // a word and so does not find "khz". "2 khz" and "2000 hz" both give 2000.
                const auto frequency = khz ? std::optional<double> (*khz * 1000.0) : numberWithUnit (c, { "hz" });
                // The first kind of sound named wins. The sine branch changes nothing, as that is
                // the default set above. The word "tone" alone is accepted only with a frequency,
                // so that "a warmer tone" is left to the EQ rules.
                if (c.has ({ "white noise" }))                                  tone.spec.wave = ToneSpec::whiteNoise;
                else if (c.has ({ "pink noise" }))                              tone.spec.wave = ToneSpec::pinkNoise;
                else if (c.has ({ "square" }))                                  tone.spec.wave = ToneSpec::square;
                else if (c.has ({ "sawtooth", "saw wave", "saw tooth" }))       tone.spec.wave = ToneSpec::sawtooth;
                else if (c.has ({ "triangle" }))                                tone.spec.wave = ToneSpec::triangle;
                else if (c.has ({ "sine", "beep", "test tone", "reference tone", "bleep" })) {}
                else if (! (c.has ({ "tone" }) && frequency && ! c.has ({ "room tone" })))
                    return false;

                if (frequency)
                    tone.spec.frequency = juce::jlimit (1.0, 24000.0, *frequency);
                tone.seconds = c.has ({ "beep", "bleep" }) ? 0.5 : 2.0;
                // A stated length replaces the default, with the smallest unit looked for first:
                // "1.5 min" gives 90 seconds. The limits after the chain keep it between a
                // millisecond and an hour.
                if (auto ms = numberWithUnit (c, { "ms", "milli" }))
                    tone.seconds = *ms / 1000.0;
                else if (auto s = numberWithUnit (c, { "sec", "s" }))
                    tone.seconds = *s;
                else if (c.has ({ "half a second", "half second" }))
                    tone.seconds = 0.5;
                else if (auto m = numberWithUnit (c, { "min" }))
                    tone.seconds = *m * 60.0;
                tone.seconds = juce::jlimit (0.001, 3600.0, tone.seconds);
                const bool noise = tone.spec.wave == ToneSpec::whiteNoise || tone.spec.wave == ToneSpec::pinkNoise;
                // The size of the stated level is used with a minus sign, so "6 db" and "-6 db"
                // both mean -6, and the result is not below -120.
                if (auto db = c.getDecibels())
                    tone.spec.level = -std::min (*db, 120.0);
                else
                    tone.spec.level = noise ? -20.0 : -12.0;

                // The first tone stays. The clause still counts as handled, so its text is not
                // reported a second time as not understood.
                if (recipe.tone)
                {
                    recipe.notUnderstood.add (tr ("only one tone at a time"));
                    return true;
                }
                recipe.tone = tone;
                auto description = tone.spec.describe();
                description = description.substring (0, 1).toUpperCase() + description.substring (1);
                juce::String length;
                if (tone.seconds < 10.0)
                {
                    length = juce::String (tone.seconds, 2);
                    // Takes off the zeros the fixed two decimals leave, then a bare point: "0.50"
                    // becomes "0.5" and "2.00" becomes "2".
                    while (length.endsWith ("0"))
                        length = length.dropLastCharacters (1);
                    if (length.endsWith ("."))
                        length = length.dropLastCharacters (1);
                }
                else
                    length = general (tone.seconds);
                recipe.summary.add (fill (tr ("{0}, {1} s (or the selection's length)"), { description, length }));
                return true;
            }

            void reverbStep (const Clause& c, double scale)
            {
                juce::String size = tr ("medium room");
                double room = 55, damping = 50, base = 20;
                // Small rooms are tested first, so a clause that names both sizes gets the small
                // one. The size sets three values together: room size, damping and the level the
                // scaling starts from.
                if (c.has ({ "small", "tight", "booth", "closet", "little room", "bathroom" }))
                {
                    size = tr ("small room");
                    room = 25; damping = 60; base = 15;
                }
                else if (c.has ({ "hall", "large", "big", "huge", "church", "cathedral", "arena", "stadium", "cave", "massive", "long" }))
                {
                    size = tr ("large hall");
                    room = 88; damping = 40; base = 25;
                }
                // Wording such as "a little" uses 0.6 in place of the general 0.5. "A little
                // reverb" gives 20 x 0.6 = 12%; "huge reverb" is a large hall with the scale
                // doubled, 25 x 2 = 50%. The limits then hold it between 5 and 60.
                auto level = base * (c.has ({ "a little", "a bit", "a touch", "subtle", "slight", "some" }) ? 0.6 : scale);
                level = juce::jlimit (5.0, 60.0, level);
                juce::NamedValueSet s;
                s.set ("roomSize", room);
                s.set ("damping", damping);
                s.set ("wet", level);
                addStep ("VERB", s, fill (tr ("Reverb: {0}, {1}% level"), { size, juce::String (juce::roundToInt (level)) }));
            }

            void compressorStep (const Clause& c, double scale)
            {
                juce::String style = "medium";
                // The threshold is what applies when no level has been measured. The offset places
                // the threshold relative to a measured level: above it for gentle settings, below
                // it for heavy ones.
                double threshold = -20, ratio = 3, attack = 10, release = 150, offset = 2;
                if (scale > 1 || c.has ({ "squash", "hard", "heavily", "lot" }))
                {
                    style = "heavy";
                    threshold = -30; ratio = 8; attack = 3; release = 100; offset = -6;
                }
                else if (scale < 1)
                {
                    style = "gentle";
                    threshold = -16; ratio = 2; attack = 20; release = 200; offset = 6;
                }
                // Changes just the attack and the name, on top of whichever style was picked
                // above. The slower attack lets the start of each sound through before the gain
                // comes down.
                if (c.has ({ "punch" }))
                {
                    style = "punchy";
                    attack = 30;
                }
                recipe.needsAnalysis = true;
                juce::String note;
                // A level counts when it is above -100 dB, and the speech level is preferred to
                // the average. At a speech level of -22 dB the medium offset of 2 gives a
                // threshold of -20, and the heavy one of -6 gives -28.
                if (analysis != nullptr && (analysis->speechLevelDb > -100.0f || analysis->rmsDb > -100.0f))
                {
                    const bool speech = analysis->speechLevelDb > -100.0f;
                    const double level = speech ? analysis->speechLevelDb : analysis->rmsDb;
                    threshold = juce::jlimit (-60.0, -1.0, (double) std::round (level + offset));
                    note = fill (tr (speech ? "the speaking level is {0} dB" : "the average level is {0} dB"),
                                 { juce::String (juce::roundToInt (level)) });
                }
                juce::NamedValueSet s;
                s.set ("threshold", threshold);
                s.set ("ratio", ratio);
                s.set ("attack", attack);
                s.set ("release", release);
                s.set ("autoMakeup", 1);
                // The threshold is a whole number on both paths, a constant or a rounded value, so
                // the cast to int loses nothing.
                const juce::String values[] { tr (style.toRawUTF8()), juce::String ((int) threshold), general (ratio), note };
                addStep ("COMP", s, note.isNotEmpty() ? fill (tr ("Compressor ({0}): {1} dB threshold, {2}:1 ({3})"),
                                                               { values[0], values[1], values[2], values[3] })
                                                       : fill (tr ("Compressor ({0}): {1} dB threshold, {2}:1"),
                                                               { values[0], values[1], values[2] }));
            }

            static std::optional<LoudnessTarget> getLoudnessTarget (const Clause& c)
            {
                // A number in LUFS is looked for before the named uses, so it wins over them. Its
                // sign is ignored and its size limited to 5 to 40: "14 lufs" and "-14lufs" both
                // give -14.
                const auto p = pieces (replaceAll (c.text, "lufs", " lufs"));
                for (int i = 1; i < p.size(); ++i)
                    if (p[i] == "lufs" && isNumberText (p[i - 1], "+-.0123456789"))
                        return LoudnessTarget { -juce::jlimit (5.0, 40.0, std::abs (p[i - 1].getDoubleValue())), -1.0, {} };
                if (c.has ({ "audiobook", "acx", "audible" }))
                    return LoudnessTarget { -19, -3, tr ("audiobook") };
                if (c.has ({ "podcast" }))
                    return LoudnessTarget { -16, -1, tr ("podcast") };
                if (c.has ({ "spotify", "youtube", "streaming", "apple music", "tidal", "stream" }))
                    return LoudnessTarget { -14, -1, tr ("streaming") };
                if (c.has ({ "broadcast", "ebu", "r128", "tv ", "television", "atsc", "radio level" }))
                    return LoudnessTarget { -23, -1, tr ("broadcast, EBU R128") };
                return std::nullopt;
            }

            //==============================================================================
            bool interpret (const Clause& c)
            {
                double scale = 1.0;
                // Strong wording is tested first, so a clause with both kinds is doubled. The
                // scale applies to default amounts, not to a figure given in dB.
                if (c.has ({ "much", "a lot", "lots", "way ", "really", "very", "heavily", "heavy", "significantly", "massive",
                             "huge", "tons", "seriously" }))
                    scale = 2.0;
                else if (c.has ({ "slightly", "a little", "a bit", "a touch", "a tad", "subtle", "subtly", "gently", "gentle",
                                  "light ", "lightly", "bit ", "little" }))
                    scale = 0.5;
                // Turns round the rules that can go either way. "too " counts as asking for less,
                // so "too bright" darkens and "too dark" brightens.
                const bool reduce = c.has ({ "less ", "too ", "reduce", "remove", "cut ", "cut the", "tame", "lower ", "fewer",
                                             "not so", "not as", "without", "decrease", "kill", "get rid", "eliminate", "minus",
                                             "no more", "take out", "take away", "down ", "quieter", "softer" });
                const auto db = c.getDecibels();
                // A stated figure is taken as it is; without one the rule's default is scaled. "A
                // bit brighter" gives 3 x 0.5 = 1.5 dB, "much brighter by 2 db" gives 2.
                auto amount = [&] (double n) { return db ? *db : n * scale; };
                // True when a frequency range is named. It keeps the overall gain rules off
                // clauses such as "turn down the low end", which should reach the shelf rules
                // further down.
                const bool band = c.has ({ "bass", "treble", "highs", "high end", "top end", "low end", "lows ", "low frequenc",
                                           "high frequenc", "mids ", "midrange", "mid range", "bottom end" });

                // The order of the rules from here on matters, as the first match takes the
                // clause. Transcript edits precede tones because they share "bleep" and "beep":
                // "bleep the word basically" must not make a new tone.
                if (wordTarget (c))
                    return true;
                if (toneRule (c))
                    return true;
                // addStep returns nothing; the comma operator lets the rule add its step and
                // report success in one statement. Many rules below do the same.
                if (c.has ({ "dc offset", "dc " }))
                    return addStep ("RDCO", {}, tr ("Remove DC offset")), true;
                if (c.has ({ "reverse", "backward" }))
                    return addStep ("REVS", {}, tr ("Reverse")), true;
                if (c.has ({ "invert", "polarity", "flip the phase", "phase invert" }))
                    return addStep ("INVT", {}, tr ("Invert polarity")), true;
                // Has to come before the fade-out rule, whose plain "fade" would match these
                // phrases too.
                if (c.has ({ "fade in", "fade it in", "fade-in" }))
                {
                    juce::NamedValueSet s;
                    s.set ("shape", 1);
                    return addStep ("FAIN", s, tr ("Fade in")), true;
                }
                if (c.has ({ "fade out", "fade it out", "fade-out", "fade" }))
                {
                    juce::NamedValueSet s;
                    s.set ("shape", 1);
                    return addStep ("FAOU", s, tr ("Fade out")), true;
                }
                if (c.has ({ "telephone", "phone", "radio", "walkie", "lo-fi", "lofi", "megaphone", "intercom", "speakerphone" }))
                {
                    touchEq();
                    // The cuts are assigned, not summed, so the last clause to set one decides its
                    // frequency.
                    eq.lowCut = 300;
                    eq.highCut = 3400;
                    eq.addBell (1500, 4, 1);
                    recipe.summary.add (tr ("Telephone: band-limited to 300 Hz - 3.4 kHz, +4 dB at 1.5 kHz"));
                    return true;
                }
                if (c.has ({ "reverb", "verb", "room", "hall", "church", "cathedral", "space", "spacious", "ambien", "echo", "wet",
                             "reverberant", "cave", "arena", "stadium", "bathroom", "chamber", "plate" }))
                {
                    // None of the rules can take reverb out, so the user is pointed to the plug-in
                    // that does. Returning true below keeps the raw clause from being reported as
                    // well.
                    if (reduce || c.has ({ "dry", "dereverb", "de-reverb" }))
                        recipe.notUnderstood.add (tr ("taking reverb out: put the De-Reverb plug-in on an insert"));
                    else
                        reverbStep (c, scale);
                    return true;
                }
                if (c.has ({ "compress", "punch", "even out", "evenly", "consistent", "squash", "level out", "tame the peaks",
                             "tame peaks", "smooth out the dynamics", "glue", "dynamics", "tighter", "controlled", "less dynamic",
                             "sustain" }))
                    return compressorStep (c, scale), true;
                // Comes before the plain normalizing rule, so "normalize to -16 lufs" gives a
                // loudness step and not a peak level.
                if (auto target = getLoudnessTarget (c))
                {
                    juce::NamedValueSet s;
                    s.set ("target", target->target);
                    s.set ("ceiling", target->ceiling);
                    addStep ("LUFS", s, target->name.isNotEmpty()
                                            ? fill (tr ("Loudness to {0} LUFS ({1}), peaks under {2} dB"),
                                                    { general (target->target), target->name, general (target->ceiling) })
                                            : fill (tr ("Loudness to {0} LUFS, peaks under {1} dB"),
                                                    { general (target->target), general (target->ceiling) }));
                    return true;
                }
                if (c.has ({ "normalize", "normalise", "maximize", "maximise", "as loud as possible", "without clipping",
                             "don't clip", "dont clip", "no clipping", "full scale" }))
                {
                    juce::NamedValueSet s;
                    s.set ("level", -1.0);
                    return addStep ("NORM", s, tr ("Normalize to -1 dBFS")), true;
                }
                // Returns true so that the two rules below can hand its result straight back.
                auto gainStep = [&] (double gain)
                {
                    juce::NamedValueSet s;
                    s.set ("gain", gain);
                    addStep ("GAIN", s, fill (tr ("Gain {0}"), { formatGain (gain) }));
                    return true;
                };
                // Cuts are limited to 60 dB and boosts to 24. The default of 6 dB is scaled by the
                // wording: "a bit quieter" is -3 dB and "much louder" +12 dB.
                if (! band && c.has ({ "quieter", "softer", "turn it down", "turn down", "lower the volume", "lower the level",
                                       "reduce the volume", "decrease the volume", "less loud", "not so loud", "too loud", "attenuate" }))
                    return gainStep (-std::min (amount (6), 60.0));
                if (! band && c.has ({ "louder", "turn it up", "turn up", "more volume", "boost the volume", "increase the volume",
                                       "raise the volume", "raise the level", "boost the level", "too quiet", "too soft", "amplify" }))
                    return gainStep (std::min (amount (6), 24.0));
                if (c.has ({ "rumble", "low cut", "lowcut", "high pass", "highpass", "high-pass", "handling noise", "wind noise", "subsonic" }))
                {
                    touchEq();
                    // Wind noise gets the higher cut; the other phrases share 80 Hz. A high-pass
                    // filter and a low cut are the same thing, so both wordings lead here.
                    eq.lowCut = c.has ({ "wind" }) ? 120 : 80;
                    recipe.summary.add (fill (tr ("Low cut at {0}"), { formatFrequency (eq.lowCut) }));
                    return true;
                }
                if (c.has ({ "high cut", "highcut", "low pass", "lowpass", "low-pass" }))
                {
                    touchEq();
                    eq.highCut = 8000;
                    recipe.summary.add (tr ("High cut at 8 kHz"));
                    return true;
                }
                // Hiss is lowered whether or not the clause says "less", since naming it is taken
                // as a complaint.
                if (c.has ({ "hiss" }))
                    return highShelf (tr ("Less hiss"), 8000, -amount (4)), true;
                if (c.has ({ "all problems", "all the problems", "the problems", "any problems", "problems" }))
                    return fixProblems (true, true), true;
                if (c.has ({ "plosive", "pops", "popping", "popped", "p-pop", "p pop", "de-pop", "depop", "pop filter", "thumps",
                             "p's", "b's" }))
                    return fixProblems (true, false), true;
                if (c.has ({ "sibilan", "esses", "ess ", "s sounds", "s's", "de-ess", "deess", "lispy" }))
                    return fixProblems (false, true), true;
                // This rule and the four after it treat the word as a complaint and cut in every
                // case, without looking at reduce. The frequencies are for a lower voice, a higher
                // voice and an unknown one, in that order.
                if (c.has ({ "harsh", "shrill", "piercing", "edgy", "strident", "brittle", "abrasive" }))
                    return voiceBell ("Less harsh", 3000, 3800, 3500, -amount (3), 1.2), true;
                if (c.has ({ "nasal", "honk" }))
                    return voiceBell ("Less nasal", 900, 1200, 1000, -amount (3), 1.4), true;
                if (c.has ({ "boxy", "cardboard" }))
                    return voiceBell ("Less boxy", 450, 600, 500, -amount (3), 1.4), true;
                if (c.has ({ "mud", "murk", "cloudy" }))
                    return voiceBell ("Less muddy", 220, 350, 300, -amount (3), 1.2), true;
                if (c.has ({ "boom", "boomy", "woof", "tubby" }))
                    return voiceBell ("Less boomy", 120, 180, 150, -amount (4), 1.0), true;
                if (c.has ({ "presence", "clearer", "clarity", "clear", "intelligib", "cut through", "forward", "articulate",
                             "understandable" }))
                {
                    // "cut through" contains "cut ", which sets reduce, yet it asks for more
                    // presence, so it is excepted.
                    const bool less = reduce && ! c.has ({ "cut through" });
                    return voiceBell (less ? "Less presence" : "More presence", 2800, 3500, 3000, less ? -amount (3) : amount (3), 1.0), true;
                }
                if (c.has ({ "air", "airy", "airier", "breath" }))
                    return highShelf (reduce ? tr ("Less air") : tr ("More air"), 12000, reduce ? -amount (3) : amount (3)), true;
                if (c.has ({ "bright", "treble", "highs", "high end", "top end", "crisp", "sparkl", "shine", "shiny", "brilliant",
                             "brilliance", "sizzle" }))
                    return highShelf (reduce ? tr ("Darker") : tr ("Brighter"), 6000, reduce ? -amount (3) : amount (3)), true;
                // The signs are the reverse of the rule above: less of "dark" is a boost, so "too
                // dark" gives +3 dB at 6 kHz.
                if (c.has ({ "dark", "dull", "mellow", "muffle", "smoother", "softer highs" }))
                    return highShelf (reduce ? tr ("Brighter") : tr ("Darker"), 6000, reduce ? amount (3) : -amount (3)), true;
                if (c.has ({ "warm" }))
                {
                    // Warmth is two opposite moves, lows up and highs down, and s turns both round
                    // for "less warm". By default they are +2 and -1.5 dB; a stated figure is used
                    // for both.
                    const double s = reduce ? -1.0 : 1.0;
                    const auto* label = reduce ? "Less warm" : "Warmer";
                    voiceLowShelf (label, 150, 250, 200, s * amount (2));
                    touchEq();
                    // As in highShelf(), a frequency set by an earlier clause stays and just the
                    // gain is added.
                    if (eq.highShelfFreq <= 0)
                        eq.highShelfFreq = 8000;
                    const auto change = -s * amount (1.5);
                    eq.highShelfGain += change;
                    recipe.summary.add (fill (tr ("{0}: high shelf {1} at {2}"), { tr (label), formatGain (change), formatFrequency (8000) }));
                    return true;
                }
                // Thinness is a lack of lows, so "thinner" cuts the low shelf and "too thin"
                // raises it.
                if (c.has ({ "thin", "tinny" }))
                    return voiceLowShelf (reduce ? "Fuller" : "Thinner", 120, 180, 150, reduce ? amount (3) : -amount (3)), true;
                // Broad word beginnings such as "full" and "heav" come last, so that more exact
                // phrases get the clause first: "full scale" has already been taken by the
                // normalizing rule.
                if (c.has ({ "bass", "low end", "lows", "bottom", "full", "thick", "beef", "fat", "heav", "weight", "deeper", "rich" }))
                    return voiceLowShelf (reduce ? "Less bass" : "More bass", 100, 150, 120, reduce ? -amount (3) : amount (3)), true;
                // No rule matched; run() adds the clause to notUnderstood.
                return false;
            }
        };
    }

    //==============================================================================
    juce::String formatGain (double x)
    {
        // Whole values are printed without a decimal and others with one: 3 gives "+3 dB", -1.5
        // gives "-1.5 dB". Zero has no sign in front.
        const bool fraction = x != std::floor (x);
        auto text = fraction ? juce::String (x, 1) : juce::String ((juce::int64) x);
        return (x > 0 ? "+" : "") + text + " dB";
    }

    juce::String formatFrequency (double x)
    {
        // Below 1 kHz the value is rounded to whole hertz. Above it, 1200 gives "1.2 kHz", 3000
        // gives "3 kHz" and 12500 gives "12.5 kHz".
        if (x < 1000.0)
            return juce::String (juce::roundToInt (x)) + " Hz";
        const auto k = x / 1000.0;
        return (x < 10000.0 && std::fmod (x, 1000.0) != 0.0 ? juce::String (k, 1) : general (k)) + " kHz";
    }

    namespace
    {
        // Words and pieces of a request with its punctuation turned into spaces, lower case.
        juce::StringArray wordsOf (const juce::String& text)
        {
            auto lower = text.toLowerCase();
            for (auto* c = ",!?;\"()"; *c != 0; ++c)
                lower = lower.replaceCharacter ((juce::juce_wchar) *c, ' ');
            // A full stop ends a sentence, but stays inside a number ("2.5s").
            auto words = pieces (lower);
            // Only stops at the end of a word are taken off: "2.5s." becomes "2.5s". A word made
            // of stops alone becomes empty and is removed next.
            for (auto& w : words)
                w = w.trimCharactersAtEnd (".");
            words.removeEmptyStrings();
            return words;
        }

        // Whole words only. "second" is in the list, which is why findTimeStretch() treats it
        // apart from the other ordinals.
        bool isTimeUnit (const juce::String& w)
        {
            static const juce::StringArray units { "s", "sec", "secs", "second", "seconds", "ms", "msec", "millisecond",
                                                   "milliseconds", "min", "mins", "minute", "minutes", "h", "hour", "hours" };
            return units.contains (w);
        }

        // "3", "3s", "2.5sec", "1:30": a number of seconds, or a clock time.
        bool isTimeNumber (const juce::String& w, const juce::String& next, int& used)
        {
            // used tells the caller how many words the time takes, so that the phrase can be cut
            // out again: 1 for "3s" or "1:30", 2 for "3 seconds", 0 when there is none.
            used = 0;
            // The assignment inside the comparison sets used and gives true at once; the returns
            // below do the same.
            if (w.containsOnly ("0123456789:.") && w.containsChar (':') && w.containsAnyOf ("0123456789"))
                return (used = 1) == 1;
            const auto digits = w.initialSectionContainingOnly ("0123456789.");
            if (digits.isEmpty() || ! digits.containsAnyOf ("0123456789"))
                return false;
            const auto unit = w.substring (digits.length());
            if (unit.isNotEmpty())
                return isTimeUnit (unit) && (used = 1) == 1;
            // A bare number is a time only when the next word is a unit, so "at 3 khz" is not one.
            // At the end of the request next is empty and the answer is no.
            return isTimeUnit (next) && (used = 2) == 2;
        }
    }

    juce::String findTimeStretch (const juce::String& request)
    {
        const auto w = wordsOf (request);
        static const juce::StringArray edges { "last", "first", "final", "opening", "closing", "initial" };
        static const juce::StringArray places { "from", "after", "before", "until", "till", "between", "at", "starting", "since" };
        for (int i = 0; i < w.size(); ++i)
        {
            int used = 0;
            // "second" counts as an ordinal only before a fraction, as in "the second half",
            // because elsewhere it may be a unit. Looking past the last word gives an empty
            // string, which matches nothing.
            if ((edges.contains (w[i]) || w[i] == "second") && (w[i + 1] == "half" || w[i + 1] == "quarter" || w[i + 1] == "third"))
                return (i > 0 && w[i - 1] == "the" ? "the " : "") + w[i] + " " + w[i + 1];
            // Joins the edge word and the words of the time: for "trim the last 3 seconds" used is
            // 2, so three words are taken and "the" is put back in front.
            if (edges.contains (w[i]) && isTimeNumber (w[i + 1], w[i + 2], used))
                return (i > 0 && w[i - 1] == "the" ? "the " : "") + w.joinIntoString (" ", i, 1 + used);
            // Gives the place word and the first time after it: "from 1:30 to 2:00" yields "from
            // 1:30". That is enough to show the user which stretch was meant.
            if (places.contains (w[i]) && isTimeNumber (w[i + 1], w[i + 2], used))
                return w.joinIntoString (" ", i, 1 + used);
        }
        return {};
    }

    juce::String selectLineFor (const juce::String& stretch)
    {
        // "the first 2 seconds", "last 3s", "the final 500 ms": an edge of the file, which a
        // script line selects; every other stretch is left to the user to select.
        auto w = wordsOf (stretch);
        if (w[0] == "the")
            w.remove (0);
        // Brings the synonyms down to the two words the script line uses. A stretch that begins
        // with a place word, such as "from 1:30", leaves this empty and gets no line.
        const auto edge = w[0] == "first" || w[0] == "opening" || w[0] == "initial" ? juce::String ("first")
                        : w[0] == "last" || w[0] == "final" || w[0] == "closing"   ? juce::String ("last") : juce::String();
        if (edge.isEmpty() || w.size() < 2)
            return {};
        const auto number = w[1].initialSectionContainingOnly ("0123456789.");
        auto unit = w[1].substring (number.length());
        // The unit is either joined to the number, as in "3s", or the next word.
        if (unit.isEmpty())
            unit = w[2];
        // Fractions such as "first half" have no number and stop here, and clock times are turned
        // away too.
        if (number.isEmpty() || ! number.containsAnyOf ("0123456789") || ! isTimeUnit (unit) || w[1].containsChar (':'))
            return {};
        // Cuts each spelling down to one short unit, with seconds as what remains. "the final 500
        // ms" gives "select the last 500 ms" and "last 3s" gives "select the last 3 s".
        const auto u = unit.startsWith ("ms") || unit.startsWith ("milli") ? "ms" : unit.startsWith ("min") ? "min"
                     : unit.startsWith ("h") ? "h" : "s";
        return "select the " + edge + " " + number + " " + u;
    }

    // Recognizes requests that ask for nothing beyond removing noise or silence, and gives the
    // matching script line, else an empty string. "please remove the background noise" gives
    // "denoise" and "cut out the dead air" gives "strip silence".
    juce::String plainRequestLine (const juce::String& request)
    {
        static const juce::StringArray verbs { "remove", "cut", "delete", "strip", "trim", "drop", "reduce", "eliminate", "kill",
                                               "lose", "clean", "get", "rid", "take", "out", "up", "lower", "less", "denoise",
                                               "de-noise", "no" };
        static const juce::StringArray fillers { "please", "the", "all", "any", "of", "it", "this", "that", "my", "some", "just",
                                                 "can", "you", "could", "background", "parts", "bits", "in", "from", "audio",
                                                 "recording", "too", "much", "there", "is", "a", "lot" };
        static const juce::StringArray silence { "silence", "silences", "silent", "pauses", "pause", "gaps", "dead", "air" };
        static const juce::StringArray noise { "noise", "noises", "noisy" };
        bool verb = false, isSilence = false, isNoise = false;
        for (const auto& word : wordsOf (request))
        {
            if (verbs.contains (word))
                verb = true;
            else if (silence.contains (word))
                isSilence = true;
            else if (noise.contains (word))
                isNoise = true;
            else if (! fillers.contains (word))
                return {};
        }
        // Equal flags mean that neither was named or both were, and one line cannot answer either
        // case.
        if (isSilence == isNoise)
            return {};
        if (isNoise && (verb || wordsOf (request).contains ("denoise")))
            return "denoise";
        return verb && isSilence ? "strip silence" : juce::String();
    }

    EffectRecipe interpretRequest (const juce::String& request, const ContentAnalysis* analysis, const juce::StringArray& partNames)
    {
        // Checked before any scanning, so the work done on a very long text stays bounded. The
        // recipe then holds just the explanation.
        if (request.length() > maxRuleRequestLength)
        {
            EffectRecipe tooLong;
            tooLong.notUnderstood.add (fill (tr ("a request of {0} characters (Varn's rules read up to {1})"),
                                             { juce::String (request.length()), juce::String (maxRuleRequestLength) }));
            return tooLong;
        }
        // An edit that names a stretch of time is never carried out on another range.
        if (const auto stretch = findTimeStretch (request); stretch.isNotEmpty())
        {
            // The whole request is turned down, not only the stretch. The message quotes the
            // stretch so the user knows what to select.
            EffectRecipe stretched;
            stretched.notUnderstood.add (fill (tr ("{0} (a stretch of time: select it, then ask again)"), { stretch }));
            return stretched;
        }
        // A new object for each request, as run() uses up its state.
        return Interpreter (analysis, partNames).run (request);
    }

    bool looksLikeEditRequest (const juce::String& text)
    {
        // Interpreted without analysis or part names: here it matters whether anything comes of
        // the text, not which values it gets.
        if (! interpretRequest (text, nullptr, {}).doesSomething())
            return false;
        auto lower = text.toLowerCase();
        for (auto* c = ",.!?;:\""; *c != 0; ++c)
            lower = lower.replaceCharacter ((juce::juce_wchar) *c, ' ');
        const auto words = pieces (lower);
        if (words.isEmpty())
            return false;
        // An edit verb at the start is enough. Otherwise the text has to mention the audio itself,
        // so that merely naming an effect in a question does not count as an order.
        if (getPartWordList ("instructions").contains (words[0]))
            return true;
        // The spaces at both ends let the first and last words match as whole words too, so "it"
        // is not found inside "with".
        const auto joined = " " + words.joinIntoString (" ") + " ";
        for (auto* o : { "this", "it", "the audio", "the recording", "the mix", "the track", "the selection", "the song" })
            if (joined.contains (" " + juce::String (o) + " "))
                return true;
        return false;
    }
}
