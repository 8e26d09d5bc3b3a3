// The Processing Assistant section: what it sends, how it grows with the answer, the comparison
// buttons, and its pictures.

#include "InspectorTestSupport.h"

#include "views/inspector/AskSection.h"

namespace varn
{
    namespace
    {
        using namespace test;

        juce::String lines (int count)
        {
            juce::StringArray text;
            for (int i = 0; i < count; ++i)
                text.add ("Line " + juce::String (i + 1));
            // The break goes between lines and not after the last, so the text has exactly count
            // lines.
            return text.joinIntoString ("\n");
        }
    }

    TEST (AskSection, SendsTheTrimmedRequestAndTheChosenModel)
    {
        InspectorFixture f;
        auto& section = f.section<Inspector::AskSection> ("Processing Assistant");

        // Set without a notification, so that only apply() could send anything.
        section.requestField.setText ("normalize", false);
        section.apply();        // nobody listens yet: nothing happens

        juce::StringArray asked, models;
        f.inspector->onAsk = [&] (const juce::String& text) { asked.add (text); };
        f.inspector->onAssistantModel = [&] (const juce::String& value) { models.add (value); };

        // A pasted line break becomes a space in the one-line field; both ends are trimmed.
        for (auto* text : { "   ", " normalize to -1 dB\n", "" })
        {
            section.requestField.clear();
            // Goes in at the caret, as a paste does, because that is where a one-line field
            // replaces line breaks.
            section.requestField.insertTextAtCaret (text);
            // The blank and the empty text must not be sent, so these three rounds add a single
            // request.
            section.apply();
        }
        section.requestField.setText ("fade in", false);
        // The button has to lead to the same request as apply(), and its click arrives only once
        // messages are handled.
        section.applyButton.triggerClick();
        settleMessages();
        EXPECT_EQ (asked, (juce::StringArray { "normalize to -1 dB", "fade in" }));
        EXPECT_EQ (section.requestField.getText(), "fade in") << "the field keeps its text";

        // Each pair is the value reported back and the text shown. An empty value is a real choice
        // here, not a missing one.
        const std::vector<std::pair<juce::String, juce::String>> choices { { "", "Varn's rules (offline)" },
                                                                            { "claude-x", "Claude X, online" } };
        f.inspector->setAssistantModels (choices, "nobody");
        // A value that is not in the list selects nothing, rather than falling back to the first
        // entry.
        EXPECT_EQ (section.modelChooser.getSelectedId(), 0);
        EXPECT_EQ (section.modelChooser.getNumItems(), 2);
        // IDs count from 1, so 2 is the second pair. The chooser reports the change by a message,
        // which must be handled before the list is set again.
        section.modelChooser.setSelectedId (2);
        settleMessages();
        // Selects the first entry from code. If this were reported, models would hold two values
        // in the check below.
        f.inspector->setAssistantModels (choices, "");
        EXPECT_EQ (section.modelChooser.getSelectedId(), 1);
        EXPECT_EQ (models, (juce::StringArray { "claude-x" })) << "only the user's choice is reported";

        f.inspector->setAskRequest ("reverb on the vocals");
        EXPECT_EQ (section.requestField.getText(), "reverb on the vocals");
        // Filling the field from outside leaves sending to the user, so the count stays at two.
        EXPECT_EQ (asked.size(), 2);
    }

