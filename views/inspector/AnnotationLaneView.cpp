/*
 * Draws a stack of annotation rows under a shared horizontal timeline, with an optional problems
 * row at the bottom, and turns clicks on them into selections. getVisibleLanes() sets the row
 * order that height, hit testing and painting rely on, so a row is found where it is drawn.
 * Horizontal positions come from the timeline's start and zoom through xOf() and sampleAt(). The
 * view writes nothing to the document but the selection; fixes chosen in the problem menu leave
 * through callbacks. Lane items have to be sorted and apart, since lookups use a binary search.
 */
#include "views/inspector/AnnotationLaneView.h"

#include "analysis/TranscriptWords.h"
#include "app/look/Colours.h"
#include "document/Localization.h"

#include <algorithm>

namespace varn
{
    namespace
    {
        const juce::Colour laneBackground { 0xff0b0f1a };
        const juce::Colour wordFill { 0xff22314f };
        const juce::Colour wordText { 0xffd6e2ff };
        const juce::Colour fillerFill { 0xff5a4313 };
        const juce::Colour fillerText { 0xffffd27a };
        const juce::Colour pauseOutline { 0xff4b5873 };
        const juce::Colour pauseText { 0xff7d8aa6 };
        const juce::Colour matchOutline { 0xfff2c94c };

        // Used by both paintLane() and findPauseAt(), so a pause too short to be drawn cannot be
        // clicked either.
        constexpr double shortestPause = 0.3;   // seconds
        // The kinds take the ids 2 to 6, one for each value from 0 to 4, and 100 stays clear of
        // them. Id 0 is left free because JUCE returns it when a menu is dismissed.
        constexpr int fixThisItem = 1, fixAllItem = 100, firstKindItem = 2;
        constexpr int numKinds = 5;

        using Range = juce::Range<juce::int64>;

        // Ranges are half-open, so 0-10 and 10-20 only touch and do not overlap. An empty range
        // counts only strictly inside the other: 5-5 overlaps 0-10, but 0-0 does not. Callers that
        // draw empty ranges therefore test the start separately.
        bool overlaps (Range item, Range other)
        {
            return item.getStart() < other.getEnd() && other.getStart() < item.getEnd();
        }

        /** The first item whose end is after the position (items are sorted and apart). */
        std::vector<Annotation>::const_iterator firstEndingAfter (const std::vector<Annotation>& items, juce::int64 position)
        {
            // An end equal to the position is skipped, as ends are exclusive: with ends at 10, 20
            // and 30, position 20 gives the third item.
            return std::upper_bound (items.begin(), items.end(), position,
                                     [] (juce::int64 p, const Annotation& item) { return p < item.range.getEnd(); });
        }

        /** The pause after a word: from its end to the next word's start, never backwards. */
        Range pauseAfter (const std::vector<Annotation>& words, size_t i)
        {
            // The caller must make sure that word i + 1 exists. If the next word starts before
            // this one ends, say at 90 against 100, the result is the empty range at 100.
            const auto u = words[i].range.getEnd();
            return { u, std::max (words[i + 1].range.getStart(), u) };
        }

        juce::String seconds (juce::int64 samples, double rate)
        {
            return juce::String ((double) samples / rate, 1);
        }
    }

    juce::Colour getProblemColour (Problem::Kind kind)
    {
        switch (kind)
        {
            case Problem::plosive:      return juce::Colour (0xffd9822b);
            case Problem::sibilance:    return juce::Colour (0xffa673e8);
            case Problem::click:        return juce::Colour (0xff3fb8c4);
            case Problem::damagedAudio: return juce::Colour (0xffe5484d);
            case Problem::hum:          return juce::Colour (0xff5fbf8f);
        }
        // Reached only by a value outside the enum. With no default case in the switch, compilers
        // can warn when a new kind has no colour.
        return juce::Colour (0xff808080);
    }

    AnnotationLaneView::AnnotationLaneView (Document& d, TimelineView& t) : document (d), timeline (t)
    {
        // Stored up front, so checkHeight() reports only changes that come later.
        height = getPreferredHeight();
        document.addListener (this);
        timeline.addChangeListener (this);
    }

