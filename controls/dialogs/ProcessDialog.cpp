/*
 * Builds a settings dialog from a process description and hands the chosen values back through a
 * callback. The row editors hold the current values: getParams reads them afresh for the readout,
 * the preview, the ask action and OK. A user's edit goes through edited, while presets and the two
 * actions write through applyValues and then refresh the readout and preview themselves. A running
 * preview is replayed by a timer that each change starts again. pressOK and pressCancel share the
 * ended flag, so whichever comes first settles the dialog.
 */
#include "controls/dialogs/ProcessDialog.h"

#include "document/Localization.h"
#include "controls/dialogs/LaunchFitted.h"

namespace varn
{
    namespace
    {
        // These sizes depend on each other. A unit is one line and its gap, 28 + 8 = 36, and a
        // curve row with its gap takes 172 + 8 = 180, which is curveUnits = 5 units. baseHeight is
        // both top margins, the button line and the spare line above it: 2 * 16 + 2 * 28 = 88. The
        // separator at 58 lies 14 above the buttons, whose top is at 16 + 28 = 44. Change one and
        // the others must follow, or rows and height disagree.
        constexpr int sideMargin = 20, topMargin = 16, lineHeight = 28, gap = 8, labelWidth = 110, buttonWidth = 90,
                      choiceWidth = 180, actionButtonWidth = 220, curveHeight = 172, unitHeight = 36, baseHeight = 88,
                      narrowWidth = 440, curveWidth = 560, separatorAboveBottom = 58, curveUnits = 5;
        const juce::Colour labelColour (0xff9a9ea6), separatorColour (0xff2c2e33);
        // Weak, so it turns null by itself when the dialog is deleted. A dialog opened later
        // replaces the earlier one here.
        juce::WeakReference<ProcessSettingsComponent> front;

        void styleLabel (juce::Label& label, const juce::String& text)
        {
            label.setText (text, juce::dontSendNotification);
            label.setJustificationType (juce::Justification::centredRight);
            label.setColour (juce::Label::textColourId, labelColour);
        }

        /** A level of a choice menu: its items, then its sub-folders, in order of first appearance. */
        struct Folder
        {
            juce::String name;
            std::vector<std::pair<juce::String, int>> items;
            // Held by pointer, so a Folder& handed out by folder() stays valid when the vector
            // grows.
            std::vector<std::unique_ptr<Folder>> folders;

            // Finds the sub-folder by its exact name or appends a new one, so choices of the same
            // folder come together even when they are not neighbours in the list.
            Folder& folder (const juce::String& folderName)
            {
                for (auto& f : folders)
                    if (f->name == folderName)
                        return *f;
                folders.push_back (std::make_unique<Folder>());
                folders.back()->name = folderName;
                return *folders.back();
            }

            // Calls itself for each sub-folder. The ids pass through unchanged, so a choice keeps
            // its id however deep it lies.
            juce::PopupMenu toMenu() const
            {
                juce::PopupMenu menu;
                for (const auto& [text, id] : items)
                    menu.addItem (id, text);
                // The line divides items from sub-folders, so it is left out when either group is
                // empty.
                if (! items.empty() && ! folders.empty())
                    menu.addSeparator();
                for (const auto& f : folders)
                    menu.addSubMenu (f->name, f->toMenu());
                return menu;
            }
        };
    }

    // The constructor gives each row exactly one of the three editors, so the curve is what
    // remains when the other two are null. Call this only once the row has its editor.
    juce::Component& ProcessSettingsComponent::Row::editor() const
    {
        if (slider != nullptr)
            return *slider;
        if (box != nullptr)
            return *box;
        return *curve;
    }

