// The time-unit box beside time fields, and focusing a form's first field.

#include "controls/FocusFirstTextField.h"
#include "controls/TimeUnitBox.h"

#include "InspectorTestSupport.h"

namespace varn
{
    namespace
    {
        using namespace test;

        // Ids are the unit plus 1, as 0 would mean no selection. The synchronous notification
        // makes the box act as if the user had chosen.
        void choose (juce::ComboBox& box, TimeUnit unit)
        {
            box.setSelectedId ((int) unit + 1, juce::sendNotificationSync);
        }
    }

    TEST (TimeUnitBox, AUnitChosenInOneBoxRewritesTheFieldsOfEvery)
    {
        prepareDisplay();
        ContextFixture fixture;
        auto& context = fixture.make();
        // Starting from samples makes the texts below plain sample counts: 44100 is one second at
        // the first box's rate, 96000 two seconds at the second's.
        context.setTimeUnit (TimeUnit::samples);

        // Each box asks a function for its rate, so boxes for audio of different rates can follow
        // the same unit.
        TimeUnitBox at44 (context, [] { return 44100.0; }), at48 (context, [] { return 48000.0; });
        juce::TextEditor a, b, notATime;
        a.setText ("44100");
        b.setText ("96000");
        notATime.setText ("soon");
        at44.fields.emplace_back (&a);
        at44.fields.emplace_back (&notATime);
        at48.fields.emplace_back (&b);
        {
            // Dies at the end of this scope while its entry stays in the list; the rewrite below
            // has to pass over it.
            juce::TextEditor gone;
            at48.fields.emplace_back (&gone);
        }

        choose (at44, TimeUnit::minSecMs);
        settleMessages();
        EXPECT_EQ (context.timeUnit, TimeUnit::minSecMs);
        // Each field is read and written at its own box's rate, so b changes too although the
        // choice was made in the other box. Text that isn't a time stays as it is.
        EXPECT_EQ (a.getText(), TimeFormat::toString (44100, 44100.0, TimeUnit::minSecMs));
        EXPECT_EQ (b.getText(), TimeFormat::toString (96000, 48000.0, TimeUnit::minSecMs));
        EXPECT_EQ (notATime.getText(), "soon");
        EXPECT_EQ (at48.getSelectedId(), (int) TimeUnit::minSecMs + 1);

        // The unit in force again: nothing is rewritten.
        a.setText ("typed");
        choose (at48, TimeUnit::minSecMs);
        settleMessages();
        EXPECT_EQ (a.getText(), "typed");
    }

    TEST (FocusFirstTextField, TakesTheTopLeftEditableField)
    {
        prepareDisplay();
        juce::Component form;
        form.setBounds (50, 50, 400, 300);
        // right is added first, yet left must win: by position, not by child order. left sits
        // inside a group, so positions have to be compared across parents. readOnly and hidden lie
        // nearest the corner and would win if they counted.
        juce::TextEditor right, left, below, readOnly, hidden;
        juce::Component group;
        form.addAndMakeVisible (right);
        form.addAndMakeVisible (below);
        form.addAndMakeVisible (group);
        group.addAndMakeVisible (left);
        form.addAndMakeVisible (readOnly);
        form.addChildComponent (hidden);
        group.setBounds (0, 0, 200, 100);
        right.setBounds (210, 20, 100, 24);
        left.setBounds (10, 20, 100, 24);
        below.setBounds (10, 60, 100, 24);
        readOnly.setBounds (0, 0, 100, 10);
        readOnly.setReadOnly (true);
        hidden.setBounds (0, 0, 50, 10);
        left.setText ("typed");
        form.addToDesktop (0);
        form.setVisible (true);

        focusFirstTextField (form);
        // The window system may grant focus late, so the test waits for it.
        runMessagesUntil ([&] { return left.hasKeyboardFocus (false); }, 2000);
        EXPECT_TRUE (left.hasKeyboardFocus (false));
        // The field's text is selected as well, so typing replaces it.
        EXPECT_EQ (left.getHighlightedText(), "typed");

        juce::Component empty;
        empty.setBounds (0, 0, 10, 10);
        empty.addToDesktop (0);
        empty.setVisible (true);
        focusFirstTextField (empty);
        EXPECT_FALSE (empty.hasKeyboardFocus (false));
        // Without a field the form itself takes the focus, but only once it wants it.
        empty.setWantsKeyboardFocus (true);
        focusFirstTextField (empty);
        runMessagesUntil ([&] { return empty.hasKeyboardFocus (false); }, 2000);
        EXPECT_TRUE (empty.hasKeyboardFocus (false));
    }
}
