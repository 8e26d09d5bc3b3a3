// The Inspector panel: its order, collapsing, reordering, tearing off and the drop gap.

#include "InspectorTestSupport.h"
#include "app/TestHost.h"

namespace varn
{
    namespace
    {
        using namespace test;

        // Drives an Inspector with synthetic mouse events, layout options and palette drops, then
        // checks the column, the stored options and the keyboard focus. The helpers write a layout
        // into the context's options or drag a section by its title, and coreKeys reads the
        // resulting order back, often to compare it with this list. Layout changes and broadcasts
        // travel through the message loop, so a test settles or waits before it reads the outcome.
        // Each test builds its own fixture, but the steps inside one share its Inspector and
        // options, so a later step starts from what the earlier ones left.
        const juce::StringArray sixInOrder { "History", "Selection", "Inserts", "Marker", "Region", "File" };

        // Registers itself for exactly its own lifetime, so it must be declared after the object
        // that owns the broadcaster and be destroyed first. JUCE delivers change messages
        // asynchronously and may merge several into one callback, so count is the number of
        // callbacks, not of changes, and means something only once messages have run.
        struct BroadcastCounter : juce::ChangeListener
        {
            explicit BroadcastCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
            ~BroadcastCounter() override { broadcaster.removeChangeListener (this); }
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
            juce::ChangeBroadcaster& broadcaster;
            int count = 0;
        };

        // The keys shown, less the analysis, transcript, generation and assistant sections,
        // which these tests of the panel's own mechanics leave where the layout puts them.
        juce::StringArray coreKeys (const InspectorFixture& f)
        {
            // Removing a key that is not shown does nothing, so this works with the default layout
            // and with coreLayout alike. The order of the remaining keys is kept, which is what
            // the tests compare.
            auto keys = f.shownKeys();
            for (auto* key : { "Problems", "Analysis", "Signal", "Transcript", "Generate", "Processing Assistant" })
                keys.removeString (key);
            return keys;
        }

        // The live Signal display and the assistant, generation and transcript sections come
        // before Selection by default; the tests of the panel's mechanics that measure
        // positions leave them out.
        InspectorLayout coreLayout()
        {
            // Only the four sections that would push the measured ones down are hidden here. The
            // order stays empty, so the default order applies.
            InspectorLayout layout;
            for (auto* key : { "Signal", "Transcript", "Generate", "Processing Assistant" })
                layout.setShown (key, false);
            return layout;
        }

        // Changes a copy of the options and hands it back whole through setOptions, as a change
        // from the program would come, so the other options keep their values. The settling at the
        // end lets the Inspector hear of it before the caller looks at the column.
        void setLayout (AppContext& context, const InspectorLayout& layout)
        {
            auto options = context.options;
            options.inspectorLayout = layout;
            context.setOptions (options);
            settleMessages();
        }

        // A title-bar drag of a section from its title to a screen point, released there.
        void dragTitleTo (Inspector::Section& section, std::initializer_list<juce::Point<int>> screenPoints)
        {
            // The grab point lies inside the 24-pixel title bar. It is also the offset that a
            // torn-off section keeps from the pointer, which the tear-off test relies on.
            const juce::Point<int> grab (100, 12);
            section.mouseDown (mouseOn (section, grab, grab));
            juce::Point<int> last = grab;
            for (auto p : screenPoints)
            {
                // The screen point is converted afresh for each step because the section itself
                // may move while it is dragged. Local points worked out before the loop would land
                // elsewhere on the screen after the first reorder.
                last = section.getLocalPoint (nullptr, p);
                section.mouseDrag (mouseOn (section, last, grab));
            }
            // The release carries no modifiers, since the button is up by then, and repeats the
            // last local point, so it adds no movement of its own.
            section.mouseUp (mouseOn (section, last, grab, juce::ModifierKeys()));
        }

        void dragTitleTo (Inspector::Section& section, juce::Point<int> screenPoint)
        {
            // Passes through a point 18 pixels below the grab first, so the section gets a short
            // drag and then the jump to the target, which is converted to local coordinates only
            // after that first step.
            dragTitleTo (section, { section.localPointToGlobal (juce::Point<int> (100, 30)), screenPoint });
        }
    }