    TEST (AskSection, GrowsWithTheAnswerAndTheComparison)
    {
        InspectorFixture f;
        auto& section = f.section<Inspector::AskSection> ("Processing Assistant");
        EXPECT_EQ (section.getPreferredHeight(), 96);
        EXPECT_EQ (section.answer.getHeight(), 0);

        // The value says which side is heard: true for Before, false for After, and none for no
        // comparison. The row of buttons adds 30 to the 96 of the bare section.
        f.inspector->setAskComparison (true);
        EXPECT_EQ (section.getPreferredHeight(), 126);
        EXPECT_EQ (section.getHeight(), 126) << "the Inspector lays out again";
        EXPECT_TRUE (section.keepButton.isVisible());
        EXPECT_TRUE (section.beforeButton.getToggleState());
        f.inspector->setAskComparison (false);
        EXPECT_TRUE (section.afterButton.getToggleState());
        EXPECT_FALSE (section.beforeButton.getToggleState());
        f.inspector->setAskComparison (std::nullopt);
        EXPECT_EQ (section.getHeight(), 96);
        EXPECT_FALSE (section.undoAllButton.isVisible());

        f.inspector->setAskResult (lines (40));
        // Forty lines would need 40 * 16 + 8 = 648, so the answer is cut off at its limit of 280,
        // and the section becomes 96 + 280 = 376.
        EXPECT_EQ (section.getAnswerHeight(), 280);
        EXPECT_EQ (section.getHeight(), 376);
        EXPECT_EQ (section.answer.getHeight(), 280);
        // The caret goes to the start, so a long answer is shown from its first line and not from
        // its end.
        EXPECT_EQ (section.answer.getCaretPosition(), 0);

        f.inspector->setAskResult ("Normalized to -1 dB.");
        EXPECT_EQ (section.getAnswerHeight(), 24) << "one line: 16 + 8";
        f.inspector->setAskResult ({});
        // An empty answer takes its whole area away, the margin of 8 included.
        EXPECT_EQ (section.getHeight(), 96);

        // Much too narrow for the controls: what is left over for them is below zero and has to
        // end up as a width of 0, not a negative one.
        section.setBounds (0, 0, 20, 96);
        for (auto* c : { (juce::Component*) &section.requestField, (juce::Component*) &section.applyButton,
                         (juce::Component*) &section.usingLabel, (juce::Component*) &section.modelChooser })
            EXPECT_EQ (c->getWidth(), 0);
    }

    TEST (AskSection, AHugeAnswerIsMeasuredByWhatShows)
    {
        InspectorFixture f;
        auto& section = f.section<Inspector::AskSection> ("Processing Assistant");
        juce::String words;
        // Words of 4 letters, up to 5 digits and a space come to 988,890 characters with no line
        // break, so the height depends on wrapping alone.
        for (int i = 0; i < 100000; ++i)
            words << "word" << i << ' ';
        struct Case { const char* what; juce::String text; int height; };
        // The first two are far over the limit and stop at 280. The short ones give 2 * 16 + 8 =
        // 40, where a break at the end counts as starting a second line.
        const Case cases[] {
            { "one line of 1 MB", words, 280 },
            { "50,000 short lines", lines (50000), 280 },
            { "two lines", "a\nb", 40 },
            { "a line break at the end", "a\n", 40 },
        };
        for (const auto& c : cases)
        {
            section.answer.setText (c.text, false);
            // Taken after the text is set, so the limit of 50 ms covers the measuring and not the
            // editor's own work on a huge text.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            EXPECT_EQ (section.getAnswerHeight(), c.height) << c.what;
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 50.0) << c.what;
        }
    }

    TEST (AskSection, BeforeAndAfterReportTheSideTurnedOn)
    {
        InspectorFixture f;
        auto& section = f.section<Inspector::AskSection> ("Processing Assistant");
        std::vector<bool> compared;
        int kept = 0, undone = 0;
        f.inspector->onCompare = [&] (bool before) { compared.push_back (before); };
        f.inspector->onKeepChanges = [&] { ++kept; };
        f.inspector->onUndoChanges = [&] { ++undone; };
        // Before is on from the start, and setting it from code reports nothing, so what is
        // recorded below comes from the clicks.
        f.inspector->setAskComparison (true);

        // Clicking the side that is already on leaves it on and still reports it.
        section.beforeButton.triggerClick();
        settleMessages();
        // Turns After on, and with it Before off. Only the side turned on may call onCompare, or a
        // false report would follow for Before.
        section.afterButton.triggerClick();
        settleMessages();
        section.keepButton.triggerClick();
        section.undoAllButton.triggerClick();
        settleMessages();
        EXPECT_EQ (compared, (std::vector<bool> { true, false })) << "the Before that the group turns off says nothing";
        EXPECT_EQ (kept, 1);
        EXPECT_EQ (undone, 1);
    }

    TEST (AskSection, Pictures)
    {
        InspectorFixture f;
        f.show();
        auto& section = f.section<Inspector::AskSection> ("Processing Assistant");
        f.inspector->setAssistantModels ({ { "", "Varn's rules (offline)" } }, "");
        savePicture (onPanel (section), "InspectorAssistant.png");

        section.requestField.setText ("normalize to -1 dB", false);
        f.inspector->setAskResult ("normalize to -1 dB\nThe loudest peak is now at -1.0 dB.");
        // Gives the picture the comparison row with After chosen.
        f.inspector->setAskComparison (false);
        savePicture (onPanel (section), "InspectorAssistantComparing.png");
        // The base of 96, the 30 of the comparison row and the answer, whatever height the text
        // comes to at this width.
        EXPECT_EQ (section.getHeight(), 126 + section.getAnswerHeight());
    }
}
