#include "ui/dialogs/ProcessDialog.h"

#include "document/Localization.h"

namespace varn
{
    namespace
    {
        constexpr int width = 460, margin = 14, rowHeight = 26, gap = 8, labelWidth = 150;
        juce::WeakReference<ProcessDialog> front;

        juce::String titleOf (const ProcessInfo& info)
        {
            return tr (info.title).trimCharactersAtEnd (".");
        }
    }

    ProcessDialog::ProcessDialog (const ProcessInfo& description, const juce::NamedValueSet& initial,
                                  std::function<void (const juce::NamedValueSet&)> okHandler, ProcessPreview previewHooks)
        : info (description), title (titleOf (description)), onOK (std::move (okHandler)), hooks (std::move (previewHooks))
    {
        setName (title);
        loading = true;
        for (const auto& spec : info.parameters)
        {
            Row row;
            row.spec = spec;
            row.label = std::make_unique<juce::Label> (juce::String(), tr (spec.name) + ":");
            row.label->setJustificationType (juce::Justification::centredRight);
            const auto value = initial.contains (spec.id) ? (double) initial[spec.id] : spec.defaultValue;
            if (! spec.choices.isEmpty())
            {
                row.box = std::make_unique<juce::ComboBox>();
                for (int i = 0; i < spec.choices.size(); ++i)
                    row.box->addItem (tr (spec.choices[i]) + (spec.unit.isNotEmpty() ? " " + spec.unit : juce::String()), i + 1);
                row.box->setSelectedItemIndex (juce::jlimit (0, spec.choices.size() - 1, juce::roundToInt (value)), juce::dontSendNotification);
                row.box->onChange = [this] { changed(); };
            }
            else
            {
                row.slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
                row.slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, rowHeight - 4);
                row.slider->setRange (spec.minimum, spec.maximum, spec.step > 0.0 ? spec.step : 0.0);
                row.slider->setNumDecimalPlacesToDisplay (spec.step >= 1.0 ? 0 : spec.step >= 0.1 ? 1 : 2);
                if (spec.unit.isNotEmpty())
                    row.slider->setTextValueSuffix (spec.unit == "%" ? spec.unit : " " + spec.unit);
                row.slider->setValue (value, juce::dontSendNotification);
                row.slider->onValueChange = [this] { changed(); };
            }
            addAndMakeVisible (*row.label);
            addAndMakeVisible (row.field());
            rows.push_back (std::move (row));
        }

