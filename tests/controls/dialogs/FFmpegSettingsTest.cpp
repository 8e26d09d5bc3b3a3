/*
 * Runs the FFmpeg settings page against a temporary context and checks its text, its visible
 * buttons, the copy in use and the stored path. The tests decide which FFmpeg the context has
 * first and open the page afterwards, because the page shows what the context holds at that
 * moment. Chosen programs are checked in the background, so results are read only after pumping
 * messages until the check has ended or an alert has come up. Small shell scripts play a slow
 * FFmpeg whose answer a test releases by creating a file.
 */
#include "controls/dialogs/FFmpegSettingsComponent.h"
#include "ProgramOutput.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "app/look/VarnLookAndFeel.h"
#include "platform/FFmpeg.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/SettingsPanels.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Fixture for one open page. The constructor body runs after the members are built, so the
        // look is the default before open() makes the component. Members go in reverse order,
        // which keeps the look and the context alive longer than the panel.
        struct Panel
        {
            Panel()
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
            }
            ~Panel()
            {
                // The panel goes first, while the context it was made with and the default look
                // still exist.
                panel.reset();
                // A test may end with its alert still up, as the one that refuses notes.txt does,
                // so the alert is dismissed here.
                if (auto* alert = getFrontAlert())
                    alert->exitModalState (0);
                // An alert closes through the message loop; waiting keeps it from outliving the
                // look or turning up in the next test.
                test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
                // The default look is a bare pointer to a member about to be destroyed, so it must
                // be cleared here.
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            // Opens the page from the context's present state, so set the FFmpeg before calling
            // this. The fixture keeps ownership and the reference lasts until panel is reset.
            FFmpegSettingsComponent& open()
            {
                auto made = createSettingsPanel (context, "ffmpeg");
                // The factory's result is taken over under its concrete type, which is what gives
                // the tests its buttons and its status text.
                panel.reset (dynamic_cast<FFmpegSettingsComponent*> (made.release()));
                return *panel;
            }

            /** A program that answers "-version" with a version line once `release` exists. */
            juce::File fakeFFmpeg (const juce::String& name, const juce::File& release = {})
            {
                auto script = fixture.folder.file (name);
                juce::String text ("#!/bin/sh\n");
                // With a release file the script sleeps in a loop until that file exists, so the
                // test decides when the answer comes. Without one it answers at once.
                if (release != juce::File())
                    text << "while [ ! -e '" << release.getFullPathName() << "' ]; do sleep 0.02; done\n";
                text << "echo 'ffmpeg version 9.9-test Copyright'\n";
                // Written without header bytes and with plain newlines: the kernel needs "#!" as
                // the first two bytes, and a carriage return would become part of the
                // interpreter's name.
                script.replaceWithText (text, false, false, "\n");
                script.setExecutePermission (true);
                return script;
            }

            // Collects the texts in the fixed order of the loop, so the joined strings the tests
            // expect depend on it. Done is in the list too, so its absence from those strings
            // shows that it is hidden. isVisible() reads a button's own flag, which works although
            // the panel is not on the desktop.
            static juce::StringArray visibleButtons (FFmpegSettingsComponent& p)
            {
                juce::StringArray names;
                for (auto* b : { &p.getChooseButton(), &p.getFindButton(), &p.getDownloadButton(), &p.getCopyButton(),
                                 &p.getDoneButton() })
                    if (b->isVisible())
                        names.add (b->getButtonText());
                return names;
            }

            VarnLookAndFeel look;
            test::ContextFixture fixture;
            AppContext& context { fixture.make() };
            std::unique_ptr<FFmpegSettingsComponent> panel;
        };
    }

    TEST (FFmpegSettings, InstalledShowsItsVersionPathAndFormats)
    {
        Panel p;
        // What is installed depends on the machine, so the test is skipped unless a copy is found
        // that also reports a version.
        const auto found = FFmpeg::find ({});
        if (! found.existsAsFile() || FFmpeg (found).getVersion().isEmpty())
            GTEST_SKIP() << "no working ffmpeg installed";
        // With the path cleared, the context should settle on the same copy as the search above;
        // the path line of the status is compared with it below.
        p.context.setFFmpegPath ({});

        auto& panel = p.open();
        EXPECT_EQ (panel.getWidth(), 520);
        EXPECT_EQ (panel.getHeight(), 270);
        EXPECT_EQ (Panel::visibleButtons (panel).joinIntoString ("|"), "Use a Different Copy...");

        // The version comes from running the program, so the full text is read only once the check
        // has ended.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.isChecking(); }, 15000));
        const auto lines = juce::StringArray::fromLines (panel.getStatus().getText());
        // Stops the test here if the text is short, since lines up to index 6 are read below.
        ASSERT_GE (lines.size(), 7);
        EXPECT_EQ (lines[0], "FFmpeg is installed.");
        EXPECT_TRUE (lines[2].startsWith ("ffmpeg version")) << lines[2];
        EXPECT_EQ (lines[3], found.getFullPathName());
        EXPECT_EQ (lines[5], "Extra formats Varn can save with it:");
        // The format list is indented by exactly two spaces.
        EXPECT_TRUE (lines[6].startsWith ("  ") && ! lines[6].startsWith ("   ")) << lines[6];
        // The comparison works both ways: a format with an ffmpegFormat must be named in the list,
        // and one without must not be.
        for (const auto& format : p.context.audioFileIO.getSaveFormats())
            EXPECT_EQ (lines[6].contains (format.name), format.ffmpegFormat != nullptr) << format.name;

        // Layout: the buttons sit 12 px above the reserved Done place, the text 12 px above them.
        EXPECT_EQ (panel.getChooseButton().getBounds(), juce::Rectangle<int> (16, 270 - 16 - 26 - 12 - 26, 160, 26));
        // The button's top is 270 - 16 - 26 - 12 - 26 = 190. The text starts at 16 and is 162
        // high, so it ends at 178, 12 px above the button.
        EXPECT_EQ (panel.getStatus().getBounds(), juce::Rectangle<int> (16, 16, 488, 270 - 32 - 26 - 12 - 26 - 12));
        test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds()), "settings-ffmpeg.png");
    }

    TEST (FFmpegSettings, WithoutFFmpegAllFourButtonsShow)
    {
        Panel p;
        // Taking FFmpeg away from the file IO directly makes the result independent of the machine
        // and leaves the stored path unwritten.
        p.context.audioFileIO.setFFmpeg ({});
        auto& panel = p.open();
        // There is no program to ask, so no check starts on opening.
        EXPECT_FALSE (panel.isChecking());
        EXPECT_EQ (Panel::visibleButtons (panel).joinIntoString ("|"),
                   "Choose FFmpeg...|Find Automatically|Download...|Copy Install Command");
        EXPECT_TRUE (panel.getStatus().getText().startsWith ("FFmpeg isn't installed.\n\nVarn opens and saves WAV"));
        EXPECT_TRUE (panel.getStatus().getText().contains ("(sudo apt install ffmpeg)"));
        // The row of four ends at 504, leaving the same 16 px margin as on the left.
        EXPECT_EQ (panel.getCopyButton().getRight(), 520 - 16);
        test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds()), "settings-ffmpeg-missing.png");
    }

    TEST (FFmpegSettings, AFileThatIsNotFFmpegIsRefusedByName)
    {
        Panel p;
        p.context.audioFileIO.setFFmpeg ({});
        auto& panel = p.open();
        const auto text = p.fixture.folder.file ("notes.txt");
        text.replaceWithText ("hello");

        panel.useChosen (text);
        juce::AlertWindow* alert = nullptr;
        // The refusal comes after the background check, so the alert is awaited; the predicate
        // also stores the pointer used below.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 15000));
        EXPECT_EQ (alert->getName(), "Not FFmpeg");
        EXPECT_TRUE (test::alertMessage (*alert).contains ("\"notes.txt\" doesn't seem to be a working copy of FFmpeg."))
            << test::alertMessage (*alert);
        EXPECT_FALSE (p.context.audioFileIO.getFFmpeg().exists());
        // "unset" is the fallback for a missing key, so getting it back shows that the refused
        // path was not written.
        EXPECT_EQ (p.context.getSettings().getValue ("ffmpegPath", "unset"), "unset");
    }

    TEST (FFmpegSettings, ASlowCopyIsCheckedWithoutHoldingUpTheWindowAndThenUsed)
    {
        Panel p;
        p.context.audioFileIO.setFFmpeg ({});
        auto& panel = p.open();
        const auto release = p.fixture.folder.file ("release");
        const auto slow = p.fakeFFmpeg ("ffmpeg", release);

        // Counts timer callbacks, which arrive on the message thread: the count grows only while
        // that thread is free.
        struct Ticks : juce::Timer
        {
            int count = 0;
            void timerCallback() override { ++count; }
        } ticks;
        ticks.startTimer (10);

        const auto started = juce::Time::getMillisecondCounter();
        panel.useChosen (slow);
        // The script cannot answer before the release file exists, so a check made inside
        // useChosen would hold this call up well past the limit.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ticks.count >= 10; }, 5000));
        EXPECT_TRUE (panel.isChecking());
        // The chosen copy is not taken into use until it has answered.
        EXPECT_FALSE (p.context.audioFileIO.getFFmpeg().exists());

        // Ends the script's loop; it then prints its version line and exits.
        release.create();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.isChecking(); }, 15000));
        EXPECT_EQ (p.context.audioFileIO.getFFmpeg().getExecutable(), slow);
        EXPECT_EQ (p.context.getSettings().getValue ("ffmpegPath"), slow.getFullPathName());
        EXPECT_EQ (juce::StringArray::fromLines (panel.getStatus().getText())[2], "ffmpeg version 9.9-test Copyright");
        EXPECT_EQ (Panel::visibleButtons (panel).joinIntoString ("|"), "Use a Different Copy...");

        // The chosen copy goes: finding automatically falls back to the usual places.
        slow.deleteFile();
        panel.findAutomatically();
        // Here the key exists and is empty, unlike the "unset" of a key that was never written.
        EXPECT_EQ (p.context.getSettings().getValue ("ffmpegPath", "unset"), "");
        const auto usual = FFmpeg::find ({});
        EXPECT_EQ (p.context.audioFileIO.getFFmpeg().getExecutable(), usual);
        // Holds on either kind of machine: the page says installed exactly when the search found a
        // file.
        EXPECT_EQ (panel.getStatus().getText().startsWith ("FFmpeg is installed."), usual.existsAsFile());
    }

    // The check of a chosen program ends after its panel closed: its answer is dropped. The same
    // wait with the panel open sees the answer taken, so the wait is long enough to tell.
    TEST (FFmpegSettings, AResultForAClosedPanelIsDropped)
    {
        for (const bool closed : { false, true })
        {
            Panel p;
            p.context.audioFileIO.setFFmpeg ({});
            const auto release = p.fixture.folder.file ("release");
            const auto slow = p.fakeFFmpeg ("ffmpeg", release);
            p.open().useChosen (slow);
            if (closed)
                p.panel.reset();
            // Looks for the script by its full path in the command lines of running processes. The
            // path lies in this fixture's own folder, and pgrep does not report itself.
            const auto running = [&slow]
            {
                const auto found = test::programOutput ({ "pgrep", "-f", slow.getFullPathName() });
                return found.has_value() && found->trim().isNotEmpty();
            };
            // The script must be seen running before it is released; otherwise the wait for its
            // end could succeed before it had started.
            ASSERT_TRUE (test::runMessagesUntil (running, 5000));
            release.create();
            // The program has answered and gone; then its answer crosses to the message thread.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return ! running(); }, 10000));
            // With the panel open this ends as soon as the answer is taken. With it closed the
            // full 2 s should pass, so the result is left to the check below.
            test::runMessagesUntil ([&] { return p.context.audioFileIO.getFFmpeg().exists(); }, 2000);
            EXPECT_EQ (p.context.audioFileIO.getFFmpeg().exists(), ! closed) << (closed ? "closed" : "open");
        }
    }
}