    AnnotationLaneView::~AnnotationLaneView()
    {
        // The document and the timeline must outlive this view, because it unregisters from both
        // here.
        timeline.removeChangeListener (this);
        document.removeListener (this);
    }

    // Collects the label lanes in document order, plus the shown transcript when transcripts are
    // on. The transcript is matched by address, so getTranscript() has to point into this same
    // state. The returned pointers lead into the document's state: use them at once and do not
    // keep them across an edit.
    std::vector<const AnnotationLane*> AnnotationLaneView::getVisibleLanes() const
    {
        const auto state = document.getState();
        const auto shownSource = document.getShownTranscriptSource();
        const auto* transcript = showTranscripts ? document.getTranscript (shownSource) : nullptr;

        std::vector<const AnnotationLane*> lanes;
        for (auto& lane : state->annotations.lanes)
            if (lane.kind == AnnotationLane::Kind::labels || &lane == transcript)
                lanes.push_back (&lane);
        return lanes;
    }

    int AnnotationLaneView::getPreferredHeight() const
    {
        return laneHeight * ((int) getVisibleLanes().size() + (showsProblemsRow() ? 1 : 0));
    }

    void AnnotationLaneView::checkHeight()
    {
        const auto preferred = getPreferredHeight();
        if (preferred == height)
            return;
        // Stored before the callback, so a nested call made while the owner lays out again finds
        // nothing changed and stops.
        height = preferred;
        if (onHeightChanged)
            onHeightChanged();
    }

    void AnnotationLaneView::setLanesShown (bool transcripts, bool problemsRow)
    {
        showTranscripts = transcripts;
        showProblems = problemsRow;
        checkHeight();
        repaint();
    }

    void AnnotationLaneView::setProblems (std::vector<Problem> newProblems)
    {
        // An unchanged list costs neither a layout check nor a repaint.
        if (newProblems == problems)
            return;
        problems = std::move (newProblems);
        checkHeight();
        repaint();
    }

    std::optional<juce::Rectangle<int>> AnnotationLaneView::getTranscriptRow() const
    {
        const auto lanes = getVisibleLanes();
        // At most one transcript gets through getVisibleLanes(), so the first match is the only
        // one.
        for (size_t i = 0; i < lanes.size(); ++i)
            if (lanes[i]->kind == AnnotationLane::Kind::transcript)
                return juce::Rectangle<int> (0, laneHeight * (int) i, getWidth(), laneHeight);
        return {};
    }

    //==============================================================================
    float AnnotationLaneView::xOf (juce::int64 sample) const
    {
        // The subtraction is done in double and only the small result becomes a float, which could
        // not hold large sample numbers exactly. With the view starting at 1000 and 50 samples per
        // pixel, sample 1500 lies at x = 10, and sampleAt (10) leads back to 1500.
        return (float) (((double) sample - timeline.viewStart) / timeline.samplesPerPixel);
    }

    double AnnotationLaneView::sampleAt (int x) const
    {
        return timeline.viewStart + x * timeline.samplesPerPixel;
    }

    const AnnotationLane* AnnotationLaneView::laneAt (int y) const
    {
        // Needed before the division, which rounds towards zero and would put a y of -5 in the
        // first lane.
        if (y < 0)
            return nullptr;
        const auto lanes = getVisibleLanes();
        const auto index = (size_t) (y / laneHeight);
        // An index past the lanes, such as that of the problems row below them, gives null.
        return index < lanes.size() ? lanes[index] : nullptr;
    }