        if (! info.presets.empty())
        {
            presetsLabel.setText (tr ("Presets") + ":", juce::dontSendNotification);
            presetsLabel.setJustificationType (juce::Justification::centredRight);
            addAndMakeVisible (presetsLabel);
            presets.setTextWhenNothingSelected (tr ("Choose..."));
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
                if (juce::isPositiveAndBelow (chosen, (int) info.presets.size()))
                    setValues (info.presets[(size_t) chosen].params);
            };
            addAndMakeVisible (presets);
        }

        const auto setUpRow = [this] (juce::Label& label, juce::TextButton& button, const juce::String& labelText,
                                      const juce::String& buttonText)
        {
            if (buttonText.isEmpty())
                return;
            label.setText (labelText + ":", juce::dontSendNotification);
            label.setJustificationType (juce::Justification::centredRight);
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
        loading = false;

        updateVisibility();
        if (hooks.live != nullptr)
        {
            liveLabel.setVisible (true);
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
            if (! values.contains (row.spec.id))
                continue;
            const auto value = (double) values[row.spec.id];
            if (row.box != nullptr)
                row.box->setSelectedItemIndex (juce::jlimit (0, row.box->getNumItems() - 1, juce::roundToInt (value)), juce::dontSendNotification);
            else
                row.slider->setValue (value, juce::dontSendNotification);
        }
        loading = false;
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
        if (previewing)
            startTimer (previewDelayMs);
    }

    void ProcessDialog::updateVisibility()
    {
        const auto values = getValues();
        for (auto& row : rows)
        {
            const auto shown = row.spec.isShown (values);
            row.label->setVisible (shown);
            row.field()->setVisible (shown);
        }
        resized();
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
        previewButton.setToggleState (on, juce::dontSendNotification);
        stopTimer();
        if (on)
            hooks.preview (getValues());
        else if (hooks.stop != nullptr)
            hooks.stop();
    }

    void ProcessDialog::pressSuggestion()
    {
        suggestionUsed = true;
        setValues (hooks.suggestion);
    }

    void ProcessDialog::pressAction()
    {
        if (hooks.action == nullptr)
            return;
        juce::WeakReference<ProcessDialog> weak (this);
        hooks.action (getValues(), [weak] (const juce::NamedValueSet& values)
        {
            if (weak != nullptr)
                weak->setValues (values);
        });
    }

    void ProcessDialog::pressOK()
    {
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
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (result);
    }

    //==============================================================================
    void ProcessDialog::resized()
    {
        auto area = getLocalBounds().reduced (margin);
        const auto place = [&area] (juce::Component& label, juce::Component& field)
        {
            auto row = area.removeFromTop (rowHeight);
            label.setBounds (row.removeFromLeft (labelWidth).withTrimmedRight (6));
            field.setBounds (row);
            area.removeFromTop (gap);
        };
        for (auto& row : rows)
            if (row.field()->isVisible())
                place (*row.label, *row.field());
        if (presets.isVisible())
        {
            auto row = area.removeFromTop (rowHeight);
            presetsLabel.setBounds (row.removeFromLeft (labelWidth).withTrimmedRight (6));
            presets.setBounds (row.removeFromLeft (200));
            area.removeFromTop (gap);
        }
        if (suggestionButton.isVisible())
        {
            auto row = area.removeFromTop (rowHeight);
            suggestionLabel.setBounds (row.removeFromLeft (labelWidth).withTrimmedRight (6));
            suggestionButton.setBounds (row.removeFromLeft (juce::jmax (120, suggestionButton.getBestWidthForHeight (rowHeight) + 16)));
            area.removeFromTop (gap);
        }
        if (actionButton.isVisible())
        {
            auto row = area.removeFromTop (rowHeight);
            actionLabel.setBounds (row.removeFromLeft (labelWidth).withTrimmedRight (6));
            actionButton.setBounds (row.removeFromLeft (juce::jmax (120, actionButton.getBestWidthForHeight (rowHeight) + 16)));
            area.removeFromTop (gap);
        }
        if (liveLabel.isVisible())
            liveLabel.setBounds (area.removeFromTop (20));

        auto buttons = getLocalBounds().reduced (margin).removeFromBottom (rowHeight);
        okButton.setBounds (buttons.removeFromRight (80));
        buttons.removeFromRight (8);
        cancelButton.setBounds (buttons.removeFromRight (80));
        previewButton.setBounds (buttons.removeFromLeft (120));
    }

    void ProcessDialog::paint (juce::Graphics& g)
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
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
        // Room for every row a condition may show, so the window never needs to grow.
        const int rowsHigh = (int) info.parameters.size() + (info.presets.empty() ? 0 : 1)
                             + (hooks.suggestionButton.isNotEmpty() ? 1 : 0)
                             + (hooks.action != nullptr && hooks.actionButton.isNotEmpty() ? 1 : 0);
        const int liveHigh = hooks.live != nullptr ? 20 : 0;
        auto dialog = std::make_unique<ProcessDialog> (info, initial, std::move (onOK), std::move (hooks));

        dialog->setSize (width, margin * 2 + rowsHigh * (rowHeight + gap) + liveHigh + 12 + rowHeight);

        front = dialog.get();
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = dialog->getTitle();
        options.content.setOwned (dialog.release());
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        options.resizable = false;
        options.componentToCentreAround = juce::TopLevelWindow::getActiveTopLevelWindow();
        options.launchAsync();
    }
}
