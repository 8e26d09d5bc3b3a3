/*
 * Builds the chooser's rows from the known and built-in plug-ins and turns keys, clicks and menu
 * items into a chosen plug-in. The constructor fills library once; after that rebuild() derives
 * every row from library, the search text, drillGroup, groupMode and the hidden and favourite
 * keys, so a handler that changes one of these calls rebuild() afterwards. Return and clicks
 * either drill into a group or end in choose(), which records the plug-in as recent, closes the
 * box and then runs the caller's callback. Favourites, hidden plug-ins, recents, grouping and
 * preferred format are kept in the settings.
 */
#include "controls/plugins/PluginBrowser.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Localization.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/PluginCatalog.h"

namespace varn
{
    namespace
    {
        // Stored in the "pluginBrowserGroup" setting. The position in this array is the groupMode
        // value, so the texts and tips below must keep the same order.
        const char* const groupKeys[] = { "manufacturer", "category", "format", "name" };
        const char* const groupTexts[] = { "Maker", "Category", "Format", "A-Z" };
        const char* const groupTips[] = { "Everything below Favorites and Recent, by maker",
                                          "Everything below Favorites and Recent, by category",
                                          "Everything below Favorites and Recent, by format",
                                          "Everything below Favorites and Recent, by name" };

        // Reads back what saveList() writes: one key per line, with surrounding spaces and blank
        // lines dropped.
        juce::StringArray linesOf (const juce::String& text)
        {
            auto lines = juce::StringArray::fromLines (text);
            lines.trim();
            lines.removeEmptyStrings();
            return lines;
        }

        // The translated name is both what the user sees and the key that groups are matched by in
        // getGroupsOf() and rebuild().
        juce::String categoryName (const PluginLibrary::Entry& entry)
        {
            return tr (PluginCatalog::getName (entry.category));
        }
    }

    juce::StringArray PluginBrowser::getFavorites (AppContext& context)
    {
        return linesOf (context.getSettings().getValue ("favoritePlugins"));
    }

    juce::String PluginBrowser::getPreferredFormat (AppContext& context)
    {
        return context.getSettings().getValue ("preferredPluginFormat", "VST3");
    }

    void PluginBrowser::show (AppContext& context, juce::Rectangle<int> area, Options options,
                              std::function<void (const juce::PluginDescription&)> onChoose)
    {
        // The weak reference has to be taken before the box receives ownership of the browser,
        // because the local pointer is empty after the move.
        auto browser = std::make_unique<PluginBrowser> (context, std::move (options), std::move (onChoose));
        juce::WeakReference<PluginBrowser> weak (browser.get());
        juce::CallOutBox::launchAsynchronously (std::move (browser), area, nullptr);
        // Focus is requested in a later message, once the box has had a chance to open. The box
        // may be gone by then, which the weak reference detects.
        juce::MessageManager::callAsync ([weak]
        {
            if (weak != nullptr)
                weak->search.grabKeyboardFocus();
        });
    }

