// The Transcript section: its text, search and match stepping, words that select audio, the
// heard word, and its pictures.

#include "InspectorTestSupport.h"

#include "views/inspector/TranscriptSection.h"

namespace varn
{
    namespace
    {
        using namespace test;
        using Range = juce::Range<juce::int64>;
        constexpr double rate = 48000.0;

        // Rounds instead of truncating, so a product that falls a hair below a whole number
        // doesn't lose a sample: at (0.45) is 21600.
        juce::int64 at (double seconds) { return (juce::int64) std::llround (seconds * rate); }

        // Times are in seconds and become samples at the fixed rate.
        Annotation word (double from, double to, const char* text, float confidence = 1.0f)
        {
            return { { at (from), at (to) }, text, confidence };
        }

        /** "hello world, and hello there. Um, hello world again." with a long pause after "there." */
        std::vector<Annotation> speech()
        {
            // The words have the indices 0 to 8, which the tests use; "hello" is 0, 3 and 6. The
            // gap from 1.9 to 3.6 is the only one long enough to start a paragraph.
            return { word (0.0, 0.4, "hello"), word (0.45, 0.8, "world,"), word (0.9, 1.1, "and"), word (1.2, 1.5, "hello"),
                     word (1.55, 1.9, "there."), word (3.6, 3.8, "Um,"), word (3.9, 4.2, "hello"), word (4.25, 4.6, "world"),
                     word (4.7, 5.1, "again.") };
        }

        // An Inspector on a ten second document, with callbacks that do the editor's part: words
        // chosen in the section become the document's selection, which then comes back to the
        // section as it would in use.
        struct TranscriptFixture : InspectorFixture
        {
            TranscriptFixture() : InspectorFixture (rate, at (10.0))
            {
                inspector->onSelectWords = [this] (Range r)
                {
                    // Recorded before the document is told, so `selected` has the range even if
                    // the change leads to further calls.
                    selected.push_back (r);
                    document.setSelection (r);
                };
                inspector->onShowMatches = [this] (const std::vector<Range>& m) { shown.push_back (m); };
            }

            /** Types into the search field; the field tells of the change asynchronously. */
            void search (const juce::String& text)
            {
                section().searchField.setText (text, true);
                settleMessages (5);
            }

            Inspector::TranscriptSection& section() { return InspectorFixture::section<Inspector::TranscriptSection> ("Transcript"); }

            void setWords (std::vector<Annotation> words)
            {
                // Passes the document's current audio along with the words.
                document.setTranscript (document.getState()->audio, std::move (words), "Transcript", 0);
            }

            /** Clicks the middle of a word's text in the view. */
            void clickWord (size_t index)
            {
                auto& view = section().text;
                // The range counts characters in the text, not words or samples. The view turns it
                // into pixels, so it must have been laid out before.
                const auto r = section().getWordRanges()[index];
                const auto centre = view.getTextBounds ({ r.getStart(), r.getEnd() }).getBounds().getCentre();
                view.mouseDown (mouseOn (view, centre, centre));
                // Pressed and released at the same point, so it is a click that leaves a caret and
                // not a drag.
                view.mouseUp (mouseOn (view, centre, centre, juce::ModifierKeys()));
            }

            std::vector<Range> selected;
            std::vector<std::vector<Range>> shown;
        };
    }

