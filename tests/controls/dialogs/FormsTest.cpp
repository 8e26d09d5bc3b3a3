/*
 * Opens the editor's forms for regions, markers, selections, durations and tones, types into them,
 * clicks OK and compares the error title or the value handed to the callback. The Forms fixture
 * finds the front form, feeds it text and pumps messages, because changes, alerts and closing all
 * arrive through the message loop. A refused form stays open, so one test can try several inputs
 * in turn on the same form. The text fields are reached by their index among the form's children.
 */
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/FormComponent.h"
#include "controls/dialogs/MarkerForms.h"
#include "controls/dialogs/TimeForms.h"
#include "controls/dialogs/ToneForm.h"
#include "controls/TimeUnitBox.h"

#include "app/ContextFixture.h"
#include "app/look/VarnLookAndFeel.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        constexpr double rate = 48000.0;
        constexpr juce::int64 length = 480000; // 10 s

        // Fixture that owns the look and the context and closes forms left open. It starts in
        // samples, so the numbers typed and read in the tests are plain sample counts.
        struct Forms
        {
            Forms()
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                context.setTimeUnit (TimeUnit::samples);
            }

            ~Forms()
            {
                // Forms are closed while the look and the context they use still exist.
                closeAll();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            // Returns the front form, or null when none came up in time. The wait for focus is
            // best effort: its result is ignored, so a test that depends on focus must check it
            // itself.
            FormComponent* waitForForm()
            {
                test::runMessagesUntil ([] { return FormComponent::getFront() != nullptr && FormComponent::getFront()->isShowing(); }, 5000);
                // The first field takes the focus once the dialog is up, a little later under load.
                test::runMessagesUntil ([]
                {
                    auto* form = FormComponent::getFront();
                    return form != nullptr && dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr
                           && form->isParentOf (juce::Component::getCurrentlyFocusedComponent());
                }, 2000);
                return FormComponent::getFront();
            }

            // Collects the form's direct text editor children in child order. Unit boxes, toggles
            // and buttons are skipped, so an index here is not a row number: the region form has
            // five rows but four fields.
            static std::vector<juce::TextEditor*> fields (FormComponent& form)
            {
                std::vector<juce::TextEditor*> found;
                for (auto* child : form.getChildren())
                    if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                        found.push_back (editor);
                return found;
            }

            /** Types into the field as the user does (the change arrives as a message). */
            static void type (juce::TextEditor& field, const juce::String& text)
            {
                field.setText (text, true);
                // The condition is never true, so messages run for the full 30 ms and the change
                // reaches the form's listeners before the caller goes on.
                test::runMessagesUntil ([] { return false; }, 30);
            }

            /** Clicks OK: the title of the error box it raised (closed again), or "" when none. */
            juce::String clickOK (FormComponent& form)
            {
                form.clickOK();
                juce::AlertWindow* alert = nullptr;
                // OK ends in one of two ways, an error box or the form closing, and either one
                // ends the wait.
                test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr || FormComponent::getFront() == nullptr; }, 3000);
                // A timeout also lands here, so callers that expect "" check the callback's value
                // as well.
                if (alert == nullptr)
                    return {};
                // The title is copied now because the alert is gone after the click.
                const auto title = alert->getName();
                if (auto* ok = test::findButton (*alert, "OK"))
                    ok->triggerClick();
                // triggerClick() acts through a message; without this wait the next clickOK could
                // pick up the old alert.
                test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 3000);
                return title;
            }

            void picture (FormComponent& form, const char* name)
            {
                test::savePicture (form.createComponentSnapshot (form.getLocalBounds()), name);
            }

            void closeAll()
            {
                // Forms can be stacked, so this goes on until none is in front. After the cancel
                // the old pointer is only compared, never followed, since the form may be deleted
                // by then.
                while (auto* form = FormComponent::getFront())
                {
                    form->clickCancel();
                    test::runMessagesUntil ([form] { return FormComponent::getFront() != form; }, 3000);
                }
            }

            VarnLookAndFeel look;
            test::ContextFixture fixture;
            AppContext& context { fixture.make() };
        };
    }

    TEST (Forms, EditRegionKeepsTwelveLettersOfTheIsrcAndRefusesAnEmptyRange)
    {
        Forms f;
        std::optional<Region> changed;
        Region region;
        region.id = 7;
        region.name = "Verse";
        region.range = { 48000, 96000 };
        // A delete callback is given here, and the form shows its Delete button; the marker test
        // passes nullptr and expects it hidden.
        showRegionDialog (f.context, rate, length, region, [&] (const Region& r) { changed = r; }, [] {});
        auto* form = f.waitForForm();
        ASSERT_NE (form, nullptr);
        EXPECT_EQ (form->getNumRows(), 5);
        EXPECT_EQ (form->getBounds().getWidth(), 380);
        // Height is 32 px a row plus 66, here 226 for five rows.
        EXPECT_EQ (form->getHeight(), 32 * 5 + 66);
        auto fields = Forms::fields (*form);
        ASSERT_EQ (fields.size(), 4u);
        EXPECT_TRUE (fields[0]->hasKeyboardFocus (true)) << "the first field is focused";
        EXPECT_TRUE (form->getDeleteButton().isVisible());

        auto& isrc = *fields[3];
        isrc.grabKeyboardFocus();
        // Inserting at the caret passes the field's input filter, as typing does, while setText()
        // would bypass it. The first twelve characters, five letters and seven digits, are kept
        // and "xy-" is dropped.
        isrc.insertTextAtCaret ("usabc1234567xy-"); // 14 letters and digits and a dash
        EXPECT_EQ (isrc.getText(), "usabc1234567");
        f.picture (*form, "forms-edit-region.png");

        const auto image = form->createComponentSnapshot (form->getLocalBounds());
        // Samples a pixel 3 px below a button's top edge, on its middle column, so the fill is
        // read and not the caption.
        const auto centre = [&] (juce::Component& c) { return image.getPixelAt (c.getBounds().getCentreX(), c.getY() + 3); };
        EXPECT_TRUE (test::closeTo (centre (form->getOKButton()), juce::Colour (0xff3d63e0), 10)) << centre (form->getOKButton()).toDisplayString (true);
        EXPECT_TRUE (test::closeTo (centre (form->getDeleteButton()), juce::Colour (0xff5a2a2e), 10)) << centre (form->getDeleteButton()).toDisplayString (true);

        Forms::type (*fields[2], "48000"); // the end on the start
        // A range from 48000 to 48000 is empty, so it is refused and the callback does not run.
        EXPECT_EQ (f.clickOK (*form), "Invalid Region");
        EXPECT_EQ (FormComponent::getFront(), form) << "the form stays";
        EXPECT_FALSE (changed.has_value());

        // One sample more than the original end of 96000, so the result can only come from the
        // typed text.
        Forms::type (*fields[2], "96001");
        EXPECT_EQ (f.clickOK (*form), "");
        ASSERT_TRUE (changed.has_value());
        EXPECT_EQ (changed->id, 7);
        EXPECT_EQ (changed->range, juce::Range<juce::int64> (48000, 96001));
        // The field kept the letters as typed; they are turned into capitals only in the region
        // handed back.
        EXPECT_EQ (changed->isrc, "USABC1234567");
    }

    TEST (Forms, EditMarkerAcceptsTheEndOfTheDocumentAndNothingBeyond)
    {
        Forms f;
        Marker marker;
        marker.id = 3;
        marker.name = "Cue";
        marker.position = 1000;
        std::optional<Marker> changed;
        showMarkerDialog (f.context, rate, length, marker, [&] (const Marker& m) { changed = m; }, nullptr);
        auto* form = f.waitForForm();
        ASSERT_NE (form, nullptr);
        EXPECT_FALSE (form->getDeleteButton().isVisible());
        f.picture (*form, "forms-edit-marker.png");
        auto fields = Forms::fields (*form);
        ASSERT_EQ (fields.size(), 2u);

        // The document has 480000 samples, so 480001 is refused, while 480000, the position just
        // after the last sample, is accepted next.
        Forms::type (*fields[1], juce::String (length + 1));
        EXPECT_EQ (f.clickOK (*form), "Invalid Position");
        Forms::type (*fields[1], juce::String (length));
        auto* anchored = test::findChild<juce::ToggleButton> (*form);
        ASSERT_NE (anchored, nullptr);
        // The toggle changes without a notification, so the form has to read its state when OK is
        // clicked.
        anchored->setToggleState (true, juce::dontSendNotification);
        EXPECT_EQ (f.clickOK (*form), "");
        ASSERT_TRUE (changed.has_value());
        EXPECT_EQ (changed->position, length);
        EXPECT_TRUE (changed->anchored);
    }

    TEST (Forms, SetSelectionCouplesItsFieldsAndConvertsThemWithTheUnit)
    {
        Forms f;
        std::optional<juce::Range<juce::int64>> set;
        askForSelection (f.context, rate, length, { 48000, 96000 }, [&] (auto r) { set = r; }, SelectionField::start);
        auto* form = f.waitForForm();
        ASSERT_NE (form, nullptr);
        auto fields = Forms::fields (*form);
        ASSERT_EQ (fields.size(), 3u);
        auto& start = *fields[0];
        auto& end = *fields[1];
        auto& span = *fields[2];

        // The length of 48000 is kept when the start moves, so the end becomes 100000 + 48000 =
        // 148000.
        Forms::type (start, "100000");
        EXPECT_EQ (end.getText(), "148000") << "a new start moves the end";
        EXPECT_EQ (span.getText(), "48000");
        Forms::type (end, "90000");
        EXPECT_EQ (span.getText(), "48000") << "an end before the start leaves the length";
        // The new length counts from the start, 100000 + 1000 = 101000, and replaces the end of
        // 90000 that lay before it.
        Forms::type (span, "1000");
        EXPECT_EQ (end.getText(), "101000");
        f.picture (*form, "forms-set-selection.png");

        // Samples to minutes and seconds rewrites every field.
        auto* units = test::findChild<TimeUnitBox> (*form);
        ASSERT_NE (units, nullptr);
        // The box's ids are the enum values plus one, since a combo box takes id 0 as nothing
        // selected. The synchronous notification converts the fields before the next line reads
        // them.
        units->setSelectedId ((int) TimeUnit::minSecMs + 1, juce::sendNotificationSync);
        EXPECT_EQ (f.context.timeUnit, TimeUnit::minSecMs);
        // The expected values go through the same formatting and parsing as the fields, so
        // rounding to the shown precision affects both sides alike. The fallbacks differ, -1 and
        // -2, so two unreadable texts cannot pass as equal.
        for (auto* field : { &start, &end, &span })
            EXPECT_EQ (TimeFormat::fromString (field->getText(), rate, TimeUnit::minSecMs).value_or (-1),
                       TimeFormat::fromString (TimeFormat::toString (field == &start ? 100000 : field == &end ? 101000 : 1000, rate,
                                                                     TimeUnit::minSecMs), rate, TimeUnit::minSecMs).value_or (-2))
                << field->getText();
        // Text made only of digits would mean that the field still showed a sample count.
        EXPECT_FALSE (start.getText().containsOnly ("0123456789")) << start.getText();
        units->setSelectedId ((int) TimeUnit::samples + 1, juce::sendNotificationSync);

        // A 19-digit length saturates the end instead of wrapping; OK then refuses it.
        Forms::type (span, "9223372036854775807");
        // The number is the largest signed 64-bit value, so adding the start of 100000 to it would
        // overflow.
        EXPECT_EQ (end.getText(), "9223372036854775807");
        EXPECT_EQ (f.clickOK (*form), "Invalid Selection");
        EXPECT_FALSE (set.has_value());

        // An empty selection is accepted.
        Forms::type (start, "100000");
        // Setting the end to the start brings the length back from the huge value to 0.
        Forms::type (end, "100000");
        EXPECT_EQ (f.clickOK (*form), "");
        ASSERT_TRUE (set.has_value());
        EXPECT_EQ (*set, juce::Range<juce::int64> (100000, 100000));
    }

    TEST (Forms, DurationsRefuseZeroTimesAcceptItAndReturnClicksOK)
    {
        // The error is the title expected for an input of 0; "" means that 0 is accepted and the
        // form closes.
        struct Case { bool isTime; const char* error; };
        for (const auto& c : { Case { false, "Invalid Duration" }, Case { true, "" } })
        {
            Forms f;
            std::optional<juce::int64> value;
            askForDuration ("Insert Silence", "Length", f.context, rate, 48000, [&] (juce::int64 v) { value = v; }, c.isTime);
            auto* form = f.waitForForm();
            ASSERT_NE (form, nullptr);
            EXPECT_EQ (form->getHeight(), 32 * 2 + 66);
            if (! c.isTime)
                f.picture (*form, "forms-duration.png");
            auto& field = *Forms::fields (*form)[0];
            Forms::type (field, "0");
            EXPECT_EQ (f.clickOK (*form), c.error);
            // The callback must have run for a time and must not have run for a duration.
            EXPECT_EQ (value.has_value(), c.isTime);

            // The time form has closed by now, so only the duration form can take more input.
            if (c.isTime)
                continue;
            // Text that is not a number gets the same error as a length of 0.
            Forms::type (field, "abc");
            EXPECT_EQ (f.clickOK (*form), "Invalid Duration");
            Forms::type (field, "24000");
            field.grabKeyboardFocus();
            ASSERT_TRUE (field.hasKeyboardFocus (false));
            // The key goes in at the window's peer and from there to the focused component, so the
            // field must hold the focus first.
            field.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
            ASSERT_TRUE (test::runMessagesUntil ([] { return FormComponent::getFront() == nullptr; }, 3000)) << "Return clicks OK";
            EXPECT_EQ (value.value_or (-1), 24000);
        }
    }

    TEST (Forms, InsertToneIsDrawn)
    {
        Forms f;
        // No callback is needed, because OK is not clicked; the fixture's destructor cancels the
        // form.
        askForTone (f.context, rate, {}, 48000, nullptr);
        auto* form = f.waitForForm();
        ASSERT_NE (form, nullptr);
        EXPECT_EQ (form->getHeight(), 32 * 5 + 66);
        f.picture (*form, "forms-insert-tone.png");
    }
}