    // Looks for the nearest problem other than hum first and falls back to hum, because a long hum
    // can lie under short problems that would otherwise be hard to reach. The result points into
    // the problem list and is valid only until that list is replaced.
    const Problem* AnnotationLaneView::findProblemAt (juce::Point<int> point) const
    {
        if (! showsProblemsRow())
            return nullptr;
        const auto top = laneHeight * (int) getVisibleLanes().size();
        if (point.y < top || point.y >= top + laneHeight)
            return nullptr;

        const auto sample = sampleAt (point.x);
        // Four pixels on either side, turned into samples so that narrow marks stay easy to hit at
        // any zoom. At 100 samples per pixel, a problem at 10000-10050 answers from 9600 to 10450.
        const auto reach = 4.0 * timeline.samplesPerPixel;
        const Problem* nearest = nullptr;
        double nearestDistance = 0.0;
        for (auto& p : problems)
        {
            if (p.kind == Problem::hum)
                continue;
            // Zero inside the range, otherwise the gap to the nearer end.
            const auto distance = sample < (double) p.range.getStart() ? (double) p.range.getStart() - sample
                                  : sample > (double) p.range.getEnd() ? sample - (double) p.range.getEnd()
                                                                       : 0.0;
            // On a tie the later problem wins, which is also the one paintProblems() draws on top.
            if (distance <= reach && (nearest == nullptr || distance <= nearestDistance))
            {
                nearest = &p;
                nearestDistance = distance;
            }
        }
        if (nearest != nullptr)
            return nearest;

        // Hum gets no extra reach but answers over the full height of the row, although it is
        // drawn as a thin bar.
        for (auto& p : problems)
            if (p.kind == Problem::hum && (double) p.range.getStart() <= sample && sample < (double) p.range.getEnd())
                return &p;
        return nullptr;
    }

    const Annotation* AnnotationLaneView::findAnnotationAt (juce::Point<int> point) const
    {
        const auto* lane = laneAt (point.y);
        if (lane == nullptr)
            return nullptr;
        // Rounds down so that the position names the sample under the pixel, also for values below
        // zero, where a plain cast would round up to 0.
        const auto sample = (juce::int64) std::floor (sampleAt (point.x));
        const auto item = firstEndingAfter (lane->items, sample);
        // The item found ends after the sample but may start after it too; then the point lies in
        // a gap and there is no hit.
        return item != lane->items.end() && item->range.getStart() <= sample ? &*item : nullptr;
    }

    std::optional<Range> AnnotationLaneView::findPauseAt (juce::Point<int> point) const
    {
        const auto* lane = laneAt (point.y);
        // A pause lies between two words, so a transcript with fewer than two has none.
        if (lane == nullptr || lane->kind != AnnotationLane::Kind::transcript || lane->items.size() < 2)
            return {};

        // The pause holding the sample is the one after the last word that ended by then.
        const auto& words = lane->items;
        const auto sample = (juce::int64) std::floor (sampleAt (point.x));
        const auto next = firstEndingAfter (words, sample);
        // Before the first word has ended or after the last one, there is no word on both sides.
        if (next == words.begin() || next == words.end())
            return {};
        const auto pause = pauseAfter (words, (size_t) (next - words.begin()) - 1);
        // The sample may be inside the next word instead of in the gap before it.
        if (! pause.contains (sample))
            return {};
        // At 48 kHz this turns away pauses under 14400 samples.
        if ((double) pause.getLength() < shortestPause * document.getState()->audio.getSampleRate())
            return {};
        return pause;
    }

    //==============================================================================
    void AnnotationLaneView::mouseDown (const juce::MouseEvent& e)
    {
        // Shift extends the selection to cover both ranges and the stretch between them: 100-200
        // with 300-400 gives 100-400. An empty selection is replaced instead, as the union would
        // reach back to its position.
        const auto select = [this, &e] (Range range)
        {
            const auto current = document.getSelection();
            document.setSelection (e.mods.isShiftDown() && ! current.isEmpty() ? current.getUnionWith (range) : range);
        };

        if (const auto* problem = findProblemAt (e.getPosition()))
        {
            // Copied before the selection changes, because listeners run then and the pointer
            // would dangle if one of them replaced the problem list.
            const auto copy = *problem;
            select (copy.range);
            // Ctrl-click opens the menu too, on platforms where it does not count as a popup
            // click. The problem is already selected by then.
            if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
                showProblemMenu (copy);
            return;
        }
        // The pause is tried only when no item was hit. mouseMove() asks in the same order, so the
        // tip describes what a click would select.
        if (const auto* item = findAnnotationAt (e.getPosition()))
            select (item->range);
        else if (const auto pause = findPauseAt (e.getPosition()))
            select (*pause);
    }