    //==============================================================================
    ProcessSettingsComponent::ProcessSettingsComponent (const ProcessInfo& description, const juce::NamedValueSet& params,
                                                        std::function<void (const juce::NamedValueSet&)> okCallback,
                                                        ProcessPreview lent)
        : info (description), onOK (std::move (okCallback)), preview (std::move (lent)),
          title (tr (description.title).trimCharactersAtEnd ("."))
    {
        setName (title);

        // Without a play function the button is never shown, and resized leaves it out by the same
        // test.
        if (preview.play != nullptr)
        {
            previewButton.setButtonText (tr ("Preview"));
            previewButton.setTooltip (tr ("Plays the selection (up to 10 seconds) with these settings, again as you change them"));
            // The toggle button has already changed its state when onClick runs, so this passes on
            // the new state.
            previewButton.onClick = [this] { setPreviewing (previewButton.getToggleState()); };
            addAndMakeVisible (previewButton);
        }

        if (! info.presets.empty())
        {
            styleLabel (presetsLabel, tr ("Presets"));
            addAndMakeVisible (presetsLabel);
            presetsBox.setTextWhenNothingSelected (tr ("Choose..."));
            // An id is the preset's index plus one, because a combo box keeps 0 for "nothing
            // selected". A nameless entry becomes a separator but still uses up its index: with A,
            // a nameless one and B, the ids are 1 and 3.
            for (size_t i = 0; i < info.presets.size(); ++i)
            {
                if (info.presets[i].name.isEmpty())
                    presetsBox.addSeparator();
                else
                    presetsBox.addItem (tr (info.presets[i].name), (int) i + 1);
            }
            presetsBox.onChange = [this]
            {
                const auto id = presetsBox.getSelectedId();
                // Also covers id 0, which would otherwise index the presets at -1.
                if (id < 1 || id > (int) info.presets.size())
                    return;
                // Sliders and boxes are written without notification, so their callbacks do not
                // run and the readout and preview have to be refreshed here.
                applyValues (info.presets[(size_t) id - 1].params);
                showLive();
                restartPreview();
            };
            addAndMakeVisible (presetsBox);
        }

        for (const auto& spec : info.parameters)
        {
            auto row = std::make_unique<Row>();
            row->spec = spec;
            styleLabel (row->label, tr (spec.name));
            const auto value = params.contains (spec.id) ? params[spec.id] : juce::var (spec.defaultValue);
            if (spec.isCurve)
            {
                row->curve = std::make_unique<CurveEditor> (spec);
                row->curve->setCurve (ParameterCurve::fromVar (value, spec.defaultValue));
                // False means the set of visible rows is not worked out again, as it is for a
                // choice.
                row->curve->onChange = [this] { edited (false); };
            }
            else if (! spec.choices.isEmpty())
            {
                row->box = std::make_unique<juce::ComboBox>();
                addChoices (*row->box, spec.choices);
                // Values count choices from 0 and box ids from 1, so value 2 selects id 3.
                // getParams takes the one off again.
                row->box->setSelectedId ((int) (double) value + 1, juce::dontSendNotification);
                row->box->onChange = [this] { edited (true); };
            }
            else
            {
                auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
                slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, 22);
                slider->setRange (spec.minimum, spec.maximum, spec.step);
                // A JUCE slider derives its decimals from the step: 0.0001 would show four and a
                // step of 0 seven. Such fine steps are shown with two.
                if (spec.step < 0.001)
                    slider->setNumDecimalPlacesToDisplay (2);
                slider->setDoubleClickReturnValue (true, spec.defaultValue);
                if (spec.unit.isNotEmpty())
                    slider->setTextValueSuffix (" " + spec.unit);
                // Comes after setRange, because the slider limits the value to its range, and
                // before the callback is attached, so that filling the dialog does not count as an
                // edit.
                slider->setValue ((double) value, juce::dontSendNotification);
                slider->onValueChange = [this] { edited (false); };
                row->slider = std::move (slider);
            }
            addAndMakeVisible (row->label);
            addAndMakeVisible (row->editor());
            // The label and editor are already children of this component, so they must not move
            // in memory. The vector holds pointers, and growing it leaves the rows where they are.
            rows.push_back (std::move (row));
        }

        if (preview.setButton.isNotEmpty())
        {
            styleLabel (setActionLabel, preview.setLabel);
            setActionButton.setButtonText (preview.setButton);
            setActionButton.onClick = [this] { pressSetAction(); };
            addAndMakeVisible (setActionLabel);
            addAndMakeVisible (setActionButton);
        }
        // Needs the function as well as the text, since a button without ask could do nothing.
        if (preview.askButton.isNotEmpty() && preview.ask != nullptr)
        {
            styleLabel (askActionLabel, preview.askLabel);
            askActionButton.setButtonText (preview.askButton);
            askActionButton.onClick = [this] { pressAskAction(); };
            addAndMakeVisible (askActionLabel);
            addAndMakeVisible (askActionButton);
        }