    TEST (Inspector, ShowsTheSixSectionsInTheSharedOrderAndNeverVideo)
    {
        InspectorFixture f;
        EXPECT_EQ (coreKeys (f), sixInOrder);
        // The key is the untranslated name used in layouts and settings; the title is its
        // translation.
        for (auto* section : f.inspector->getSections())
            EXPECT_EQ (section->title, tr (section->key));

        auto videoFirst = coreLayout();
        // The order names only some sections and starts with one that cannot be shown. Video is
        // skipped because the document is no movie, File and History lead, and the sections not
        // named follow in their default order.
        videoFirst.order = { "Video", "File", "History" };
        setLayout (f.context, videoFirst);
        EXPECT_EQ (coreKeys (f), juce::StringArray ({ "File", "History", "Selection", "Inserts", "Marker", "Region" }));
        EXPECT_EQ (f.inspector->findSection ("Video"), nullptr);

        // Stacked one pixel apart at their heights: History 308, Selection 144 ...
        f.inspector->layoutSections (false);
        auto& file = *f.inspector->findSection ("File");
        auto& history = *f.inspector->findSection ("History");
        EXPECT_EQ (file.getY(), 0);
        // The next section starts one pixel below the end of the one before it, so its top is the
        // first one's preferred height plus 1.
        EXPECT_EQ (history.getY(), file.getPreferredHeight() + 1);
        EXPECT_EQ (history.getHeight(), 308);
    }

    TEST (Inspector, CollapsedSectionsAreStoredAndRead)
    {
        InspectorFixture f;
        auto& selection = *f.inspector->findSection ("Selection");
        // Press, drag and release all fall on the same point, so this is a plain click on the
        // title, and a click toggles the section instead of moving it.
        dragOn (selection, { 100, 10 }, { { 100, 10 } });
        EXPECT_TRUE (selection.collapsed);
        // A collapsed section keeps only its title bar, 24 pixels high.
        EXPECT_EQ (selection.getHeight(), 24);
        EXPECT_EQ (f.context.getSettings().getValue ("inspectorCollapsed"), "Selection");

        // Another document's Inspector made afterwards starts with it collapsed.
        Document other (EditList::silence (1, 44100.0, 100), MarkerList());
        // The two Inspectors have different documents and share only the context, so the collapsed
        // state can reach the second one only through there.
        Inspector second (f.context, other);
        EXPECT_TRUE (second.findSection ("Selection")->collapsed);
        EXPECT_FALSE (second.findSection ("File")->collapsed);
    }