    void AnnotationLaneView::mouseUp (const juce::MouseEvent&)
    {
        if (onMouseUp)
            onMouseUp();
    }

    void AnnotationLaneView::mouseMove (const juce::MouseEvent& e)
    {
        juce::String tip;
        bool over = true;
        if (const auto* problem = findProblemAt (e.getPosition()))
            tip = tr ("{0}. Click to select it; right-click to fix it.", problem->describe());
        else if (const auto* item = findAnnotationAt (e.getPosition()))
            tip = item->confidence < 0.6f ? tr ("Not sure about this word ({0}%)", juce::roundToInt (item->confidence * 100.0f))
                                          : juce::String();
        else if (const auto pause = findPauseAt (e.getPosition()))
            tip = tr ("A pause ({0} s). Click to select it, then Delete to take it out; Shift-click adds to the selection.",
                      seconds (pause->getLength(), document.getState()->audio.getSampleRate()));
        else
            over = false;

        setMouseCursor (over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        setTooltip (tip);
    }

    //==============================================================================
    juce::PopupMenu AnnotationLaneView::createProblemMenu (const Problem& problem) const
    {
        // Counts the problems of each kind; the range test keeps a value outside the known kinds
        // from indexing past the array.
        std::array<size_t, numKinds> counts {};
        for (auto& p : problems)
            if (p.kind >= 0 && p.kind < numKinds)
                ++counts[(size_t) p.kind];

        juce::PopupMenu menu;
        menu.addSectionHeader (problem.describe());
        menu.addItem (fixThisItem, Problem::getFixThisName (problem.kind));
        menu.addSeparator();

        int kindsPresent = 0;
        for (int k = 0; k < numKinds; ++k)
        {
            const auto c = counts[(size_t) k];
            kindsPresent += c > 0 ? 1 : 0;
            // A single problem of the clicked kind is left out, as the first entry already fixes
            // it. Clicking the only plosive in a list with three clicks offers that plosive, the
            // three clicks, and then everything, since two kinds are present.
            if (c > 1 || (c == 1 && k != problem.kind))
                menu.addItem (k + firstKindItem, Problem::getFixAllPrefix ((Problem::Kind) k) + Problem::describeCount ((Problem::Kind) k, c));
        }
        if (kindsPresent > 1)
            menu.addItem (fixAllItem, tr ("Fix All Problems"));
        return menu;
    }

    // Maps the ids set in createProblemMenu() back to callbacks. An empty kind asks for a fix of
    // every kind, and a dismissed menu returns 0, which matches no branch.
    void AnnotationLaneView::problemMenuChosen (const Problem& problem, int result)
    {
        if (result == fixThisItem)
        {
            if (onFixProblem)
                onFixProblem (problem);
        }
        else if (result == fixAllItem)
        {
            if (onFixProblems)
                onFixProblems (std::nullopt);
        }
        else if (result >= firstKindItem && result < firstKindItem + numKinds)
        {
            if (onFixProblems)
                onFixProblems ((Problem::Kind) (result - firstKindItem));
        }
    }

    void AnnotationLaneView::showProblemMenu (const Problem& problem)
    {
        // The menu returns at once and reports later. By then the view may be gone or its list
        // replaced, so the callback holds a safe pointer and its own copy of the problem.
        createProblemMenu (problem).showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                                   [safe = juce::Component::SafePointer<AnnotationLaneView> (this), problem] (int result)
                                                   {
                                                       if (safe != nullptr)
                                                           safe->problemMenuChosen (problem, result);
                                                   });
    }

    //==============================================================================
    void AnnotationLaneView::paint (juce::Graphics& g)
    {
        g.fillAll (laneBackground);
        g.setFont (juce::Font (11.5f));

        const auto state = document.getState();
        const auto rate = state->audio.getSampleRate();
        const auto visible = timeline.getVisibleRange();
        const auto selection = document.getSelection();
        const auto lanes = getVisibleLanes();
        for (size_t i = 0; i < lanes.size(); ++i)
            paintLane (g, *lanes[i], laneHeight * (int) i, visible, selection, rate);

        if (showsProblemsRow())
            paintProblems (g, laneHeight * (int) lanes.size(), visible, selection);
    }