    TEST (TranscriptSection, JoinsTheWordsIntoParagraphsAtLongPauses)
    {
        // The first word ends at 0.5 s, so the pause is secondStart less 0.5.
        struct Case { double secondStart; const char* text; };
        const Case cases[] = {
            { 2.1, "One\n\ntwo" },      // a 1.6 s pause starts a paragraph
            { 1.9, "One two" },
            { 2.0, "One two" },         // exactly 1.5 s: still a space
        };
        for (const auto& c : cases)
        {
            TranscriptFixture f;
            // The spaces around "One" must not reach the text, or they would double the separator.
            f.setWords ({ word (0.0, 0.5, " One "), word (c.secondStart, c.secondStart + 0.4, "two") });
            auto& section = f.section();
            EXPECT_EQ (section.text.getText(), c.text) << c.secondStart;
            // The last word ends where the text ends: no space or line break follows it.
            EXPECT_EQ (section.getWordRanges().back().getEnd(), section.text.getText().length());
            EXPECT_EQ (section.getPreferredHeight(), 312);
            EXPECT_EQ (section.getHeight(), 312) << "the Inspector lays out for the words";
        }

        TranscriptFixture f;
        auto& section = f.section();
        // With no words and no message only 36 pixels are needed. A message of one row adds 24,
        // and so it does with words: 312 becomes 336.
        EXPECT_EQ (section.getPreferredHeight(), 36);
        EXPECT_FALSE (section.searchField.isVisible());
        f.inspector->setTranscriptStatus ("No transcript. Choose DSP > Transcribe.");
        EXPECT_TRUE (section.statusLabel.isVisible());
        EXPECT_EQ (section.getHeight(), 60);
        f.setWords (speech());
        EXPECT_EQ (section.getHeight(), 336);
        EXPECT_TRUE (section.searchField.isVisible());
        EXPECT_EQ (section.text.getHeight(), 240);

        // A message wider than the section wraps onto rows of its own instead of ending in "...".
        f.setWords ({});
        const juce::String longStatus ("Transcribing needs a speech model (Settings > AI & Formats > AI Setup).");
        f.inspector->setTranscriptStatus (longStatus);
        const auto font = section.statusLabel.getFont();
        // Whole rows that fit into the label, with the font height rounded up to a full pixel.
        const auto rows = section.statusLabel.getHeight() / (int) std::ceil (font.getHeight());
        EXPECT_GE (rows, 2);
        // The message set in one line can't be wider than all rows together, without the label's
        // borders, or part of it would have no place.
        EXPECT_LE (font.getStringWidthFloat (longStatus),
                   (float) (rows * (section.statusLabel.getWidth() - section.statusLabel.getBorderSize().getLeftAndRight())));
        EXPECT_EQ (section.getHeight(), section.getPreferredHeight());
    }

