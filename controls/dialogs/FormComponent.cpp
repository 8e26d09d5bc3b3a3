/*
 * Builds a small form row by row, lays it out and turns clicks and keys into its callbacks. The
 * caller adds rows, then calls finish(), which wires the callbacks, shows the buttons and sizes
 * the form, and then passes it to launchForm(). Keys go through the same click methods as the
 * buttons, and these end the modal state of whatever dialog window surrounds the form.
 */
#include "controls/dialogs/FormComponent.h"

#include "document/Localization.h"
#include "controls/dialogs/LaunchFitted.h"
#include "controls/TimeUnitBox.h"

namespace varn
{
    namespace
    {
        // These depend on each other. heightPerRow is rowHeight plus rowGap (24 + 8), wideIndent
        // is labelWidth plus labelGap (64 + 6), and baseHeight is two margins, the buttons and one
        // more gap (32 + 26 + 8). Change one and its partners must follow.
        constexpr int margin = 16, rowHeight = 24, rowGap = 8, buttonHeight = 26, buttonWidth = 80, labelWidth = 64,
                      labelGap = 6, wideIndent = 70, extraWidth = 170, formWidth = 380, heightPerRow = 32,
                      baseHeight = 66, lineAboveBottom = 50;
        // Becomes null by itself when the form is deleted, so getFront() never returns a dead one.
        juce::Component::SafePointer<FormComponent> front;
    }

