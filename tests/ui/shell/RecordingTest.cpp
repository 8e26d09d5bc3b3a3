/*
 * Follows recordings to a finished file or document, with the application running in-process. The
 * first two tests feed a generated tone through an offline device type and drive the record
 * window's panel; one recording ends at its time limit, the other when the program is asked to
 * quit. The third goes without the recorder: it hands over a ready workspace and checks that
 * quitting waits for the file. File lengths are read back with soxi.
 */
#include "ShellFixture.h"
#include "ProgramOutput.h"

#include "app/CommandTable.h"
#include "audio/Recorder.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "platform/OfflineDeviceType.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/RecordWindow.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** Stereo 48 kHz, a 1 kHz tone at -6 dBFS. */
        juce::AudioBuffer<float> tone (double seconds)
        {
            // A cycle is 48 samples, so a whole number of seconds ends on a full cycle and blocks
            // laid end to end join without a step.
            juce::AudioBuffer<float> b (2, (int) (48000.0 * seconds));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0));
            return b;
        }

        // Samples per channel, as printed text. With no output it is empty, which matches no
        // expected count.
        juce::String soxiSamples (const juce::File& file)
        {
            return test::programOutput ({ "soxi", "-s", file.getFullPathName() }).value_or (juce::String()).trim();
        }
    }

    TEST (ShellRecording, RecordOpensTheWindowAndAFileInAFolderIsWrittenAndOpened)
    {
        test::ShellFixture shell;
        // Has to be set before start(), which brings up the context and its audio devices.
        AppContext::addDeviceTypesForTesting = [] (juce::AudioDeviceManager& manager)
        {
            auto type = std::make_unique<OfflineDeviceType> (2, 2);
            type->setInput (tone (6.0), 4.0);
            manager.addAudioDeviceType (std::move (type));
        };
        auto& app = shell.start();
        auto& context = shell.context();
        test::TempFolder folder;

        juce::ApplicationCommandInfo info (CommandIds::record);
        // Looking up the target also fills in info, whose flags are tested next.
        ASSERT_NE (context.commandManager.getTargetForCommand (CommandIds::record, info), nullptr);
        EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
        ASSERT_TRUE (context.commandManager.invokeDirectly (CommandIds::record, false));
        auto* window = app.getRecordWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isVisible());
        // The inputs come up while messages run, so the panel is not used before both channels are
        // there.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return context.recorder->getInputChannels() == 2; }, 5000));

        auto& panel = window->getPanel();
        panel.setFolder (folder.get());
        // Synchronous notification lets the panel take in each choice before the next line runs.
        panel.destinationBox.setSelectedId (1, juce::sendNotificationSync);
        panel.formatBox.setSelectedId (1, juce::sendNotificationSync);
        panel.bitDepthBox.setSelectedId (24, juce::sendNotificationSync);
        // The limit is in minutes: 0.05 is 3 s, which at 48 kHz gives the 144000 samples expected
        // below.
        panel.limitBox.setText ("0.05", juce::dontSendNotification);
        const auto documentsBefore = app.getNumDocuments();
        panel.startRecording();
        ASSERT_TRUE (context.recorder->recording.load());

        // Nothing here stops the recording: the limit ends it, and the file then opens as a new
        // document.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return app.getNumDocuments() > documentsBefore; }, 20000));
        shell.waitForLoads();
        const auto files = folder.get().findChildFiles (juce::File::findFiles, false, "Recording *.wav");
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (soxiSamples (files[0]), "144000");

        // Closing the window disarms the inputs; the same window comes back on the next use.
        window->closeButtonPressed();
        EXPECT_FALSE (context.inputsArmed);
        context.commandManager.invokeDirectly (CommandIds::record, false);
        EXPECT_EQ (app.getRecordWindow(), window);
        EXPECT_TRUE (context.inputsArmed);
    }
}

namespace varn
{
    TEST (ShellRecording, QuittingWhileRecordingHandsTheRecordingOverBeforeAskingAboutDocuments)
    {
        test::ShellFixture shell;
        AppContext::addDeviceTypesForTesting = [] (juce::AudioDeviceManager& manager)
        {
            auto type = std::make_unique<OfflineDeviceType> (2, 2);
            type->setInput (tone (6.0));
            manager.addAudioDeviceType (std::move (type));
        };
        auto& app = shell.start();
        auto& context = shell.context();
        app.showRecordWindow();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return context.recorder->getInputChannels() == 2; }, 5000));
        auto& panel = app.getRecordWindow()->getPanel();
        panel.destinationBox.setSelectedId (1, juce::sendNotificationSync);
        panel.recordOntoBox.setSelectedId (1, juce::sendNotificationSync);
        panel.startRecording();
        // Waits for more than a tenth of a second at 48 kHz, so that there is audio to hand over.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return context.recorder->recordedSamples.load() > 4800; }, 5000));

        const auto before = app.getNumDocuments();
        app.systemRequestedQuit();
        // The test runs no messages after the request, so the recorder has to have stopped and the
        // new document to exist by the time the call returns.
        EXPECT_FALSE (context.recorder->recording.load());
        EXPECT_EQ (app.getNumDocuments(), before + 1) << "the recording is a document the quit asks about";
        if (auto* alert = shell.waitForAlert())
            shell.dismiss (alert);      // Cancel: the program and the recording stay
        EXPECT_NE (app.getContext(), nullptr);
        EXPECT_EQ (app.getNumDocuments(), before + 1);
    }
}

namespace varn
{
    TEST (ShellRecording, ARecordingIsWrittenToItsFileInTheBackgroundAndQuittingWaitsForIt)
    {
        test::ShellFixture shell;
        auto& app = shell.start();
        app.newDocument (2);
        auto* edited = app.getMainWindows().front()->getMainComponent().getDocument (0);
        // Makes the document edited, so that the quit has something to ask about later.
        edited->insertSilence (0, 100);
        const auto before = app.getNumDocuments();

        // 20 s of stereo 48 kHz on the scratch disk, as the recorder leaves it.
        const int length = 960000;
        auto writer = shell.context().scratch.createWriter (2, 48000.0);
        const auto second = tone (1.0);
        // 20 blocks of 48000 reach 960000 exactly; a length that is no multiple of the block would
        // be overshot.
        for (int written = 0; written < length; written += second.getNumSamples())
            writer->write (second, 0, second.getNumSamples());
        auto workspace = writer->finish();
        ASSERT_NE (workspace, nullptr);

        test::TempFolder folder;
        RecordingDestination destination;
        destination.file = folder.get().getChildFile ("Take.wav");
        destination.settings.format = "WAV file";
        destination.settings.bitDepth = 24;
        app.recordingFinished (std::move (workspace), destination);
        EXPECT_EQ (app.getRecordingSavesRunning(), 1) << "the hand-off returns while the file is still being written";
        EXPECT_EQ (app.getNumDocuments(), before);

        // Quitting now keeps the program (and the recording's audio) until the file is complete.
        app.systemRequestedQuit();
        EXPECT_NE (app.getContext(), nullptr);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return app.getRecordingSavesRunning() == 0; }, 20000));
        // All 960000 samples have to be in the file, not just those written when the quit came in.
        EXPECT_EQ (soxiSamples (destination.file), juce::String (length));

        // Then the quit goes on and asks about the edited document; Cancel keeps the program.
        auto* alert = shell.waitForAlert();
        ASSERT_NE (alert, nullptr) << "the quit resumed once the recording was written";
        shell.dismiss (alert);
        EXPECT_NE (app.getContext(), nullptr);
    }
}
