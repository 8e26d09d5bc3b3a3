// The annotation lanes: their height, what they draw, what a click or the pointer finds, the
// problem menu, and a picture.

#include "views/inspector/AnnotationLaneView.h"

#include "app/look/Colours.h"

#include "DisplaySupport.h"
#include "InstalledLook.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test;
        using Range = juce::Range<juce::int64>;
        constexpr double rate = 48000.0;

        // Rounds to the nearest sample, so a product that falls just short of a whole number does
        // not lose one: 5.001 s is sample 240048.
        juce::int64 at (double seconds) { return (juce::int64) std::llround (seconds * rate); }

        /** Ten seconds at 48 kHz, 400 samples a pixel: the whole of it in 1200 px. */
        struct Lanes
        {
            Lanes()
            {
                prepareDisplay();
                timeline.samplesPerPixel = 400.0;
                timeline.width = 1200;
                timeline.documentLength = at (10.0);
                // The height of 100 is more than the rows need, which leaves space under them for
                // a click that should hit nothing. picture() shrinks the view to fit.
                view.setSize (1200, 100);
                view.onHeightChanged = [this] { ++heightChanges; };
            }

            void setWords (std::vector<Annotation> words)
            {
                // The words go in through the document, over its current audio, so the view has to
                // pick them up from there as it would in the editor.
                document.setTranscript (document.getState()->audio, std::move (words), "Transcript", 0);
            }

            juce::Image picture()
            {
                // The preferred height depends on the lanes set so far, so this must follow
                // setWords and setProblems for the image to hold all the rows.
                view.setSize (view.getWidth(), view.getPreferredHeight());
                return view.createComponentSnapshot (view.getLocalBounds());
            }

            // At this scale a second is 48000 / 400 = 120 px, so 1.2 s lies at x = 144. It counts
            // from the left edge, so it holds only while the timeline starts at sample zero.
            int xOf (double seconds) const { return (int) std::lround ((double) at (seconds) / timeline.samplesPerPixel); }

            InstalledLook look;
            Document document { EditList::silence (1, rate, at (10.0)), MarkerList() };
            TimelineView timeline;
            // Built from the document and the timeline, so it has to be declared after both; it is
            // then also destroyed before them.
            AnnotationLaneView view { document, timeline };
            int heightChanges = 0;
        };

        Problem problem (Problem::Kind kind, double from, double to, float level = 0.0f)
        {
            Problem p;
            p.kind = kind;
            p.range = { at (from), at (to) };
            p.level = level;
            // Only a hum gets a frequency; the other kinds leave it at zero.
            p.frequency = kind == Problem::hum ? 50.0f : 0.0f;
            return p;
        }

        Annotation word (double from, double to, const char* text, float confidence = 1.0f)
        {
            return { { at (from), at (to) }, text, confidence };
        }

        juce::MouseEvent pointer (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})
        {
            // One press without a drag, with the same component as target and origin, so p is in
            // that component's own coordinates. With the default modifiers it is neither a
            // Shift-click nor a right-click.
            const auto now = juce::Time::getCurrentTime();
            return { juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                     &c, &c, now, p.toFloat(), now, 1, false };
        }

        juce::Colour over (juce::Colour colour, float alpha)
        {
            // Works out the pixel to expect where a colour is painted at the given alpha over the
            // lane's opaque background: 0 gives the background and 1 gives the colour itself.
            return juce::Colour (0xff0b0f1a).interpolatedWith (colour, alpha);
        }

        std::vector<std::pair<int, juce::String>> itemsOf (const juce::PopupMenu& menu)
        {
            std::vector<std::pair<int, juce::String>> items;
            // Separators and headings have the ID 0 in a JUCE menu, so skipping it leaves the
            // items that can be chosen.
            for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
                if (i.getItem().itemID != 0)
                    items.emplace_back (i.getItem().itemID, i.getItem().text);
            return items;
        }
    }

    TEST (AnnotationLaneView, HeightFollowsTheLanesAndTheProblemsRow)
    {
        Lanes lanes;
        // With neither words nor problems the view takes no space at all.
        EXPECT_EQ (lanes.view.getPreferredHeight(), 0);
        EXPECT_FALSE (lanes.view.getTranscriptRow());

        lanes.view.setProblems ({ problem (Problem::click, 1.0, 1.001) });
        EXPECT_EQ (lanes.view.getPreferredHeight(), 26);
        // The callback is for changes of height only, and heightChanges counts on through the
        // whole test, so each step below expects one more or the same number.
        EXPECT_EQ (lanes.heightChanges, 1);
        lanes.view.setProblems ({ problem (Problem::click, 1.0, 1.001) });
        EXPECT_EQ (lanes.heightChanges, 1) << "the same problems again change nothing";

        lanes.setWords ({ word (0.0, 0.5, "word") });
        // Two rows of 26: the transcript on top and the problems under it.
        EXPECT_EQ (lanes.view.getPreferredHeight(), 52);
        EXPECT_EQ (lanes.heightChanges, 2);
        ASSERT_TRUE (lanes.view.getTranscriptRow());
        EXPECT_EQ (*lanes.view.getTranscriptRow(), juce::Rectangle<int> (0, 0, 1200, 26));

        // The first flag is for the lanes and the second for the problems row. The problems are
        // still set, only hidden, so the height falls from 52 to 26.
        lanes.view.setLanesShown (true, false);
        EXPECT_EQ (lanes.view.getPreferredHeight(), 26);
        EXPECT_EQ (lanes.heightChanges, 3);
        lanes.view.setLanesShown (false, false);
        EXPECT_EQ (lanes.view.getPreferredHeight(), 0);
        // A hidden transcript has no row to report, though the document still holds its words.
        EXPECT_FALSE (lanes.view.getTranscriptRow());
    }

    TEST (AnnotationLaneView, DrawsWordsFillersAndPausesOfATenthOfASecondOrMore)
    {
        Lanes lanes;
        // "so" then "um" 0.29 s later, "well" 0.3 s after that, "maybe" unsure, 1.5 s later.
        lanes.setWords ({ word (0.0, 0.5, "so"), word (0.79, 1.2, "um"), word (1.5, 2.0, "well"), word (3.5, 4.5, "maybe", 0.5f) });

        // The gap from 0.5 to 0.79 s is 0.29 s and is no pause, while the one from 1.2 to 1.5 s is
        // exactly 14400 samples, or 0.3 s, and is. At 5.0 s the last word is over, and with no
        // word to follow there is no pause either.
        struct Case { double seconds; bool pause; };
        for (const auto& c : { Case { 0.6, false }, Case { 1.3, true }, Case { 3.0, true }, Case { 5.0, false } })
            EXPECT_EQ (lanes.view.findPauseAt ({ lanes.xOf (c.seconds), 10 }).has_value(), c.pause) << c.seconds;
        // A pause covers the whole gap, from the end of "well" to the start of "maybe", wherever
        // in it the pointer is.
        EXPECT_EQ (lanes.view.findPauseAt ({ lanes.xOf (3.0), 10 }), Range (at (2.0), at (3.5)));

        const auto image = lanes.picture();
        const auto y = 5;       // inside the word boxes, above their text
        // Each box is sampled close to its right end, at a point that is inside it by a few
        // pixels: 0.45 s is x = 54 in a box that ends at 60.
        EXPECT_TRUE (closeTo (image.getPixelAt (lanes.xOf (0.45), y), juce::Colour (0xff22314f))) << "a word";
        EXPECT_TRUE (closeTo (image.getPixelAt (lanes.xOf (1.15), y), juce::Colour (0xff5a4313))) << "a filler";
        // An unsure word is painted fainter: at a confidence of 0.5 the word colour covers the
        // background at 0.725.
        EXPECT_TRUE (closeTo (image.getPixelAt (lanes.xOf (4.4), y), over (juce::Colour (0xff22314f), 0.725f))) << "confidence 0.5";

        // The only dashed box is the 1.5 s pause's; the 0.3 s one is 36 px: boxed, with its length.
        int dashes = 0;
        // Looks at x = 60 to 94 along the height where a pause's top edge would be drawn. One
        // pixel near the dash colour is enough to fail.
        for (int x = lanes.xOf (0.5); x < lanes.xOf (0.79); ++x)
            dashes += closeTo (image.getPixelAt (x, 4), juce::Colour (0xff4b5873), 60) ? 1 : 0;
        EXPECT_EQ (dashes, 0) << "0.29 s is no pause";
        // Starts and stops 4 px inside the pause, so the sides of its box and the words next to it
        // do not count as dashes.
        for (int x = lanes.xOf (2.0) + 4; x < lanes.xOf (3.5) - 4; ++x)
            dashes += closeTo (image.getPixelAt (x, 4), juce::Colour (0xff4b5873), 60) ? 1 : 0;
        // The count was zero a moment ago, so these all come from the long pause. Dashes leave
        // gaps, so only some of the 172 pixels need to match.
        EXPECT_GT (dashes, 20);
    }

    TEST (AnnotationLaneView, ClicksSelectWhatIsUnderThePointer)
    {
        Lanes lanes;
        lanes.setWords ({ word (1.0, 1.5, "hello", 0.5f), word (2.0, 2.4, "there") });
        lanes.view.setProblems ({ problem (Problem::click, 5.0, 5.001), problem (Problem::hum, 6.0, 9.0) });
        // Ten pixels into the second row, which starts at 26 below the transcript.
        const int problemsRow = 26 + 10;
        // The click lasts 48 samples, far less than a pixel, so both its ends fall on x = 600 and
        // the cases can measure from there to either side.
        const auto clickX = (int) (at (5.001) / 400);

        // No range means that the click should select nothing, which is compared as an empty
        // selection.
        struct Case { const char* name; juce::Point<int> point; std::optional<Range> selects; };
        // Something as narrow as a click needs some reach around it: 3 px away still finds it and
        // 5 px does not. The hum only starts at x = 720, so it cannot answer for the click. The
        // last point, at y = 60, is below both rows, which end at 52.
        const Case cases[] = {
            { "a word", { lanes.xOf (1.2), 10 }, Range (at (1.0), at (1.5)) },
            { "a pause", { lanes.xOf (1.7), 10 }, Range (at (1.5), at (2.0)) },
            { "after the words", { lanes.xOf (3.0), 10 }, std::nullopt },
            { "3 px beside a click", { clickX + 3, problemsRow }, Range (at (5.0), at (5.001)) },
            { "5 px beside a click", { clickX + 5, problemsRow }, std::nullopt },
            { "the hum under it", { lanes.xOf (7.0), problemsRow }, Range (at (6.0), at (9.0)) },
            { "below the rows", { lanes.xOf (7.0), 60 }, std::nullopt },
        };
        for (const auto& c : cases)
        {
            // Starts each case from nothing, so a selection left by the case before cannot pass
            // for a hit, or spoil a case that expects none.
            lanes.document.setSelection ({});
            lanes.view.mouseDown (pointer (lanes.view, c.point));
            EXPECT_EQ (lanes.document.getSelection(), c.selects.value_or (Range())) << c.name;
        }

        // Shift adds to a selection, and with none selects just the word.
        lanes.document.setSelection ({});
        lanes.view.mouseDown (pointer (lanes.view, { lanes.xOf (2.2), 10 }, juce::ModifierKeys::shiftModifier));
        EXPECT_EQ (lanes.document.getSelection(), Range (at (2.0), at (2.4)));
        lanes.view.mouseDown (pointer (lanes.view, { lanes.xOf (1.2), 10 }, juce::ModifierKeys::shiftModifier));
        // The selection grows to span both words, 1.0 to 2.4 s, and so takes in the pause between
        // them. It works leftwards too, as the second word was selected first.
        EXPECT_EQ (lanes.document.getSelection(), Range (at (1.0), at (2.4)));

        struct Tip { juce::Point<int> point; juce::String text; };
        // Only the unsure word has a tip; "there" has full confidence and gives an empty one. The
        // last text is built from the problem found at that point, so there must be one there when
        // the table is made.
        const Tip tips[] = {
            { { lanes.xOf (1.2), 10 }, "Not sure about this word (50%)" },
            { { lanes.xOf (2.2), 10 }, "" },
            { { lanes.xOf (1.7), 10 }, "A pause (0.5 s). Click to select it, then Delete to take it out; Shift-click adds to the selection." },
            { { clickX, problemsRow }, lanes.view.findProblemAt ({ clickX, problemsRow })->describe() + ". Click to select it; right-click to fix it." },
        };
        for (const auto& t : tips)
        {
            // The tooltip belongs to whatever the pointer was last moved over, so the move has to
            // come before the text is read.
            lanes.view.mouseMove (pointer (lanes.view, t.point));
            EXPECT_EQ (lanes.view.getTooltip(), t.text);
        }
    }

    TEST (AnnotationLaneView, TheProblemMenuOffersWhatThereIsToFix)
    {
        Lanes lanes;
        const auto lone = problem (Problem::click, 5.0, 5.001);
        lanes.view.setProblems ({ lone });
        // A single problem gets only its own fix, since fixing all clicks or all problems would do
        // the same thing.
        EXPECT_EQ (itemsOf (lanes.view.createProblemMenu (lone)), (std::vector<std::pair<int, juce::String>> {
                                                                      { 1, Problem::getFixThisName (Problem::click) } }));

        const auto plosive = problem (Problem::plosive, 1.0, 1.05, 6.0f);
        lanes.view.setProblems ({ lone, problem (Problem::click, 5.5, 5.501), plosive });
        // The menu is for the plosive, yet it also offers the two clicks together. There is no
        // entry for all plosives, as there is just one.
        EXPECT_EQ (itemsOf (lanes.view.createProblemMenu (plosive)),
                   (std::vector<std::pair<int, juce::String>> {
                       { 1, Problem::getFixThisName (Problem::plosive) },
                       { 4, Problem::getFixAllPrefix (Problem::click) + Problem::describeCount (Problem::click, 2) },
                       { 100, "Fix All Problems" } }));

        std::vector<Problem> fixedOne;
        // Holds the kind to fix, where an empty optional stands for the problems of every kind.
        std::vector<std::optional<Problem::Kind>> fixedMany;
        lanes.view.onFixProblem = [&] (const Problem& p) { fixedOne.push_back (p); };
        lanes.view.onFixProblems = [&] (std::optional<Problem::Kind> k) { fixedMany.push_back (k); };
        // These are the IDs the menu gave out, so both functions have to agree on them. 0 is what
        // JUCE returns when a menu is closed without a choice, and must call nothing; 1 fixes the
        // plosive itself, 4 the clicks and 100 everything.
        for (int result : { 0, 1, 4, 100 })
            lanes.view.problemMenuChosen (plosive, result);
        EXPECT_EQ (fixedOne, std::vector<Problem> { plosive });
        EXPECT_EQ (fixedMany, (std::vector<std::optional<Problem::Kind>> { Problem::click, std::nullopt }));
    }

    TEST (AnnotationLaneView, Picture)
    {
        Lanes lanes;
        lanes.setWords ({ word (0.2, 0.6, "Well,"), word (0.65, 0.9, "um,"), word (1.5, 2.1, "welcome"), word (2.15, 2.4, "to"),
                          word (2.45, 2.7, "the"), word (2.75, 3.4, "show.", 0.4f), word (4.6, 5.0, "Uh"), word (5.1, 5.8, "today"),
                          word (5.85, 6.3, "we"), word (6.35, 7.0, "talk"), word (7.05, 7.5, "about"), word (7.6, 8.6, "welcome") });
        // The ranges are those of the two words "welcome", so the picture shows matches on whole
        // words.
        lanes.view.matches = { { at (1.5), at (2.1) }, { at (7.6), at (8.6) } };
        // The hum runs through all ten seconds, so the shorter problems are drawn over the same
        // stretch and the picture shows how they overlap.
        lanes.view.setProblems ({ problem (Problem::plosive, 2.45, 2.5, 12.0f), problem (Problem::sibilance, 5.1, 5.2, -6.0f),
                                  problem (Problem::click, 3.9, 3.9005), problem (Problem::damagedAudio, 8.8, 9.1),
                                  problem (Problem::hum, 0.0, 10.0) });
        lanes.document.setAnnotationLane (AnnotationLane::Kind::labels, "Labels",
                                          { word (0.0, 4.5, "Intro"), word (4.5, 10.0, "Guest") }, "Add Labels");
        lanes.document.setSelection ({ at (5.0), at (6.4) });
        const auto image = lanes.picture();
        // Three rows of 26: the transcript, the labels and the problems.
        EXPECT_EQ (image.getHeight(), 78);
        savePicture (image, "AnnotationLanes.png");
    }
}
