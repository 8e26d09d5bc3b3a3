// The Problems section: its rows, its toggles and fix buttons, and its pictures.

#include "InspectorTestSupport.h"

#include "views/inspector/ProblemsSection.h"

namespace varn
{
    namespace
    {
        using namespace test;
        using Shown = std::array<bool, 5>;
        // Indexed by Problem::Kind, in the order of the rows: plosives, harsh S's, clicks, damaged
        // stretches, hum. Index 2 is therefore clicks, which the cases below switch off.
        constexpr Shown allShown { true, true, true, true, true };

        // Each problem gets a range of 100 samples from its start. The row texts checked here
        // depend on the kind and, for hum, on level and frequency, so those are the values a
        // caller can set.
        Problem problem (Problem::Kind kind, juce::int64 start, float level = 0.0f, float frequency = 0.0f)
        {
            Problem p;
            p.kind = kind;
            p.range = { start, start + 100 };
            p.level = level;
            p.frequency = frequency;
            return p;
        }

        // Reads the rows by casting 0 to 4 to Problem::Kind, so the kinds must stay numbered
        // without gaps and in row order for the expected lists to line up.
        juce::StringArray rowTexts (const Inspector::ProblemsSection& section)
        {
            juce::StringArray texts;
            for (int k = 0; k < 5; ++k)
                texts.add (section.getRowText ((Problem::Kind) k));
            return texts;
        }

        // Uses isVisible(), which is the component's own flag and doesn't ask whether its parents
        // are on screen, so this works with an Inspector that was never shown.
        std::vector<bool> visibleFixes (const Inspector::ProblemsSection& section)
        {
            std::vector<bool> visible;
            for (auto& b : section.fixButtons)
                visible.push_back (b.isVisible());
            visible.push_back (section.fixAllButton.isVisible());
            return visible;
        }
    }

    TEST (ProblemsSection, CountsEachKindAndOffersItsFixes)
    {
        // Three clicks test the plural. The two hums test which one the row names and how it
        // rounds: 60.2 Hz at 14.4 dB must read "60 Hz" and "14 dB", with no word of the 50 Hz one.
        const std::vector<Problem> clicksAndHum { problem (Problem::click, 10), problem (Problem::click, 500), problem (Problem::click, 900),
                                                  problem (Problem::hum, 0, 9.6f, 50.0f), problem (Problem::hum, 0, 14.4f, 60.2f) };
        struct Case
        {
            const char* name;
            std::vector<Problem> problems;
            bool listening, speech;
            Shown shown;
            juce::StringArray texts;
            std::vector<bool> fixes;        // five kinds, then Fix All Problems
            // 156 without the Fix All Problems button and 184 with it, so showing that button
            // costs 28 pixels of height.
            int height;
        };
        // Listening overrides every row text. Without speech the first two rows say why they are
        // empty instead of claiming that nothing was found. A hidden kind keeps its count but
        // loses its fix button, and Fix All Problems needs two kinds that still offer a fix: with
        // clicks hidden only hum is left, so the button goes and the height falls from 184 back to
        // 156.
        const Case cases[] = {
            { "listening", {}, true, false, allShown,
              { "Listening...", "Listening...", "Listening...", "Listening...", "Listening..." },
              { false, false, false, false, false, false }, 156 },
            { "no speech", {}, false, false, allShown,
              { "No speech to look for plosives in", "No speech to look for harsh S's in", "No clicks", "No damaged stretches", "No hum" },
              { false, false, false, false, false, false }, 156 },
            { "speech", {}, false, true, allShown,
              { "No plosives", "No harsh S's", "No clicks", "No damaged stretches", "No hum" },
              { false, false, false, false, false, false }, 156 },
            { "two kinds, the last hum wins", clicksAndHum, false, true, allShown,
              { "No plosives", "No harsh S's", "3 clicks", "No damaged stretches", "60 Hz hum, 14 dB over its surroundings" },
              { false, false, true, false, true, true }, 184 },
            { "clicks hidden", clicksAndHum, false, true, { true, true, false, true, true },
              { "No plosives", "No harsh S's", "3 clicks", "No damaged stretches", "60 Hz hum, 14 dB over its surroundings" },
              { false, false, false, false, true, false }, 156 },
            { "one click", { problem (Problem::click, 10) }, false, true, allShown,
              { "No plosives", "No harsh S's", "1 click", "No damaged stretches", "No hum" },
              { false, false, true, false, false, false }, 156 },
        };

        // One Inspector serves all cases in turn, so each case also checks that nothing of the
        // previous one is left over, such as a visible button or the taller layout.
        InspectorFixture f;
        auto& section = f.section<Inspector::ProblemsSection> ("Problems");
        for (const auto& c : cases)
        {
            f.inspector->setProblems (c.problems, c.listening, c.speech, c.shown);
            EXPECT_EQ (rowTexts (section), c.texts) << c.name;
            EXPECT_EQ (visibleFixes (section), c.fixes) << c.name;
            EXPECT_EQ (section.getPreferredHeight(), c.height) << c.name;
            // The preferred height is only a wish; this checks that setProblems made the Inspector
            // apply it.
            EXPECT_EQ (section.getHeight(), c.height) << c.name << ": the Inspector lays out again";
            for (size_t k = 0; k < 5; ++k)
                EXPECT_EQ (section.showToggles[k].getToggleState(), c.shown[k]) << c.name;
        }
    }

