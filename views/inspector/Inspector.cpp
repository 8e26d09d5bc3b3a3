/*
 * Stacks the document's sections in a scrolling column and keeps their order, collapsed state and
 * docking in step with the stored layout. The layout lives in the context's options: user actions
 * copy it, change the copy and hand it to setLayout, while layoutSections reads it back and places
 * what getSections returns. During a drag, three temporary states lie over it: a trial order, a
 * torn section and a drop gap, which are cleared when the drag ends. Document and option notices
 * come in through the listener callbacks at the end, and results from elsewhere are pushed in
 * through setters, which lay the column out again where a section's height may have changed.
 */
#include "views/inspector/Inspector.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "analysis/TranscriptWords.h"
#include "views/inspector/AnalysisSection.h"
#include "views/inspector/AskSection.h"
#include "views/inspector/FileSection.h"
#include "views/inspector/GenerateSection.h"
#include "views/inspector/HistorySection.h"
#include "views/inspector/InsertsSection.h"
#include "views/inspector/MarkerSection.h"
#include "views/inspector/ProblemsSection.h"
#include "views/inspector/SelectionSection.h"
#include "views/inspector/MovieSection.h"
#include "views/inspector/SignalSection.h"
#include "views/inspector/TranscriptSection.h"

namespace varn
{
    namespace
    {
        constexpr int animationMs = 140;
        const juce::Colour edgeColour { 0xff3a3e46 };

        // The sections in the fixed order that display orders pick from.
        const char* const candidateKeys[] = { "Signal", "History", "Processing Assistant", "Generate", "Transcript", "Selection",
                                              "Inserts", "Marker", "Region", "Problems", "Analysis", "File", "Video" };

        // The height a section takes in the column. Being collapsed counts only while docked: a
        // floating section has its full preferred height even if its collapsed flag is still set.
        int laidOutHeight (const Inspector::Section& section)
        {
            return section.collapsed && ! section.floating ? Inspector::Section::headerHeight : section.getPreferredHeight();
        }
    }

    //==============================================================================
    /** The picture of a torn section that follows the pointer until the release. */
    struct Inspector::DragImage : public juce::Component
    {
        // Takes the snapshot at twice the size, so the picture stays sharp on dense displays,
        // while the component keeps the section's own size. The window is a temporary one that
        // takes no clicks.
        DragImage (Section& section, juce::Point<int> grab) : grabOffset (grab)
        {
            snapshot = section.createComponentSnapshot (section.getLocalBounds(), true, 2.0f);
            setSize (section.getWidth(), section.getHeight());
            setAlwaysOnTop (true);
            setInterceptsMouseClicks (false, false);
            addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks);
        }

        void paint (juce::Graphics& g) override
        {
            g.setOpacity (0.85f);
            g.drawImage (snapshot, getLocalBounds().toFloat());
            g.setOpacity (1.0f);
            g.setColour (accentColour);
            g.drawRect (getLocalBounds(), 2);
        }