    // The message is read whole at any width the Inspector is given, narrowed after it showed too.
    TEST (TranscriptSection, TheMessageWrapsWholeAtEveryWidth)
    {
        TranscriptFixture f;
        auto& section = f.section();
        const juce::String status ("Transcribing needs a speech model (Settings > AI & Formats > AI Setup).");
        f.inspector->setTranscriptStatus (status);
        // 81 widths in steps of 3, narrowing all the time, with the message set only once before.
        // Each resize by itself must wrap the text again and adjust the height.
        for (int width = 400; width >= 160; width -= 3)
        {
            f.inspector->setSize (width, 900);
            auto& label = section.statusLabel;
            EXPECT_EQ (section.getHeight(), section.getPreferredHeight()) << width;
            // What the label draws: every letter, none given up for an ellipsis.
            const auto font = label.getFont();
            const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
            juce::GlyphArrangement glyphs;
            // Lays the text out with the arguments JUCE's own label drawing uses, including the
            // number of lines that fit and the permitted squeezing, so the glyphs are those on
            // screen.
            glyphs.addFittedText (font, status, 0.0f, 0.0f, (float) area.getWidth(), (float) area.getHeight(), label.getJustificationType(),
                                  std::max (1, (int) ((float) area.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
            juce::String drawn;
            // Wrapping may drop the space at a line's end, so spaces are left out on both sides of
            // the comparison. An ellipsis would show as missing letters or extra dots.
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                if (! glyphs.getGlyph (i).isWhitespace())
                    drawn << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
            EXPECT_EQ (drawn, status.removeCharacters (" ")) << "at width " << width;
            EXPECT_LE (label.getBottom(), section.getHeight()) << width;
        }
    }

    TEST (TranscriptSection, SearchesAsOneTypesAndStepsThroughTheMatches)
    {
        TranscriptFixture f;
        f.setWords (speech());
        auto& section = f.section();

        // A match is a pair of word indices whose end is exclusive: { 0, 2 } is "hello world,".
        struct Case { const char* search; std::vector<std::pair<juce::int64, juce::int64>> matches; const char* count; };
        // Case and punctuation are ignored, so "um hello" finds "Um, hello". "hel wor" fails
        // because only the last token may be a beginning. A search longer than the words left
        // finds nothing, and a blank one shows no count at all instead of "None".
        const Case cases[] = {
            { "hello wor", { { 0, 2 }, { 6, 8 } }, "2" },      // the last token may still be typed
            { "hel wor", {}, "None" },                          // every earlier token whole
            { "HELLO", { { 0, 1 }, { 3, 4 }, { 6, 7 } }, "3" },
            { "um hello", { { 5, 7 } }, "1" },
            { "again. more words than there are", {}, "None" },
            { "  ", {}, "" },
        };
        for (const auto& c : cases)
        {
            f.search (c.search);
            EXPECT_EQ (section.getMatches(), c.matches) << c.search;
            EXPECT_EQ (section.countLabel.getText(), c.count) << c.search;
        }
        EXPECT_TRUE (f.shown.back().empty()) << "an empty field clears the outlines";

        f.search ("hello world");
        // The outlines are in samples, from the start of a match's first word to the end of its
        // last: 0.0 to 0.8 s and 3.9 to 4.6 s.
        EXPECT_EQ (f.shown.back(), (std::vector<Range> { { at (0.0), at (0.8) }, { at (3.9), at (4.6) } }));

        // From a selection after the last match, the next one is the first; then it wraps.
        f.document.setSelection ({ at (4.7), at (5.0) });
        section.nextButton.triggerClick();
        settleMessages();
        // The index counts from 0 and the label from 1.
        EXPECT_EQ (section.getCurrentMatch(), 0);
        EXPECT_EQ (section.countLabel.getText(), "1 of 2");
        EXPECT_EQ (f.document.getSelection(), Range (at (0.0), at (0.8)));
        // "hello world," has 12 characters; the comma belongs to the word.
        EXPECT_EQ (section.text.getHighlightedRegion(), juce::Range<int> (0, 12)) << "the selection comes back as words";
        // The argument is a step and not an index: two steps forward from match 0 of 2 go to 1 and
        // back to 0.
        section.showMatch (1);
        section.showMatch (1);
        EXPECT_EQ (section.getCurrentMatch(), 0);

        // A new search starts over; going back from before the first match takes the last.
        f.search ("hello");
        // Without a selection there is nothing to step from, so going back takes the last of the
        // three matches, index 2.
        f.document.setSelection ({});
        section.previousButton.triggerClick();
        settleMessages();
        EXPECT_EQ (section.getCurrentMatch(), 2);

        // The same words again keep the matches and the step.
        const auto before = f.shown.size();
        f.setWords (speech());
        EXPECT_EQ (section.getCurrentMatch(), 2);
        EXPECT_EQ (f.shown.size(), before);

        // Fills the field and selects the first match at once, without messages having to run.
        // "there" finds word 4, written "there.".
        f.inspector->searchTranscript ("there");
        EXPECT_EQ (section.searchField.getText(), "there");
        EXPECT_EQ (f.selected.back(), Range (at (1.55), at (1.9)));
    }

    TEST (TranscriptSection, SelectedWordsSelectTheirAudio)
    {
        TranscriptFixture f;
        f.show();
        f.setWords (speech());
        auto& section = f.section();
        // Both only count. Nothing is really deleted, so the text can be checked afterwards.
        int deletes = 0, settles = 0;
        f.inspector->onDeleteSelection = [&] { ++deletes; };
        f.inspector->onSelectionSettled = [&] { ++settles; };

        // Word 2 is "and". One click settles the selection once, not once for the press and again
        // for the release.
        f.clickWord (2);
        EXPECT_EQ (f.document.getSelection(), Range (at (0.9), at (1.1))) << "a caret in a word selects it";
        EXPECT_EQ (settles, 1);

        // From inside word 3 to inside word 5. Words touched in part count whole, so the audio
        // runs from the start of word 3 at 1.2 s to the end of word 5 at 3.8 s.
        section.text.setHighlightedRegion ({ section.getWordRanges()[3].getStart() + 1, section.getWordRanges()[5].getStart() + 1 });
        section.textSelectionChanged();
        EXPECT_EQ (f.document.getSelection(), Range (at (1.2), at (3.8)));
        // The document's new selection comes back to the section here, but it must not stretch
        // what the user marked to whole words.
        EXPECT_EQ (section.text.getHighlightedRegion().getStart(), section.getWordRanges()[3].getStart() + 1)
            << "the user's own selection stays";

        // True means the view used the key, false that it passes the key on. Both delete keys go
        // to onDeleteSelection and leave the text alone.
        EXPECT_TRUE (section.text.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
        EXPECT_TRUE (section.text.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
        EXPECT_FALSE (section.text.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey))) << "Space plays";
        EXPECT_FALSE (section.text.keyPressed (juce::KeyPress ('x')));
        EXPECT_EQ (deletes, 2);
        EXPECT_EQ (section.text.getText().substring (0, 5), "hello") << "typing changes nothing";

        // The last word ends at 5.1 s, so this range holds none and the old highlight has to go.
        f.document.setSelection ({ at (6.0), at (7.0) });
        EXPECT_TRUE (section.text.getHighlightedRegion().isEmpty()) << "a selection covering no word";

        // A nudge moves every word the same way: the text stays, the times are new.
        f.document.nudgeTranscript (0, at (0.05));
        f.clickWord (2);
        EXPECT_EQ (f.document.getSelection(), Range (at (0.95), at (1.15)));
    }

    TEST (TranscriptSection, LightsTheWordBeingHeard)
    {
        TranscriptFixture f;
        f.show();
        f.setWords (speech());
        auto& section = f.section();
        const auto& ranges = section.getWordRanges();

        struct Case { double seconds; std::optional<size_t> word; };
        // 0.42 lies in the short gap before word 1, and word 0 stays lit. Word 4 ends at 1.9 s: it
        // is still lit 0.2 s later but not 0.3 s later, so a long pause shows no word.
        const Case cases[] = { { 0.1, 0 }, { 0.42, 0 }, { 2.1, 4 }, { 2.2, std::nullopt }, { 3.7, 5 }, { 9.0, std::nullopt } };
        for (const auto& c : cases)
        {
            f.inspector->setHeardPosition (at (c.seconds));
            EXPECT_EQ (section.text.getHeard(), c.word ? ranges[*c.word] : juce::Range<int>()) << c.seconds;
        }
        // Lights a word first, so that the clearing has something to clear.
        f.inspector->setHeardPosition (at (0.1));
        f.inspector->setHeardPosition (std::nullopt);
        EXPECT_TRUE (section.text.getHeard().isEmpty());

        // 4.0 s is inside word 6, the "hello" of the second paragraph.
        f.inspector->setHeardPosition (at (4.0));
        const auto image = section.text.createComponentSnapshot (section.text.getLocalBounds());
        // In the view's own coordinates, which are also those of the snapshot, so only the pixels
        // of this word are searched.
        const auto box = section.text.getTextBounds (ranges[6]).getBounds();
        int lit = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                lit += closeTo (image.getPixelAt (x, y), juce::Colour (0xffffd54a), 40) ? 1 : 0;
        EXPECT_GT (lit, 10) << "the heard word is drawn in its colour";
    }

    TEST (TranscriptSection, Pictures)
    {
        TranscriptFixture f;
        f.show();
        auto& section = f.section();
        f.inspector->setTranscriptStatus ("No transcript. Choose DSP > Transcribe.");
        savePicture (onPanel (section), "InspectorTranscriptNone.png");
        f.inspector->setTranscriptStatus ("Transcribing needs a speech model (Settings > AI & Formats > AI Setup).");
        savePicture (onPanel (section), "InspectorTranscriptNoModel.png");

        // A message and words together, as while a transcript is still growing.
        f.inspector->setTranscriptStatus ("Transcribing... 40%");
        f.setWords (speech());
        f.search ("hello wor");
        section.showMatch (1);
        // 1.3 s is in word 3, which is in neither match of "hello wor", so the heard word and the
        // outlined matches can be told apart in the picture.
        f.inspector->setHeardPosition (at (1.3));
        savePicture (onPanel (section), "InspectorTranscript.png");
    }
}
