/*
 * Drives the application through the ways a file can open: the command line, openFile, a drop on a
 * window, a project whose audio is gone, a finished recording, and script steps given along with a
 * file. Each test makes a ShellFixture and then starts the app through it, most of them after
 * writing the files they need. Opening goes on after the call returns, so a test runs
 * waitForLoads, waitForAlert or runMessagesUntil before it reads the documents. The outcome is
 * then read from the document list, the files still being opened, the recent files and the alert
 * shown.
 */
#include "ShellFixture.h"

#include "document/Diagnostics.h"
#include "document/Project.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "script/Script.h"
#include "ui/dialogs/Alerts.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        // Gives names in the order getAllDocuments lists them. The folder is left out, so expected
        // values need not know where the fixture keeps its files.
        juce::StringArray openNames (VarnApplication& app)
        {
            juce::StringArray names;
            for (const auto& ref : app.getAllDocuments())
                names.add (app.getDocument (ref)->getFile().getFileName());
            return names;
        }

        // Makes a finished recording as recordingFinished takes it: the first sample of each
        // channel is 0.5 and the rest is silence.
        std::shared_ptr<const Workspace> recording (ScratchSpace& scratch, int numChannels, double sampleRate, int length)
        {
            auto writer = scratch.createWriter (numChannels, sampleRate);
            juce::AudioBuffer<float> buffer (numChannels, length);
            // A new AudioBuffer holds whatever was in its memory, so without this the samples
            // after the first would be random.
            buffer.clear();
            for (int c = 0; c < numChannels; ++c)
                buffer.setSample (c, 0, 0.5f);
            writer->write (buffer, 0, length);
            return writer->finish();
        }
    }

    TEST (ShellOpening, CommandLineOpensAbsoluteExistingFilesAndSkipsTheRest)
    {
        ShellFixture shell;
        const auto a = shell.writeAudio ("a b.wav");
        const auto c = shell.writeAudio ("c.wav");
        // The first path has a space and needs its quotes to stay one argument. The last three
        // must all be skipped: a relative name, although a file of that name is opened by its full
        // path, an absolute path to nothing, and an option that merely ends in .wav.
        auto& app = shell.start ("\"" + a.getFullPathName() + "\" " + c.getFullPathName()
                                 + " c.wav /no/such/file.wav --scan-plugins.wav");
        ASSERT_TRUE (shell.waitForLoads());
        EXPECT_EQ (openNames (app).joinIntoString ("|"), "a b.wav|c.wav");

        const auto recent = shell.context().recentFiles.getAllFilenames();
        // The size shows that the skipped arguments left no trace in the recent files; their order
        // is not checked.
        EXPECT_EQ (recent.size(), 2);
        EXPECT_TRUE (recent.contains (a.getFullPathName()));
        EXPECT_TRUE (recent.contains (c.getFullPathName()));
    }

    TEST (ShellOpening, FilesDifferingInCaseAreTwoAndAQuickSecondRequestIsIgnored)
    {
        // The two names differ only in case, so the test needs a file system that keeps them
        // apart. On one that doesn't, the second writeAudio would land on the first file.
        ShellFixture shell;
        const auto upper = shell.writeAudio ("Take.wav");
        const auto lower = shell.writeAudio ("take.wav");
        auto& app = shell.start();

        app.openFile (upper);
        app.openFile (upper);
        // Read before any wait, while the first load is still pending. After waitForLoads the list
        // would be empty and a doubled request could not be seen here.
        EXPECT_EQ (app.getFilesBeingOpened().size(), 1) << "one load for a double drop";
        app.openFile (lower);
        ASSERT_TRUE (shell.waitForLoads());
        EXPECT_EQ (openNames (app).joinIntoString ("|"), "Take.wav|take.wav");

        // The same file again, now open. A new load would be listed as soon as openFile returns,
        // as the check after the double request shows, so an empty list here means none was
        // started.
        app.openFile (upper);
        EXPECT_TRUE (app.getFilesBeingOpened().isEmpty()) << "an open file is shown, not loaded again";
        EXPECT_EQ (app.getNumDocuments(), 2);
    }

    TEST (ShellOpening, FilesDroppedOnAWindowOpenInOrder)
    {
        ShellFixture shell;
        const auto first = shell.writeAudio ("one.wav");
        const auto second = shell.writeAudio ("two.wav", 1);
        auto& app = shell.start();
        // Relies on start() giving a window even when no file was asked for.
        app.getMainWindows().front()->getMainComponent().filesDropped (
            { first.getFullPathName(), second.getFullPathName() }, 10, 10);
        ASSERT_TRUE (shell.waitForLoads());
        auto names = openNames (app);
        // Sorting leaves only the question of which files opened, whichever load ends first.
        names.sort (false);
        EXPECT_EQ (names.joinIntoString ("|"), "one.wav|two.wav");
    }

    TEST (ShellOpening, AnUnreadableFileShowsTheReadersError)
    {
        ShellFixture shell;
        const auto bad = shell.fixture.folder.file ("noise.wav");
        // The file exists and has an audio extension, so the failure has to come from reading its
        // content.
        bad.replaceWithText ("this is not audio");
        auto& app = shell.start();
        app.openFile (bad);
        ASSERT_TRUE (shell.waitForLoads());
        auto* alert = shell.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Unable to Open");
        shell.dismiss (alert);
        EXPECT_EQ (app.getNumDocuments(), 0);
    }

    TEST (ShellOpening, AProjectWithMissingAudioAsksAndCancelOpensNothing)
    {
        ShellFixture shell;
        const auto audio = shell.writeAudio ("gone.wav");
        const auto projectFile = shell.fixture.folder.file ("Song.varn");
        auto& app = shell.start();
        {
            // The block lets go of the document and the contents before the audio file is deleted
            // below.
            juce::String error;
            auto document = shell.context().audioFileIO.open (audio, shell.context().scratch, nullptr, error);
            ASSERT_NE (document, nullptr) << error;
            // The project stores the path of the audio, so deleting that file after the save is
            // what makes it missing.
            Project::Contents contents { *document->getState(), {}, audio, {}, {}, {}, {} };
            ASSERT_TRUE (Project::save (projectFile, contents, nullptr, error, false)) << error;
        }
        ASSERT_TRUE (audio.deleteFile());

        app.openFile (projectFile);
        // Waits for the alert and not for the loads, because this load stays pending until the
        // question is answered.
        auto* alert = shell.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Where Is \"gone.wav\"?") << Diagnostics::getDefaultFolder().getChildFile (Diagnostics::logFileName).loadFileAsString();
        EXPECT_TRUE (app.getFilesBeingOpened().contains (projectFile)) << "still opening while the user answers";
        shell.dismiss (alert); // Cancel
        // Cancel has to take the project off the pending list too, or it would count as still
        // opening.
        EXPECT_TRUE (app.getFilesBeingOpened().isEmpty());
        EXPECT_EQ (app.getNumDocuments(), 0);
    }

    TEST (ShellOpening, ARecordingThatFitsIsOneUndoStepAndOneThatDoesNotOpensAlone)
    {
        ShellFixture shell;
        auto& app = shell.start();
        app.newDocument (2);
        auto* document = app.getMainWindows().front()->getMainComponent().getDocument (0);
        const double rate = document->getState()->audio.getSampleRate();
        // A rate that differs from the document's whatever the default is: 48000 gives 44100, and
        // anything else gives 48000.
        const double otherRate = rate == 48000.0 ? 44100.0 : 48000.0;
        document->insertSilence (0, 1000);
        // An empty selection is an insertion point. The 300 frames recorded there must end up
        // selected, from 400 to 700.
        document->setSelection ({ 400, 400 });
        // Counted after the silence went in, so that only what the recording adds is measured.
        const int steps = (int) document->getHistory().size();

        RecordingDestination into;
        into.intoCurrentDocument = true;
        app.recordingFinished (recording (shell.context().scratch, 2, rate, 300), into);
        EXPECT_EQ ((int) document->getHistory().size(), steps + 1);
        EXPECT_EQ (document->getHistory().back().name, "Record");
        EXPECT_EQ (document->getSelection(), juce::Range<juce::int64> (400, 700));
        EXPECT_EQ (app.getNumDocuments(), 1);

        // The channel count still matches and only the rate differs, so the rate alone must send
        // the recording to a new document.
        app.recordingFinished (recording (shell.context().scratch, 2, otherRate, 300), into);
        auto* alert = shell.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Recording Opened as a New Document");
        shell.dismiss (alert);
        EXPECT_EQ (app.getNumDocuments(), 2) << "the recording is never lost";

        RecordingDestination toFile;
        toFile.file = shell.fixture.folder.file ("Recording.wav");
        app.recordingFinished (recording (shell.context().scratch, 1, rate, 300), toFile);
        // Waits for the third document first, since a load need not be pending yet when
        // recordingFinished returns.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return app.getNumDocuments() == 3; }, 10000));
        ASSERT_TRUE (shell.waitForLoads());
        EXPECT_EQ (app.getNumDocuments(), 3);
        EXPECT_EQ (openNames (app)[2], "Recording.wav") << "a saved recording opens from its file";
        EXPECT_TRUE (shell.context().recentFiles.getAllFilenames().contains (toFile.file.getFullPathName()));
    }
    TEST (ShellOpening, StepsRunOnTheOpenedDocumentAndOnOneAlreadyOpen)
    {
        ShellFixture shell;
        // 88200 frames at 44100 Hz are two seconds, which fixes the marker positions expected
        // below.
        const auto file = shell.writeAudio ("steps.wav", 2, 44100.0, 88200);
        auto& app = shell.start();
        // Uses EXPECT and falls back to an empty step, because a gtest ASSERT can't be used in a
        // function that returns a value.
        const auto parse = [&] (const juce::String& line)
        {
            juce::String error;
            const auto step = Script::parseLine (line, shell.context().processRegistry, error);
            EXPECT_TRUE (step.has_value()) << line << ": " << error;
            return step.value_or (ScriptStep {});
        };
        const auto markers = parse ("markers every 1 beat at 120 bpm");
        const auto nudge = parse ("nudge markers by 10 ms");
        // Added to the message of a failed wait, so that an alert blocking the steps is named in
        // the test output.
        const auto alertName = [] { return getFrontAlert() != nullptr ? getFrontAlert()->getName() : juce::String ("no alert"); };
        const auto positions = [] (const Document& document)
        {
            juce::StringArray list;
            for (const auto& marker : document.getState()->markers.markers)
                list.add (juce::String (marker.position));
            return list.joinIntoString (" ");
        };

        app.openFile (file, { markers });
        ASSERT_TRUE (shell.waitForLoads());
        ASSERT_EQ (app.getNumDocuments(), 1);
        auto* document = app.getDocument (app.getAllDocuments().front());
        // The steps run after the load, so the wait is for the first history entry; a file just
        // opened has none.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! document->getHistory().empty(); }, 10000)) << alertName();
        // A beat at 120 bpm is 0.5 s, or 22050 frames. The next one would fall on 88200, the very
        // end, and gets no marker.
        EXPECT_EQ (positions (*document), "0 22050 44100 66150") << "the step ran on the new document";
        const auto steps = document->getHistory().size();

        app.openFile (file, { markers, nudge });
        EXPECT_TRUE (app.getFilesBeingOpened().isEmpty()) << "an open file is not loaded again";
        ASSERT_TRUE (test::runMessagesUntil ([&] { return document->getHistory().size() > steps; }, 10000)) << alertName();
        EXPECT_EQ (document->getHistory().size(), steps + 1) << "two steps make one undo step";
        EXPECT_EQ (document->getHistory().back().name, "Script");
        // 10 ms are 441 frames, so the marker at 22050 moves to 22491. Only that number is looked
        // for in the joined list.
        EXPECT_TRUE (positions (*document).contains ("22491")) << positions (*document);
        EXPECT_EQ (app.getNumDocuments(), 1);
    }
}
