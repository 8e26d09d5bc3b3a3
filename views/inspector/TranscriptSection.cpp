/*
 * Keeps a transcript's words, the text on show and the document's selection in step. `setWords`
 * joins the words into one text and notes the characters each word takes; those ranges then turn a
 * text selection into samples, and a selection or playing position in samples back into
 * characters. `words`, `normalised` and `wordRanges` share one index and are rebuilt together.
 * Searching compares runs of normalised words and keeps the hits as index pairs. The `updating`
 * flag stops a change of selection from echoing between the text and the owner.
 */
#include "views/inspector/TranscriptSection.h"

#include "analysis/TranscriptWords.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        const juce::Colour selectionHighlight { 0xff2f6fb5 };
        const juce::Colour heardColour { 0xffffd54a };

        /** Search tokens: words at spaces, a double-quoted text as one, each normalised. */
        juce::StringArray searchTokens (const juce::String& text)
        {
            juce::StringArray tokens;
            // A token that normalises to nothing is dropped: as the last token it would be a
            // prefix of every word and match everywhere.
            for (const auto& token : juce::StringArray::fromTokens (text, " ", "\""))
                if (auto word = normaliseWord (token); word.isNotEmpty())
                    tokens.add (word);
            return tokens;
        }

        // Both ranges are half-open, so [0, 5) and [5, 9) only touch and don't overlap.
        bool overlaps (juce::Range<int> a, juce::Range<int> b)
        {
            return a.getStart() < b.getEnd() && b.getStart() < a.getEnd();
        }
    }

    //==============================================================================
    Inspector::TranscriptSection::TextView::TextView()
    {
        setMultiLine (true, true);
        // The text must stay exactly as `setWords` joined it, because the words' character ranges
        // count on it.
        setReadOnly (true);
        setCaretVisible (true);
        setScrollbarsShown (true);
        setFont (juce::Font (13.0f));
        setIndents (8, 6);
        setColour (juce::TextEditor::highlightColourId, selectionHighlight);
    }

    void Inspector::TranscriptSection::TextView::repaintText (juce::Range<int> range)
    {
        if (! range.isEmpty())
            repaint (getTextBounds (range).getBounds().expanded (2));
    }

    // Repaints the old range before replacing it, so the previous word loses its highlight, then
    // the new one. An unchanged range costs no repaint.
    void Inspector::TranscriptSection::TextView::setHeard (juce::Range<int> range)
    {
        if (range == heard)
            return;
        repaintText (heard);
        heard = range;
        repaintText (heard);
    }

    // Draws the heard word a second time over the finished text: a filled box hides the plain
    // word, then the bold one goes on top. The editor's own text and fonts stay as they are, so
    // lines don't rewrap while playback moves along.
    void Inspector::TranscriptSection::TextView::paintOverChildren (juce::Graphics& g)
    {
        juce::TextEditor::paintOverChildren (g);
        if (heard.isEmpty())
            return;

        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (getLocalBounds().reduced (1));
        const auto font = getFont().boldened();
        const auto word = getText().substring (heard.getStart(), heard.getEnd());
        const auto box = getTextBounds (heard).getBounds().toFloat();
        if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
            return;

        // The fill takes the selection's colour when the whole word is selected, so the highlight
        // doesn't show a hole there.
        const auto selected = getHighlightedRegion().contains (heard);
        g.setColour (findColour (selected ? juce::TextEditor::highlightColourId : juce::TextEditor::backgroundColourId));
        // Bold and plain widths differ; the larger one is filled so that no edge of the plain word
        // shows beside the bold one.
        g.fillRect (box.getX() - 0.5f, box.getY(), std::max ({ font.getStringWidthFloat (word), box.getWidth(), 0.0f }) + 1.0f,
                    box.getHeight());
        g.setColour (heardColour);
        g.setFont (font);
        g.drawText (word, box.withWidth (std::max (box.getWidth(), font.getStringWidthFloat (word)) + 1.0f),
                    juce::Justification::centredLeft, false);
    }

    // TextEditor has no callback for a changed selection, so the mouse and key handlers call this
    // after the base class has acted. The caret counts only while nothing is highlighted, which
    // lets a plain click on another word through without reporting a highlight twice.
    void Inspector::TranscriptSection::TextView::checkSelection()
    {
        const auto selection = getHighlightedRegion();
        const auto caret = getCaretPosition();
        if (selection != lastSelection || (selection.isEmpty() && caret != lastCaret))
        {
            lastSelection = selection;
            lastCaret = caret;
            if (onSelectionChange)
                onSelectionChange();
        }
    }

    void Inspector::TranscriptSection::TextView::mouseDown (const juce::MouseEvent& e)
    {
        juce::TextEditor::mouseDown (e);
        checkSelection();
    }

    void Inspector::TranscriptSection::TextView::mouseDrag (const juce::MouseEvent& e)
    {
        juce::TextEditor::mouseDrag (e);
        checkSelection();
    }

    void Inspector::TranscriptSection::TextView::mouseUp (const juce::MouseEvent& e)
    {
        juce::TextEditor::mouseUp (e);
        checkSelection();
        // Called after `checkSelection`, so the owner has the final selection before it hears that
        // the selection has settled.
        if (onMouseUp)
            onMouseUp();
    }

    bool Inspector::TranscriptSection::TextView::keyPressed (const juce::KeyPress& key)
    {
        if (key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
        {
            // The read-only editor can't delete by itself, so the request goes to the owner. The
            // key counts as handled even without a callback.
            if (onDelete)
                onDelete();
            return true;
        }
        // Space and Return belong to the document editor (Space plays).
        if (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey))
            return false;

        // Keys such as the arrows or select-all can move the caret or the highlight, hence the
        // check afterwards.
        const auto handled = juce::TextEditor::keyPressed (key);
        checkSelection();
        return handled;
    }

    //==============================================================================
    Inspector::TranscriptSection::TranscriptSection (Inspector& o)
        : Section ("Transcript"), refreshButton (tr ("Transcribe Again")), owner (o)
    {
        title = tr ("Transcript");

        styleLabel (statusLabel, true);
        statusLabel.setJustificationType (juce::Justification::topLeft);
        // This and the other children are added hidden; `updateVisibility` shows them once there
        // is a status or there are words.
        addChildComponent (statusLabel);
        styleLabel (countLabel, false);
        addChildComponent (countLabel);

        styleEditor (searchField);
        searchField.setSelectAllWhenFocused (false);
        searchField.setTextToShowWhenEmpty (tr ("Search the transcript"), labelColour);
        searchField.setTooltip (tr ("Return goes to the next match (and Space then plays it); Shift-Return the previous one"));
        searchField.onTextChange = [this] { findMatches(); };
        searchField.onReturnKey = [this] { showMatch (juce::ModifierKeys::getCurrentModifiers().isShiftDown() ? -1 : 1); };
        searchField.onEscapeKey = [this]
        {
            searchField.clear();
            // `clear` doesn't trigger `onTextChange`, so the search is run here to drop the old
            // matches and their marks.
            findMatches();
            if (owner.onReturnFocus)
                owner.onReturnFocus();
        };
        addChildComponent (searchField);

        // The Inspector gives the keyboard back after every button's click.
        previousButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x2039));
        nextButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x203a));
        previousButton.setTooltip (tr ("Previous match (Shift-Return)"));
        nextButton.setTooltip (tr ("Next match (Return)"));
        previousButton.onClick = [this] { showMatch (-1); };
        nextButton.onClick = [this] { showMatch (1); };
        for (auto* b : { (juce::Button*) &previousButton, (juce::Button*) &nextButton, (juce::Button*) &refreshButton })
        {
            b->setWantsKeyboardFocus (false);
            b->setMouseClickGrabsKeyboardFocus (false);
            addChildComponent (*b);
        }
        refreshButton.setTooltip (tr ("Transcribe again (after edits that change what's said)"));
        refreshButton.onClick = [this]
        {
            if (owner.onTranscribe)
                owner.onTranscribe();
        };

        text.setTooltip (tr ("Select words to select their audio. Delete deletes them."));
        text.onSelectionChange = [this] { textSelectionChanged(); };
        text.onMouseUp = [this]
        {
            if (owner.onSelectionSettled)
                owner.onSelectionSettled();
        };
        text.onDelete = [this]
        {
            if (owner.onDeleteSelection)
                owner.onDeleteSelection();
        };
        addChildComponent (text);
    }

    //==============================================================================
    void Inspector::TranscriptSection::setWords (const std::vector<Annotation>& newWords, double rate)
    {
        // Equal words leave early, before the text is set again, which would disturb the caret,
        // the scroll position and the current match.
        const auto same = newWords.size() == words.size()
                          && std::equal (newWords.begin(), newWords.end(), words.begin(), [] (const Annotation& a, const Annotation& b)
                                         { return a.range == b.range && a.text == b.text; });
        if (same)
            return;

        const auto wasEmpty = words.empty();
        words = newWords;
        sampleRate = rate;
        normalised.clear();
        wordRanges.clear();
        normalised.reserve (words.size());
        wordRanges.reserve (words.size());

        // Character positions are counted as the text grows: a string's length is a walk over it.
        juce::String joined;
        joined.preallocateBytes (words.size() * 8);
        int length = 0;
        for (size_t i = 0; i < words.size(); ++i)
        {
            if (i > 0)
            {
                // A pause of more than 1.5 s starts a new paragraph: at 48000 Hz, a gap of over
                // 72000 samples.
                const auto paragraph = (double) (words[i].range.getStart() - words[i - 1].range.getEnd()) > 1.5 * sampleRate;
                joined << (paragraph ? "\n\n" : " ");
                length += paragraph ? 2 : 1;
            }
            const auto text = words[i].text.trim();
            const auto start = length;
            joined << text;
            length += text.length();
            // "Hello" and "there" get [0, 5) and [6, 11) with a space between them, or [0, 5) and
            // [7, 12) across a paragraph break.
            wordRanges.push_back ({ start, length });
            // Added even when it is empty, so that index i means the same word in all three
            // vectors.
            normalised.push_back (normaliseWord (words[i].text));
        }

        {
            const juce::ScopedValueSetter<bool> busy (updating, true);
            text.setText (joined, false);
            // The matches are indexes into the previous words and must be found anew before
            // anything uses them.
            findMatches();
        }
        // Has to come after the block above: while `updating` is set, `showSelection` returns at
        // once.
        showSelection (owner.document.getSelection());
        updateVisibility();
        resized();
        // The words change the preferred height only when they appear or vanish, so other updates
        // don't lay out the sections again.
        if (wasEmpty != words.empty())
            owner.layoutSections (false);
    }

    void Inspector::TranscriptSection::showSelection (Range selection)
    {
        // When the selection comes from the text itself, `updating` is set and the user's
        // highlight stays as drawn, instead of growing to whole words during a drag.
        if (updating || words.empty())
            return;

        std::optional<juce::Range<int>> chars;
        // Joins the characters of the words that the selection touches. With words at samples [0,
        // 100) and [120, 200), a selection of [90, 130) touches both and highlights from the first
        // word's start to the second's end.
        for (size_t i = 0; i < words.size(); ++i)
            if (selection.getStart() < words[i].range.getEnd() && words[i].range.getStart() < selection.getEnd())
                chars = chars ? chars->getUnionWith (wordRanges[i]) : wordRanges[i];

        const juce::ScopedValueSetter<bool> busy (updating, true);
        // Without a selection or a touched word, the highlight collapses at the caret's present
        // place.
        if (selection.isEmpty() || ! chars)
            text.setHighlightedRegion ({ text.getCaretPosition(), text.getCaretPosition() });
        else
            text.setHighlightedRegion (*chars);
    }

    void Inspector::TranscriptSection::setStatus (const juce::String& newStatus)
    {
        if (newStatus == status)
            return;
        status = newStatus;
        statusLabel.setText (status, juce::dontSendNotification);
        updateVisibility();
        resized();
        // The status is part of `getPreferredHeight`, so a new text can move the sections around
        // this one.
        owner.layoutSections (false);
    }

    void Inspector::TranscriptSection::setHeardPosition (std::optional<int64> position)
    {
        // The last argument is a quarter of a second in samples, 12000 at 48000 Hz.
        if (position)
            if (const auto index = wordPlayingAt (words, *position, (int64) (0.25 * sampleRate)); index && *index < wordRanges.size())
            {
                const auto range = wordRanges[*index];
                text.setHeard ({ range.getStart(), std::max (range.getStart(), range.getEnd()) });
                return;
            }
        // Reached without a position or when no word is found for it; the empty range takes the
        // highlight away.
        text.setHeard ({});
    }

    void Inspector::TranscriptSection::updateVisibility()
    {
        statusLabel.setVisible (status.isNotEmpty());
        const auto hasWords = ! words.empty();
        for (auto* c : { (juce::Component*) &searchField, (juce::Component*) &previousButton, (juce::Component*) &nextButton,
                         (juce::Component*) &countLabel, (juce::Component*) &text, (juce::Component*) &refreshButton })
            c->setVisible (hasWords);
    }

    //==============================================================================
    Inspector::Range Inspector::TranscriptSection::getRangeOf (std::pair<int64, int64> match) const
    {
        // A match is a half-open pair of word indexes: { 3, 5 } covers words 3 and 4, hence the
        // `second - 1`. It must hold at least one word, which `findMatches` ensures by leaving
        // early without tokens. The `max` keeps the range from running backwards if the last word
        // ends before the first one starts.
        const auto start = words[(size_t) match.first].range.getStart();
        return { start, std::max (start, words[(size_t) match.second - 1].range.getEnd()) };
    }

    void Inspector::TranscriptSection::findMatches()
    {
        matches.clear();
        // -1 means that no match has been stepped to yet; `showMatch` then starts from the
        // document's selection.
        currentMatch = -1;
        const auto tokens = searchTokens (searchField.getText());
        if (tokens.isEmpty())
        {
            countLabel.setText ({}, juce::dontSendNotification);
        }
        else
        {
            const auto n = (size_t) tokens.size();
            const auto& last = tokens[(int) n - 1];
            // Written as a sum because the sizes are unsigned: `words.size() - n` would wrap round
            // when there are more tokens than words.
            for (size_t c = 0; c + n <= words.size(); ++c)
            {
                // The last token needs only to begin its word, so results appear while it is being
                // typed: "the qui" finds "the quick". The tokens before it must equal their words.
                bool all = normalised[c + n - 1].startsWith (last);
                for (size_t i = 0; all && i + 1 < n; ++i)
                    all = normalised[c + i] == tokens[(int) i];
                // The search goes on from the next word, so matches may overlap: "a a" in "a a a"
                // gives { 0, 2 } and { 1, 3 }.
                if (all)
                    matches.emplace_back ((int64) c, (int64) (c + n));
            }
            countLabel.setText (matches.empty() ? tr ("None") : juce::String ((int) matches.size()), juce::dontSendNotification);
        }

        // Called with an empty list too, so that the owner learns when there is nothing left to
        // mark.
        if (owner.onShowMatches)
        {
            std::vector<Range> ranges;
            ranges.reserve (matches.size());
            for (auto& m : matches)
                ranges.push_back (getRangeOf (m));
            owner.onShowMatches (ranges);
        }
    }

    void Inspector::TranscriptSection::showMatch (int step)
    {
        if (matches.empty())
            return;
        const auto n = (int) matches.size();
        const auto s = owner.document.getSelection().getStart();

        // The first step goes by the selection's start. With matches at 100, 500 and 900 and a
        // start of 500, forward takes 500 itself and backward takes 100. Taking the first hit of
        // each loop works because matches are stored in word order.
        if (currentMatch < 0)
        {
            // Stands when the loop finds nothing on that side of the selection: forward wraps to
            // the first match, backward to the last.
            currentMatch = step > 0 ? 0 : n - 1;
            if (step > 0)
            {
                for (int i = 0; i < n; ++i)
                    if (words[(size_t) matches[(size_t) i].first].range.getStart() >= s)
                    {
                        currentMatch = i;
                        break;
                    }
            }
            else
            {
                for (int i = n; --i >= 0;)
                    if (words[(size_t) matches[(size_t) i].first].range.getStart() < s)
                    {
                        currentMatch = i;
                        break;
                    }
            }
        }
        else
        {
            // Adding n keeps the remainder from going negative: stepping back from 0 among 3
            // matches gives (0 + 3 - 1) % 3 = 2.
            currentMatch = (currentMatch + n + step) % n;
        }

        countLabel.setText (tr ("{0} of {1}", currentMatch + 1, n), juce::dontSendNotification);
        if (owner.onSelectWords)
            owner.onSelectWords (getRangeOf (matches[(size_t) currentMatch]));
    }

    void Inspector::TranscriptSection::textSelectionChanged()
    {
        if (updating || words.empty())
            return;

        const auto highlighted = text.getHighlightedRegion();
        const auto caret = text.getCaretPosition();
        std::optional<size_t> first, last;
        for (size_t i = 0; i < wordRanges.size(); ++i)
        {
            const auto& r = wordRanges[i];
            // A bare caret counts at both ends of a word, so a click just behind the last letter
            // still picks it: in "Hello there", caret 5 picks the first word and 6 the second. A
            // highlight picks each word it overlaps, even in part.
            const auto hit = highlighted.isEmpty() ? r.getStart() <= caret && caret <= r.getEnd() : overlaps (highlighted, r);
            if (hit)
            {
                if (! first)
                    first = i;
                last = i;
            }
        }
        // A caret between the two line breaks of a paragraph gap touches no word; the document's
        // selection is then left alone.
        if (! first || ! owner.onSelectWords)
            return;

        // Held during the callback, so that a `showSelection` coming back from the owner leaves
        // the text's highlight alone.
        const juce::ScopedValueSetter<bool> busy (updating, true);
        const auto start = words[*first].range.getStart();
        owner.onSelectWords ({ start, std::max (start, words[*last].range.getEnd()) });
    }

    //==============================================================================
    int Inspector::TranscriptSection::getPreferredHeight() const
    {
        return (words.empty() ? 36 : 312) + getStatusHeight();
    }

    int Inspector::TranscriptSection::getStatusHeight() const
    {
        if (status.isEmpty())
            return 0;
        const auto font = statusLabel.getFont();
        const auto border = statusLabel.getBorderSize().getLeftAndRight();
        // Takes off the same 10 pixels a side as `resized`. The floor of 40 gives the layout a
        // usable width while the section has none yet.
        const auto room = (float) std::max (getWidth() - 20 - border, 40);
        // Laid out by word as the label wraps it: a line ends at a word, so it holds less than
        // the width, and the text's width over the room would count too few lines.
        juce::AttributedString text;
        text.setText (status);
        text.setFont (font);
        text.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (text, room);
        // Beyond six lines the label grows no further.
        const auto lines = juce::jlimit (1, 6, layout.getNumLines());
        // With a font 14.3 high, three lines take 3 * 15 + 8 = 53 pixels.
        return lines == 1 ? 24 : lines * (int) std::ceil (font.getHeight()) + 8;
    }

    void Inspector::TranscriptSection::resized()
    {
        auto area = juce::Rectangle<int> (10, 30, std::max (getWidth() - 20, 0), std::max (getHeight() - 36, 0));
        if (! words.empty())
        {
            auto row = takeRow (area, 24, 6);
            // The row is used up from its right end, and the search field gets what remains.
            refreshButton.setBounds (takeRight (row, 24, 6));
            countLabel.setBounds (takeRight (row, 46));
            nextButton.setBounds (takeRight (row, 22));
            previousButton.setBounds (takeRight (row, 22, 2));
            searchField.setBounds (row);

            const auto left = area.getHeight();
            // The text leaves room for the status but keeps at least 240 pixels, as far as there
            // are that many. With 270 left and a one-line status of 24 it gets 270 - 30 = 240;
            // with 200 left it takes all 200.
            const auto wanted = std::min (left, std::max (240, left - (status.isNotEmpty() ? getStatusHeight() + 6 : 6)));
            text.setBounds (takeRow (area, wanted, 6));
        }
        // Placed last, so it sits below the text, or at the top of the area when there are no
        // words.
        statusLabel.setBounds (takeRow (area, getStatusHeight()));
    }
}
