// The Generate section: the request it builds, its refusals, the result rows, and its pictures.

#include "InspectorTestSupport.h"

#include "views/inspector/GenerateSection.h"

namespace varn
{
    namespace
    {
        using namespace test;
        using Request = Inspector::GenerateRequest;
    }

    TEST (GenerateSection, BuildsTheRequestOrAsksForADescription)
    {
        InspectorFixture f;
        auto& section = f.section<Inspector::GenerateSection> ("Generate");
        std::vector<Request> sent;
        f.inspector->onGenerate = [&] (const Request& r) { sent.push_back (r); };
        EXPECT_EQ (section.versionsChooser.getSelectedId(), 3) << "no generation environment here";
        // Items are found by an index from 0 while their IDs are the number of versions, so index
        // 0 is the single version, without the plural.
        EXPECT_EQ (section.versionsChooser.getItemText (0), "1 version");
        EXPECT_EQ (section.versionsChooser.getItemText (2), "3 versions");
        EXPECT_EQ (section.getPreferredHeight(), 210);

        section.promptField.setText ("   ", false);
        // Spaces alone do not count as a description, so the request is refused and the status
        // line says why.
        section.generate();
        EXPECT_TRUE (sent.empty());
        EXPECT_EQ (section.statusLabel.getText(), "Type a description of the sound first.");
        EXPECT_EQ (section.getHeight(), 244) << "the status line adds 34";

        const auto emptyHint = section.promptField.getTextToShowWhenEmpty();
        // The third placement is Fill. The request counts from 0, so ID 3 is sent as placement 2.
        section.placementChooser.setSelectedId (3);
        // The hint changes when the chooser's message arrives, not at once.
        settleMessages();
        EXPECT_NE (section.promptField.getTextToShowWhenEmpty(), emptyHint);
        EXPECT_EQ (section.promptField.getText(), "   ") << "Fill changes only the hint";
        // The same blank prompt that was refused above now passes, since Fill can do without a
        // description. It is trimmed on the way, so an empty string is sent.
        section.generate();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].prompt, "");
        EXPECT_EQ (sent[0].placement, 2);
        EXPECT_EQ (sent[0].versions, 3);

        // The spaces show that the avoid text is trimmed when the request is built.
        section.avoidField.setText (" music ", false);
        // Fills the field and returns the request without sending it. The prompt keeps its leading
        // spaces, unlike in generate(), while avoid, placement and versions are read from the
        // controls.
        const auto prepared = f.inspector->prepareGenerate ("  rain on a tin roof", {});
        EXPECT_EQ (section.promptField.getText(), "  rain on a tin roof");
        EXPECT_EQ (prepared.prompt, "  rain on a tin roof") << "the prompt goes back as given";
        EXPECT_EQ (prepared.avoid, "music") << "an empty avoid text leaves the field";
        EXPECT_EQ (prepared.placement, 2);
        // An avoid text that is not empty replaces what the field held.
        f.inspector->prepareGenerate ("thunder", "voices");
        EXPECT_EQ (section.avoidField.getText(), "voices");
        EXPECT_EQ (sent.size(), 1u) << "preparing sends nothing";
    }

    TEST (GenerateSection, ListsTheVersionsWithPlayAndUse)
    {
        InspectorFixture f;
        auto& section = f.section<Inspector::GenerateSection> ("Generate");
        std::vector<int> played, used;
        f.inspector->onAuditionVersion = [&] (int i) { played.push_back (i); };
        f.inspector->onUseVersion = [&] (int i) { used.push_back (i); };

        // Gives the section old results, so that the empty list after the next call shows that
        // starting a generation clears them.
        f.inspector->setResults (2, "old");
        f.inspector->setGenerating (true, "Generating 3 versions of 2.5 s...");
        EXPECT_TRUE (section.getResults().empty());
        EXPECT_FALSE (section.generateButton.isEnabled());
        EXPECT_EQ (section.generateButton.getButtonText(), "Generating...");

        // Ends the busy state, which enables the button again; the results are handed over
        // separately.
        f.inspector->setGenerating (false, {});
        f.inspector->setResults (3, "Play each version to listen; Use the one you like.");
        EXPECT_TRUE (section.generateButton.isEnabled());
        // Stops the test here on a wrong count, as the loop below reads three rows.
        ASSERT_EQ (section.getResults().size(), 3u);
        // The 210 of the bare section, 34 for the status line and 26 for each version: 210 + 34 +
        // 3 * 26 = 322.
        EXPECT_EQ (section.getPreferredHeight(), 322);
        EXPECT_EQ (section.getHeight(), 322);
        for (int i = 0; i < 3; ++i)
        {
            auto& row = *section.getResults()[(size_t) i];
            // The rows are numbered from 1 for the user, while the callbacks get the index from 0.
            EXPECT_EQ (row.getText(), "Version " + juce::String (i + 1));
            // The clicks only queue up here and are all delivered by the one settleMessages after
            // the loop, in the order they were made.
            row.playButton.triggerClick();
            row.useButton.triggerClick();
        }
        settleMessages();
        EXPECT_EQ (played, (std::vector<int> { 0, 1, 2 }));
        EXPECT_EQ (used, (std::vector<int> { 0, 1, 2 }));

        // Without versions only the message remains, so the height falls back to 210 + 34.
        f.inspector->setResults (0, "Generating didn't work.");
        EXPECT_EQ (section.getHeight(), 244);
    }

    TEST (GenerateSection, Pictures)
    {
        InspectorFixture f;
        f.show();
        auto& section = f.section<Inspector::GenerateSection> ("Generate");
        savePicture (onPanel (section), "InspectorGenerate.png");

        // Fills both fields first, so the busy and the results pictures show them with text in
        // place of their hints.
        f.inspector->prepareGenerate ("a distant explosion with debris falling", "voices");
        f.inspector->setGenerating (true, "Generating 3 versions of 4.2 s...");
        savePicture (onPanel (section), "InspectorGenerateBusy.png");

        f.inspector->setGenerating (false, {});
        f.inspector->setResults (3, "Play each version to listen; Use the one you like.");
        savePicture (onPanel (section), "InspectorGenerateResults.png");
    }
}