    TEST (Inspector, TitleDragsReorderWithinTheZoneAndTearOffBeyondIt)
    {
        InspectorFixture f;
        f.show();
        setLayout (f.context, coreLayout());
        const auto panel = f.inspector->getScreenBounds();
        auto& history = *f.inspector->findSection ("History");
        auto& selection = *f.inspector->findSection ("Selection");
        // A point 10 pixels above Selection's bottom edge, so in its lower half, which puts the
        // dragged section after it. It is worked out at each call because Selection moves as the
        // order changes.
        const auto belowSelection = [&] (int x) { return juce::Point<int> (x, selection.getScreenY() + selection.getHeight() - 10); };

        // 32 px beside the panel still reorders.
        dragTitleTo (history, belowSelection (panel.getRight() + 31));
        settleMessages();
        EXPECT_EQ (coreKeys (f), juce::StringArray ({ "Selection", "History", "Inserts", "Marker", "Region", "File" }));

        // 8 px above the panel reorders too: History back to the top.
        dragTitleTo (history, { panel.getCentreX(), panel.getY() - 8 });
        settleMessages();
        EXPECT_EQ (coreKeys (f), sixInOrder);

        // 33 px out without a tear-off hook: nothing happens.
        std::vector<std::pair<juce::String, juce::Point<int>>> placed;
        dragTitleTo (history, { panel.getRight() + 40, panel.getY() + 200 });
        settleMessages();
        EXPECT_TRUE (f.context.options.inspectorLayout.floating.isEmpty());
        EXPECT_EQ (coreKeys (f), sixInOrder);

        // With the hook, out there it tears off; back inside the zone the tear-off is cancelled.
        test::TestHost host (f.context);
        host.onPlaceSection = [&] (const juce::String& key, juce::Point<int> at) { placed.emplace_back (key, at); };
        // One drag goes out of the zone and comes back before the button is released. The place of
        // the release decides, so no palette is placed, and the unchanged height of 308 shows that
        // the section came back whole.
        dragTitleTo (history, { { panel.getRight() + 40, panel.getY() + 200 }, { panel.getCentreX(), panel.getY() + 5 } });
        settleMessages();
        EXPECT_TRUE (placed.empty());
        EXPECT_TRUE (f.context.options.inspectorLayout.floating.isEmpty());
        EXPECT_EQ (history.getHeight(), 308);

        // With the panel at (100, 100) and 290 wide, its right edge is 390, so this point is (423,
        // 400). Less the grab offset of (100, 12), the palette is expected at (323, 388).
        const juce::Point<int> out (panel.getRight() + 33, panel.getY() + 300);
        dragTitleTo (history, { { panel.getRight() + 40, panel.getY() + 200 }, out });
        settleMessages();
        ASSERT_EQ (placed.size(), 1u);
        EXPECT_EQ (placed[0].first, "History");
        EXPECT_EQ (placed[0].second, out - juce::Point<int> (100, 12));     // the drag image's top-left
        EXPECT_EQ (f.context.options.inspectorLayout.floating, juce::StringArray ("History"));
        // The section object survives the tear-off: it is flagged as floating and hidden until
        // something takes it as a palette's content, so the reference from the start of the test
        // still holds.
        EXPECT_TRUE (history.floating);
        EXPECT_FALSE (history.isVisible());
        EXPECT_EQ (coreKeys (f), juce::StringArray ({ "Selection", "Inserts", "Marker", "Region", "File" }));
    }

    TEST (Inspector, AnUnchangedReleaseWritesNoOptions)
    {
        InspectorFixture f;
        f.show();
        // Counting starts after the window is shown, and a single callback would mean that the
        // drag had written options.
        BroadcastCounter broadcasts (f.context.optionsChanged);
        auto& selection = *f.inspector->findSection ("Selection");

        // Down over Inserts and back to where it was.
        auto& inserts = *f.inspector->findSection ("Inserts");
        // Both points are turned into screen coordinates before the drag begins, so the second one
        // means Selection's original place even though the section may have moved by then.
        dragTitleTo (selection, { inserts.localPointToGlobal (juce::Point<int> (100, 200)),
                                  selection.localPointToGlobal (juce::Point<int> (100, 20)) });
        settleMessages();
        EXPECT_EQ (broadcasts.count, 0);
        // An empty order stands for the default one. Storing the same order written out in full
        // would show the same column but would still count as a change.
        EXPECT_TRUE (f.context.options.inspectorLayout.order.isEmpty());
        EXPECT_EQ (coreKeys (f), sixInOrder);
    }

