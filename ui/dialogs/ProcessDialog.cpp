/*
 * Turns a process description into a dialog with one combo box or slider per parameter, plus
 * optional rows for presets, a suggestion, an action and a live text line. A user's edit reaches
 * changed(), which refits the window, asks the live hook for a new line and schedules a preview.
 * Presets, the suggestion and the action's answer go through setValues(), which ends in the same
 * changed(). OK and Cancel stop the preview and close the window, and only OK passes the values to
 * the handler.
 */
#include "ui/dialogs/ProcessDialog.h"

#include "document/Localization.h"
#include "ui/dialogs/LaunchFitted.h"

namespace varn
{
    namespace
    {
        constexpr int width = 440, sideMargin = 20, topMargin = 16, rowHeight = 28, gap = 8, labelWidth = 110,
                      buttonWidth = 90, choiceWidth = 180, hookButtonWidth = 220, separatorAboveBottom = 58;
        const juce::Colour labelColour (0xff9a9ea6), separatorColour (0xff2c2e33);
        // Cleared by the WeakReference when the dialog is deleted, so getFront() then returns
        // null.
        juce::WeakReference<ProcessDialog> front;

        void styleLabel (juce::Label& label)
        {
            label.setJustificationType (juce::Justification::centredRight);
            label.setColour (juce::Label::textColourId, labelColour);
        }

        juce::String titleOf (const ProcessInfo& info)
        {
            // A menu title such as "Normalize..." loses its dots to become "Normalize".
            return tr (info.title).trimCharactersAtEnd (".");
        }
    }

    ProcessDialog::ProcessDialog (const ProcessInfo& description, const juce::NamedValueSet& initial,
                                  std::function<void (const juce::NamedValueSet&)> okHandler, ProcessPreview previewHooks)
        : info (description), title (titleOf (description)), onOK (std::move (okHandler)), hooks (std::move (previewHooks))
    {
        setName (title);
        // changed() does nothing while this is set, so the hooks are not called for a half-built
        // dialog.
        loading = true;
        for (const auto& spec : info.parameters)
        {
            Row row;
            row.spec = spec;
            row.label = std::make_unique<juce::Label> (juce::String(), tr (spec.name) + ":");
            styleLabel (*row.label);
            // A value in initial wins over the default; for a choice it is the index of the item.
            const auto value = initial.contains (spec.id) ? (double) initial[spec.id] : spec.defaultValue;
            if (! spec.choices.isEmpty())
            {
                row.box = std::make_unique<juce::ComboBox>();
                for (int i = 0; i < spec.choices.size(); ++i)
                    row.box->addItem (tr (spec.choices[i]) + (spec.unit.isNotEmpty() ? " " + spec.unit : juce::String()), i + 1);
                // Rounds, then clamps: with three choices 1.6 selects index 2, 7 also selects 2,
                // and -1 selects 0.
                row.box->setSelectedItemIndex (juce::jlimit (0, spec.choices.size() - 1, juce::roundToInt (value)), juce::dontSendNotification);
                row.box->onChange = [this] { changed(); };
            }
            else
            {
                row.slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
                row.slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, 22);
                row.slider->setRange (spec.minimum, spec.maximum, spec.step > 0.0 ? spec.step : 0.0);
                // A step of 1 shows no decimals, 0.5 shows one, and 0.01 or a continuous range
                // shows two.
                row.slider->setNumDecimalPlacesToDisplay (spec.step >= 1.0 ? 0 : spec.step >= 0.1 ? 1 : 2);
                // A percent sign joins the number directly, as in "50%"; other units get a space,
                // as in "3 dB".
                if (spec.unit.isNotEmpty())
                    row.slider->setTextValueSuffix (spec.unit == "%" ? spec.unit : " " + spec.unit);
                row.slider->setValue (value, juce::dontSendNotification);
                row.slider->onValueChange = [this] { changed(); };
            }
            addAndMakeVisible (*row.label);
            addAndMakeVisible (row.field());
            // The controls live on the heap, so moving the row leaves the pointers held by the
            // parent component intact.
            rows.push_back (std::move (row));
        }