    //==============================================================================
    PluginBrowser::PluginBrowser (AppContext& c, Options o, std::function<void (const juce::PluginDescription&)> chosen)
        : context (c), options (std::move (o)), onChoose (std::move (chosen))
    {
        favorites = getFavorites (context);
        hidden = linesOf (context.getSettings().getValue ("hiddenPlugins"));
        preferredFormat = getPreferredFormat (context);
        // An unknown or missing setting gives -1 from indexOf, which jmax turns into 0, grouping
        // by maker. A stored "format" gives 2.
        groupMode = juce::jmax (0, juce::StringArray (groupKeys, 4).indexOf (context.getSettings().getValue ("pluginBrowserGroup")));

        juce::Array<juce::PluginDescription> builtIns;
        for (const auto& identifier : BuiltInPlugin::getIdentifiers())
            builtIns.add (BuiltInPlugin::describe (identifier));
        // Rows keep pointers to the elements of this vector, so changing it later would require a
        // rebuild() before any row is used again.
        library = PluginLibrary::build (context.knownPluginList.getTypes(), builtIns);

        title.setFont (juce::Font (12.0f));
        title.setText (options.title, juce::dontSendNotification);
        title.setColour (juce::Label::textColourId, VarnLookAndFeel::dim);
        addAndMakeVisible (title);

        search.setFont (juce::Font (14.0f));
        search.setIndents (8, 5);
        search.setTextToShowWhenEmpty (tr ("Search plug-ins"), VarnLookAndFeel::dim);
        search.onTextChange = [this] { rebuild(); };
        search.onReturnKey = [this] { activate (list.getSelectedRow()); };
        search.onEscapeKey = [this] { dismiss(); };
        // The search field holds the focus, so this listener sees arrows, Page Up/Down and Tab
        // before the editor does. See keyPressed().
        search.addKeyListener (this);
        addAndMakeVisible (search);

        for (int mode = 0; mode < 4; ++mode)
        {
            auto& button = groupButtons[mode];
            button.setButtonText (tr (groupTexts[mode]));
            button.setTooltip (tr (groupTips[mode]));
            // The four buttons act as one radio group: a click does not toggle its button, and
            // onClick sets all four states from the chosen mode.
            button.setClickingTogglesState (false);
            button.setToggleState (mode == groupMode, juce::dontSendNotification);
            button.setWantsKeyboardFocus (false);
            button.setConnectedEdges ((mode > 0 ? juce::Button::ConnectedOnLeft : 0) | (mode < 3 ? juce::Button::ConnectedOnRight : 0));
            button.onClick = [this, mode]
            {
                groupMode = mode;
                for (int m = 0; m < 4; ++m)
                    groupButtons[m].setToggleState (m == mode, juce::dontSendNotification);
                context.getSettings().setValue ("pluginBrowserGroup", groupKeys[mode]);
                rebuild();
            };
            addAndMakeVisible (button);
        }

        noneButton.setButtonText (tr ("None"));
        noneButton.setTooltip (tr ("Remove the plug-in from this slot"));
        noneButton.setWantsKeyboardFocus (false);
        // The callback is copied out before dismiss(), since closing the box leads to the end of
        // this browser and its options.
        noneButton.onClick = [this]
        {
            auto remove = options.onRemove;
            dismiss();
            if (remove)
                remove();
        };
        addChildComponent (noneButton);
        // Visibility must be settled before setSize() below, because resized() gives the search
        // field the full width only when this button is hidden.
        noneButton.setVisible (options.onRemove != nullptr && ! options.quick);

        backButton.setButtonText (tr (juce::String::fromUTF8 ("\xe2\x80\xb9 Back").toRawUTF8()));
        backButton.setWantsKeyboardFocus (false);
        backButton.onClick = [this] { goBack(); };
        addChildComponent (backButton);
        groupHeading.setFont (juce::Font (12.0f));
        addChildComponent (groupHeading);

        list.setModel (this);
        list.setRowHeight (26);
        list.setColour (juce::ListBox::backgroundColourId, VarnLookAndFeel::panel);
        list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
        list.setWantsKeyboardFocus (false);
        addAndMakeVisible (list);

        footer.setFont (juce::Font (11.0f));
        footer.setColour (juce::Label::textColourId, VarnLookAndFeel::dim);
        addAndMakeVisible (footer);

        if (options.quick)
            setSize (460, 340);
        else
            setSize (380, 500);
        // The initial text is set without a notification, so the rows are filled by the explicit
        // rebuild() and not through onTextChange.
        search.setText (options.initialSearch, juce::dontSendNotification);
        rebuild();
        updateFooter();
    }

    // The list is a member and outlives this body, so it is detached from the model first.
    // Clearing masterReference turns the weak references held by pending messages and open menus
    // into null.
    PluginBrowser::~PluginBrowser()
    {
        search.removeKeyListener (this);
        list.setModel (nullptr);
        masterReference.clear();
    }

    //==============================================================================
    juce::StringArray PluginBrowser::getGroupsOf (const PluginLibrary::Entry& entry) const
    {
        // A plug-in has one maker and one category but may belong to several format groups: one
        // installed as VST3 and LV2 is listed under both. Mode 3 has no groups and returns an
        // empty array.
        juce::StringArray groups;
        if (groupMode == 0)
            groups.add (entry.maker);
        else if (groupMode == 1)
            groups.add (categoryName (entry));
        else if (groupMode == 2)
            for (const auto& d : entry.descriptions)
                groups.addIfNotAlreadyThere (d.pluginFormatName == "AudioUnit" ? juce::String ("Audio Units")
                                             : d.pluginFormatName == "Varn"    ? tr ("Varn's Own")
                                                                               : d.pluginFormatName);
        return groups;
    }