    TEST (Inspector, APaletteOverThePanelOpensAGapAndDocksThere)
    {
        InspectorFixture f;
        // The panel is made taller than its sections need, which leaves free room under File for a
        // drop below the last section.
        f.inspector->setSize (290, 1400);
        f.show();
        auto layout = coreLayout();
        layout.tearOff ("Marker");
        setLayout (f.context, layout);
        ASSERT_EQ (coreKeys (f), juce::StringArray ({ "History", "Selection", "Inserts", "Region", "File" }));

        // Not over the panel: no gap.
        f.inspector->showDropAt (juce::Point<int> (20, 20), 94);
        EXPECT_FALSE (f.inspector->getDropGap());

        // Below the last section: the gap comes after it, and the column grows by it.
        auto& file = *f.inspector->findSection ("File");
        const auto columnBefore = f.inspector->getColumn().getHeight();
        const juce::Point<int> below (200, f.inspector->getScreenY() + f.inspector->getHeight() - 5);
        f.inspector->showDropAt (below, 94);
        ASSERT_TRUE (f.inspector->getDropGap());
        // The gap's index counts the sections shown in the column, so it is compared with
        // shownKeys, which unlike coreKeys leaves none of them out.
        EXPECT_EQ (f.inspector->getDropGap()->first, f.shownKeys().size());
        // The gap takes the palette's 94 pixels and the one pixel between sections, 95 together.
        // The column reaches that height over time, so the test waits for it instead of reading it
        // at once.
        runMessagesUntil ([&] { return f.inspector->getColumn().getHeight() == columnBefore + 95; }, 2000);
        EXPECT_EQ (f.inspector->getColumn().getHeight(), columnBefore + 95);
        // No position means that the palette has left or was let go elsewhere, and the gap closes.
        f.inspector->showDropAt (std::nullopt, 94);
        EXPECT_FALSE (f.inspector->getDropGap());

        // Over the top half of Selection: index 1.
        f.inspector->showDropAt (f.inspector->findSection ("Selection")->localPointToGlobal (juce::Point<int> (50, 10)), 94);
        ASSERT_TRUE (f.inspector->getDropGap());
        EXPECT_EQ (f.inspector->getDropGap()->first, 1);

        // The gap still stands at index 1 here, yet Marker is dropped below everything and ends up
        // last: the drop goes by its own point, not by the gap last shown.
        f.inspector->dropSection ("Marker", below);
        settleMessages();

        EXPECT_FALSE (f.inspector->getDropGap());
        EXPECT_TRUE (f.context.options.inspectorLayout.floating.isEmpty());
        EXPECT_EQ (coreKeys (f), juce::StringArray ({ "History", "Selection", "Inserts", "Region", "File", "Marker" }));
        EXPECT_GT (f.inspector->findSection ("Marker")->getY(), file.getY());

        // Over the top half of Selection: it docks before Selection.
        setLayout (f.context, layout);
        f.inspector->dropSection ("Marker", f.inspector->findSection ("Selection")->localPointToGlobal (juce::Point<int> (50, 10)));
        settleMessages();
        EXPECT_EQ (coreKeys (f), juce::StringArray ({ "History", "Marker", "Selection", "Inserts", "Region", "File" }));
    }

    TEST (Inspector, FloatingSectionsAreSizedForTheirPalettes)
    {
        InspectorFixture f;
        EXPECT_EQ (f.inspector->getFloatingSection ("File"), nullptr);     // not floating
        InspectorLayout layout;
        layout.tearOff ("Selection");
        layout.tearOff ("Video");
        setLayout (f.context, layout);
        // Floating in the layout is not enough: a section that does not apply to the document
        // gives null as well, so a caller has to check the result.
        EXPECT_EQ (f.inspector->getFloatingSection ("Video"), nullptr);    // no movie

        auto* selection = f.inspector->getFloatingSection ("Selection");
        ASSERT_NE (selection, nullptr);
        EXPECT_TRUE (selection->floating);
        EXPECT_EQ (selection->getHeight(), 144);

        juce::Component holder;
        // Stands in for a palette's window. Adding a component by pointer only makes it a child,
        // so the holder does not own the section.
        holder.addAndMakeVisible (selection);
        // A width of 100 is raised to the least a floating section takes, 220, while the height of
        // 300 is above the minimum of 144 and is kept.
        Inspector::setFloatingSize (*selection, 100, 300);
        EXPECT_EQ (selection->getBounds().getWidth(), 220);
        EXPECT_EQ (selection->getHeight(), 300);
        EXPECT_EQ (Inspector::getMinimumFloatingHeight (*selection), 144);
        // A component that is not a section gets the height of a bare title bar.
        EXPECT_EQ (Inspector::getMinimumFloatingHeight (holder), 24);

        // Docked again, it comes back into the column.
        setLayout (f.context, InspectorLayout());
        // The same section object moves from the holder back into the column, so pointers to it
        // stay good through floating and docking.
        EXPECT_EQ (selection->getParentComponent(), &f.inspector->getColumn());
        EXPECT_FALSE (selection->floating);
    }