        if (! info.presets.empty())
        {
            presetsLabel.setText (tr ("Presets") + ":", juce::dontSendNotification);
            styleLabel (presetsLabel);
            addAndMakeVisible (presetsLabel);
            presets.setTextWhenNothingSelected (tr ("Choose..."));
            // Ids follow the position in info.presets, separators included: names at 0 and 2
            // around an unnamed entry get ids 1 and 3, and the handler below subtracts one to find
            // the entry again.
            for (size_t i = 0; i < info.presets.size(); ++i)
            {
                if (info.presets[i].name.isEmpty())
                    presets.addSeparator();
                else
                    presets.addItem (tr (info.presets[i].name), (int) i + 1);
            }
            presets.onChange = [this]
            {
                const auto chosen = presets.getSelectedId() - 1;
                // No selection has id 0, which becomes -1 and is turned away here.
                if (juce::isPositiveAndBelow (chosen, (int) info.presets.size()))
                    setValues (info.presets[(size_t) chosen].params);
            };
            addAndMakeVisible (presets);
        }

        const auto setUpRow = [this] (juce::Label& label, juce::TextButton& button, const juce::String& labelText,
                                      const juce::String& buttonText)
        {
            // A row without button text is never made visible, and so takes no space in
            // getFittedHeight() or resized().
            if (buttonText.isEmpty())
                return;
            label.setText (labelText + ":", juce::dontSendNotification);
            styleLabel (label);
            button.setButtonText (buttonText);
            addAndMakeVisible (label);
            addAndMakeVisible (button);
        };
        setUpRow (suggestionLabel, suggestionButton, hooks.suggestionLabel, hooks.suggestionButton);
        if (hooks.action != nullptr)
            setUpRow (actionLabel, actionButton, hooks.actionLabel, hooks.actionButton);
        suggestionButton.onClick = [this] { pressSuggestion(); };
        actionButton.onClick = [this] { pressAction(); };

        liveLabel.setFont (juce::Font (13.0f));
        liveLabel.setColour (juce::Label::textColourId, liveLabel.findColour (juce::Label::textColourId).withAlpha (0.7f));
        // addChildComponent() leaves this visibility as it is, so the line counts towards the
        // height only when a live hook exists.
        liveLabel.setVisible (hooks.live != nullptr);
        addChildComponent (liveLabel);

        if (hooks.preview != nullptr)
        {
            previewButton.setButtonText (tr ("Preview"));
            previewButton.setTooltip (tr ("Plays the selection (up to 10 seconds) with these settings, again as you change them"));
            previewButton.onClick = [this] { setPreviewing (previewButton.getToggleState()); };
            addAndMakeVisible (previewButton);
        }

        okButton.setButtonText (tr ("OK"));
        cancelButton.setButtonText (tr ("Cancel"));
        okButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
        okButton.onClick = [this] { pressOK(); };
        cancelButton.onClick = [this] { pressCancel(); };
        addAndMakeVisible (okButton);
        addAndMakeVisible (cancelButton);
        setWantsKeyboardFocus (true);
        loading = false;

