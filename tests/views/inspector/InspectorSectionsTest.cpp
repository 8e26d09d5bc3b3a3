// The Selection, Marker, Region, File, Inserts and History sections.

#include "InspectorTestSupport.h"

#include "plugins/InsertChain.h"
#include "script/Script.h"
#include "SilentProcessor.h"
#include "app/TestHost.h"

namespace varn
{
    namespace
    {
        using namespace test;

        using Range = juce::Range<juce::int64>;

        // Puts text in as the keyboard would. insertTextAtCaret runs the field's input filter,
        // which setText bypasses, so this is the helper to use where the test is about which
        // characters a field accepts. The field is emptied first without telling its listeners.
        void type (juce::TextEditor& field, const juce::String& text)
        {
            field.setText ({}, juce::dontSendNotification);
            field.insertTextAtCaret (text);
        }

        // A silent plugin instance with just enough to sit in an insert slot. Its description
        // carries the name and nothing else.
        struct Plugin : SilentProcessor<juce::AudioPluginInstance>
        {
            using SilentProcessor::SilentProcessor;
            void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }
        };

        // A press and release on a list row, as the mouse gives them (the row's own component).
        void clickRow (juce::ListBox& list, int row, juce::ModifierKeys mods)
        {
            auto* rows = list.getViewport()->getViewedComponent();
            // Asks for the component at the middle of the row: with rows 20 px high, row 3 is
            // looked up at y 70.
            auto* component = rows->getComponentAt (40, row * list.getRowHeight() + list.getRowHeight() / 2);
            // Getting the container itself back means no row component lies there. An ASSERT in a
            // helper leaves the helper but not the test that called it, so the row number is added
            // to the message.
            ASSERT_TRUE (component != nullptr && component != rows) << row;
            component->mouseDown (mouseOn (*component, { 40, 10 }, { 40, 10 }, mods));
            // The release carries the same modifier keys but no mouse button.
            component->mouseUp (mouseOn (*component, { 40, 10 }, { 40, 10 }, mods.withoutMouseButtons()));
        }