    TEST (Inspector, ProblemsThatKeepTheirHeightLeaveTheColumnAlone)
    {
        InspectorFixture f;
        auto& file = *f.inspector->findSection ("File");
        const auto placed = file.getBounds();
        const std::array<bool, 5> shown { true, true, true, true, true };
        Problem click, hum;
        click.kind = Problem::click;
        hum.kind = Problem::hum;

        // A bounds no layout would give shows whether the panel laid out again.
        file.setBounds (placed.translated (0, 7));
        f.inspector->setProblems ({}, false, true, shown);
        EXPECT_EQ (file.getBounds(), placed.translated (0, 7));
        f.inspector->setProblems ({ click }, false, true, shown);      // a fix button in its row: the same height
        EXPECT_EQ (file.getBounds(), placed.translated (0, 7));
        f.inspector->setProblems ({ click, hum }, false, true, shown); // two kinds: a Fix All row more
        // The distance is measured from the original place: a new layout has thrown away the
        // artificial 7 pixels and moved File down by the 28 that the added row needs.
        EXPECT_EQ (file.getBounds(), placed.translated (0, 28));
    }

    TEST (Inspector, RevealExpandsAndScrolls)
    {
        InspectorFixture f;
        // At a height of 300 the column is taller than the view, so there is something to scroll.
        f.inspector->setSize (290, 300);
        auto& file = *f.inspector->findSection ("File");
        // Setting the flag alone changes no bounds; layoutSections applies it.
        file.collapsed = true;
        f.inspector->layoutSections (false);
        f.inspector->revealSection ("File");
        EXPECT_FALSE (file.collapsed);
        EXPECT_TRUE (f.inspector->getViewport().getViewArea().intersects (file.getBounds()));
        // The section's top goes to the top of the view unless the column ends too soon. In a view
        // 300 high, a column of 1000 with File at 900 can scroll only to 700.
        EXPECT_EQ (f.inspector->getViewport().getViewPositionY(),
                   std::min (file.getY(), f.inspector->getColumn().getHeight() - f.inspector->getViewport().getHeight()));
    }

    TEST (Inspector, EveryControlGivesTheKeyboardBack)
    {
        InspectorFixture f;
        int returned = 0;
        f.inspector->onReturnFocus = [&] { ++returned; };
        auto& inserts = f.section<Inspector::InsertsSection> ("Inserts");
        inserts.rows[0].nameButton.triggerClick();
        // triggerClick posts the click as a message, so the result has to be waited for, while the
        // field's handler below is called directly and answers at once.
        runMessagesUntil ([&] { return returned > 0; }, 2000);
        EXPECT_EQ (returned, 1);
        // The button never takes the focus by itself, so a click on it does not pull the keyboard
        // away from the editor first.
        EXPECT_FALSE (inserts.rows[0].nameButton.getWantsKeyboardFocus());

        auto& selection = f.section<Inspector::SelectionSection> ("Selection");
        selection.startField.onReturnKey();
        EXPECT_EQ (returned, 2);
    }