    // Picks one of four contents: search results, the inside of a group, the full top level, or
    // nothing for a quick browser with no search text. The old rows are dropped first, so
    // references into rows do not survive this call.
    void PluginBrowser::rebuild()
    {
        rows.clear();
        const auto query = search.getText().trim();
        const auto visible = [this] (const PluginLibrary::Entry& e) { return showHidden || ! isHidden (e); };

        if (query.isNotEmpty())
        {
            // Inside a group the search stays within that group; at the top level drillGroup is
            // empty and the whole library is searched.
            for (const auto* entry : PluginLibrary::search (library, query))
                if (visible (*entry) && (drillGroup.isEmpty() || getGroupsOf (*entry).contains (drillGroup)))
                    rows.push_back ({ 2, entry->name, entry->maker + juce::String::fromUTF8 (" \xc2\xb7 ") + categoryName (*entry), entry });
            if (rows.empty())
                rows.push_back ({ 0, tr ("No plug-ins match") });
        }
        else if (drillGroup.isNotEmpty())
        {
            // The maker is already in the heading when grouping by maker, so the detail column
            // shows the category instead.
            for (const auto& entry : library)
                if (visible (entry) && getGroupsOf (entry).contains (drillGroup))
                    rows.push_back ({ 2, entry.name, groupMode == 0 ? categoryName (entry) : entry.maker, &entry });
        }
        else if (! options.quick)
        {
            // std::exchange returns the old flag and sets it, so the header is added just before
            // the first matching row and an empty section leaves no header. Favourites are listed
            // even when hidden.
            bool header = false;
            for (const auto& entry : library)
                if (favorites.contains (entry.key))
                {
                    if (! std::exchange (header, true))
                        rows.push_back ({ 0, tr ("Favorites") });
                    rows.push_back ({ 2, entry.name, entry.maker, &entry });
                }

            header = false;
            // The stored identifiers set the order here, not the library. An identifier that
            // matches no entry, such as one of an uninstalled plug-in, is skipped, and hidden
            // plug-ins stay out even while showHidden is on.
            const auto recent = PluginCatalog::RecentPlugins::fromString (context.getSettings().getValue ("recentPlugins"));
            for (const auto& identifier : recent.identifiers)
                for (const auto& entry : library)
                    if (entry.hasIdentifier (identifier))
                    {
                        if (! isHidden (entry))
                        {
                            if (! std::exchange (header, true))
                                rows.push_back ({ 0, tr ("Recent") });
                            rows.push_back ({ 2, entry.name, entry.maker, &entry });
                        }
                        break;
                    }

            int count = 0;
            for (const auto& entry : library)
                count += visible (entry) ? 1 : 0;

            if (groupMode == 3)
            {
                rows.push_back ({ 0, tr ("All ({0})", count) });
                for (const auto& entry : library)
                    if (visible (entry))
                        rows.push_back ({ 2, entry.name, entry.maker + juce::String::fromUTF8 (" \xc2\xb7 ") + categoryName (entry), &entry });
            }
            else
            {
                // Counts are per group label, so a plug-in in two formats adds one to each of
                // them. The header below therefore shows the number of groups, whereas the A-Z
                // header shows the number of plug-ins.
                std::map<juce::String, int> counts;
                for (const auto& entry : library)
                    if (visible (entry))
                        for (const auto& group : getGroupsOf (entry))
                            ++counts[group];
                juce::StringArray groups;
                if (groupMode == 1)
                {
                    // Categories keep their enum order instead of being sorted, and those without
                    // a visible plug-in are left out. Only values 0 to 11 are visited, so a
                    // category added beyond them needs a higher bound.
                    for (int c = 0; c < 12; ++c)
                        if (const auto name = tr (PluginCatalog::getName ((PluginCatalog::Category) c)); counts.count (name) > 0)
                            groups.add (name);
                }
                else
                {
                    for (const auto& [group, n] : counts)
                        groups.add (group);
                    groups.sortNatural();
                }
                const char* const headers[] = { "All, by maker ({0})", "All, by category ({0})", "All, by format ({0})" };
                rows.push_back ({ 0, tr (headers[groupMode], groups.size()) });
                for (const auto& group : groups)
                    rows.push_back ({ 1, group, {}, nullptr, counts[group] });
            }
        }

        // Hiding the grouping buttons inside a group also keeps groupMode fixed there. drillGroup
        // is a label of the current mode and would match nothing in another one.
        const bool inGroup = drillGroup.isNotEmpty();
        for (auto& button : groupButtons)
            button.setVisible (! inGroup && ! options.quick);
        backButton.setVisible (inGroup);
        groupHeading.setVisible (inGroup);
        groupHeading.setText (drillGroup, juce::dontSendNotification);
        search.setTextToShowWhenEmpty (inGroup ? tr ("Search {0}", drillGroup) : tr ("Search plug-ins"), VarnLookAndFeel::dim);

        // The list must learn the new row count before a row is selected. The first row that is
        // not a header is then selected, so Return works right after typing; with headers alone,
        // first stays -1 and nothing is selected.
        list.updateContent();
        list.repaint();
        int first = -1;
        for (size_t i = 0; i < rows.size() && first < 0; ++i)
            if (rows[i].kind != 0)
                first = (int) i;
        selectRow (first);
    }