    void AnnotationLaneView::paintLane (juce::Graphics& g, const AnnotationLane& lane, int top, Range visible, Range selection,
                                        double rate) const
    {
        const auto y = (float) top;
        g.setColour (Colours::laneDivider);
        g.fillRect (0, top + laneHeight - 1, getWidth(), 1);

        const auto& items = lane.items;
        const auto transcript = lane.kind == AnnotationLane::Kind::transcript;
        // Starting one sample early also takes in an item that ends exactly at the left edge. With
        // words at 0-100, 100-200 and 250-300 and 100-220 visible, from is 0 and to is 2, so the
        // loops below skip the rest of a long transcript.
        const auto first = firstEndingAfter (items, visible.getStart() - 1);
        const auto from = (size_t) (first - items.begin());
        auto to = from;
        while (to < items.size() && items[to].range.getStart() <= visible.getEnd())
            ++to;

        if (transcript && items.size() > 1)
        {
            const float dashes[] = { 3.0f, 3.0f };
            // Begins one word early, because the pause before the first visible word belongs to
            // the word in front of it. The overlap test below drops those that turn out to be off
            // screen.
            for (auto i = from > 0 ? from - 1 : 0; i + 1 < items.size() && i <= to; ++i)
            {
                const auto pause = pauseAfter (items, i);
                if ((double) pause.getLength() < shortestPause * rate || ! overlaps (pause, visible))
                    continue;
                const auto x1 = xOf (pause.getStart()), x2 = xOf (pause.getEnd());
                // Inset by a pixel at each side to stay apart from the words, and at least one
                // pixel wide.
                const juce::Rectangle<float> box (x1 + 1.0f, y + 4.0f, std::max (x2 - x1 - 2.0f, 1.0f), 17.0f);
                if (overlaps (pause, selection))
                {
                    g.setColour (Colours::selection.withAlpha (0.35f));
                    g.fillRoundedRectangle (box, 3.0f);
                }
                juce::Path outline, dashed;
                outline.addRoundedRectangle (box.reduced (0.5f), 3.0f);
                // The dashed stroke comes out as a closed shape, so it is filled, not stroked.
                juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
                g.setColour (pauseOutline);
                g.fillPath (dashed);
                if (box.getWidth() > 30.0f)
                {
                    g.setColour (pauseText);
                    g.drawText (seconds (pause.getLength(), rate) + " s", box, juce::Justification::centred, false);
                }
            }
        }

        // Zoomed far out, many words share a pixel column: the first in a column stands for
        // the rest, as a plain bar (a box that narrow shows no corners and no text).
        int lastColumn = std::numeric_limits<int>::min();
        for (auto i = from; i < to; ++i)
        {
            const auto& item = items[i];
            const auto x1 = xOf (item.range.getStart());
            // Measured after the one-pixel gap left between neighbours.
            const auto narrow = xOf (item.range.getEnd()) - x1 - 1.0f < 3.0f;
            const auto column = (int) std::floor (x1);
            // Only narrow items are skipped: of two starting at x = 10.2 and 10.7, the second
            // falls in column 10 again and is not drawn. Wide items are drawn whatever their
            // column.
            if (narrow && column == lastColumn)
                continue;
            lastColumn = column;
            // Labels keep the plain colours even when their text is a filler word.
            const auto filler = transcript && isFillerWord (item.text);
            // Less certain items look fainter: confidence 0.5 gives 0.725 and 1 gives full
            // strength. A negative confidence gets the same 0.45 as zero.
            const auto alpha = item.confidence < 0.0f ? 0.45f : 0.45f + 0.55f * std::min (item.confidence, 1.0f);
            const juce::Rectangle<float> box (x1, y + 3.0f, std::max (xOf (item.range.getEnd()) - x1 - 1.0f, 1.0f), 19.0f);
            const auto fill = [&g, &box, narrow]
            {
                if (narrow)
                    g.fillRect (box);
                else
                    g.fillRoundedRectangle (box, 3.0f);
            };
            g.setColour ((filler ? fillerFill : wordFill).withMultipliedAlpha (alpha));
            fill();
            if (overlaps (item.range, selection))
            {
                g.setColour (Colours::selection.withAlpha (0.35f));
                fill();
            }
            if (box.getWidth() > 8.0f)
            {
                g.setColour ((filler ? fillerText : wordText).withMultipliedAlpha (alpha));
                g.drawText (item.text, juce::Rectangle<float> (x1 + 3.0f, y + 3.0f, std::max (box.getWidth() - 6.0f, 0.0f), 19.0f),
                            juce::Justification::centredLeft, true);
            }
        }

        if (transcript)
        {
            g.setColour (matchOutline);
            for (auto& m : matches)
            {
                // An empty match exactly at the left edge fails the overlap test, so it is checked
                // by its position. It still shows, as the outline is at least two pixels wide.
                if (! overlaps (m, visible) && ! (m.isEmpty() && visible.contains (m.getStart())))
                    continue;
                const auto x1 = xOf (m.getStart());
                g.drawRoundedRectangle (x1 - 1.0f, y + 2.0f, std::max (xOf (m.getEnd()) - x1 + 1.0f, 2.0f), 21.0f, 3.0f, 1.5f);
            }
        }
    }

