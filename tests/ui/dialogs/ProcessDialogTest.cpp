#include "ui/dialogs/ProcessDialog.h"

#include "DisplaySupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** Normalize's shape: a choice that shows one of two level rows. */
        ProcessInfo normalizeLike()
        {
            auto info = ProcessInfo::builtIn ("NORM", "Normalize...", "Gain");
            info.parameters = { ParameterSpec::choice ("unit", "Normalize To", { "dB", "Percent" }),
                                ParameterSpec::number ("level", "Peak Level", "dBFS", -60.0, 0.0, 0.0, 0.1).shownOnlyWhen ("unit=0"),
                                ParameterSpec::number ("percent", "Peak Level", "%", 0.1, 100.0, 100.0, 0.1).shownOnlyWhen ("unit=1") };
            info.presets = { ProcessInfo::Preset::make ("Quiet", { { "level", -12.0 } }) };
            return info;
        }

        struct Counts
        {
            int previews = 0, stops = 0, lives = 0, closed = 0, oks = 0, suggestions = 0;
            juce::NamedValueSet lastPreview, confirmed;
        };

        ProcessPreview countingHooks (Counts& c)
        {
            ProcessPreview hooks;
            hooks.preview = [&c] (const juce::NamedValueSet& v) { ++c.previews; c.lastPreview = v; };
            hooks.stop = [&c] { ++c.stops; };
            hooks.live = [&c] (const juce::NamedValueSet&, std::function<void (const juce::String&)> show)
            {
                ++c.lives;
                show ("live " + juce::String (c.lives));
            };
            hooks.closed = [&c] { ++c.closed; };
            hooks.suggestionLabel = "Transport";
            hooks.suggestionButton = "Use 150%";
            hooks.suggestion.set ("level", -6.0);
            hooks.onSuggestionUsed = [&c] { ++c.suggestions; };
            return hooks;
        }
    }

    TEST (ProcessDialog, RowsFollowTheirConditionsAndPreviewWaitsForTheLastChange)
    {
        test::prepareDisplay();
        Counts c;
        juce::NamedValueSet initial;
        initial.set ("level", -3.0);
        auto dialog = std::make_unique<ProcessDialog> (normalizeLike(), initial,
                                                       [&c] (const juce::NamedValueSet& v) { ++c.oks; c.confirmed = v; },
                                                       countingHooks (c));
        dialog->setSize (460, 300);
        EXPECT_EQ (dialog->getTitle(), "Normalize");
        EXPECT_EQ (c.lives, 1) << "live hears the opening";
        EXPECT_EQ (dialog->getLiveText(), "live 1");
        EXPECT_TRUE (dialog->getField ("level")->isVisible());
        EXPECT_FALSE (dialog->getField ("percent")->isVisible());
        EXPECT_NEAR ((double) dialog->getValues()["level"], -3.0, 1.0e-9);

        juce::NamedValueSet percent;
        percent.set ("unit", 1);
        dialog->setValues (percent);
        EXPECT_FALSE (dialog->getField ("level")->isVisible());
        EXPECT_TRUE (dialog->getField ("percent")->isVisible());
        EXPECT_EQ (c.lives, 2);
        EXPECT_EQ (c.previews, 0) << "no preview until it is switched on";

        dialog->setPreviewing (true);
        EXPECT_EQ (c.previews, 1);
        for (int i = 0; i < 5; ++i)
        {
            juce::NamedValueSet v;
            v.set ("percent", 50.0 + i);
            dialog->setValues (v);
        }
        test::runMessagesUntil ([] { return false; }, 40);
        EXPECT_EQ (c.previews, 1) << "a burst of changes waits for its last";
        test::runMessagesUntil ([&c] { return c.previews == 2; }, 1000);
        EXPECT_EQ (c.previews, 2);
        EXPECT_NEAR ((double) c.lastPreview["percent"], 54.0, 1.0e-9);

        dialog->pressSuggestion();
        dialog->pressOK();
        EXPECT_EQ (c.stops, 1) << "OK stops the preview first";
        EXPECT_EQ (c.suggestions, 1);
        EXPECT_EQ (c.oks, 1);
        EXPECT_NEAR ((double) c.confirmed["level"], -6.0, 1.0e-9);
        dialog.reset();
        EXPECT_EQ (c.stops, 1) << "nothing played any more";
        EXPECT_EQ (c.closed, 1);
    }

    TEST (ProcessDialog, CancelAndClosingStopAPreviewAndCallNothingElse)
    {
        test::prepareDisplay();
        Counts c;
        auto dialog = std::make_unique<ProcessDialog> (normalizeLike(), juce::NamedValueSet(),
                                                       [&c] (const juce::NamedValueSet&) { ++c.oks; }, countingHooks (c));
        dialog->setPreviewing (true);
        dialog->pressCancel();
        EXPECT_EQ (c.stops, 1);
        dialog.reset();
        EXPECT_EQ (c.oks, 0);
        EXPECT_EQ (c.suggestions, 0);
        EXPECT_EQ (c.closed, 1);

        Counts d;
        auto closing = std::make_unique<ProcessDialog> (normalizeLike(), juce::NamedValueSet(),
                                                        [&d] (const juce::NamedValueSet&) { ++d.oks; }, countingHooks (d));
        closing->setPreviewing (true);
        closing.reset();
        EXPECT_EQ (d.stops, 1) << "going away while previewing stops it";
        EXPECT_EQ (d.closed, 1);
        EXPECT_EQ (d.oks, 0);

        // Without a preview hook there is no Preview toggle to turn on.
        Counts e;
        auto plain = std::make_unique<ProcessDialog> (normalizeLike(), juce::NamedValueSet(), nullptr, ProcessPreview());
        plain->setPreviewing (true);
        EXPECT_FALSE (plain->isPreviewing());
    }
}