        if (preview.describe != nullptr)
        {
            liveLabel.setColour (juce::Label::textColourId, liveLabel.findColour (juce::Label::textColourId).withAlpha (0.7f));
            addAndMakeVisible (liveLabel);
        }

        okButton.setButtonText (tr ("OK"));
        cancelButton.setButtonText (tr ("Cancel"));
        okButton.onClick = [this] { pressOK(); };
        cancelButton.onClick = [this] { pressCancel(); };
        addAndMakeVisible (okButton);
        addAndMakeVisible (cancelButton);
        // Lets the dialog itself take the focus, so that Return and Escape reach keyPressed.
        setWantsKeyboardFocus (true);

        // Both calls read the rows, so they come after the last one is built. updateShown also
        // gives the component its first size.
        updateShown();
        showLive();
    }

    // Also covers a dialog that goes without OK or Cancel: a preview still running is stopped
    // here. After either of them previewing is already false, so stop is not called twice. closed
    // comes last, once the preview has ended.
    ProcessSettingsComponent::~ProcessSettingsComponent()
    {
        stopTimer();
        previewButton.setToggleState (false, juce::dontSendNotification);
        if (previewing)
        {
            previewing = false;
            if (preview.stop != nullptr)
                preview.stop();
        }
        if (preview.closed != nullptr)
            preview.closed();
    }

    //==============================================================================
    ProcessSettingsComponent::ValueBoxReturn::ValueBoxReturn (ProcessSettingsComponent& o) : owner (o)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ProcessSettingsComponent::ValueBoxReturn::~ValueBoxReturn()
    {
        // The desktop outlives the dialog and would go on calling a deleted listener. This object
        // is the last member declared and so the first destroyed, which ends the focus calls
        // before the rows go.
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }

    // A slider makes its field anew each time it opens, so each one is watched as it gets the keyboard.
    void ProcessSettingsComponent::ValueBoxReturn::globalFocusChanged (juce::Component* focused)
    {
        // A text field outside this dialog, or inside it but not within a slider, is left alone.
        if (auto* field = dynamic_cast<juce::TextEditor*> (focused); field != nullptr && owner.isParentOf (field)
                                                                     && field->findParentComponentOfClass<juce::Slider>() != nullptr)
            field->addKeyListener (this);
    }

    bool ProcessSettingsComponent::ValueBoxReturn::keyPressed (const juce::KeyPress& key, juce::Component*)
    {
        // The field posts this Return to itself and sets the slider's value when it arrives,
        // after this message: OK is pressed one message later.
        if (key == juce::KeyPress::returnKey)
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ProcessSettingsComponent> (&owner)]
            {
                juce::MessageManager::callAsync ([safe]
                {
                    // Two messages have passed since the key, and the dialog may have been deleted
                    // meanwhile. If it was merely ended, pressOK returns at once.
                    if (safe != nullptr)
                        safe->pressOK();
                });
            });
        // False lets the field handle Return itself. Were the key taken here, the typed text would
        // not become the slider's value.
        return false;
    }

    //==============================================================================
    int ProcessSettingsComponent::getNeededChoiceWidth (juce::ComboBox& box)
    {
        // Measuring changes the box's size. The look and feel may choose its font by the box's
        // height, and a box not yet laid out has height 0, so it gets its real line height first.
        box.setSize (juce::jmax (box.getWidth(), choiceWidth), lineHeight);
        const auto font = box.getLookAndFeel().getComboBoxFont (box);
        int widest = 0;
        // JUCE counts items in sub-menus here too, so choices in folders are measured by the last
        // part of their path.
        for (int i = 0; i < box.getNumItems(); ++i)
            widest = juce::jmax (widest, font.getStringWidth (box.getItemText (i)));
        constexpr int arrowAndMargins = 44;
        return widest + arrowAndMargins;
    }

    void ProcessSettingsComponent::addChoices (juce::ComboBox& box, const juce::StringArray& choices)
    {
        // One choice holding a slash is enough to build the whole list as folders.
        bool folders = false;
        for (const auto& choice : choices)
            folders = folders || choice.containsChar ('/');
        if (! folders)
        {
            for (int i = 0; i < choices.size(); ++i)
                box.addItem (tr (choices[i]), i + 1);
            return;
        }

        // For example "Hall/Small", "Off", "Hall/Large" give the item Off with id 2 and a folder
        // Hall holding Small with id 1 and Large with id 3. The ids follow the list, not the menu,
        // so values mean the same with or without folders.
        Folder root;
        for (int i = 0; i < choices.size(); ++i)
        {
            auto path = juce::StringArray::fromTokens (choices[i], "/", {});
            auto* folder = &root;
            // Each part but the last names a folder, and the last is the item's text.
            for (int part = 0; part < path.size() - 1; ++part)
                folder = &folder->folder (path[part]);
            folder->items.emplace_back (path[path.size() - 1], i + 1);
        }
        *box.getRootMenu() = root.toMenu();
    }

    // Hidden rows are included, so a value survives while its row is out of sight, and conditions
    // can be tested against it. Choices and sliders are stored as doubles: a box at id 3 gives
    // 2.0.
    juce::NamedValueSet ProcessSettingsComponent::getParams() const
    {
        juce::NamedValueSet params;
        for (const auto& row : rows)
        {
            if (row->curve != nullptr)
                params.set (row->spec.id, row->curve->getCurve().toString());
            else if (row->box != nullptr)
                params.set (row->spec.id, (double) (row->box->getSelectedId() - 1));
            else
                params.set (row->spec.id, row->slider->getValue());
        }
        return params;
    }

    // Takes a partial set: a preset may name just some of the parameters. Names that match no row
    // have no effect.
    void ProcessSettingsComponent::applyValues (const juce::NamedValueSet& values)
    {
        for (auto& row : rows)
        {
            const auto* value = values.getVarPointer (row->spec.id);
            if (value == nullptr)
                continue;
            if (row->curve != nullptr)
            {
                row->curve->setCurve (ParameterCurve::fromVar (*value, row->spec.defaultValue));
                row->curve->repaint();
            }
            else if (row->box != nullptr)
                row->box->setSelectedId ((int) (double) *value + 1, juce::dontSendNotification);
            else
                row->slider->setValue ((double) *value, juce::dontSendNotification);
        }
        // New values can change which rows meet their conditions, and the silent writes above have
        // not triggered that check.
        updateShown();
    }

    // Finds hidden rows too. An id that no row has gives null.
    juce::Component* ProcessSettingsComponent::getEditor (const juce::String& id) const
    {
        for (const auto& row : rows)
            if (row->spec.id == id)
                return &row->editor();
        return nullptr;
    }

    void ProcessSettingsComponent::updateShown()
    {
        // Taken once before the loop, so each condition is tested against the same set of values.
        const auto params = getParams();
        int units = 0;
        bool hasCurve = false, wideChoice = false;
        for (auto& row : rows)
        {
            const auto shown = row->spec.isShown (params);
            row->label.setVisible (shown);
            row->editor().setVisible (shown);
            // A hidden curve counts as well, so the dialog keeps its wide form when a choice shows
            // or hides the curve.
            hasCurve = hasCurve || row->curve != nullptr;
            // A choice too long for the narrow dialog's row widens the dialog.
            constexpr int narrowRow = narrowWidth - 2 * sideMargin - labelWidth - gap;
            // narrowRow is 440 - 2 * 20 - 110 - 8 = 282. With the 44 for arrow and margins, a
            // visible box whose longest text exceeds 238 pixels makes the dialog wide.
            wideChoice = wideChoice || (shown && row->box != nullptr && getNeededChoiceWidth (*row->box) > narrowRow);
            units += shown ? (row->curve != nullptr ? curveUnits : 1) : 0;
        }
        units += (info.presets.empty() ? 0 : 1) + (preview.setButton.isNotEmpty() ? 1 : 0)
                 + (preview.askButton.isNotEmpty() ? 1 : 0) + (preview.describe != nullptr ? 1 : 0);
        // With presets, three sliders and a readout there are 5 units, so the height is 5 * 36 +
        // 88 = 268. A visible curve adds 180.
        const auto width = hasCurve || wideChoice ? curveWidth : narrowWidth, height = units * unitHeight + baseHeight;
        // setSize calls resized only when the size really changes. If one row replaced another of
        // the same height, the layout has to be asked for directly.
        if (getWidth() != width || getHeight() != height)
            setSize (width, height);
        else
            resized();
    }

    void ProcessSettingsComponent::showLive()
    {
        if (preview.describe == nullptr)
            return;
        // The reply may arrive after the dialog has gone, so it must not hold a plain pointer to
        // it.
        juce::WeakReference<ProcessSettingsComponent> weak (this);
        preview.describe (getParams(), [weak] (const juce::String& line)
        {
            if (weak != nullptr)
                weak->liveLabel.setText (line, juce::dontSendNotification);
        });
    }

    void ProcessSettingsComponent::edited (bool choice)
    {
        // Only a choice works out the visible rows again. Slider and curve edits skip it, so the
        // layout stays still during a drag.
        if (choice)
            updateShown();
        showLive();
        restartPreview();
    }

    // Starting a running timer begins its wait anew. With edits at 0, 50 and 100 ms, play is
    // called once, at about 220 ms.
    void ProcessSettingsComponent::restartPreview()
    {
        if (previewing)
            startTimer (previewDelayMs);
    }

    void ProcessSettingsComponent::timerCallback()
    {
        // Makes the repeating timer fire once per change.
        stopTimer();
        if (previewing && preview.play != nullptr)
            preview.play (getParams());
    }

    //==============================================================================
    void ProcessSettingsComponent::setPreviewing (bool on)
    {
        if (preview.play == nullptr)
            return;
        if (on)
        {
            // Callers other than the button come here too, so its state is set to match, without
            // notification so that onClick does not call back in.
            previewButton.setToggleState (true, juce::dontSendNotification);
            previewing = true;
            preview.play (getParams());
            return;
        }
        // A replay still waiting for its delay would otherwise be left pending after the preview
        // has ended.
        stopTimer();
        previewButton.setToggleState (false, juce::dontSendNotification);
        // stop is called only for a preview that was started, so switching off twice is harmless.
        // pressOK and pressCancel rely on this and call without checking.
        if (previewing)
        {
            previewing = false;
            if (preview.stop != nullptr)
                preview.stop();
        }
    }

    void ProcessSettingsComponent::pressSetAction()
    {
        applyValues (preview.setValues);
        // Stays set even if the user edits the fields afterwards, and pressOK looks at it to
        // decide whether to call onSetAccepted.
        setActionUsed = true;
        showLive();
        restartPreview();
    }

    void ProcessSettingsComponent::pressAskAction()
    {
        if (preview.ask == nullptr)
            return;
        // The answer can come after the dialog has closed, in which case the values are dropped.
        juce::WeakReference<ProcessSettingsComponent> weak (this);
        preview.ask (getParams(), [weak] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            weak->applyValues (values);
            weak->showLive();
            weak->restartPreview();
        });
    }

    void ProcessSettingsComponent::pressOK()
    {
        // Return in a value box, Return elsewhere and the button all lead here, and the callbacks
        // must run once at most.
        if (ended)
            return;
        ended = true;
        stopTimer();
        setPreviewing (false);
        // The callbacks and values are copied to locals before end(), since closing the window can
        // delete this component. Nothing after end() may touch a member.
        auto okCallback = onOK;
        auto accepted = setActionUsed ? preview.onSetAccepted : nullptr;
        const auto params = getParams();
        end();
        if (accepted != nullptr)
            accepted();
        if (okCallback != nullptr)
            okCallback (params);
    }

    // Neither onOK nor onSetAccepted is called, so the caller learns of a cancel through closed
    // alone.
    void ProcessSettingsComponent::pressCancel()
    {
        if (ended)
            return;
        ended = true;
        stopTimer();
        setPreviewing (false);
        end();
    }

    // OK and Cancel both leave the result 0; the callbacks tell them apart. Content that is not
    // inside a dialog window just stays where it is.
    void ProcessSettingsComponent::end()
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    }

    bool ProcessSettingsComponent::keyPressed (const juce::KeyPress& key)
    {
        if (key == juce::KeyPress::returnKey)
        {
            pressOK();
            return true;
        }
        // commandModifier is Command on macOS and Ctrl elsewhere.
        if (key == juce::KeyPress::escapeKey || key == juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0))
        {
            pressCancel();
            return true;
        }
        return false;
    }

    //==============================================================================
    void ProcessSettingsComponent::resized()
    {
        auto area = getLocalBounds().reduced (sideMargin, topMargin);
        auto buttons = area.removeFromBottom (lineHeight);
        // The spare line above the buttons, in which paint draws the separator. baseHeight allows
        // for it.
        area.removeFromBottom (lineHeight);
        okButton.setBounds (buttons.removeFromRight (buttonWidth));
        buttons.removeFromRight (gap);
        cancelButton.setBounds (buttons.removeFromRight (buttonWidth));
        // Takes its place after OK and Cancel have theirs, so it is the one to shrink when space
        // is short.
        if (preview.play != nullptr)
            previewButton.setBounds (buttons.removeFromLeft (juce::jmin (buttonWidth, buttons.getWidth())));

        // Cuts the next row off the top, places its label and returns what is left for the editor.
        // The label keeps the height of one line, so beside a curve it stands level with the
        // curve's top.
        const auto line = [&area] (juce::Label& label, int height)
        {
            auto row = area.removeFromTop (height);
            area.removeFromTop (gap);
            label.setBounds (row.removeFromLeft (labelWidth).withHeight (lineHeight));
            row.removeFromLeft (gap);
            return row;
        };
        if (! info.presets.empty())
            presetsBox.setBounds (line (presetsLabel, lineHeight));
        if (setActionButton.isVisible())
            setActionButton.setBounds (line (setActionLabel, lineHeight).removeFromLeft (actionButtonWidth));
        if (askActionButton.isVisible())
            askActionButton.setBounds (line (askActionLabel, lineHeight).removeFromLeft (actionButtonWidth));
        for (auto& row : rows)
        {
            // Skipped before any space is taken, so hidden rows leave no hole.
            if (! row->editor().isVisible())
                continue;
            // In the wide dialog 560 - 40 - 118 = 402 pixels are left for the editor. A box
            // needing 120 gets 180, one needing 300 gets 300, and one needing 500 gets 402.
            auto place = line (row->label, row->curve != nullptr ? curveHeight : lineHeight);
            // The usual width, wider up to the row's end when a choice would be cut short.
            if (row->box != nullptr)
                place = place.removeFromLeft (juce::jlimit (juce::jmin (choiceWidth, place.getWidth()), place.getWidth(),
                                                            getNeededChoiceWidth (*row->box)));
            // Must follow getNeededChoiceWidth, which resizes the box to measure it.
            row->editor().setBounds (place);
        }
        if (preview.describe != nullptr)
            liveLabel.setBounds (area.removeFromTop (lineHeight).withTrimmedLeft (labelWidth + gap));
    }

    void ProcessSettingsComponent::paint (juce::Graphics& g)
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        g.setColour (separatorColour);
        g.fillRect (0, getHeight() - separatorAboveBottom, getWidth(), 1);
    }

    ProcessSettingsComponent* ProcessSettingsComponent::getFront()
    {
        return front.get();
    }

    //==============================================================================
    void showProcessDialog (const ProcessInfo& info, const juce::NamedValueSet& params,
                            std::function<void (const juce::NamedValueSet&)> onOK, ProcessPreview preview)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto content = std::make_unique<ProcessSettingsComponent> (info, params, std::move (onOK), std::move (preview));
        // The pointer and the title are taken before the content is moved away, after which it is
        // null here. The title is a copy, because getTitle returns a reference into the component.
        front = content.get();
        const auto title = content->getTitle();
        launchDialog (std::move (content), title);
    }
}