    // Goes through the whole list without relying on its order. Later problems cover earlier ones,
    // which findProblemAt() matches when it settles ties.
    void AnnotationLaneView::paintProblems (juce::Graphics& g, int top, Range visible, Range selection) const
    {
        const auto y = (float) top;
        g.setColour (wordText.withAlpha (0.3f));
        // Drawn first and faintly, so problem boxes cover the row's name where they meet.
        g.drawText (tr ("Problems"), juce::Rectangle<int> (6, top, std::max (0, getWidth() - 12), laneHeight),
                    juce::Justification::centredLeft, false);
        // This font stays set on the graphics context, which is harmless only while this row is
        // painted after the lanes.
        g.setFont (juce::Font (11.0f, juce::Font::bold));

        for (auto& p : problems)
        {
            if (! overlaps (p.range, visible) && ! (p.range.isEmpty() && visible.contains (p.range.getStart())))
                continue;
            const auto selected = overlaps (p.range, selection);
            const auto x1 = xOf (p.range.getStart()), x2 = xOf (p.range.getEnd());
            const auto colour = getProblemColour (p.kind);

            if (p.kind == Problem::hum)
            {
                g.setColour (colour.withAlpha (selected ? 0.95f : 0.7f));
                // The bar starts at 21 px, just where the boxes of other problems end, so a long
                // hum does not cover them.
                g.fillRoundedRectangle (x1, y + 21.0f, x2 - x1, 3.0f, 1.5f);
                continue;
            }

            const auto d = std::max (x2 - x1, 6.0f);
            // A mark widened to the minimum stays centred on its range: 100 to 102 becomes 6 px
            // wide from 98 to 104.
            const auto left = (x1 + x2 - d) * 0.5f;
            auto alpha = 1.0f;
            if (p.kind == Problem::plosive || p.kind == Problem::sibilance)
                alpha = juce::jlimit (0.55f, 1.0f, p.level / 40.0f + 0.55f);
            g.setColour (colour.withMultipliedAlpha (alpha));
            g.fillRoundedRectangle (left, y + 4.0f, d, 17.0f, 3.0f);

            if (selected)
            {
                g.setColour (juce::Colours::white.withAlpha (0.8f));
                // The ring lies one pixel outside the box, so the problem's own colour stays
                // visible when selected.
                g.drawRoundedRectangle (left - 1.0f, y + 3.0f, std::max (d + 2.0f, 0.0f), 19.0f, 3.0f, 1.2f);
            }
            if (d >= 10.0f)
            {
                g.setColour (juce::Colours::black.withAlpha (0.75f));
                g.drawText (Problem::getLetter (p.kind), juce::Rectangle<float> (left, y + 4.0f, d, 17.0f),
                            juce::Justification::centred, false);
            }
        }
    }
}