        juce::var missingSlot (const juce::String& name)
        {
            // The var returned below takes a counted reference to the object, so nothing has to
            // delete it.
            auto* object = new juce::DynamicObject();
            object->setProperty ("name", name);
            return juce::var (object);
        }
    }

    //==============================================================================
    TEST (SelectionSection, TypedTimesMoveTheSelection)
    {
        struct Case { const char* field; const char* text; Range expected; };
        // Every case starts from 1000 to 5000 in a document of 10000 samples. An end typed before
        // the start pulls the start along (500 gives 500 to 500), and a start past the end pushes
        // the end (6000 gives 6000 to 6000). Length keeps the start and stops at the document's
        // end. The largest 64-bit length must be clamped the same way, though adding it to the
        // start would overflow. A negative number or plain letters leave the selection alone.
        const Case cases[] = {
            { "End", "8000", { 1000, 8000 } },
            { "End", "500", { 500, 500 } },
            { "Start", "3000", { 3000, 5000 } },
            { "Start", "6000", { 6000, 6000 } },
            { "Length", "2000", { 1000, 3000 } },
            { "Length", "20000", { 1000, 10000 } },
            { "Length", "9223372036854775807", { 1000, 10000 } },
            { "Start", "-5", { 1000, 5000 } },
            { "End", "abc", { 1000, 5000 } },
        };
        InspectorFixture f;
        auto& section = f.section<Inspector::SelectionSection> ("Selection");
        auto& marker = f.section<Inspector::MarkerSection> ("Marker");
        // With a marker shown, its position field has a value that must follow the change of unit
        // too.
        marker.show (f.document.addMarker (4410, "M"));

        // A unit chosen elsewhere: the fields follow, read in the unit they were written in.
        f.document.setSelection ({ 1000, 5000 });
        f.context.setTimeUnit (TimeUnit::samples);
        settleMessages();
        EXPECT_EQ (section.startField.getText(), "1000");
        EXPECT_EQ (section.endField.getText(), "5000");
        EXPECT_EQ (marker.positionField.getText(), "4410");
        // Combo box ids are the unit's number plus one, because JUCE keeps id 0 for "nothing
        // selected".
        EXPECT_EQ (section.unitBox.getSelectedId(), (int) TimeUnit::samples + 1);
        for (const auto& c : cases)
        {
            f.document.setSelection ({ 1000, 5000 });
            // Rewrites the three fields from the reset selection, so no text from the previous
            // case is left in them.
            section.refresh();
            const auto undoSteps = f.document.getHistory().size();
            auto& field = juce::String (c.field) == "Start" ? section.startField
                          : juce::String (c.field) == "End" ? section.endField : section.lengthField;
            field.setText (c.text, juce::dontSendNotification);
            // The field passed in decides which value was edited and so which of the others stays
            // fixed: Start and End keep each other where they can, Length keeps the start.
            section.apply (field);
            EXPECT_EQ (f.document.getSelection(), c.expected) << c.field << " " << c.text;
            // Moving the selection is not an edit of the document, so it must add no undo step.
            EXPECT_EQ (f.document.getHistory().size(), undoSteps);
            // The fields must show what was really taken, not what was typed: after "20000" the
            // length reads 9000, and after "abc" it is still 4000.
            EXPECT_EQ (section.startField.getText(), juce::String (c.expected.getStart()));
            EXPECT_EQ (section.lengthField.getText(), juce::String (c.expected.getLength()));
        }

        // A unit chosen in this box rewrites the fields of another document's section at its own rate.
        Document other (EditList::silence (1, 48000.0, 96000), MarkerList());
        // At 48000 Hz these samples are seconds 1 and 2. A section that used the first document's
        // rate would show other times.
        other.setSelection ({ 48000, 96000 });
        // The second inspector has its own document but shares the context, and the time unit
        // lives in the context.
        Inspector second (f.context, other);
        auto& otherSection = *dynamic_cast<Inspector::SelectionSection*> (second.findSection ("Selection"));
        f.document.setSelection ({ 4410, 8820 });
        // The synchronous notification runs the box's change handler as a user's choice would;
        // setting the id silently would leave the context on samples.
        section.unitBox.setSelectedId ((int) TimeUnit::minSecMs + 1, juce::sendNotificationSync);
        settleMessages();
        EXPECT_EQ (f.context.timeUnit, TimeUnit::minSecMs);
        // 8820 samples at 44100 Hz are 0.2 s.
        EXPECT_EQ (section.endField.getText(), "0:00.200");
        EXPECT_EQ (otherSection.startField.getText(), "0:01.000");
        EXPECT_EQ (otherSection.endField.getText(), "0:02.000");
        EXPECT_EQ (otherSection.unitBox.getSelectedId(), (int) TimeUnit::minSecMs + 1);
        // Changing the unit rewrites text and must leave both selections where they are.
        EXPECT_EQ (other.getSelection(), Range (48000, 96000));
        EXPECT_EQ (f.document.getSelection(), Range (4410, 8820));

        // In a unit that rounds, Return in an unchanged field moves nothing.
        f.context.setTimeUnit (TimeUnit::minSecMs);
        // Sample 1001 is about 22.7 ms, which three decimals cannot hold: "0:00.023" would read
        // back as sample 1014. Applying an untouched field must therefore not parse its rounded
        // text into the selection.
        f.document.setSelection ({ 1001, 5003 });
        section.refresh();
        for (auto* field : { &section.startField, &section.endField, &section.lengthField })
            section.apply (*field);
        EXPECT_EQ (f.document.getSelection(), Range (1001, 5003));
    }

    //==============================================================================
    TEST (MarkerSection, EditsAreOneStepAndBadValuesAreIgnored)
    {
        InspectorFixture f;
        f.context.setTimeUnit (TimeUnit::samples);
        // Markers and regions are addressed by the id returned here, not by their place in a list.
        const int a = f.document.addMarker (2000, "A");
        f.document.addMarker (6000, "B");
        const int r = f.document.addRegion ({ 1000, 3000 }, "R");
        auto& marker = f.section<Inspector::MarkerSection> ("Marker");
        // The Region section is the same class as the Marker section, found under another title.
        auto& region = f.section<Inspector::MarkerSection> ("Region");

        marker.show (a);
        // The section's height follows its content: 144 with a marker shown and 172 with a region.
        // With nothing shown it is 94 while markers exist and 70 when there are none.
        EXPECT_EQ (marker.getPreferredHeight(), 144);
        const auto steps = f.document.getHistory().size();
        marker.apply();                                         // nothing changed: no step
        EXPECT_EQ (f.document.getHistory().size(), steps);

        marker.positionField.setText ("10001", juce::dontSendNotification);    // past the end
        marker.nameField.setText ("Intro", juce::dontSendNotification);
        // One apply takes each value on its own merits: the position 10001 is dropped because the
        // document ends at 10000, while the name goes in. The result is a single undo step.
        marker.apply();
        ASSERT_EQ (f.document.getHistory().size(), steps + 1);
        EXPECT_EQ (f.document.getHistory().back().name, "Edit Marker");
        EXPECT_EQ (f.document.getState()->markers.findMarker (a)->position, 2000);
        EXPECT_EQ (f.document.getState()->markers.findMarker (a)->name, "Intro");
        marker.positionField.setText ("10000", juce::dontSendNotification);     // the end itself is fine
        marker.apply();
        EXPECT_EQ (f.document.getState()->markers.findMarker (a)->position, 10000);

        region.show (r);
        EXPECT_EQ (region.getPreferredHeight(), 172);
        type (region.isrcField, "ab12");
        EXPECT_EQ (region.isrcField.getText(), "ab12");
        type (region.isrcField, "abcdefghijklm!");
        EXPECT_EQ (region.isrcField.getText(), "abcdefghijkl");    // 12 at most, letters and digits
        type (region.isrcField, "ab12");
        region.positionField.setText ("2500", juce::dontSendNotification);
        region.endField.setText ("2000", juce::dontSendNotification);          // before the start
        // The new start of 2500 would fit the old end of 3000, but together with the typed end of
        // 2000 it makes a backward range. Both are dropped and the region stays at 1000 to 3000,
        // while the code is still stored.
        region.apply();
        const auto* edited = f.document.getState()->markers.findRegion (r);
        // The field keeps the letters as typed; they become capitals when the edit is applied.
        EXPECT_EQ (edited->isrc, "AB12");
        EXPECT_EQ (edited->range, Range (1000, 3000));
        EXPECT_EQ (f.document.getHistory().back().name, "Edit Region");

        // Undoing the region's creation leaves nothing shown.
        while (f.document.getState()->markers.findRegion (r) != nullptr)
            f.document.undo();
        // Id 0 stands for nothing shown. The section has to notice by itself that its region has
        // gone, since nobody calls show() here.
        EXPECT_EQ (region.getShownId(), 0);
        // Markers A and B still exist at this point, but they do not count for the Region section,
        // which shrinks to its empty height.
        EXPECT_EQ (region.getPreferredHeight(), 70);
    }

    TEST (MarkerSection, StepsAndDeleting)
    {
        InspectorFixture f;
        f.show();
        f.context.setTimeUnit (TimeUnit::samples);
        const int a = f.document.addMarker (2000, "A");
        const int b = f.document.addMarker (6000, "B");
        auto& marker = f.section<Inspector::MarkerSection> ("Marker");
        f.inspector->revealSection ("Marker");
        Range selected;
        // The section asks for a selection through this callback, so the handler has to set it on
        // the document as well as record it.
        f.inspector->onSelectRange = [&] (Range range) { selected = range; f.document.setSelection (range); };

        // The editor the keyboard goes back to.
        juce::Component editor;
        editor.setWantsKeyboardFocus (true);
        editor.setBounds (600, 100, 100, 100);
        editor.addToDesktop (0);
        editor.setVisible (true);
        // Stands in for the owner of the panel: whenever the inspector gives the keyboard up, it
        // goes to this separate window.
        f.inspector->onReturnFocus = [&] { editor.grabKeyboardFocus(); };

        // Nothing shown, the selection between the markers: ‹ finds A, the last before it.
        f.document.setSelection ({ 3000, 4000 });
        // Adding markers shows none of them; the section just grows from 70 to 94 because there is
        // now something to step to.
        EXPECT_EQ (marker.getPreferredHeight(), 94);
        // With no marker shown, the step starts from the selection: 3000 lies between 2000 and
        // 6000, so going back finds A.
        marker.step (false);
        EXPECT_EQ (marker.getShownId(), a);
        // Stepping to a marker selects an empty range at its position.
        EXPECT_EQ (selected, Range (2000, 2000));
        EXPECT_FALSE (marker.previousButton.isEnabled());        // the first marker
        EXPECT_TRUE (marker.nextButton.isVisible() && marker.nextButton.isEnabled());

        // A name typed, then ›: the edit is kept and the keyboard is back in the editor.
        marker.nameField.grabKeyboardFocus();
        runMessagesUntil ([&] { return marker.nameField.hasKeyboardFocus (false); }, 2000);
        marker.nameField.setText ("Bridge", juce::dontSendNotification);
        // triggerClick posts the click instead of running it at once, so the wait for B has to
        // come before the checks.
        marker.nextButton.triggerClick();
        runMessagesUntil ([&] { return marker.getShownId() == b; }, 2000);
        // The typed name must land on A, the marker that was shown while typing, and not on B,
        // which is shown by now.
        EXPECT_EQ (f.document.getState()->markers.findMarker (a)->name, "Bridge");
        EXPECT_EQ (f.document.getHistory().back().name, "Edit Marker");
        EXPECT_EQ (selected, Range (6000, 6000));
        runMessagesUntil ([&] { return editor.hasKeyboardFocus (false); }, 2000);
        EXPECT_TRUE (editor.hasKeyboardFocus (false));

        // On the last marker › goes; ‹ is there.
        EXPECT_FALSE (marker.nextButton.isVisible() || marker.nextButton.isEnabled());
        EXPECT_TRUE (marker.previousButton.isVisible() && marker.previousButton.isEnabled());

        // B goes but A stays in the document, so the section keeps the height of 94 and shows its
        // hint instead of moving on to A.
        marker.deleteShown();
        EXPECT_EQ (f.document.getHistory().back().name, "Delete Marker");
        EXPECT_EQ (marker.getShownId(), 0);
        EXPECT_EQ (marker.getPreferredHeight(), 94);
        EXPECT_TRUE (marker.hintLabel.isVisible());
        marker.show (a);
        // Now the last marker goes too: the height drops to 70 and there is nothing left to step
        // to.
        marker.deleteShown();
        EXPECT_EQ (marker.getPreferredHeight(), 70);
        EXPECT_FALSE (marker.previousButton.isVisible());
    }

    TEST (MarkerSection, EditMarkerOpensItWithItsNameSelected)
    {
        InspectorFixture f;
        f.show();
        const int a = f.document.addMarker (2000, "Verse");
        auto& marker = f.section<Inspector::MarkerSection> ("Marker");
        // The section starts both collapsed and hidden by the layout, and editMarker has to undo
        // both before the name field can take the keyboard.
        marker.collapsed = true;
        InspectorLayout hidden;
        hidden.setShown ("Marker", false);
        // A changed copy is handed to setOptions, so that the new layout goes through the context
        // rather than being written into it directly.
        auto options = f.context.options;
        options.inspectorLayout = hidden;
        f.context.setOptions (options);

        f.inspector->editMarker (a, true);
        EXPECT_FALSE (marker.collapsed);
        EXPECT_FALSE (f.context.options.inspectorLayout.hidden.contains ("Marker"));
        // The keyboard arrives some time after editMarker returns, so the selected text is checked
        // only after this wait.
        runMessagesUntil ([&] { return marker.nameField.hasKeyboardFocus (false); }, 3000);
        EXPECT_TRUE (marker.nameField.hasKeyboardFocus (false));
        // With the whole name highlighted, the first key typed replaces it.
        EXPECT_EQ (marker.nameField.getHighlightedText(), "Verse");

        f.inspector->showMarkerAt (1234);
        // No marker lies at 1234, so the one shown before must be cleared and not left standing.
        EXPECT_EQ (marker.getShownId(), 0);
        f.inspector->showMarkerAt (2000);
        EXPECT_EQ (marker.getShownId(), a);
        auto& region = f.section<Inspector::MarkerSection> ("Region");
        const int r = f.document.addRegion ({ 100, 200 }, "R");
        // The start matches the region but the end does not. Both have to match before the region
        // is shown.
        f.inspector->showRegionSelected ({ 100, 300 });
        EXPECT_EQ (region.getShownId(), 0);
        f.inspector->showRegionSelected ({ 100, 200 });
        EXPECT_EQ (region.getShownId(), r);
    }

    //==============================================================================
    TEST (FileSection, ListsFactsAndSetsTheTempo)
    {
        // Ten seconds at 48000 Hz, which gives the 480000 samples expected below.
        InspectorFixture f (48000.0, 48000 * 10);
        auto& file = f.section<Inspector::FileSection> ("File");
        // With an empty format the row must read "Not saved yet" and not be left blank.
        f.document.fileSettings.format = {};
        // Of the six metadata entries set here, this is the one that may be listed. Cue and loop
        // data, a comment of nothing but spaces, and the reader's own notes must stay out.
        f.document.fileSettings.metadata.set ("Software", "Varn 1");
        f.document.fileSettings.metadata.set ("CueLabel", "x");
        f.document.fileSettings.metadata.set ("Loop0Start", "1");
        f.document.fileSettings.metadata.set ("Comment", "   ");
        f.document.fileSettings.metadata.set ("MetaDataSource", "WAV");     // the reader's own notes, not tags
        f.document.fileSettings.metadata.set ("ChannelMask", "3");
        f.document.addMarker (100, "A");
        file.refresh();

        // The rows are split in two: the list of captions keeps their order, which is checked as
        // well, and the pairs give each value by its caption.
        juce::StringArray captions;
        juce::StringPairArray values;
        for (const auto& [caption, value] : file.items)
        {
            captions.add (caption);
            values.set (caption, value);
        }
        // There is no "Tracks" row while the document has a single track, and the metadata comes
        // after the fixed facts.
        EXPECT_EQ (captions, juce::StringArray ({ "Name", "Format", "Bit depth", "Sample rate", "Channels", "Length", "Samples",
                                                  "Markers", "Software" }));
        EXPECT_EQ (values["Format"], "Not saved yet");
        EXPECT_EQ (values["Sample rate"], "48000 Hz");
        EXPECT_EQ (values["Channels"], "Mono");
        EXPECT_EQ (values["Samples"], "480000");
        EXPECT_EQ (values["Markers"], "1 marker, 0 regions");
        // Nine rows of 18 px are 162, and 150 px for the rest of the section make 312.
        EXPECT_EQ (file.getPreferredHeight(), 18 * 9 + 150);

        // The word "file" at the end of the format's name must not reach the row.
        f.document.fileSettings.format = "WAV file";
        f.document.addTrack ("Two", EditList::silence (1, 48000.0, 100), false);
        f.document.addTrack ("Three", EditList::silence (1, 48000.0, 100), false);
        file.refresh();
        bool tracks = false;
        for (const auto& [caption, value] : file.items)
        {
            if (caption == "Format")
            {
                EXPECT_EQ (value, "WAV");
            }
            tracks = tracks || (caption == "Tracks" && value == "3");
        }
        // The document's first track and the two added above make three, and now the row appears.
        EXPECT_TRUE (tracks);

        auto& tempo = file.tempoFields;
        struct Case { const char* tempo; const char* beats; const char* first; double expectedTempo; int expectedBeats; juce::int64 expectedFirst; const char* shownFirst; };
        // The cases run on one document, and their order matters. Tempos are held between 20 and
        // 400, so 10 gives 20 and 500 gives 400. The beats "0" in the third case are refused,
        // which keeps the 3 set by the second. An empty tempo is stored as 0. The first beat is
        // typed in seconds and kept in samples: 1.5 at 48000 Hz is 72000.
        const Case cases[] = {
            { "10", "4", "0", 20.0, 4, 0, "0.000" },
            { "500", "3", "0", 400.0, 3, 0, "0.000" },
            { "120", "0", "1.5", 120.0, 3, 72000, "1.500" },
            { "", "4", "1.5", 0.0, 4, 72000, "1.500" },
        };
        for (const auto& c : cases)
        {
            tempo.tempoField.setText (c.tempo, juce::dontSendNotification);
            tempo.beatsField.setText (c.beats, juce::dontSendNotification);
            tempo.firstBeatField.setText (c.first, juce::dontSendNotification);
            tempo.apply();
            const auto state = f.document.getState();
            EXPECT_DOUBLE_EQ (state->tempo, c.expectedTempo) << c.tempo;
            EXPECT_EQ (state->beatsPerBar, c.expectedBeats) << c.beats;
            EXPECT_EQ (state->firstBeat, c.expectedFirst) << c.first;
            // The field is rewritten from the stored value, so "1.5" comes back with three
            // decimals.
            EXPECT_EQ (tempo.firstBeatField.getText(), c.shownFirst);
        }

        // Return in fields that still show the state makes no step, even for a rounded tempo.
        f.document.setTempo (97.53, 4, 1000);
        tempo.refresh();
        // The field rounds 97.53 to 97.5. An apply that simply read the text back would store a
        // different tempo and add a step, so unchanged text has to count as no edit.
        EXPECT_EQ (tempo.tempoField.getText(), "97.5");
        const auto steps = f.document.getHistory().size();
        tempo.apply();
        // Calling the handler directly does what Return does; with the key unchanged it must make
        // no step either.
        tempo.keyField.onReturnKey();
        EXPECT_EQ (f.document.getHistory().size(), steps);
        tempo.keyField.setText ("A minor", juce::dontSendNotification);
        tempo.keyField.onReturnKey();
        EXPECT_EQ (f.document.getState()->key, "A minor");
        EXPECT_EQ (f.document.getHistory().back().name, "Set Key");
    }

    //==============================================================================
    TEST (InsertsSection, MirrorsTheChainAndDragsRows)
    {
        InspectorFixture f;
        auto chain = std::make_shared<InsertChain>();
        f.document.setInserts (chain, false);
        auto& inserts = f.section<Inspector::InsertsSection> ("Inserts");
        // The rows need a real size here, because the test later paints them and drags between
        // their positions.
        inserts.setSize (270, 260);
        inserts.refresh();
        for (auto& row : inserts.rows)
        {
            EXPECT_EQ (row.nameButton.getButtonText(), "Empty");
            EXPECT_FALSE (row.bypassButton.isVisible());
        }
        EXPECT_EQ (inserts.title, "Inserts");
        // With every slot empty there is nothing to bypass.
        EXPECT_FALSE (inserts.bypassAllButton.isEnabled());

        // A missing plugin keeps its slot and its name, and it counts towards the number in the
        // title just as the loaded plugin in slot 2 does.
        chain->setMissing (0, missingSlot ("Lost Verb"));
        chain->setPlugin (2, std::make_unique<Plugin> ("Gain"));
        // The chain was changed directly, so refresh() is called to read the slots again before
        // the rows are checked.
        inserts.refresh();
        EXPECT_EQ (inserts.rows[0].nameButton.getButtonText(), "Lost Verb (missing)");
        EXPECT_EQ (inserts.rows[0].nameButton.slotState, 3);
        EXPECT_EQ (inserts.title, "Inserts (2)");
        EXPECT_TRUE (inserts.rows[2].bypassButton.isVisible());
        // A lit button means the plugin is running; bypassing it below turns the light off.
        EXPECT_TRUE (inserts.rows[2].bypassButton.lit);
        EXPECT_TRUE (inserts.bypassAllButton.isEnabled());

        const auto image = inserts.createComponentSnapshot (inserts.getLocalBounds());
        // Looks for the warning colour anywhere in the row, with a wide tolerance, because the
        // smoothed edges of text blend with the background and an exact match at a fixed pixel
        // would depend on the font.
        bool missingColour = false;
        const auto row0 = inserts.rows[0].nameButton.getBounds();
        for (int x = row0.getX(); x < row0.getRight(); ++x)
            for (int y = row0.getY(); y < row0.getBottom(); ++y)
                missingColour = missingColour || closeTo (image.getPixelAt (x, y), juce::Colour (0xffe0a060), 30);
        EXPECT_TRUE (missingColour);

        inserts.rows[2].bypassButton.triggerClick();
        // The click is posted, so the chain changes a little later; refreshing before that would
        // read the old state.
        runMessagesUntil ([&] { return chain->isBypassed (2); }, 2000);
        inserts.refresh();
        EXPECT_EQ (inserts.rows[2].nameButton.slotState, 2);
        EXPECT_FALSE (inserts.rows[2].bypassButton.lit);

        // 4 px is still a click (the browser), 5 px a drag; released over row 6 it moves slot 0 to 5.
        std::vector<std::pair<int, int>> moves;
        std::vector<int> browsed;
        test::TestHost host (f.context);
        // The handlers record the request and leave the chain alone, so the plugins stay in the
        // slots the rest of the test expects.
        host.onMoveInsert = [&] (int from, int to) { moves.emplace_back (from, to); };
        host.onBrowseInsert = [&] (int slot, juce::Rectangle<int>) { browsed.push_back (slot); };
        auto& name = inserts.rows[0].nameButton;
        name.triggerClick();
        runMessagesUntil ([&] { return ! browsed.empty(); }, 2000);
        EXPECT_EQ (browsed, std::vector<int> { 0 });

        // A button clicks only with the pointer over it: the panel goes on screen.
        f.show();
        f.inspector->revealSection ("Inserts");
        dragThroughWindow (name, { 20, 12 }, { 20, 16 });
        EXPECT_FALSE (name.dragging);
        EXPECT_EQ (inserts.dragIndex, -1);
        EXPECT_TRUE (moves.empty());
        // The first entry came from triggerClick, so the press through the window must bring the
        // count to two.
        runMessagesUntil ([&] { return browsed.size() == 2; }, 2000);
        EXPECT_EQ (browsed, (std::vector<int> { 0, 0 }));     // the 4-px press still clicked
        // dragOn takes points relative to the component being dragged, so the centre of the target
        // row is converted from the section's coordinates.
        const auto overRow6 = name.getLocalPoint (&inserts, inserts.rows[5].nameButton.getBounds().getCentre());
        // The first point, 5 px below the press, starts the drag, and the second carries it over
        // the sixth row, which is slot 5 counted from 0.
        dragOn (name, { 20, 12 }, { { 20, 17 }, overRow6 });
        EXPECT_EQ (moves, (std::vector<std::pair<int, int>> { { 0, 5 } }));
        // Posted messages are run first, so that a click wrongly sent by the release would have
        // arrived before the count is checked.
        settleMessages();
        EXPECT_EQ (browsed.size(), 2u);

        // An empty row never drags.
        dragOn (inserts.rows[4].nameButton, { 20, 12 }, { { 20, 60 } });
        EXPECT_EQ (moves.size(), 1u);

        // A right click or a Ctrl-click opens the slot's menu, not the browser.
        int menus = 0;
        // An empty menu will do, since the test counts how often one is asked for and not what it
        // holds.
        host.insertMenu = [&] (int) { ++menus; return juce::PopupMenu(); };
        auto& gain = inserts.rows[2].nameButton;
        for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
            dragThroughWindow (gain, { 20, 12 }, { 20, 12 }, mods);
        EXPECT_EQ (menus, 2);
        settleMessages();
        // Still the two requests from before: neither of the menu clicks may open the browser as
        // well.
        EXPECT_EQ (browsed.size(), 2u);
        savePicture (inserts.createComponentSnapshot (inserts.getLocalBounds()), "InspectorInserts.png");
    }

    //==============================================================================
    TEST (HistorySection, ListsStepsGoesToThemAndCopiesThem)
    {
        InspectorFixture f;
        auto& history = f.section<Inspector::HistorySection> ("History");
        history.setSize (270, 308);
        // Row 0 is the document as it was opened, so the list has one row more than there are
        // steps. Row n is both the state after n steps and the row of history entry n - 1.
        EXPECT_EQ (history.getNumRows(), 1);

        for (const auto* line : { "marker at 0:00.01", "marker at 0:00.02", "marker at 0:00.03" })
        {
            // The line belongs to the step made while this object lives, so it is created anew for
            // each marker and has to come before addMarker.
            Document::ScopedScriptLine scoped (f.document, line);
            f.document.addMarker (441, line);
        }
        f.document.undo();
        // The undone step stays in the list: three steps and row 0 make four, although the
        // position is now 2.
        EXPECT_EQ (history.getNumRows(), 4);

        juce::Image rows (juce::Image::ARGB, 270, 80, true);
        {
            juce::Graphics g (rows);
            for (int row = 0; row < 4; ++row)
            {
                // Puts the origin and clip back after each row. Without it the offsets would add
                // up, and row 2 would land at y 60 instead of 40.
                juce::Graphics::ScopedSaveState save (g);
                g.setOrigin (0, row * 20);
                // Keeps a row from painting over its neighbours, which would spoil the pixel
                // checks below.
                g.reduceClipRegion (0, 0, 270, 20);
                history.paintListBoxItem (row, g, 270, 20, false);
            }
        }
        savePicture (rows, "InspectorHistoryRows.png");
        // With rows 20 px high, y 50 falls in row 2 and y 70 in row 3. Column 1 is on the bar at
        // the left edge that marks the current row.
        EXPECT_TRUE (closeTo (rows.getPixelAt (1, 50), juce::Colour (0xff5aa9ff)));     // row 2 is current
        EXPECT_FALSE (closeTo (rows.getPixelAt (1, 70), juce::Colour (0xff5aa9ff)));
        // Finds the strongest pixel of a row's text. Brightness is multiplied by alpha because the
        // image is transparent, and a faint text could otherwise look as bright as a full one. The
        // scan starts at x 10 to leave out the bar at the left.
        const auto brightest = [&] (int row)
        {
            float best = 0.0f;
            for (int y = row * 20; y < row * 20 + 20; ++y)
                for (int x = 10; x < 200; ++x)
                    best = std::max (best, rows.getPixelAt (x, y).getFloatAlpha() * rows.getPixelAt (x, y).getBrightness());
            return best;
        };
        EXPECT_LT (brightest (3), 0.6f * brightest (1));          // the undone step at 40 %

        const auto& entries = f.document.getHistory();
        // With no row selected, the script holds the steps up to the current position, so the
        // undone third one is left out.
        EXPECT_EQ (history.getScript(), Script::fromHistory ({ entries[0], entries[1] }));

        // Ctrl-clicks on rows 1 and 3 extend the selection (no menu, no undo); Copy takes those steps.
        const juce::ModifierKeys ctrl (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
        clickRow (history.list, 1, ctrl);
        clickRow (history.list, 3, ctrl);
        // dismissAllActiveMenus returns true if a menu was open, so false here proves that the
        // Ctrl-clicks opened none.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
        EXPECT_EQ (f.document.getHistoryPosition(), 2);
        EXPECT_EQ (history.list.getNumSelectedRows(), 2);
        // Rows 1 and 3 are entries 0 and 2. A selected step is taken even though it is undone, and
        // the unselected one between them is skipped.
        EXPECT_EQ (history.getScript(), Script::fromHistory ({ entries[0], entries[2] }));
        history.copyButton.triggerClick();
        runMessagesUntil ([&] { return juce::SystemClipboard::getTextFromClipboard().isNotEmpty(); }, 2000);
        // The button copies the same text as getScript(), with a line break added at the end.
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), Script::fromHistory ({ entries[0], entries[2] }) + "\n");

        // The right button opens the menu and goes nowhere.
        clickRow (history.list, 0, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        // Besides proving that the menu was open, this closes it, so it cannot get in the way of
        // the clicks that follow.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        EXPECT_EQ (f.document.getHistoryPosition(), 2);

        // A click goes there; row 0 undoes everything. A new step clears the row selection.
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        // Row 3 is the undone step, so this click goes forward, from position 2 to 3. It also
        // clears the two rows selected earlier, unlike a Ctrl-click.
        clickRow (history.list, 3, left);
        EXPECT_EQ (f.document.getHistoryPosition(), 3);
        EXPECT_EQ (history.list.getNumSelectedRows(), 0);
        clickRow (history.list, 0, left);
        EXPECT_EQ (f.document.getHistoryPosition(), 0);
        history.list.selectRow (1, false, true);
        // Once a step is added, the old row numbers may stand for other steps, so a selection left
        // over could make Copy take the wrong ones.
        f.document.addMarker (100, "new");
        EXPECT_EQ (history.list.getNumSelectedRows(), 0);
    }

    // A click on a row, as the window delivers it, leaves the keyboard with the document: its
    // Ctrl+A, Delete and arrows are not the list's.
    TEST (HistorySection, AClickOnARowGivesTheKeyboardBack)
    {
        InspectorFixture f;
        f.show();
        f.document.addMarker (441, "one");
        f.inspector->revealSection ("History");
        auto& history = f.section<Inspector::HistorySection> ("History");

        juce::Component editor;
        editor.setWantsKeyboardFocus (true);
        editor.setBounds (600, 100, 100, 100);
        editor.addToDesktop (0);
        editor.setVisible (true);
        f.inspector->onReturnFocus = [&] { editor.grabKeyboardFocus(); };
        // The condition is never true, so this simply runs messages for 200 ms while the windows
        // settle.
        runMessagesUntil ([] { return false; }, 200);

        auto* peer = f.inspector->getPeer();
        ASSERT_NE (peer, nullptr);
        struct Case { juce::ModifierKeys mods; int row; int position; };
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        // The second case relies on the first: row 0 undoes the marker, and only then is there a
        // step for row 1 to bring back.
        const Case cases[] = { { left, 0, 0 },      // back to the document as opened
                               { left, 1, 1 } };    // forward again
        for (const auto& c : cases)
        {
            // The editor holds the keyboard before each click, as it does when someone is working
            // in the document.
            editor.grabKeyboardFocus();
            runMessagesUntil ([&] { return editor.hasKeyboardFocus (false); }, 2000);
            // The window's peer expects positions in the window, so the middle of the row (y 10 or
            // 30 in the list) is converted to the inspector's coordinates.
            const auto at = f.inspector->getLocalPoint (&history.list, juce::Point<int> (40, c.row * 20 + 10)).toFloat();
            const auto time = juce::Time::currentTimeMillis();
            // Going through the peer lets JUCE do its own handling of keyboard focus on a press.
            // Calling mouseDown on the row directly, as clickRow does, would skip that, and the
            // test would prove nothing about focus.
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, c.mods, juce::MouseInputSource::defaultPressure, 0.0f, time);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, c.mods.withoutMouseButtons(),
                                    juce::MouseInputSource::defaultPressure, 0.0f, time + 20);
            // Without this pause the next press could count as the second half of a double-click.
            runMessagesUntil ([] { return false; }, 600);     // past a double-click
            EXPECT_EQ (f.document.getHistoryPosition(), c.position) << c.row;
            EXPECT_TRUE (editor.hasKeyboardFocus (false)) << c.row;
            // Passing true includes the list's children, so a row that kept the keyboard would be
            // caught too.
            EXPECT_FALSE (history.list.hasKeyboardFocus (true)) << c.row;
        }
    }

    TEST (HistorySection, DescribesWhatEachStepWorkedOn)
    {
        Document::HistoryEntry entry;
        // At 1000 Hz a sample is a millisecond, so the ranges below can be read as times: 2500 is
        // 0:02.5.
        entry.sampleRate = 1000.0;
        entry.length = 10000;
        struct Case { Range before; const char* full; const char* brief; };
        // The three kinds of selection a step can start from: an empty one is an insertion point,
        // 0 to 10000 equals the entry's length and is the whole document, and the rest is named by
        // both ends. The last short text is written as two literals because the digit after \x93
        // would otherwise be read as part of the hex escape.
        const Case cases[] = {
            { { 2000, 2000 }, "the insertion point at 0:02", "at 0:02" },
            { { 0, 10000 }, "everything", "all" },
            { { 1000, 2500 }, "0:01 to 0:02.5", "0:01\xe2\x80\x93" "0:02.5" },
        };
        for (const auto& c : cases)
        {
            entry.selectionBefore = c.before;
            EXPECT_EQ (Inspector::HistorySection::describe (entry), c.full);
            // The expected text holds a character outside ASCII, so it has to be wrapped as UTF-8;
            // a juce::String made from a plain char pointer expects ASCII.
            EXPECT_EQ (Inspector::HistorySection::describeShort (entry), juce::String (juce::CharPointer_UTF8 (c.brief)));
        }
    }
}