    FormComponent::FormComponent()
    {
        okButton.setButtonText (tr ("OK"));
        cancelButton.setButtonText (tr ("Cancel"));
        deleteButton.setButtonText (tr ("Delete"));
        okButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3d63e0));
        deleteButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5a2a2e));
        okButton.onClick = [this] { clickOK(); };
        cancelButton.onClick = [this] { clickCancel(); };
        deleteButton.onClick = [this] { clickDelete(); };
        addChildComponent (okButton);
        addChildComponent (cancelButton);
        addChildComponent (deleteButton);
    }

    FormComponent::~FormComponent() = default;

    //==============================================================================
    FormComponent::Row& FormComponent::addRow (const juce::String& label)
    {
        // The returned row is good only until the next addRow(), since the vector may move its
        // elements. The components sit on the heap, so references to fields handed to callers
        // survive that.
        auto& row = rows.emplace_back();
        row.label = std::make_unique<juce::Label> (juce::String(), label);
        row.label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (*row.label);
        return row;
    }

    juce::TextEditor& FormComponent::addField (const juce::String& label, const juce::String& text)
    {
        auto& row = addRow (label);
        row.editor = std::make_unique<juce::TextEditor>();
        auto& editor = *row.editor;
        editor.setFont (juce::Font (14.0f));
        editor.setIndents (6, 4);
        editor.setEscapeAndReturnKeysConsumed (false); // they reach the form: OK and Cancel
        editor.setText (text, false);
        addAndMakeVisible (editor);
        return editor;
    }

    TimeUnitBox& FormComponent::addTimeUnits (AppContext& context, std::function<double()> sampleRate,
                                              const std::vector<juce::TextEditor*>& editors)
    {
        auto box = std::make_unique<TimeUnitBox> (context, std::move (sampleRate));
        // The box needs to know the editors whose text it converts, so their rows have to be added
        // before this one.
        for (auto* editor : editors)
            box->fields.emplace_back (editor);
        // addExtra() returns the very component it was given, so the cast back to its type holds.
        return static_cast<TimeUnitBox&> (addExtra (tr ("Units"), std::move (box)));
    }

    juce::Component& FormComponent::addWide (std::unique_ptr<juce::Component> component)
    {
        auto& row = addRow ({});
        row.wide = std::move (component);
        addAndMakeVisible (*row.wide);
        return *row.wide;
    }

    juce::Component& FormComponent::addExtra (const juce::String& label, std::unique_ptr<juce::Component> component)
    {
        auto& row = addRow (label);
        row.extra = std::move (component);
        addAndMakeVisible (*row.extra);
        return *row.extra;
    }

    // Call it after the last row: the height counts the rows present now. Three rows give 3 * 32 +
    // 66 = 162.
    void FormComponent::finish (std::function<bool()> ok, std::function<void()> remove)
    {
        onOK = std::move (ok);
        onDelete = std::move (remove);
        okButton.setVisible (true);
        cancelButton.setVisible (true);
        deleteButton.setVisible (onDelete != nullptr);
        // Lets the form take the keyboard itself, so Return and Escape work even without a text
        // field.
        setWantsKeyboardFocus (true);
        setSize (formWidth, heightPerRow * (int) rows.size() + baseHeight);
    }

    //==============================================================================
    void FormComponent::close()
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    }

    void FormComponent::clickOK()
    {
        // Without a callback OK simply closes.
        if (onOK == nullptr || onOK())
            close();
    }

    void FormComponent::clickCancel()
    {
        close();
    }

    void FormComponent::clickDelete()
    {
        // Copied first, so the call below doesn't rely on the form outliving close(). Closing
        // comes before the action, so anything the action opens appears after this dialog was
        // dismissed.
        auto remove = onDelete;
        close();
        if (remove != nullptr)
            remove();
    }

    bool FormComponent::keyPressed (const juce::KeyPress& key)
    {
        if (key == juce::KeyPress::returnKey)
        {
            clickOK();
            return true;
        }
        if (key == juce::KeyPress::escapeKey || key == juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0))
        {
            clickCancel();
            return true;
        }
        // Other keys are passed on to the parent.
        return false;
    }

    //==============================================================================
    void FormComponent::resized()
    {
        auto area = getLocalBounds().reduced (margin);
        auto buttons = area.removeFromBottom (buttonHeight);
        okButton.setBounds (buttons.removeFromRight (buttonWidth));
        buttons.removeFromRight (rowGap);
        cancelButton.setBounds (buttons.removeFromRight (buttonWidth));
        deleteButton.setBounds (buttons.removeFromLeft (buttonWidth));

        // At a width of 380 a line is 348 wide: 64 for the label, 6 for the gap and 278 for a text
        // field. A wide component starts at 70, flush with the fields, and its row's empty label
        // gets no bounds.
        for (auto& row : rows)
        {
            auto line = area.removeFromTop (rowHeight);
            area.removeFromTop (rowGap);
            if (row.wide != nullptr)
            {
                row.wide->setBounds (line.withTrimmedLeft (wideIndent));
                continue;
            }
            row.label->setBounds (line.removeFromLeft (labelWidth));
            line.removeFromLeft (labelGap);
            if (row.editor != nullptr)
                row.editor->setBounds (line);
            else if (row.extra != nullptr)
                row.extra->setBounds (line.removeFromLeft (extraWidth));
        }
    }

    void FormComponent::paint (juce::Graphics& g)
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
        g.setColour (findColour (juce::TextEditor::outlineColourId).withMultipliedAlpha (0.6f));
        // With three rows the line lies at 112, midway between the last row's end at 104 and the
        // buttons' top at 120.
        g.fillRect (margin, getHeight() - lineAboveBottom, getWidth() - 2 * margin, 1);
    }

    juce::TextEditor* FormComponent::getField (int index) const
    {
        // The index drops only at rows with an editor, as the null test comes first. For field,
        // Units, field, index 1 skips the Units row and gives the last field; a negative index
        // gives null.
        for (const auto& row : rows)
            if (row.editor != nullptr && index-- == 0)
                return row.editor.get();
        return nullptr;
    }

    juce::String FormComponent::getTitle() const
    {
        auto* window = findParentComponentOfClass<juce::DialogWindow>();
        return window != nullptr ? window->getName() : juce::String();
    }

    FormComponent* FormComponent::getFront()
    {
        return front.getComponent();
    }

    //==============================================================================
    void launchForm (std::unique_ptr<FormComponent> form, const juce::String& title)
    {
        // Taken before the move below, which leaves the pointer empty.
        JUCE_ASSERT_MESSAGE_THREAD
        front = form.get();
        launchDialog (std::move (form), title);
    }
}