    void PluginBrowser::selectRow (int row)
    {
        if (row < 0)
            list.deselectAllRows();
        else
            list.selectRow (row);
    }

    // With slot names the footer tells where Return will put the plug-in, so it is refreshed on
    // each Tab. Slots count from 0 but are shown from 1: slot 0 reads "Insert 1".
    void PluginBrowser::updateFooter()
    {
        if (! options.slotNames.isEmpty())
        {
            const auto slotText = tr ("Insert {0}", options.slot + 1);
            const auto name = options.slotNames[options.slot];
            footer.setText (name.isNotEmpty() ? tr ("Return: replacing {0} in {1}   Tab: another slot   Esc: close", name, slotText)
                                              : tr ("Return: into {0} (empty)   Tab: another slot   Esc: close", slotText),
                            juce::dontSendNotification);
            return;
        }
        const auto verb = options.verb.isNotEmpty() ? options.verb : tr ("insert");
        // The String made from UTF-8 is a temporary that lives until the end of the full
        // expression, so the raw pointer passed to tr() stays valid during the call.
        footer.setText (options.quick ? tr (juce::String::fromUTF8 ("\xe2\x86\x91\xe2\x86\x93 choose   Return {0}   Esc close   Right-click: Favorite, Hide").toRawUTF8(), verb)
                                      : tr (juce::String::fromUTF8 ("\xe2\x86\x91\xe2\x86\x93 choose   Return {0}   \xe2\x86\x90 back   Esc close   Right-click: Favorite, Hide").toRawUTF8(), verb),
                        juce::dontSendNotification);
    }

    // Reached by Return from the search field or the list. Row -1, when nothing is selected, is
    // ignored, and header rows do nothing.
    void PluginBrowser::activate (int row)
    {
        if (! juce::isPositiveAndBelow (row, (int) rows.size()))
            return;
        const auto& r = rows[(size_t) row];
        if (r.kind == 2 && r.entry != nullptr)
            choose (*r.entry);
        else if (r.kind == 1)
            drillInto (r.text);
    }

    void PluginBrowser::drillInto (const juce::String& group)
    {
        // group may refer to the text of a row, which rebuild() destroys, so it is copied before
        // anything else happens.
        drillGroup = group;
        search.clear();
        rebuild();
    }