    TEST (ProblemsSection, TogglesAndButtonsGoToTheEditor)
    {
        InspectorFixture f;
        auto& section = f.section<Inspector::ProblemsSection> ("Problems");
        std::vector<std::pair<Problem::Kind, bool>> shows;
        std::vector<std::optional<Problem::Kind>> fixes;
        // Both callbacks only record, and nothing answers them. What the section shows therefore
        // changes only when the test calls setProblems again.
        f.inspector->onShowProblemKind = [&] (Problem::Kind k, bool on) { shows.emplace_back (k, on); };
        f.inspector->onFixProblems = [&] (std::optional<Problem::Kind> k) { fixes.push_back (k); };
        f.inspector->setProblems ({ problem (Problem::click, 10), problem (Problem::hum, 0, 10.0f, 50.0f) }, false, true, allShown);

        // triggerClick posts its click as a message, so none of these three has happened until
        // settleMessages has run.
        section.showToggles[Problem::click].triggerClick();
        section.fixButtons[Problem::hum].triggerClick();
        section.fixAllButton.triggerClick();
        settleMessages();
        // The toggle was on, so one click reports false, and exactly one report is expected:
        // setting the toggles through setProblems must not count as a click.
        EXPECT_EQ (shows, (std::vector<std::pair<Problem::Kind, bool>> { { Problem::click, false } }));
        // A row's button names its kind; Fix All Problems passes no kind, which means all of them.
        EXPECT_EQ (fixes, (std::vector<std::optional<Problem::Kind>> { Problem::hum, std::nullopt }));
        EXPECT_EQ (section.fixButtons[Problem::hum].getButtonText(), "Remove");
        EXPECT_EQ (section.fixButtons[Problem::click].getButtonText(), "Fix All");
        EXPECT_EQ (section.showToggles[Problem::sibilance].getTooltip(), "Show harsh S's in the Problems lane");

        // The toggle reports; the editor's answer fades the row.
        f.inspector->setProblems ({ problem (Problem::click, 10), problem (Problem::hum, 0, 10.0f, 50.0f) }, false, true,
                                  { true, true, false, true, true });
        // With clicks off only hum can be fixed, so the row's own button and the one for all kinds
        // both disappear.
        EXPECT_FALSE (section.fixButtons[Problem::click].isVisible());
        EXPECT_FALSE (section.fixAllButton.isVisible());
    }

    TEST (ProblemsSection, Pictures)
    {
        InspectorFixture f;
        f.show();
        auto& section = f.section<Inspector::ProblemsSection> ("Problems");
        // Draws the section on a panel and saves the picture under the given name. It is called
        // after each setProblems, so each picture shows the state just set.
        const auto snapshot = [&] (const char* name)
        {
            savePicture (onPanel (section), name);
        };
        f.inspector->setProblems ({}, true, false, allShown);
        snapshot ("InspectorProblemsListening.png");
        f.inspector->setProblems ({}, false, false, allShown);
        snapshot ("InspectorProblemsNone.png");
        f.inspector->setProblems ({ problem (Problem::plosive, 10, 8.0f), problem (Problem::click, 10), problem (Problem::click, 300),
                                    problem (Problem::damagedAudio, 800), problem (Problem::hum, 0, 12.0f, 50.0f) },
                                  false, true, { true, true, false, true, true });
        snapshot ("InspectorProblems.png");
        // Clicks are hidden, but the other kinds are enough to keep Fix All Problems, hence the
        // taller of the two heights.
        EXPECT_EQ (section.getHeight(), 184);
    }
}