        // Comes after the optional rows are in place, since it sets the dialog's first size from
        // what is visible.
        updateVisibility();
        if (hooks.live != nullptr)
        {
            // The hook may answer after the dialog has been deleted.
            juce::WeakReference<ProcessDialog> weak (this);
            hooks.live (getValues(), [weak] (const juce::String& line)
            {
                if (weak != nullptr)
                    weak->liveLabel.setText (line, juce::dontSendNotification);
            });
        }
    }

    ProcessDialog::~ProcessDialog()
    {
        stopTimer();
        // Covers a window closed without OK or Cancel; both of those clear previewing first, so
        // stop is not called twice.
        if (previewing && hooks.stop != nullptr)
            hooks.stop();
        previewing = false;
        if (hooks.closed != nullptr)
            hooks.closed();
    }

    //==============================================================================
    juce::NamedValueSet ProcessDialog::getValues() const
    {
        juce::NamedValueSet values;
        // Hidden rows are included, so the result holds a value for each parameter.
        for (const auto& row : rows)
        {
            if (row.box != nullptr)
                values.set (row.spec.id, juce::jmax (0, row.box->getSelectedItemIndex()));
            else
                values.set (row.spec.id, row.slider->getValue());
        }
        return values;
    }

    void ProcessDialog::setValues (const juce::NamedValueSet& values)
    {
        loading = true;
        for (auto& row : rows)
        {
            // Parameters missing from the set keep their current value, so a preset may cover just
            // some of them.
            if (! values.contains (row.spec.id))
                continue;
            const auto value = (double) values[row.spec.id];
            if (row.box != nullptr)
                row.box->setSelectedItemIndex (juce::jlimit (0, row.box->getNumItems() - 1, juce::roundToInt (value)), juce::dontSendNotification);
            else
                row.slider->setValue (value, juce::dontSendNotification);
        }
        loading = false;
        // One call after the last row lets the hooks see the complete set instead of a mix of old
        // and new values.
        changed();
    }

    juce::Component* ProcessDialog::getField (const juce::String& id) const
    {
        for (const auto& row : rows)
            if (row.spec.id == id)
                return row.field();
        return nullptr;
    }

    void ProcessDialog::changed()
    {
        if (loading)
            return;
        updateVisibility();
        if (hooks.live != nullptr)
        {
            juce::WeakReference<ProcessDialog> weak (this);
            hooks.live (getValues(), [weak] (const juce::String& line)
            {
                if (weak != nullptr)
                    weak->liveLabel.setText (line, juce::dontSendNotification);
            });
        }
        // Each change restarts the countdown, so dragging a slider triggers one preview after a
        // pause of previewDelayMs instead of one per step.
        if (previewing)
            startTimer (previewDelayMs);
    }

    void ProcessDialog::updateVisibility()
    {
        const auto values = getValues();
        for (auto& row : rows)
        {
            // Whether a row shows can depend on the other values, so a change in one field may
            // reveal or hide another.
            const auto shown = row.spec.isShown (values);
            row.label->setVisible (shown);
            row.field()->setVisible (shown);
        }
        // The window fits its content, so hidden rows leave no empty band above the buttons.
        const auto height = getFittedHeight();
        // setSize() lays out only when the size differs. If one row appears as another vanishes
        // the height stays the same, so the layout is run by hand.
        if (getWidth() != width || getHeight() != height)
            setSize (width, height);
        else
            resized();
    }

    // Each line takes 36 pixels: three parameters and a live line give 4 * 36 + 32 + 56 = 232. The
    // 56 covers the button row and the space above it.
    int ProcessDialog::getFittedHeight() const
    {
        int lines = 0;
        for (const auto& row : rows)
            if (row.field()->isVisible())
                ++lines;
        const juce::Component* hookLines[] = { &presets, &suggestionButton, &actionButton, &liveLabel };
        for (const auto* c : hookLines)
            if (c->isVisible())
                ++lines;
        return lines * (rowHeight + gap) + 2 * topMargin + 2 * rowHeight;
    }

    bool ProcessDialog::keyPressed (const juce::KeyPress& key)
    {
        if (key == juce::KeyPress::returnKey)
        {
            pressOK();
            return true;
        }
        if (key == juce::KeyPress::escapeKey || key == juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0))
        {
            pressCancel();
            return true;
        }
        return false;
    }

    void ProcessDialog::timerCallback()
    {
        stopTimer();
        if (previewing && hooks.preview != nullptr)
            hooks.preview (getValues());
    }

    void ProcessDialog::setPreviewing (bool on)
    {
        if (hooks.preview == nullptr || on == previewing)
            return;
        previewing = on;
        // Brings the button in step when the call comes from pressCancel() and not from a click.
        previewButton.setToggleState (on, juce::dontSendNotification);
        stopTimer();
        if (on)
            hooks.preview (getValues());
        else if (hooks.stop != nullptr)
            hooks.stop();
    }

    void ProcessDialog::pressSuggestion()
    {
        // Only remembered here; the hook is told when OK is pressed, and not at all after Cancel.
        suggestionUsed = true;
        setValues (hooks.suggestion);
    }

    void ProcessDialog::pressAction()
    {
        if (hooks.action == nullptr)
            return;
        // The action may deliver its values later, when the dialog could already be closed.
        juce::WeakReference<ProcessDialog> weak (this);
        hooks.action (getValues(), [weak] (const juce::NamedValueSet& values)
        {
            if (weak != nullptr)
                weak->setValues (values);
        });
    }

    void ProcessDialog::pressOK()
    {
        // Return can arrive through the button's shortcut and through keyPressed(); the flag lets
        // just the first one count.
        if (finished)
            return;
        finished = true;
        stopTimer();
        if (previewing)
        {
            previewing = false;
            if (hooks.stop != nullptr)
                hooks.stop();
        }
        if (suggestionUsed && hooks.onSuggestionUsed != nullptr)
            hooks.onSuggestionUsed();
        // Values and handler are copied out before closing, because the handler may run long
        // enough for the window and this dialog to be deleted.
        const auto values = getValues();
        auto handler = onOK;
        close (1);
        if (handler != nullptr)
            handler (values);
    }

    void ProcessDialog::pressCancel()
    {
        if (finished)
            return;
        finished = true;
        setPreviewing (false);
        close (0);
    }

    void ProcessDialog::close (int result)
    {
        // Outside a DialogWindow this does nothing. Otherwise the window, with this dialog in it,
        // is deleted later by the modal manager, not during this call.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (result);
    }

    //==============================================================================
    void ProcessDialog::resized()
    {
        auto area = getLocalBounds().reduced (sideMargin, topMargin);
        auto buttons = area.removeFromBottom (rowHeight);
        okButton.setBounds (buttons.removeFromRight (buttonWidth));
        buttons.removeFromRight (gap);
        cancelButton.setBounds (buttons.removeFromRight (buttonWidth));
        previewButton.setBounds (buttons.removeFromLeft (buttonWidth));

        // Takes the next 36 pixels and places the label; of the 400 pixels between the side
        // margins, 110 + 8 go to the label and gap, leaving 282 for the field.
        const auto line = [&area] (juce::Component& label) -> juce::Rectangle<int>
        {
            auto row = area.removeFromTop (rowHeight);
            area.removeFromTop (gap);
            label.setBounds (row.removeFromLeft (labelWidth));
            row.removeFromLeft (gap);
            return row;
        };
        const auto hookButtonWidthOf = [] (juce::TextButton& button)
        {
            // A best width of 100 gives 116, while 210 is held at 220.
            return juce::jmin (hookButtonWidth, button.getBestWidthForHeight (rowHeight) + 16);
        };
        if (presets.isVisible())
            presets.setBounds (line (presetsLabel));
        if (suggestionButton.isVisible())
            suggestionButton.setBounds (line (suggestionLabel).removeFromLeft (hookButtonWidthOf (suggestionButton)));
        if (actionButton.isVisible())
            actionButton.setBounds (line (actionLabel).removeFromLeft (hookButtonWidthOf (actionButton)));
        for (auto& row : rows)
        {
            if (! row.field()->isVisible())
                continue;
            auto field = line (*row.label);
            row.field()->setBounds (row.box != nullptr ? field.removeFromLeft (choiceWidth) : field);
        }
        if (liveLabel.isVisible())
            liveLabel.setBounds (area.removeFromTop (rowHeight).withTrimmedLeft (labelWidth + gap));
    }

    void ProcessDialog::paint (juce::Graphics& g)
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        g.setColour (separatorColour);
        // The buttons fill the band from 16 to 44 pixels above the bottom edge, so the line runs
        // just above them.
        g.fillRect (0, getHeight() - separatorAboveBottom, getWidth(), 1);
    }

    ProcessDialog* ProcessDialog::getFront()
    {
        return front.get();
    }

    //==============================================================================
    void showProcessDialog (const ProcessInfo& info, const juce::NamedValueSet& initial,
                            std::function<void (const juce::NamedValueSet&)> onOK, ProcessPreview hooks)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto dialog = std::make_unique<ProcessDialog> (info, initial, std::move (onOK), std::move (hooks));

        front = dialog.get();
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = dialog->getTitle();
        options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.content.setOwned (dialog.release());
        // Uses the size the constructor settled on as the window's content size.
        launchFitted (options);
    }
}
