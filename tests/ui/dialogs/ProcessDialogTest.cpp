/*
 * Tests the dialog that asks for a process's parameters and can preview them. A ProcessInfo
 * describes the rows, a set of named values fills them, OK hands the values to a callback, and the
 * ProcessPreview hooks hear what happens in between. The tests press buttons and keys through the
 * dialog's own methods and count the calls that come back. A preview after a change is delayed, so
 * those checks have to run messages, and the layout checks rely on a fixed height for each visible
 * row.
 */
#include "ui/dialogs/ProcessDialog.h"

#include "app/look/VarnLookAndFeel.h"

#include "DisplaySupport.h"
#include "Pictures.h"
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
            // The value of a choice is its index, so unit=0 shows the dB row and unit=1 the
            // percent row. Both carry the same label, so to the user one row seems to change its
            // unit.
            info.parameters = { ParameterSpec::choice ("unit", "Normalize To", { "dB", "Percent" }),
                                ParameterSpec::number ("level", "Peak Level", "dBFS", -60.0, 0.0, 0.0, 0.1).shownOnlyWhen ("unit=0"),
                                ParameterSpec::number ("percent", "Peak Level", "%", 0.1, 100.0, 100.0, 0.1).shownOnlyWhen ("unit=1") };
            info.presets = { ProcessInfo::Preset::make ("Quiet", { { "level", -12.0 } }) };
            return info;
        }

        // Looks at the direct children only and returns null when no button has that text.
        juce::Button* findButton (juce::Component& parent, const juce::String& text)
        {
            for (auto* child : parent.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child))
                    if (button->getButtonText() == text)
                        return button;
            return nullptr;
        }

        struct Counts
        {
            int previews = 0, stops = 0, lives = 0, closed = 0, oks = 0, suggestions = 0;
            juce::NamedValueSet lastPreview, confirmed;
        };

        // The hooks keep c by reference, and closed can still be called while the dialog is
        // destroyed, so c must be declared before the dialog.
        ProcessPreview countingHooks (Counts& c)
        {
            ProcessPreview hooks;
            hooks.preview = [&c] (const juce::NamedValueSet& v) { ++c.previews; c.lastPreview = v; };
            hooks.stop = [&c] { ++c.stops; };
            hooks.live = [&c] (const juce::NamedValueSet&, std::function<void (const juce::String&)> show)
            {
                ++c.lives;
                // The text carries the count, so the dialog's readout tells which call wrote it.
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
        // The dots of the menu name are dropped from the title.
        EXPECT_EQ (dialog->getTitle(), "Normalize");
        EXPECT_EQ (c.lives, 1) << "live hears the opening";
        EXPECT_EQ (dialog->getLiveText(), "live 1");
        EXPECT_TRUE (dialog->getField ("level")->isVisible());
        EXPECT_FALSE (dialog->getField ("percent")->isVisible());
        EXPECT_NEAR ((double) dialog->getValues()["level"], -3.0, 1.0e-9);

        juce::NamedValueSet percent;
        percent.set ("unit", 1);
        // Changing the choice swaps the rows and calls live at once.
        dialog->setValues (percent);
        EXPECT_FALSE (dialog->getField ("level")->isVisible());
        EXPECT_TRUE (dialog->getField ("percent")->isVisible());
        EXPECT_EQ (c.lives, 2);
        EXPECT_EQ (c.previews, 0) << "no preview until it is switched on";

        dialog->setPreviewing (true);
        EXPECT_EQ (c.previews, 1);
        // Each change puts the preview off again. After 40 ms none has come; then a single one
        // comes for the whole burst, with the last value, 50 + 4 = 54.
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

        // The suggestion's value goes into the parameters, so OK confirms level as -6 instead of
        // the -3 it opened with.
        dialog->pressSuggestion();
        dialog->pressOK();
        EXPECT_EQ (c.stops, 1) << "OK stops the preview first";
        EXPECT_EQ (c.suggestions, 1);
        EXPECT_EQ (c.oks, 1);
        EXPECT_NEAR ((double) c.confirmed["level"], -6.0, 1.0e-9);
        // A stop belongs to a running preview. OK has ended it, so destruction adds no second
        // stop.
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
        // No button is pressed here: destroying the dialog has to end the preview by itself, or it
        // would play on with no dialog left to stop it.
        closing.reset();
        EXPECT_EQ (d.stops, 1) << "going away while previewing stops it";
        EXPECT_EQ (d.closed, 1);
        EXPECT_EQ (d.oks, 0);

        // Without a preview hook there is no Preview toggle to turn on.
        Counts e;
        // A default ProcessPreview has no functions set, and the OK callback may be null as well.
        auto plain = std::make_unique<ProcessDialog> (normalizeLike(), juce::NamedValueSet(), nullptr, ProcessPreview());
        plain->setPreviewing (true);
        EXPECT_FALSE (plain->isPreviewing());
    }

    TEST (ProcessDialog, FitsTheRowsItShowsWithNoBandAboveTheButtons)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            // The level row its choice hides takes no room: 36 px a line plus 88.
            auto normalize = normalizeLike();
            // The preset row would take a third line.
            normalize.presets.clear();
            ProcessDialog dialog (normalize, juce::NamedValueSet(), nullptr, ProcessPreview());
            EXPECT_EQ (dialog.getWidth(), 440);
            // Two lines are visible, the choice and the level: 2 * 36 + 88 = 160.
            EXPECT_EQ (dialog.getHeight(), 2 * 36 + 88);
            const auto* level = dialog.getField ("level");
            const auto* ok = findButton (dialog, "OK");
            const auto* cancel = findButton (dialog, "Cancel");
            ASSERT_NE (ok, nullptr);
            ASSERT_NE (cancel, nullptr);
            EXPECT_EQ (ok->getY() - level->getBottom(), 36) << "one 8 px gap and the 28 px band of the separator";
            EXPECT_EQ (dialog.getHeight() - ok->getBottom(), 16);
            EXPECT_EQ (ok->getRight(), 420);
            EXPECT_EQ (cancel->getRight(), ok->getX() - 8);

            const auto picture = dialog.createComponentSnapshot (dialog.getLocalBounds());
            test::savePicture (picture, "process-dialog-normalize.png");
            // Nothing drawn between the last row and the separator, nor between it and the buttons.
            for (int y = level->getBottom() + 1; y < ok->getY() - 1; ++y)
            {
                // Skips the separator itself, 58 px above the bottom edge: y = 102 at a height of
                // 160.
                if (y == dialog.getHeight() - 58)
                    continue;
                // ASSERT rather than EXPECT, so that a wrong band fails once and not for each of
                // its pixels.
                for (int x = 0; x < picture.getWidth(); ++x)
                    ASSERT_TRUE (test::closeTo (picture.getPixelAt (x, y), VarnLookAndFeel::window, 4)) << x << "," << y;
            }

            juce::NamedValueSet percent;
            percent.set ("unit", 1);
            dialog.setValues (percent);
            EXPECT_EQ (dialog.getHeight(), 2 * 36 + 88) << "one level row for the other";
        }
        {
            // A row shown only for mode 1 takes its line back when the choice leaves 1.
            auto info = ProcessInfo::builtIn ("TEST", "Test...", "Gain");
            info.parameters = { ParameterSpec::choice ("mode", "Mode", { "Off", "On" }),
                                ParameterSpec::number ("amount", "Amount", "dB", -10.0, 10.0, 0.0, 0.1).shownOnlyWhen ("mode=1") };
            juce::NamedValueSet on;
            on.set ("mode", 1);
            // Opens with mode at 1, so the height starts at 160 and falls to 36 + 88 = 124 once
            // the amount row is hidden. The dialog has to resize on setValues, not only when it
            // opens.
            ProcessDialog dialog (info, on, nullptr, ProcessPreview());
            EXPECT_EQ (dialog.getHeight(), 2 * 36 + 88);
            juce::NamedValueSet off;
            off.set ("mode", 0);
            dialog.setValues (off);
            EXPECT_EQ (dialog.getHeight(), 36 + 88);
            EXPECT_EQ (dialog.getField ("mode")->getWidth(), 180);
        }
        {
            // Without parameters, presets or hooks there are no lines, and the 88 px around them
            // are what remains.
            ProcessDialog bare (ProcessInfo::builtIn ("BARE", "Bare", "Gain"), juce::NamedValueSet(), nullptr, ProcessPreview());
            EXPECT_EQ (bare.getBounds(), juce::Rectangle<int> (0, 0, 440, 88));
        }
        {
            // Presets, the value rows of the hooks and the readout each take a line.
            Counts c;
            // Five lines: the presets, the choice, the level, the suggestion and the live text, so
            // 5 * 36 + 88 = 268.
            ProcessDialog full (normalizeLike(), juce::NamedValueSet(), nullptr, countingHooks (c));
            EXPECT_EQ (full.getHeight(), 5 * 36 + 88);
            test::savePicture (full.createComponentSnapshot (full.getLocalBounds()), "process-dialog-hooks.png");
        }
        // The dialogs live in inner blocks, so they are gone before the look is taken away.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TEST (ProcessDialog, ReturnConfirmsAndEscapeCancels)
    {
        test::prepareDisplay();
        Counts c;
        // The keys are handed straight to keyPressed, so the test needs no window with the focus.
        ProcessDialog dialog (normalizeLike(), juce::NamedValueSet(), [&c] (const juce::NamedValueSet&) { ++c.oks; }, ProcessPreview());
        EXPECT_TRUE (dialog.getWantsKeyboardFocus());
        EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_EQ (c.oks, 1);

        Counts d;
        // Escape and the command key with a full stop both cancel; commandModifier is Cmd on macOS
        // and Ctrl elsewhere.
        for (const auto& key : { juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0) })
        {
            ProcessDialog cancelled (normalizeLike(), juce::NamedValueSet(), [&d] (const juce::NamedValueSet&) { ++d.oks; }, ProcessPreview());
            EXPECT_TRUE (cancelled.keyPressed (key));
            // The dialog still exists after cancelling, so it has to ignore a late Return. Both
            // rounds count into d, so a confirmation in either would show.
            cancelled.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        }
        EXPECT_EQ (d.oks, 0) << "Return after Cancel confirms nothing";
    }
}