    TEST (Inspector, AClickOnAChooserLeavesTheKeyboardWhereItWas)
    {
        InspectorFixture f;
        // The editor and its Inspector share a window, as in a document window.
        juce::Component window, editor;
        editor.setWantsKeyboardFocus (true);
        window.setBounds (100, 100, 600, 900);
        window.addAndMakeVisible (editor);
        window.addAndMakeVisible (*f.inspector);
        editor.setBounds (0, 0, 300, 900);
        f.inspector->setBounds (300, 0, 290, 900);
        window.addToDesktop (0);
        window.setVisible (true);

        int choosers = 0;
        // A std::function, because the lambda calls itself for the children of each component.
        std::function<void (juce::Component&)> clickChoosers = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                auto* box = dynamic_cast<juce::ComboBox*> (child);
                // A chooser that is hidden or not wholly inside the view cannot be clicked where
                // it stands, so it is not counted and the search goes on among its children.
                if (box == nullptr || ! box->isShowing() || ! f.inspector->getViewport().getScreenBounds().contains (box->getScreenBounds()))
                {
                    clickChoosers (*child);
                    continue;
                }
                ++choosers;
                // The editor gets the keyboard back before each click, so one chooser's result
                // cannot hide the next one's.
                editor.grabKeyboardFocus();
                runMessagesUntil ([&] { return editor.hasKeyboardFocus (false); }, 2000);
                const auto centre = box->getLocalBounds().getCentre();
                // Goes through the window's peer and not straight to the chooser's mouseDown,
                // because JUCE moves the focus while it handles the window's event.
                dragThroughWindow (*box, centre, centre);
                settleMessages();
                juce::PopupMenu::dismissAllActiveMenus();
                settleMessages();
                // Without a window manager the pop-up's window may keep the display's keyboard
                // (nothing in the program has it then); what matters is that no field took it.
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                EXPECT_TRUE (focused == nullptr || focused == &editor)
                    << box->getText() << " gave the keyboard to " << (focused != nullptr ? typeid (*focused).name() : "");
            }
        };
        clickChoosers (f.inspector->getColumn());           // Signal's, the assistant's and Generate's
        // Hiding the sections above Selection moves it up into the view, where the second search
        // can reach its chooser.
        setLayout (f.context, coreLayout());
        clickChoosers (f.inspector->getColumn());           // the time unit's beside the selection
        // Without this count the test would also pass if the search had found no chooser at all.
        EXPECT_GE (choosers, 5);
    }

    TEST (Inspector, Pictures)
    {
        // Ninety seconds at 48 kHz, so the marker at 10 s, the region from 20 to 40 s and the
        // selection from 12 to 15 s all fall inside the document.
        InspectorFixture f (48000.0, 48000 * 90);
        setLayout (f.context, coreLayout());
        f.document.fileSettings.metadata.set ("Software", "Varn");
        f.document.addMarker (48000 * 10, "Verse");
        f.document.addRegion ({ 48000 * 20, 48000 * 40 }, "Chorus");
        f.document.setSelection ({ 48000 * 12, 48000 * 15 });
        // Tall enough to take in the whole column in one picture, with free panel left at the
        // bottom for the last colour check.
        f.inspector->setSize (290, 1900);
        // The region must have been added by now, since its id is read from the first entry of the
        // document's current state.
        f.inspector->editRegion (f.document.getState()->markers.regions[0].id, false);
        savePicture (f.picture(), "InspectorSections.png");

        const auto image = f.picture();
        EXPECT_TRUE (closeTo (image.getPixelAt (0, 50), juce::Colour (0xff3a3e46)));
        EXPECT_TRUE (closeTo (image.getPixelAt (150, 2), juce::Colour (0xff25262a)));
        EXPECT_TRUE (closeTo (image.getPixelAt (200, 1899), juce::Colour (0xff1c1e22)));

        for (auto* section : f.inspector->getSections())
            section->collapsed = true;
        f.inspector->layoutSections (false);
        savePicture (f.picture(), "InspectorCollapsed.png");

        InspectorLayout none;
        for (const auto& key : InspectorLayout::getSectionKeys())
            none.setShown (key, false);
        setLayout (f.context, none);
        const auto empty = f.picture();
        savePicture (empty, "InspectorEmpty.png");
        // With no section shown, the panel's own colour is found where a section would otherwise
        // be, the same colour as in the bottom row of the first picture.
        EXPECT_TRUE (closeTo (empty.getPixelAt (200, 300), juce::Colour (0xff1c1e22)));
    }

    TEST (Inspector, PictureMidDrag)
    {
        InspectorFixture f;
        f.show();
        auto& file = *f.inspector->findSection ("File");
        const juce::Point<int> grab (100, 12);
        file.mouseDown (mouseOn (file, grab, grab));
        // Twenty pixels below the panel's top, converted to File's coordinates before the drag
        // moves it.
        const auto top = file.getLocalPoint (nullptr, f.inspector->localPointToGlobal (juce::Point<int> (150, 20)));
        file.mouseDrag (mouseOn (file, top, grab));
        // The other sections slide to make room. Waiting for the animator keeps them from being
        // caught halfway in the picture.
        runMessagesUntil ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 2000);
        EXPECT_TRUE (file.dragging);
        // The column already shows the new order while the button is down; the options are checked
        // only after the release, which stores it.
        EXPECT_EQ (coreKeys (f)[0], "File");
        savePicture (f.picture(), "InspectorMidDrag.png");
        file.mouseUp (mouseOn (file, top, grab, juce::ModifierKeys()));
        settleMessages();
        const auto order = f.context.options.inspectorLayout.getOrder();
        EXPECT_LT (order.indexOf ("File"), order.indexOf ("History"));
        EXPECT_EQ (coreKeys (f)[0], "File");
    }
}
