/*
 * Drives the settings dialog of a process, mostly as a bare component without a window: which rows
 * show, how large it becomes, when it previews and what its buttons and keys set off.
 * normalizeLike supplies rows that depend on a choice, and countingHooks ties the dialog's
 * callbacks to a Counts, from which a test reads what was called, how often and with which values.
 * Most steps take effect at once and are checked on the next line; the message loop is run where a
 * timer, a window or the keyboard focus is involved.
 */
#include "controls/dialogs/ProcessDialog.h"

#include "app/look/VarnLookAndFeel.h"
#include "processing/GainProcesses.h"
#include "WindowSearch.h"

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
            // The conditions compare the index of the choice, so unit=0 stands for dB and unit=1
            // for Percent. Both level rows carry the same title, so the tests tell them apart by
            // their ids.
            info.parameters = { ParameterSpec::choice ("unit", "Normalize To", { "dB", "Percent" }),
                                ParameterSpec::number ("level", "Peak Level", "dBFS", -60.0, 0.0, 0.0, 0.1).shownOnlyWhen ("unit=0"),
                                ParameterSpec::number ("percent", "Peak Level", "%", 0.1, 100.0, 100.0, 0.1).shownOnlyWhen ("unit=1") };
            // Having a preset gives the dialog a line for the presets, which counts in its height.
            info.presets = { ProcessInfo::Preset::make ("Quiet", { { "level", -12.0 } }) };
            return info;
        }

        // Looks at direct children only and wants the exact text; the result is null when there is
        // no such button.
        juce::Button* findButton (juce::Component& parent, const juce::String& text)
        {
            for (auto* child : parent.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child))
                    if (button->getButtonText() == text)
                        return button;
            return nullptr;
        }

        // What the callbacks of one dialog reported. The counters show that something happened
        // once and not twice; order joins the set action and the OK callback into one text, since
        // two counters could not tell which came first.
        struct Counts
        {
            int previews = 0, stops = 0, lives = 0, closed = 0, oks = 0, suggestions = 0;
            juce::NamedValueSet lastPreview, confirmed;
            juce::String order;
        };

        // The hooks keep a reference to the Counts, and closed is called as late as the dialog's
        // destruction, so the Counts has to be declared before the dialog and outlive it.
        ProcessPreview countingHooks (Counts& c)
        {
            ProcessPreview hooks;
            hooks.play = [&c] (const juce::NamedValueSet& v) { ++c.previews; c.lastPreview = v; };
            hooks.stop = [&c] { ++c.stops; };
            // Answers at once through show, with the number of the call in the text, so
            // getLiveText tells which description the dialog is showing.
            hooks.describe = [&c] (const juce::NamedValueSet&, std::function<void (const juce::String&)> show)
            {
                ++c.lives;
                show ("live " + juce::String (c.lives));
            };
            hooks.closed = [&c] { ++c.closed; };
            hooks.setLabel = "Transport";
            hooks.setButton = "Use 150%";
            // The set action offers a level of -6, unlike any level the tests start from, so a
            // confirmed -6 can only have come from it.
            hooks.setValues.set ("level", -6.0);
            hooks.onSetAccepted = [&c] { ++c.suggestions; c.order << "set "; };
            return hooks;
        }
    }

    TEST (ProcessSettings, RowsFollowTheirConditionsAndPreviewWaitsForTheLastChange)
    {
        test::prepareDisplay();
        Counts c;
        juce::NamedValueSet initial;
        initial.set ("level", -3.0);
        auto dialog = std::make_unique<ProcessSettingsComponent> (normalizeLike(), initial,
                                                       [&c] (const juce::NamedValueSet& v) { ++c.oks; c.confirmed = v; c.order << "ok"; },
                                                       countingHooks (c));
        dialog->setSize (460, 300);
        EXPECT_EQ (dialog->getTitle(), "Normalize");
        EXPECT_EQ (c.lives, 1) << "live hears the opening";
        EXPECT_EQ (dialog->getLiveText(), "live 1");
        EXPECT_TRUE (dialog->getEditor ("level")->isVisible());
        EXPECT_FALSE (dialog->getEditor ("percent")->isVisible());
        EXPECT_NEAR ((double) dialog->getParams()["level"], -3.0, 1.0e-9);

        // Box ids count from 1 while the conditions count from 0, so id 2 is Percent. The
        // synchronous notification lets the rows change before the next line looks at them.
        dynamic_cast<juce::ComboBox*> (dialog->getEditor ("unit"))->setSelectedId (2, juce::sendNotificationSync);
        EXPECT_FALSE (dialog->getEditor ("level")->isVisible());
        EXPECT_TRUE (dialog->getEditor ("percent")->isVisible());
        EXPECT_EQ (c.lives, 2);
        EXPECT_EQ (c.previews, 0) << "no preview until it is switched on";

        // Switching the preview on plays at once; only later changes are held back by the delay.
        dialog->setPreviewing (true);
        EXPECT_EQ (c.previews, 1);
        // The values run from 50 to 54, and no messages are handled meanwhile, so the timer cannot
        // fire in the middle of the burst.
        for (int i = 0; i < 5; ++i)
            dynamic_cast<juce::Slider*> (dialog->getEditor ("percent"))->setValue (50.0 + i, juce::sendNotificationSync);
        EXPECT_EQ (c.previews, 1) << "a burst of changes waits for its last";
        // How soon the delay passes is the timer's business (a loaded machine fires it early or
        // late): what holds is that the burst starts one preview, of its last value.
        test::runMessagesUntil ([&c] { return c.previews >= 2; }, 3000);
        EXPECT_EQ (c.previews, 2);
        // Twice the delay without another change: a second preview still waiting would start in
        // this time.
        test::runMessagesUntil ([] { return false; }, ProcessSettingsComponent::previewDelayMs * 2);
        EXPECT_EQ (c.previews, 2) << "the burst previews once";
        EXPECT_NEAR ((double) c.lastPreview["percent"], 54.0, 1.0e-9);

        dialog->pressSetAction();
        dialog->pressOK();
        EXPECT_EQ (c.stops, 1) << "OK stops the preview first";
        EXPECT_EQ (c.suggestions, 1);
        EXPECT_EQ (c.order, "set ok") << "the set action is accepted before the OK callback runs";
        EXPECT_EQ (c.oks, 1);
        // The level is confirmed although its row was hidden when the unit went to Percent: hiding
        // a row does not drop its value.
        EXPECT_NEAR ((double) c.confirmed["level"], -6.0, 1.0e-9);
        // Destroying the dialog is what reports closed. The stop count stays at 1 because OK has
        // already ended the preview.
        dialog.reset();
        EXPECT_EQ (c.stops, 1) << "nothing played any more";
        EXPECT_EQ (c.closed, 1);
    }

    TEST (ProcessSettings, CancelAndClosingStopAPreviewAndCallNothingElse)
    {
        test::prepareDisplay();
        Counts c;
        auto dialog = std::make_unique<ProcessSettingsComponent> (normalizeLike(), juce::NamedValueSet(),
                                                       [&c] (const juce::NamedValueSet&) { ++c.oks; }, countingHooks (c));
        dialog->setPreviewing (true);
        // Cancel stops the preview by itself, while closed waits until the component goes.
        dialog->pressCancel();
        EXPECT_EQ (c.stops, 1);
        dialog.reset();
        EXPECT_EQ (c.oks, 0);
        EXPECT_EQ (c.suggestions, 0);
        EXPECT_EQ (c.closed, 1);

        // A second set of counters keeps this dialog's calls apart from those above. No button is
        // pressed here: the destructor alone has to stop the preview.
        Counts d;
        auto closing = std::make_unique<ProcessSettingsComponent> (normalizeLike(), juce::NamedValueSet(),
                                                        [&d] (const juce::NamedValueSet&) { ++d.oks; }, countingHooks (d));
        closing->setPreviewing (true);
        closing.reset();
        EXPECT_EQ (d.stops, 1) << "going away while previewing stops it";
        EXPECT_EQ (d.closed, 1);
        EXPECT_EQ (d.oks, 0);

        // Without a preview hook there is no Preview toggle to turn on.
        Counts e;
        auto plain = std::make_unique<ProcessSettingsComponent> (normalizeLike(), juce::NamedValueSet(), nullptr, ProcessPreview());
        plain->setPreviewing (true);
        EXPECT_FALSE (plain->isPreviewing());
    }

    TEST (ProcessSettings, AChoiceBoxShowsItsLongestChoiceWhole)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            // Opens a dialog with a single choice row and returns the widths of dialog and box.
            // The check that the longest choice fits is made inside, so it holds for each list
            // passed in.
            const auto neededWith = [] (const juce::StringArray& choices)
            {
                auto info = ProcessInfo::builtIn ("CHOI", "Choose", "Test");
                info.parameters = { ParameterSpec::choice ("which", "Which", choices) };
                auto dialog = std::make_unique<ProcessSettingsComponent> (info, juce::NamedValueSet(), nullptr, ProcessPreview());
                auto* box = dynamic_cast<juce::ComboBox*> (dialog->getEditor ("which"));
                EXPECT_NE (box, nullptr);
                // The text is measured in the font the look gives this box, since another font
                // would make the width needed a different one.
                const auto font = box->getLookAndFeel().getComboBoxFont (*box);
                int widest = 0;
                for (auto& c : choices)
                    widest = juce::jmax (widest, font.getStringWidth (c));
                // The text area is the box less its arrow (30 px) and the label's margins.
                EXPECT_GE (box->getWidth() - 30 - 6, widest) << choices.joinIntoString (", ");
                return std::pair { dialog->getWidth(), box->getWidth() };
            };
            EXPECT_EQ (neededWith ({ "dB", "Percent" }), std::pair (440, 180)) << "short choices keep the usual width";
            // The longer text still fits in the usual dialog. Only the dialog's width is compared;
            // whether the box is wide enough was checked in the lambda.
            EXPECT_EQ (neededWith ({ "4: Vocals, Drums, Bass, Other", "2: Vocals and the rest" }).first, 440);
            EXPECT_EQ (neededWith ({ "Speech (keep the voice)", "Music (remove what isn't instruments or voice)" }).first, 560)
                << "a choice too long for the row widens the dialog";
        }
        // The look is a local of this test, so the default is cleared before it is destroyed, and
        // after the block above has taken its dialogs away.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TEST (ProcessSettings, FitsTheRowsItShowsWithNoBandAboveTheButtons)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            // The level row its choice hides takes no room: 36 px a line plus 88.
            auto normalize = normalizeLike();
            // Without presets only the unit row and one level row are left, which makes 2 * 36 +
            // 88 = 160 pixels.
            normalize.presets.clear();
            ProcessSettingsComponent dialog (normalize, juce::NamedValueSet(), nullptr, ProcessPreview());
            EXPECT_EQ (dialog.getWidth(), 440);
            EXPECT_EQ (dialog.getHeight(), 2 * 36 + 88);
            const auto* level = dialog.getEditor ("level");
            const auto* ok = findButton (dialog, "OK");
            const auto* cancel = findButton (dialog, "Cancel");
            ASSERT_NE (ok, nullptr);
            ASSERT_NE (cancel, nullptr);
            EXPECT_EQ (ok->getY() - level->getBottom(), 36) << "one 8 px gap and the 28 px band of the separator";
            EXPECT_EQ (dialog.getHeight() - ok->getBottom(), 16);
            // The dialog is 440 wide, so OK keeps a margin of 20 on the right, and Cancel stands 8
            // pixels to its left.
            EXPECT_EQ (ok->getRight(), 420);
            EXPECT_EQ (cancel->getRight(), ok->getX() - 8);

            const auto picture = dialog.createComponentSnapshot (dialog.getLocalBounds());
            test::savePicture (picture, "process-dialog-normalize.png");
            // Nothing drawn between the last row and the separator, nor between it and the buttons.
            for (int y = level->getBottom() + 1; y < ok->getY() - 1; ++y)
            {
                // The separator is drawn 58 pixels above the bottom, at y 102 of 160. It is the
                // one row in the band that may differ from the window colour.
                if (y == dialog.getHeight() - 58)
                    continue;
                // The whole width is compared, with a tolerance of 4. ASSERT ends the test at the
                // first wrong pixel, so a stray band gives one message with its place instead of
                // thousands.
                for (int x = 0; x < picture.getWidth(); ++x)
                    ASSERT_TRUE (test::closeTo (picture.getPixelAt (x, y), VarnLookAndFeel::window, 4)) << x << "," << y;
            }

            juce::NamedValueSet percent;
            percent.set ("unit", 1);
            // Values applied from code move the rows just as the user's choice does: percent
            // comes, level goes, and the height stays at 160.
            dialog.applyValues (percent);
            EXPECT_EQ (dialog.getHeight(), 2 * 36 + 88) << "one level row for the other";
        }
        {
            // A row shown only for mode 1 takes its line back when the choice leaves 1.
            auto info = ProcessInfo::builtIn ("TEST", "Test...", "Gain");
            info.parameters = { ParameterSpec::choice ("mode", "Mode", { "Off", "On" }),
                                ParameterSpec::number ("amount", "Amount", "dB", -10.0, 10.0, 0.0, 0.1).shownOnlyWhen ("mode=1") };
            juce::NamedValueSet on;
            on.set ("mode", 1);
            ProcessSettingsComponent dialog (info, on, nullptr, ProcessPreview());
            // With the choice on, both lines show, 160 pixels; after applying 0 only the mode row
            // is left, 36 + 88 = 124.
            EXPECT_EQ (dialog.getHeight(), 2 * 36 + 88);
            juce::NamedValueSet off;
            off.set ("mode", 0);
            dialog.applyValues (off);
            EXPECT_EQ (dialog.getHeight(), 36 + 88);
            EXPECT_EQ (dialog.getEditor ("mode")->getWidth(), 180);
        }
        {
            ProcessSettingsComponent bare (ProcessInfo::builtIn ("BARE", "Bare", "Gain"), juce::NamedValueSet(), nullptr, ProcessPreview());
            // With no parameters just the 88 pixels around the rows remain. Nothing here calls
            // setSize, so the component has given itself these bounds while it was built.
            EXPECT_EQ (bare.getBounds(), juce::Rectangle<int> (0, 0, 440, 88));
        }
        {
            // Presets, the value rows of the hooks and the readout each take a line.
            Counts c;
            ProcessSettingsComponent full (normalizeLike(), juce::NamedValueSet(), nullptr, countingHooks (c));
            // The five lines are the presets, the unit, the one visible level row, the set action
            // and the live text: 5 * 36 + 88 = 268.
            EXPECT_EQ (full.getHeight(), 5 * 36 + 88);
            test::savePicture (full.createComponentSnapshot (full.getLocalBounds()), "process-dialog-hooks.png");
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TEST (ProcessSettings, ReturnConfirmsAndEscapeCancels)
    {
        test::prepareDisplay();
        {
            // A value typed into a slider's box and Return, as the window delivers the keys to the
            // focused field: the value is set and OK pressed once.
            Counts t;
            ProcessSettingsComponent dialog (normalizeLike(), juce::NamedValueSet(),
                                             [&t] (const juce::NamedValueSet& v) { ++t.oks; t.confirmed = v; }, ProcessPreview());
            // Only a component on the desktop has a peer, and the keys below are sent through the
            // peer to reach the focused field.
            dialog.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            dialog.setVisible (true);
            auto* slider = test::findChild<juce::Slider> (dialog);
            ASSERT_NE (slider, nullptr);
            // The value box of a slider is a label, which turns into a text editor while it is
            // being edited.
            auto* box = test::findChild<juce::Label> (*slider);
            ASSERT_NE (box, nullptr);
            // The box's editor goes when the window loses the keyboard (a loaded machine's window
            // system may take it back once): open it again until it holds the keyboard.
            juce::Component::SafePointer<juce::TextEditor> field;
            // The SafePointer turns null when the editor is deleted, so each round can tell a lost
            // editor from one that merely has no focus. Five rounds bound the wait.
            for (int attempt = 0; attempt < 5 && (field == nullptr || ! field->hasKeyboardFocus (false)); ++attempt)
            {
                box->showEditor();
                field = box->getCurrentTextEditor();
                ASSERT_NE (field, nullptr);
                test::runMessagesUntil ([field] { return field == nullptr || field->hasKeyboardFocus (false); }, 3000);
                test::runMessagesUntil ([] { return false; }, 50);     // the focus change is told around
            }
            ASSERT_TRUE (field != nullptr && field->hasKeyboardFocus (false)) << "the value box never held the keyboard";
            // With everything selected, the first typed character replaces the old value instead
            // of adding to it.
            field->selectAll();
            auto* peer = dialog.getPeer();
            ASSERT_NE (peer, nullptr);
            // Each character is sent as a key of its own with only its text filled in, as typing
            // would do.
            for (auto character : juce::String ("-7.5"))
                peer->handleKeyPress (juce::KeyPress (0, juce::ModifierKeys(), character));
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
            // The confirmation is waited for through the message loop. A further 100 ms then let a
            // second one show up, should the same Return reach both the field and the dialog.
            EXPECT_TRUE (test::runMessagesUntil ([&t] { return t.oks > 0; }, 2000)) << slider->getValue();
            test::runMessagesUntil ([] { return false; }, 100);
            EXPECT_EQ (t.oks, 1);
            EXPECT_DOUBLE_EQ ((double) t.confirmed["level"], -7.5);
        }

        Counts c;
        ProcessSettingsComponent dialog (normalizeLike(), juce::NamedValueSet(), [&c] (const juce::NamedValueSet&) { ++c.oks; }, ProcessPreview());
        // From here on the dialogs have no window: the focus wish is read as a property and the
        // keys are handed to keyPressed directly.
        EXPECT_TRUE (dialog.getWantsKeyboardFocus());
        EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_EQ (c.oks, 1);

        Counts d;
        // Escape and Command with a full stop are both ways to cancel. The two dialogs share one
        // Counts, so the single check after the loop covers both.
        for (const auto& key : { juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0) })
        {
            ProcessSettingsComponent cancelled (normalizeLike(), juce::NamedValueSet(), [&d] (const juce::NamedValueSet&) { ++d.oks; }, ProcessPreview());
            EXPECT_TRUE (cancelled.keyPressed (key));
            // The component still exists after it was cancelled, so a late Return does reach it.
            cancelled.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        }
        EXPECT_EQ (d.oks, 0) << "Return after Cancel confirms nothing";
    }

    TEST (ProcessSettings, ChoicesWithSlashesGoIntoFolderMenus)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        juce::ComboBox box;
        // The part before the slash names the folder. Ids follow the place in the list given, 1
        // for Small, 2 for Large and 3 for Plate, and not the place in the menu.
        ProcessSettingsComponent::addChoices (box, { "Rooms/Small", "Rooms/Large", "Plate" });
        auto* menu = box.getRootMenu();
        juce::PopupMenu::MenuItemIterator items (*menu);
        juce::StringArray seen;
        // Writes the menu down as one line of text, folders with their content in brackets, so
        // that order, separators and ids are compared together. It goes one folder deep.
        while (items.next())
        {
            const auto& item = items.getItem();
            if (item.isSeparator)
                seen.add ("--");
            else if (item.subMenu != nullptr)
            {
                juce::PopupMenu::MenuItemIterator inner (*item.subMenu);
                juce::StringArray sub;
                while (inner.next())
                    sub.add (inner.getItem().text + " " + juce::String (inner.getItem().itemID));
                seen.add (item.text + " [" + sub.joinIntoString (", ") + "]");
            }
            else
                seen.add (item.text + " " + juce::String (item.itemID));
        }
        // Plate comes first though it was last in the list: entries without a folder stand above
        // the separator and the folders below it, and Plate keeps its id of 3.
        EXPECT_EQ (seen.joinIntoString (" | "), "Plate 3 | -- | Rooms [Small 1, Large 2]");
        // An id inside a folder can be selected like any other, and the box then shows the name
        // without its folder.
        box.setSelectedId (2, juce::dontSendNotification);
        EXPECT_EQ (box.getText(), "Large");

        // Drawn open, as the user sees it.
        juce::DocumentWindow holder ("Menu", juce::Colours::black, 0, true);
        // The box is a local of the test, so the window shows it without owning it.
        holder.setContentNonOwned (&box, false);
        box.setSize (180, 28);
        holder.setTopLeftPosition (100, 100);
        holder.setVisible (true);
        // Only a window the pop-up brings counts: one an earlier test left may go at any time.
        auto& desktop = juce::Desktop::getInstance();
        // Remembers the windows already there, so the search below can leave them out.
        juce::Array<juce::Component*> before;
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            before.add (desktop.getComponent (i));
        box.showPopup();
        juce::Component::SafePointer<juce::Component> shown;
        test::runMessagesUntil ([&]
        {
            // Accepts a showing window that is neither the holder nor an earlier one and is more
            // than 40 pixels high. The return statement stores it in shown as well as ending the
            // wait.
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* c = desktop.getComponent (i); c != &holder && ! before.contains (c) && c->isShowing() && c->getHeight() > 40)
                    return (shown = c) != nullptr;
            return false;
        }, 3000);
        ASSERT_NE (shown, nullptr);
        test::runMessagesUntil ([] { return false; }, 100);
        // shown is a SafePointer and turns null if the menu goes away during the wait, so this
        // also guards the snapshot that follows.
        ASSERT_NE (shown, nullptr) << "the pop-up closed by itself";
        test::savePicture (shown->createComponentSnapshot (shown->getLocalBounds()), "process-dialog-folder-menu.png");
        box.hidePopup();
        juce::PopupMenu::dismissAllActiveMenus();
        // The box is taken out of the window before both go out of scope.
        holder.clearContentComponent();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TEST (ProcessSettings, ACurveRowIsTallAndTheDialogWide)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        GainEnvelope envelope;
        const auto& info = envelope.getInfo();
        ProcessSettingsComponent dialog (info, info.getDefaultParams(), nullptr, ProcessPreview());
        // The same greater width as for a choice that is too long for its row.
        EXPECT_EQ (dialog.getWidth(), 560);
        EXPECT_EQ (dialog.getHeight(), (1 + 5) * 36 + 88) << "presets and a five-line curve";
        auto* curve = dynamic_cast<CurveEditor*> (dialog.getEditor ("gain"));
        ASSERT_NE (curve, nullptr);
        // Five lines of 36 make 180, less the gap of 8 pixels between rows.
        EXPECT_EQ (curve->getHeight(), 172);
        // A margin of 20, the label's 110 and a gap of 8 put the editor at 138. It ends at 540, 20
        // pixels short of the dialog's 560.
        EXPECT_EQ (curve->getX(), 20 + 110 + 8);
        EXPECT_EQ (curve->getRight(), 540);

        // A preset's curve lands in the editor and comes back as text.
        dialog.getPresetsBox().setSelectedId (1, juce::sendNotificationSync);
        // The curve travels as text, one pair of numbers for each point with semicolons between
        // them, so three pairs here have to give three points in the editor.
        EXPECT_EQ (dialog.getParams()["gain"].toString(), "0:-60;0.5:0;1:-60");
        EXPECT_EQ (curve->getPoints().size(), 3u);
    }

    TEST (ProcessSettings, TheOpenDialogIsDrawnAndItsCloseButtonConfirmsNothing)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        GainEnvelope envelope;
        const auto& info = envelope.getInfo();
        Counts c;
        auto hooks = countingHooks (c);
        hooks.setButton = {};
        juce::NamedValueSet params;
        params.set ("gain", "0:0;0.25:3;0.5:6;1:0");
        showProcessDialog (info, params, [&c] (const juce::NamedValueSet&) { ++c.oks; }, std::move (hooks));
        juce::DialogWindow* window = nullptr;
        // The condition stores the window while it waits, so the pointer is set once this has
        // passed. The window has to be showing too, not just to exist.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (window = test::findDialogWindow ("Gain Envelope")) != nullptr && window->isShowing(); }, 5000));
        auto* dialog = ProcessSettingsComponent::getFront();
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (window->isCurrentlyModal());
        EXPECT_EQ (dialog->getWidth(), 560);
        // Gives the window time to settle before its picture is taken.
        test::runMessagesUntil ([] { return false; }, 100);

        const auto picture = dialog->createComponentSnapshot (dialog->getLocalBounds());
        test::savePicture (picture, "process-dialog-gain-envelope.png");
        const auto h = dialog->getHeight();
        EXPECT_EQ (picture.getPixelAt (dialog->getWidth() / 2, h - 58), juce::Colour (0xff2c2e33)) << "the separator";
        // Label text is drawn in the label colour: its most saturated ink is that colour.
        auto* gainLabel = test::findChild<juce::Label> (*dialog);
        ASSERT_NE (gainLabel, nullptr);
        EXPECT_EQ (gainLabel->findColour (juce::Label::textColourId), juce::Colour (0xff9a9ea6));
        // Smoothed letters are mostly blends of text and background, so the scan looks for a
        // single pixel within 6 of the label colour and stops at the first. The label is a direct
        // child of the dialog, so its bounds are also positions in the picture.
        bool labelInk = false;
        for (auto* child : dialog->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "Gain")
                for (int y = label->getY(); y < label->getBottom() && ! labelInk; ++y)
                    for (int x = label->getX(); x < label->getRight() && ! labelInk; ++x)
                        labelInk = test::closeTo (picture.getPixelAt (x, y), juce::Colour (0xff9a9ea6), 6);
        EXPECT_TRUE (labelInk);
        EXPECT_EQ (dialog->getLiveText(), "live 1");

        // A preview is running when the window is closed, so the stop counted below has to come
        // from the closing.
        dialog->setPreviewing (true);
        window->closeButtonPressed();
        // The window goes through the message loop, so the counters are read only when no dialog
        // is in front any more.
        ASSERT_TRUE (test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() == nullptr; }, 5000));
        EXPECT_EQ (c.oks, 0);
        EXPECT_EQ (c.stops, 1) << "the preview stopped with the window";
        EXPECT_EQ (c.closed, 1);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