        juce::Image snapshot;
        // Where in the section the mouse went down. Subtracting it from the pointer's screen
        // position gives the window's corner, so the picture stays under the same spot of the
        // pointer.
        const juce::Point<int> grabOffset;
    };

    //==============================================================================
    Inspector::Inspector (AppContext& c, Document& d) : context (c), document (d)
    {
        setOpaque (true);
        viewport.setName ({});
        // Clicks between the controls leave the keyboard where it was.
        for (auto* c : { (juce::Component*) this, (juce::Component*) &viewport, &column })
            c->setMouseClickGrabsKeyboardFocus (false);

        // The sections are made before any listener is added and before the first layout, because
        // refresh, layoutSections and the callbacks use them without checking for null.
        askSection = std::make_unique<AskSection> (*this);
        transcriptSection = std::make_unique<TranscriptSection> (*this);
        analysisSection = std::make_unique<AnalysisSection> (*this);
        problemsSection = std::make_unique<ProblemsSection> (*this);
        generateSection = std::make_unique<GenerateSection> (*this);
        selectionSection = std::make_unique<SelectionSection> (context, document);
        markerSection = std::make_unique<MarkerSection> (*this, context, document, false);
        regionSection = std::make_unique<MarkerSection> (*this, context, document, true);
        fileSection = std::make_unique<FileSection> (*this, context, document);
        insertsSection = std::make_unique<InsertsSection> (context, document);
        historySection = std::make_unique<HistorySection> (document);
        // Wrapped in a lambda rather than copied, so the handler is looked up at the moment of the
        // call and may be set or replaced after construction.
        historySection->onReturnFocus = [this] { if (onReturnFocus) onReturnFocus(); };
        signalSection = std::make_unique<SignalSection> (context, document);
        movieSection = std::make_unique<MovieSection> (
            *this, context, document, [this] { layoutSections (false); },
            [this] (long long position) { if (onShowPosition) onShowPosition (position); },
            [this] { if (onReturnFocus) onReturnFocus(); });
        // Added hidden whether or not the document is a movie. getSections leaves it out until
        // isMovie holds, and layoutSections then makes it visible.
        column.addChildComponent (*movieSection);

        const auto collapsedKeys = InspectorLayout::fromString (context.getSettings().getValue ("inspectorCollapsed"));
        // Wiring wraps the handlers that the sections gave their controls when they were built. A
        // handler assigned later would replace the wrapper and lose the return of focus, and
        // wiring a control twice would return the focus twice.
        for (auto* section : getSections())
            wireControls (*section);

        for (auto* section : getSections())
        {
            column.addAndMakeVisible (*section);
            // Restoring the state does not go through onToggle, so reading the settings does not
            // write them back.
            setCollapsed (*section, collapsedKeys.contains (section->key));
            section->onHeaderDrag = [this] (Section& s, const juce::MouseEvent& e) { headerDragged (s, e); };
            section->onHeaderDrop = [this] (Section& s, const juce::MouseEvent& e) { headerDropped (s, e); };
            section->onToggle = [this] { saveCollapsed(); };
        }

        // The false keeps ownership here: the column is a member, and the viewport must not delete
        // it.
        viewport.setViewedComponent (&column, false);
        viewport.setScrollBarsShown (true, false);
        viewport.setScrollBarThickness (8);
        addAndMakeVisible (viewport);

        document.addListener (this);
        context.optionsChanged.addChangeListener (this);
        context.timeUnitChanged.addChangeListener (this);
        // Listeners hear only of later changes, so the present state of the document is filled in
        // by hand once.
        refresh();
        updateTranscript();
    }

    Inspector::~Inspector()
    {
        // The listeners go first, so that no notice can reach a section that is already destroyed.
        context.optionsChanged.removeChangeListener (this);
        context.timeUnitChanged.removeChangeListener (this);
        document.removeListener (this);

        // The desktop's animator is shared and outlives this panel, so moves still running are
        // stopped while the sections exist. The false leaves each one where it is instead of
        // jumping to its goal.
        for (auto* section : getSections())
            juce::Desktop::getInstance().getAnimator().cancelAnimation (section, false);
        // Last made, first gone.
        movieSection.reset();
        signalSection.reset();
        historySection.reset();
        insertsSection.reset();
        fileSection.reset();
        regionSection.reset();
        markerSection.reset();
        selectionSection.reset();
        generateSection.reset();
        problemsSection.reset();
        analysisSection.reset();
        transcriptSection.reset();
        askSection.reset();
    }

    //==============================================================================
    bool Inspector::isMovie() const
    {
        // Both conditions are needed: a document set to the Video format but without a movie file
        // does not count as a movie.
        return document.fileSettings.format == "Video" && document.fileSettings.movieFile != juce::File();
    }

    const InspectorLayout& Inspector::getLayout() const
    {
        return context.options.inspectorLayout;
    }

    // Gives null for an unknown key, and for Video while the document is no movie, so callers must
    // check. The panel keeps ownership of what it returns.
    Inspector::Section* Inspector::findSection (const juce::String& key) const
    {
        if (key == "Selection")     return selectionSection.get();
        if (key == "Marker")        return markerSection.get();
        if (key == "Region")        return regionSection.get();
        if (key == "File")          return fileSection.get();
        if (key == "Inserts")       return insertsSection.get();
        if (key == "History")       return historySection.get();
        if (key == "Analysis")      return analysisSection.get();
        if (key == "Problems")      return problemsSection.get();
        if (key == "Signal")        return signalSection.get();
        if (key == "Video")         return isMovie() ? movieSection.get() : nullptr;
        if (key == "Processing Assistant") return askSection.get();
        if (key == "Transcript")    return transcriptSection.get();
        if (key == "Generate")      return generateSection.get();
        return nullptr;     // a key of no section built here, or Video of a document that is no movie
    }

    // Gives the sections that exist for this document, in display order, hidden and floating ones
    // included; callers filter those themselves. During a header drag the trial order replaces the
    // stored one, so the whole layout previews the drop without changing the options.
    std::vector<Inspector::Section*> Inspector::getSections() const
    {
        std::vector<Section*> candidates;
        for (const auto* key : candidateKeys)
            if (juce::String (key) != "Video" || isMovie())
                if (auto* section = findSection (key))
                    candidates.push_back (section);

        std::vector<Section*> sections;
        // The order decides and the candidates only filter it. With an order of File, Video,
        // Signal and a document that is no movie, the result is File, Signal. A section whose key
        // is not in the order is left out.
        for (const auto& key : dragOrder ? *dragOrder : getLayout().getOrder())
            for (auto* section : candidates)
                if (section->key == key)
                    sections.push_back (section);
        return sections;
    }

    //==============================================================================
    void Inspector::wireControls (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child))
            {
                // A control that does not take the keyboard must not pass a click's focus on to
                // the first text field of the panel either.
                button->setWantsKeyboardFocus (false);
                button->setMouseClickGrabsKeyboardFocus (false);
                button->onClick = [this, previous = button->onClick]
                {
                    if (previous)
                        previous();
                    if (onReturnFocus)
                        onReturnFocus();
                };
            }
            else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            {
                // Nor does a chooser, its text included: a click on it would otherwise land in
                // the section's first text field.
                box->setWantsKeyboardFocus (false);
                box->setMouseClickGrabsKeyboardFocus (false);
                for (auto* part : box->getChildren())
                    part->setMouseClickGrabsKeyboardFocus (false);
                box->onChange = [this, previous = box->onChange]
                {
                    if (previous)
                        previous();
                    if (onReturnFocus)
                        onReturnFocus();
                };
            }
            else if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            {
                // A text field keeps its keyboard focus while it is edited; only the return key
                // hands the focus back.
                editor->onReturnKey = [this, previous = editor->onReturnKey]
                {
                    if (previous)
                        previous();
                    if (onReturnFocus)
                        onReturnFocus();
                };
            }
            wireControls (*child);
        }
    }

    void Inspector::setCollapsed (Section& section, bool collapsed)
    {
        if (section.collapsed == collapsed)
            return;
        section.collapsed = collapsed;
        // Focus is given up when the section or anything inside it holds it; otherwise typing
        // would go on into a field that the collapsed section no longer shows.
        if (collapsed && section.hasKeyboardFocus (true))
            section.giveAwayKeyboardFocus();
        section.repaint();
    }

    void Inspector::saveCollapsed()
    {
        // Stores the keys of the collapsed sections joined by a bar, such as "History|File", which
        // the constructor reads back. The layout that follows applies the new heights.
        juce::StringArray keys;
        for (auto* section : getSections())
            if (section->collapsed)
                keys.add (section->key);
        context.getSettings().setValue ("inspectorCollapsed", keys.joinIntoString ("|"));
        layoutSections (false);
    }

    //==============================================================================
    void Inspector::layoutSections (bool animate)
    {
        const auto width = viewport.getMaximumVisibleWidth();
        // A document saved as something other than a movie keeps its Video section out of sight.
        if (! isMovie() && movieSection->getParentComponent() == &column)
            movieSection->setVisible (false);
        const auto& layout = getLayout();
        auto& animator = juce::Desktop::getInstance().getAnimator();
        int y = 0, docked = 0;
        for (auto* section : getSections())
        {
            const bool floating = layout.floating.contains (section->key);
            // The flag on the section is only a copy of the layout's list. It is brought up to
            // date before any height is asked for, since laidOutHeight depends on it.
            if (section->floating != floating)
            {
                section->floating = floating;
                section->repaint();
            }

            if (floating || layout.hidden.contains (section->key))
            {
                // Without this, a move begun while the section was docked would go on shifting it
                // after it has left the column.
                animator.cancelAnimation (section, false);
                if (auto* parent = section->getParentComponent(); parent == &column)
                    section->setVisible (false);
                else if (parent != nullptr)
                    section->setSize (section->getWidth(), std::max (section->getPreferredHeight(), section->minimumFloatingHeight));
                continue;
            }

            // Takes a section back that was floating or never added. Adding it to the column also
            // removes it from its former parent.
            if (section->getParentComponent() != &column)
                column.addChildComponent (*section);
            section->setVisible (true);

            // Opens the gap in front of the section with this docked index. With a gap of index 1
            // and height 80 and a first section 100 high, the second starts at 101 + 81 = 182
            // instead of 101.
            if (dropGap && dropGap->first == docked)
                y += dropGap->second + 1;

            // A section's height may follow its width (text that wraps): it asks at the new width.
            if (section->getWidth() != width)
                section->setSize (width, section->getHeight());
            // The torn section gets no height and no separating pixel, so the others close up
            // around it. It remains a visible child of the column, and it still counts in the
            // docked index.
            const auto h = section == tornSection ? 0 : laidOutHeight (*section);
            const juce::Rectangle<int> bounds (0, y, width, h);
            if (! animate)
            {
                animator.cancelAnimation (section, false);
                section->setBounds (bounds);
            }
            else if (bounds != section->getBounds())
            {
                animator.animateComponent (section, bounds, 1.0f, animationMs, false, 1.0, 0.0);
            }
            if (h > 0)
                y += h + 1;
            ++docked;
        }
        // An index past the last docked section puts the gap at the end, which is also the case
        // for a panel with nothing docked.
        if (dropGap && dropGap->first >= docked)
            y += dropGap->second + 1;

        column.setSize (width, y);
    }

    void Inspector::refresh()
    {
        // These sections read the document themselves; the others are filled through setters or
        // separate calls. The layout comes last because new content can change their heights.
        selectionSection->refresh();
        markerSection->refresh();
        regionSection->refresh();
        fileSection->refresh();
        historySection->refresh();
        layoutSections (false);
    }

    //==============================================================================
    void Inspector::setLayout (const InspectorLayout& layout)
    {
        // An equal layout ends here, so no option change goes out. Callers that need the column
        // placed in any case must therefore call layoutSections themselves, as the drop methods
        // do.
        if (layout == getLayout())
            return;
        auto options = context.options;
        options.inspectorLayout = layout;
        context.setOptions (options);
        context.commandManager.commandStatusChanged();
    }

    void Inspector::showSection (const juce::String& key)
    {
        auto layout = getLayout();
        layout.setShown (key, true);
        setLayout (layout);
    }

    // Scrolls to a docked section and expands it if needed. A floating section is left alone, and
    // a hidden one is not made visible here; that is the work of showSection.
    void Inspector::revealSection (const juce::String& key)
    {
        auto* section = findSection (key);
        if (section == nullptr || section->floating)
            return;
        if (section->collapsed)
        {
            section->collapsed = false;
            section->repaint();
            if (section->onToggle)
                section->onToggle();
        }
        // Done without animation, so the bounds compared with the view below are the final ones.
        layoutSections (false);

        // Scrolls only if part of the section is out of view, and no further than the column's
        // end. With a column of 900, a viewport of 500 and a section at 600, the view goes to
        // min(600, 400) = 400. The zero covers a column shorter than the viewport.
        if (! viewport.getViewArea().contains (section->getBounds()))
            viewport.setViewPosition (0, std::max (0, std::min (section->getY(), column.getHeight() - viewport.getHeight())));
    }

    //==============================================================================
    void Inspector::headerDragged (Section& section, const juce::MouseEvent& e)
    {
        const auto p = e.getScreenPosition();
        // A floating section is moved by the host; the false says that the drag is not finished.
        // headerDropped sends the same call with true.
        if (section.floating)
        {
            context.host().dragSection (section.key, e.getMouseDownScreenPosition(), p, false);
            return;
        }

        // The margin of 32 pixels at the sides and 8 above and below lets the pointer stray a
        // little without tearing the section off.
        const auto zone = getScreenBounds().expanded (32, 8);
        if (zone.contains (p))
        {
            // The pointer came back over the panel with the button still down, so the drag turns
            // into a reorder again.
            if (dragImage != nullptr)
                cancelTearOff();

            const auto y = column.getLocalPoint (nullptr, p).y;
            const auto& layout = getLayout();
            juce::String before;
            for (auto* other : getSections())
            {
                if (other == &section || layout.hidden.contains (other->key) || layout.floating.contains (other->key))
                    continue;
                // The dragged section goes before the first other docked section whose middle is
                // at or below the pointer. If there is none, the key stays empty and the section
                // goes to the end.
                if (y <= other->getY() + other->getHeight() / 2)
                {
                    before = other->key;
                    break;
                }
            }

            const auto preview = dragOrder ? *dragOrder : layout.getOrder();
            auto order = preview;
            order.removeString (section.key);
            // The index is looked up after the dragged key is removed, so it fits the shortened
            // list. Dragging C over the upper half of A in A, B, C leaves A, B, finds A at 0 and
            // gives C, A, B. An index of -1 makes insert append.
            const auto at = before.isEmpty() ? -1 : order.indexOf (before);
            order.insert (at, section.key);
            // Mouse moves that do not change the order start no new animation. The comparison is
            // with the last preview, not with the stored order.
            if (order != preview)
            {
                dragOrder = order;
                layoutSections (true);
            }
            // Keeps the dragged section drawn over the ones it passes, without taking the keyboard
            // focus.
            section.toFront (false);
            return;
        }

        if (dragImage == nullptr)
        {
            // If the host cannot float sections, leaving the panel does nothing, and the last
            // trial order stays until the release.
            if (! context.host().canFloatSections())
                return;
            // The picture is taken before the section is marked as torn, since the layout that
            // follows shrinks it to no height.
            dragImage = std::make_unique<DragImage> (section, e.getMouseDownPosition());
            tornSection = &section;
            layoutSections (true);
        }
        dragImage->setTopLeftPosition (p - dragImage->grabOffset);
        // Made visible only after it has a position, so it does not flash up elsewhere first.
        if (! dragImage->isVisible())
            dragImage->setVisible (true);
    }

    void Inspector::headerDropped (Section& section, const juce::MouseEvent& e)
    {
        if (section.floating)
        {
            context.host().dragSection (section.key, e.getMouseDownScreenPosition(), e.getScreenPosition(), true);
            return;
        }

        auto layout = getLayout();
        // The picture exists only if the pointer was last outside the panel, so its presence tells
        // a tear-off from a reorder. In a tear-off, the order tried on the way out is dropped.
        if (dragImage != nullptr)
        {
            tornSection = nullptr;
            // Read before the picture is destroyed. The host is told the place before setLayout
            // publishes the layout in which the section has been torn off.
            const auto at = dragImage->getScreenPosition();
            dragImage.reset();
            context.host().placeSection (section.key, at);
            layout.tearOff (section.key);
        }
        else if (dragOrder && *dragOrder != layout.getOrder())
        {
            layout.order = *dragOrder;
        }
        // Cleared before the layout is set, so that getSections follows the stored order again.
        // The last call also settles a drag that ended where it began, for which setLayout returns
        // early.
        dragOrder.reset();
        setLayout (layout);
        layoutSections (false);
    }

    void Inspector::cancelTearOff()
    {
        // Must be cleared before the layout, or the section would stay at no height.
        tornSection = nullptr;
        dragImage.reset();
        layoutSections (true);
    }

    //==============================================================================
    Inspector::Section* Inspector::getFloatingSection (const juce::String& key)
    {
        if (! getLayout().floating.contains (key))
            return nullptr;
        auto* section = findSection (key);
        if (section == nullptr)
            return nullptr;
        juce::Desktop::getInstance().getAnimator().cancelAnimation (section, false);
        if (! section->floating)
        {
            section->floating = true;
            section->repaint();
        }
        section->setSize (section->getWidth(), std::max (section->getPreferredHeight(), section->minimumFloatingHeight));
        return section;
    }

    void Inspector::setFloatingSize (juce::Component& component, int width, int height)
    {
        if (auto* section = dynamic_cast<Section*> (&component))
        {
            // The asked height is remembered as the least one, so that later layouts do not shrink
            // the section below it. Asking for 180 by 300 when the content prefers 340 gives 220
            // by 340.
            section->minimumFloatingHeight = height;
            section->setSize (std::max (width, 220), std::max (height, section->getPreferredHeight()));
        }
    }

    int Inspector::getMinimumFloatingHeight (const juce::Component& component)
    {
        if (auto* section = dynamic_cast<const Section*> (&component))
            return section->getPreferredHeight();
        return Section::headerHeight;
    }

    bool Inspector::isOver (juce::Point<int> screenPoint) const
    {
        // A panel that is not showing takes no drop, even where its old screen area would match.
        return isShowing() && getScreenBounds().contains (screenPoint);
    }

    // Adds up settled heights instead of reading the sections' bounds, so neither a running
    // animation nor the open gap shifts the answer. The panel's scroll position is included
    // through the column's coordinates.
    int Inspector::getDropIndex (juce::Point<int> screenPoint) const
    {
        const auto y = column.getLocalPoint (nullptr, screenPoint).y;
        const auto& layout = getLayout();
        int index = 0, sum = 0;
        for (auto* section : getSections())
        {
            if (layout.hidden.contains (section->key) || layout.floating.contains (section->key))
                continue;
            const auto h = laidOutHeight (*section);
            // The index moves on at the middle of each section. With heights of 100 and 60, y = 49
            // gives 0, y = 50 gives 1, and from y = 101 + 30 = 131 on it is 2.
            if (y < sum + h / 2)
                break;
            ++index;
            sum += h + 1;
        }
        return index;
    }

    // Opens, moves or closes the gap for a section dragged in from outside. No point, or a point
    // off the panel, closes it. An unchanged gap returns early, so repeated mouse moves do not
    // restart the animation.
    void Inspector::showDropAt (std::optional<juce::Point<int>> screenPoint, int height)
    {
        if (screenPoint && isOver (*screenPoint))
        {
            const auto index = getDropIndex (*screenPoint);
            if (dropGap && dropGap->first == index && dropGap->second == height)
                return;
            dropGap = std::pair { index, height };
        }
        else
        {
            if (! dropGap)
                return;
            dropGap.reset();
        }
        // The text of an empty panel is left out while a gap is open, so the background must be
        // drawn again too.
        repaint();
        layoutSections (true);
    }

    void Inspector::dropSection (const juce::String& key, juce::Point<int> screenPoint)
    {
        auto layout = getLayout();
        const auto index = getDropIndex (screenPoint);

        // The gap counts the sections of this panel; the layout also holds keys of sections
        // this panel does not show, so the index becomes that of the section the gap is before.
        juce::StringArray shown;
        for (auto* section : getSections())
            if (section->key != key && ! layout.hidden.contains (section->key) && ! layout.floating.contains (section->key))
                shown.add (section->key);
        // A trial copy in which the key is neither hidden nor floating, from whose docked list the
        // key is then taken out, leaves a list of the other sections to count in.
        auto probe = layout;
        probe.hidden.removeString (key);
        probe.floating.removeString (key);
        auto docked = probe.getDocked();
        docked.removeString (key);
        // If the docked list is Signal, Video, File and the document is no movie, this panel shows
        // Signal, File. Index 1 means before File, which is 2 in the docked list; index 2 means
        // after the last shown one, so 2 + 1 = 3. With nothing shown, -1 is passed on.
        const auto at = index < shown.size() ? docked.indexOf (shown[index])
                        : shown.isEmpty()    ? -1
                                             : docked.indexOf (shown[shown.size() - 1]) + 1;
        layout.dock (key, at);
        dropGap.reset();
        setLayout (layout);
        layoutSections (false);
    }

    //==============================================================================
    void Inspector::editMarker (int id, bool focusName)     { showMarkerOrRegion (*markerSection, id, focusName); }
    void Inspector::editRegion (int id, bool focusName)     { showMarkerOrRegion (*regionSection, id, focusName); }

    void Inspector::showMarkerOrRegion (MarkerSection& section, int id, bool focusName)
    {
        // Without the focus, only the content changes: a collapsed section stays collapsed and a
        // hidden one stays hidden, so merely moving about does not open panels.
        if (! focusName)
        {
            section.show (id);
            layoutSections (false);
            return;
        }

        if (section.collapsed)
        {
            section.collapsed = false;
            section.repaint();
        }
        section.show (id);
        layoutSections (false);
        showSection (section.key);

        if (! section.floating)
        {
            // Adding the section's position turns the field's bounds into column coordinates, the
            // ones the view area uses. A floating section has no place in the column, so it is
            // skipped.
            const auto nameArea = section.nameField.getBounds() + section.getPosition();
            if (! viewport.getViewArea().contains (nameArea))
                viewport.setViewPosition (0, std::max (0, section.getY()));
        }

        // The focus is taken in a later message, after the layout change has been dealt with. The
        // section may be gone by then, hence the safe pointer, and a field that is not showing
        // must not be given the focus.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarkerSection> (&section)]
        {
            if (safe != nullptr && safe->nameField.isShowing())
            {
                safe->nameField.grabKeyboardFocus();
                safe->nameField.selectAll();
            }
        });
    }

    // Shows the first marker exactly at the position and the first region that starts or ends
    // there. A region from 100 to 200 matches at 100 and 200 but not at 150. Where nothing
    // matches, the section gets an id of 0.
    void Inspector::showMarkerAt (int64 position)
    {
        const auto state = document.getState();
        int marker = 0, region = 0;
        for (const auto& m : state->markers.markers)
            if (m.position == position)
            {
                marker = m.id;
                break;
            }
        for (const auto& r : state->markers.regions)
            if (r.range.getStart() == position || r.range.getEnd() == position)
            {
                region = r.id;
                break;
            }
        markerSection->show (marker);
        regionSection->show (region);
        layoutSections (false);
    }

    // Only a region with exactly this range is shown; if there is none, the section keeps what it
    // had.
    void Inspector::showRegionSelected (Range range)
    {
        const auto state = document.getState();
        for (const auto& r : state->markers.regions)
            if (r.range == range)
            {
                regionSection->show (r.id);
                layoutSections (false);
                return;
            }
    }

    //==============================================================================
    void Inspector::setAnalysis (std::shared_ptr<const ContentAnalysis> analysis, bool stale)
    {
        analysisSection->setAnalysis (analysis.get(), stale);
        layoutSections (false);
    }

    void Inspector::setProblems (const std::vector<Problem>& problems, bool listening, bool speechFound,
                                 const std::array<bool, 5>& shownKinds)
    {
        // Problems arrive on every analysis pass; the column moves only when the section's size does.
        const auto before = laidOutHeight (*problemsSection);
        problemsSection->setProblems (problems, listening, speechFound, shownKinds);
        // A section docked and collapsed measures the same header height before and after, so new
        // problems do not move the column then.
        if (laidOutHeight (*problemsSection) != before)
            layoutSections (false);
    }

    void Inspector::setAnalysisBusy (bool busy)
    {
        analysisSection->setBusy (busy);
    }

    void Inspector::setAssistantModels (const std::vector<std::pair<juce::String, juce::String>>& choices,
                                        const juce::String& current)
    {
        askSection->setModels (choices, current);
    }

    void Inspector::setAskComparison (std::optional<bool> before)
    {
        askSection->setComparison (before);
        layoutSections (false);
    }

    void Inspector::setAskResult (const juce::String& text)
    {
        // The text may need more or fewer lines than before, so the column is laid out again.
        askSection->setResult (text);
        layoutSections (false);
    }

    void Inspector::setAskRequest (const juce::String& text)
    {
        askSection->setRequest (text);
    }

    void Inspector::setGenerating (bool busy, const juce::String& status)
    {
        generateSection->setGenerating (busy, status);
        layoutSections (false);
    }

    void Inspector::setResults (int count, const juce::String& note)
    {
        generateSection->setResults (count, note);
    }

    Inspector::GenerateRequest Inspector::prepareGenerate (const juce::String& prompt, const juce::String& avoid)
    {
        return generateSection->prepare (prompt, avoid);
    }

    void Inspector::setTranscriptStatus (const juce::String& text)
    {
        transcriptSection->setStatus (text);
    }

    void Inspector::setHeardPosition (std::optional<int64> position)
    {
        transcriptSection->setHeardPosition (position);
    }

    void Inspector::searchTranscript (const juce::String& text)
    {
        auto& section = *transcriptSection;
        // The section is shown and expanded before the search, so that the match can be seen.
        // Expanding goes through onToggle, which saves the state and lays the column out.
        showSection (section.key);
        if (section.collapsed)
        {
            section.collapsed = false;
            section.repaint();
            if (section.onToggle)
                section.onToggle();
        }
        // The false suppresses the field's change message; the search is run once, by the direct
        // call that follows.
        section.searchField.setText (text, false);
        section.findMatches();
        section.showMatch (1);
    }

    // Hands the words to the section only when the source, the lane's address or its number of
    // items has changed. That keeps the call cheap enough for every selection change. The check
    // does not compare the words themselves.
    void Inspector::updateTranscript()
    {
        const auto source = document.getShownTranscriptSource();
        const auto* lane = document.getTranscript (source);
        if (source == shownTranscriptSource && lane == shownTranscript)
        {
            if (lane == nullptr || (juce::int64) lane->items.size() == shownTranscriptWords)
                return;
            shownTranscriptWords = (juce::int64) lane->items.size();
        }
        else
        {
            shownTranscriptSource = source;
            shownTranscript = lane;
            shownTranscriptWords = lane != nullptr ? (juce::int64) lane->items.size() : 0;
        }
        shownTranscriptState = document.getState();

        auto& section = *transcriptSection;
        section.title = source == 0 ? tr ("Transcript") : tr ("Transcript: {0}", document.getSourceName (source));
        section.repaint();
        // Without a lane, an empty list clears the words shown before.
        section.setWords (lane != nullptr ? lane->items : std::vector<Annotation>(), shownTranscriptState->audio.getSampleRate());
    }

    //==============================================================================
    void Inspector::documentChanged (Document&)
    {
        refresh();
        updateTranscript();
    }

    void Inspector::selectionChanged (Document&)
    {
        selectionSection->refresh();
        markerSection->refresh();
        regionSection->refresh();
        // The words are brought up to date before the selection is marked in them.
        updateTranscript();
        transcriptSection->showSelection (document.getSelection());
    }

    void Inspector::fileChanged (Document&)
    {
        fileSection->refresh();
        layoutSections (false);
    }

    void Inspector::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        // A new time unit changes the texts inside the sections, so they are filled again. The
        // other broadcaster stands for the options, where the layout may differ; the repaint is
        // for the text of an empty panel.
        if (source == &context.timeUnitChanged)
        {
            refresh();
            return;
        }
        layoutSections (false);
        repaint();
    }

    //==============================================================================
    void Inspector::paint (juce::Graphics& g)
    {
        g.fillAll (panelColour);
        g.setColour (edgeColour);
        g.fillRect (0, 0, 1, getHeight());

        // The text appears only when no section is docked. An open gap suppresses it, since a
        // section is about to be dropped there.
        if (dropGap)
            return;
        const auto& layout = getLayout();
        for (auto* section : getSections())
            if (! layout.hidden.contains (section->key) && ! layout.floating.contains (section->key))
                return;

        g.setColour (labelColour);
        g.setFont (juce::Font (12.5f));
        const auto text = layout.floating.isEmpty()
                              ? tr ("No sections shown here.\n\nChoose them in the Window menu, under Inspector Sections.")
                              : tr ("No sections shown here.\n\nChoose them in the Window menu, under Inspector Sections, "
                                    "or drag a floating one back in by its title bar.");
        // Leaves 20 pixels on both sides of the area right of the edge line: a panel 300 wide
        // gives a box from 21 to 280. The lower limit of zero covers a panel narrower than the
        // margins.
        g.drawFittedText (text, { 21, 40, std::max (0, getWidth() - 41), 120 }, juce::Justification::centredTop, 8);
    }

    void Inspector::resized()
    {
        // The first pixel column stays free for the edge line drawn in paint, which the viewport
        // would otherwise cover.
        viewport.setBounds (getLocalBounds().withTrimmedLeft (1));
        layoutSections (false);
    }
}