    void PluginBrowser::goBack()
    {
        if (drillGroup.isEmpty())
            return;
        // The label is remembered so that the group just left can be selected again. If it is no
        // longer listed, the selection made by rebuild() stands.
        const auto left = drillGroup;
        drillGroup.clear();
        search.clear();
        rebuild();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == 1 && rows[i].text == left)
                selectRow ((int) i);
    }

    void PluginBrowser::choose (const PluginLibrary::Entry& entry)
    {
        // An entry can stand for several formats of one plug-in; this settles on a single
        // description by preferred format and channel count. It is a copy, so it stays usable
        // after the browser has gone.
        const auto description = entry.choose (preferredFormat, options.channels);
        auto& settings = context.getSettings();
        auto recent = PluginCatalog::RecentPlugins::fromString (settings.getValue ("recentPlugins"));
        recent.add (description.createIdentifierString());
        settings.setValue ("recentPlugins", recent.toString());

        // Callbacks and slot are copied before dismiss(), because they run after it and must not
        // depend on this object. onChooseForSlot takes precedence, and onChoose is then not
        // called.
        auto chosen = onChoose;
        auto forSlot = options.onChooseForSlot;
        const int slot = options.slot;
        dismiss();
        if (forSlot)
            forSlot (description, slot);
        else if (chosen)
            chosen (description);
    }

    void PluginBrowser::dismiss()
    {
        // Outside a call-out box there is no such parent and the call does nothing.
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }

    // Moves by delta rows, clamped to the list, without stopping on headers. With rows header, A,
    // B, header, C, Down from B (2) lands on 3 and goes on to C (4).
    void PluginBrowser::moveSelection (int delta)
    {
        const int n = (int) rows.size();
        if (n == 0 || delta == 0)
            return;
        int row = list.getSelectedRow();
        const int step = delta > 0 ? 1 : -1;
        // With nothing selected, moving down starts at the first row and moving up at the last.
        int target = juce::jlimit (0, n - 1, row < 0 ? (delta > 0 ? 0 : n - 1) : row + delta);
        while (rows[(size_t) target].kind == 0 && target + step >= 0 && target + step < n)
            target += step;
        // In the same example, Page Up from C (4) clamps to the header at 0, turns round and
        // selects A (1). Up from A also reaches 0 and comes back to A.
        if (rows[(size_t) target].kind == 0)
        {
            // At an end on a header: look back the other way, else stay.
            while (target >= 0 && target < n && rows[(size_t) target].kind == 0)
                target -= step;
            // Gives up when there are only headers, as with "No plug-ins match", or when turning
            // back would pass the starting row and move against the key pressed.
            if (target < 0 || target >= n || (row >= 0 && (target - row) * step < 0))
                return;
        }
        selectRow (target);
        list.scrollToEnsureRowIsOnscreen (target);
    }

    void PluginBrowser::saveList (const juce::String& key, const juce::StringArray& items)
    {
        context.getSettings().setValue (key, items.joinIntoString ("\n"));
    }

    void PluginBrowser::toggleFavorite (const PluginLibrary::Entry& entry)
    {
        // The selection is restored by position, not by plug-in, because rebuild() would otherwise
        // jump to the first row. If the list shrinks from 10 rows to 8, row 9 becomes row 7.
        const int row = list.getSelectedRow();
        if (favorites.contains (entry.key))
            favorites.removeString (entry.key);
        else
            favorites.add (entry.key);
        saveList ("favoritePlugins", favorites);
        rebuild();
        if (row >= 0 && ! rows.empty())
            selectRow (juce::jmin (row, (int) rows.size() - 1));
    }

    void PluginBrowser::toggleHidden (const PluginLibrary::Entry& entry)
    {
        if (hidden.contains (entry.key))
            hidden.removeString (entry.key);
        else
            hidden.add (entry.key);
        saveList ("hiddenPlugins", hidden);
        // The row usually disappears here, so the selection is left where rebuild() puts it.
        rebuild();
    }

    // Returning true consumes the key; false passes it on, so ordinary typing and caret movement
    // still reach the search field.
    bool PluginBrowser::keyPressed (const juce::KeyPress& key, juce::Component*)
    {
        // Compares the key code alone so that Shift+Tab matches too.
        if (key.getKeyCode() == juce::KeyPress::tabKey)
        {
            if (options.slotNames.isEmpty())
                return false;
            const int n = options.slotNames.size();
            // Adding n - 1 steps back without going negative: with 8 slots, Shift+Tab from 0 gives
            // 7 % 8 = 7, and Tab from 7 gives 8 % 8 = 0.
            options.slot = (options.slot + (key.getModifiers().isShiftDown() ? n - 1 : 1)) % n;
            updateFooter();
            return true;
        }
        if (key == juce::KeyPress::upKey)       { moveSelection (-1); return true; }
        if (key == juce::KeyPress::downKey)     { moveSelection (1); return true; }
        if (key == juce::KeyPress::pageUpKey)   { moveSelection (-10); return true; }
        if (key == juce::KeyPress::pageDownKey) { moveSelection (10); return true; }
        // Left and Right navigate groups only while the search is empty; with text in the field
        // they move the caret.
        if (search.isEmpty() && key == juce::KeyPress::leftKey && drillGroup.isNotEmpty())
        {
            goBack();
            return true;
        }
        if (search.isEmpty() && key == juce::KeyPress::rightKey)
            if (const int row = list.getSelectedRow(); juce::isPositiveAndBelow (row, (int) rows.size()) && rows[(size_t) row].kind == 1)
            {
                drillInto (rows[(size_t) row].text);
                return true;
            }
        return false;
    }

    //==============================================================================
    int PluginBrowser::getNumRows() { return (int) rows.size(); }

    void PluginBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
    {
        if (! juce::isPositiveAndBelow (row, (int) rows.size()))
            return;
        const auto& r = rows[(size_t) row];
        if (r.kind == 0)
        {
            g.setColour (VarnLookAndFeel::dim);
            g.setFont (juce::Font (11.0f, juce::Font::bold));
            g.drawText (r.text.toUpperCase(), 12, 6, width - 24, height - 6, juce::Justification::centredLeft);
            return;
        }

        const auto main = selected ? juce::Colours::white : VarnLookAndFeel::text;
        const auto secondary = selected ? juce::Colour (0xffdfe7ff) : VarnLookAndFeel::dim;
        if (selected)
        {
            g.setColour (VarnLookAndFeel::accent);
            g.fillRoundedRectangle (4.0f, 1.0f, (float) width - 8.0f, (float) height - 2.0f, 4.0f);
        }
        g.setFont (juce::Font (13.0f));

        if (r.kind == 1)
        {
            g.setColour (main);
            // The name starts at 12 and ends at width - 60, exactly where the 40 pixel count
            // column begins; the arrow takes the space after it.
            g.drawText (r.text, 12, 0, width - 72, height, juce::Justification::centredLeft);
            g.setColour (secondary);
            g.drawText (juce::String (r.count), width - 20 - 40, 0, 40, height, juce::Justification::centredRight);
            g.drawText (juce::String::fromUTF8 ("\xe2\x80\xba"), width - 20, 0, 12, height, juce::Justification::centred);
            return;
        }

        // Kind 2 rows are created with an entry in every branch of rebuild(), which is what makes
        // this dereference valid.
        const auto& entry = *r.entry;
        const bool favourite = favorites.contains (entry.key);
        const bool isHiddenEntry = isHidden (entry);
        g.setColour (favourite ? juce::Colour (0xfff2c94c) : main.withMultipliedAlpha (0.5f));
        g.drawText (juce::String::fromUTF8 (favourite ? "\xe2\x98\x85" : "\xe2\x98\x86"), 8, 0, 18, height, juce::Justification::centredLeft);

        int right = width;
        if (options.currentIdentifier.isNotEmpty() && entry.hasIdentifier (options.currentIdentifier))
        {
            g.setColour (selected ? juce::Colours::white : VarnLookAndFeel::accent);
            g.drawText (juce::String::fromUTF8 ("\xe2\x9c\x93"), width - 16, 0, 16, height, juce::Justification::centredLeft);
            right = width - 16;
        }

        const juce::Font nameFont (13.0f);
        // The name gets the width it needs, up to the right limit, and the detail takes the rest.
        // At width 380 without a tick, a 100 pixel name gets 104, so the detail starts at 138 and
        // has 238 pixels.
        const int nameWidth = juce::jmin (right - 26, nameFont.getStringWidth (r.text) + 4);
        g.setColour (isHiddenEntry ? secondary : main);
        g.drawText (r.text, 26, 0, nameWidth, height, juce::Justification::centredLeft);
        g.setColour (secondary);
        g.setFont (juce::Font (11.5f));
        const int detailX = 26 + nameWidth + 8;
        g.drawText (isHiddenEntry ? tr ("hidden") : r.detail, detailX, 0, juce::jmax (0, right - detailX - 4), height,
                    juce::Justification::centredLeft);
    }

    void PluginBrowser::listBoxItemClicked (int row, const juce::MouseEvent& event)
    {
        if (! juce::isPositiveAndBelow (row, (int) rows.size()))
            return;
        if (event.mods.isPopupMenu())
        {
            selectRow (row);
            showRowMenu (row);
            return;
        }
        const auto& r = rows[(size_t) row];
        if (r.kind == 1)
            drillInto (r.text);
        else if (r.kind == 2 && r.entry != nullptr)
        {
            // The star is drawn from 8 to 26, so clicks left of 30 toggle the favourite and those
            // further right choose the plug-in.
            if (event.x < 30)
                toggleFavorite (*r.entry);
            else
                choose (*r.entry);
        }
    }

    void PluginBrowser::showRowMenu (int row)
    {
        juce::PopupMenu menu;
        // The menu is asynchronous and can outlive the browser, so each action checks the weak
        // reference. The raw entry pointers hold as long as the browser does, since library is not
        // refilled.
        juce::WeakReference<PluginBrowser> weak (this);
        if (const auto& r = rows[(size_t) row]; r.kind == 2 && r.entry != nullptr)
        {
            const auto* entry = r.entry;
            menu.addItem (favorites.contains (entry->key) ? tr ("Remove from Favorites") : tr ("Add to Favorites"),
                          [weak, entry] { if (weak != nullptr) weak->toggleFavorite (*entry); });
            menu.addItem (isHidden (*entry) ? tr ("Show in Lists Again") : tr ("Hide"),
                          [weak, entry] { if (weak != nullptr) weak->toggleHidden (*entry); });
            menu.addSeparator();
            menu.addItem (tr ("Formats: {0}", entry->describeFormats()), false, false, nullptr);
            menu.addSeparator();
        }
        // The number counts stored keys, including those of plug-ins that are not in the library
        // now. With none stored, the item is disabled.
        menu.addItem (tr ("Show Hidden Plug-Ins ({0})", hidden.size()), ! hidden.isEmpty(), showHidden, [weak]
                      {
                          if (weak != nullptr)
                          {
                              weak->showHidden = ! weak->showHidden;
                              weak->rebuild();
                          }
                      });
        juce::PopupMenu formats;
        // Audio Units do not exist here: LV2 is the other format offered.
        for (const auto* format : { "VST3", "LV2" })
            formats.addItem (format, true, preferredFormat == format, [weak, format]
                             {
                                 if (weak != nullptr)
                                 {
                                     // The format only matters when choose() picks a description,
                                     // so the rows need no rebuild. The captured pointer refers to
                                     // a string literal and stays valid.
                                     weak->preferredFormat = format;
                                     weak->context.getSettings().setValue ("preferredPluginFormat", format);
                                 }
                             });
        menu.addSubMenu (tr ("Use, When There's a Choice"), formats);
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
    }

    //==============================================================================
    void PluginBrowser::paint (juce::Graphics& g)
    {
        g.fillAll (VarnLookAndFeel::panel);
        g.setColour (VarnLookAndFeel::outline);
        // Both separators lie in one-pixel gaps that resized() leaves above the list and above the
        // footer.
        g.fillRect (0, list.getY() - 1, getWidth(), 1);
        g.fillRect (0, footer.getY() - 1, getWidth(), 1);
    }

    void PluginBrowser::resized()
    {
        auto area = getLocalBounds().reduced (10, 0).withTrimmedTop (8);
        // At 380 x 500 the title takes y 8 to 24, the search 24 to 54 and the buttons 62 to 86;
        // the list then runs from 101 to 472 and the footer from 474. Quick mode leaves out the
        // title and shows no grouping buttons.
        const int topHeight = options.quick ? 52 : 100;
        auto top = area.removeFromTop (topHeight - 8);
        if (! options.quick)
            title.setBounds (top.removeFromTop (16));
        auto searchRow = top.removeFromTop (30);
        if (noneButton.isVisible())
        {
            noneButton.setBounds (searchRow.removeFromRight (64));
            searchRow.removeFromRight (8);
        }
        search.setBounds (searchRow);
        top.removeFromTop (8);
        auto buttonRow = top.removeFromTop (24);
        const int quarter = buttonRow.getWidth() / 4;
        for (int mode = 0; mode < 4; ++mode)
            groupButtons[mode].setBounds (buttonRow.getX() + mode * quarter, buttonRow.getY(), quarter, buttonRow.getHeight());
        // Shares the strip with the grouping buttons, which rebuild() hides whenever this button
        // and the heading are shown.
        backButton.setBounds (buttonRow.getX(), buttonRow.getY(), 70, buttonRow.getHeight());
        groupHeading.setBounds (buttonRow.withTrimmedLeft (78));

        footer.setBounds (area.removeFromBottom (26));
        list.setBounds (0, topHeight + 1, getWidth(), juce::jmax (0, footer.getY() - 2 - (topHeight + 1)));
    }
}
