/*
 * Exercises the ways a document comes to be open in the running application: the command line, the
 * open dialog, drops, projects with missing audio, finished recordings and script steps. Each test
 * builds its own ShellFixture, gets the application from start() and acts on it through its
 * windows or its public calls. Loading finishes while the message loop runs, so the tests call
 * waitForLoads() or runMessagesUntil() before they look at documents, alerts or choosers. Checks
 * made straight after openFile(), such as those on getFilesBeingOpened(), look at the request
 * before its load can finish. The window manager tests skip themselves unless an environment
 * variable is set.
 */
#include "ShellFixture.h"

#include "document/Diagnostics.h"
#include "document/Project.h"
#include "document/ScratchSpace.h"
#include "document/WorkspaceWriter.h"
#include "script/Script.h"
#include "app/CommandTable.h"
#include "controls/batch/BatchWindow.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ReportDialogs.h"
#include "HttpTestServer.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;
    using test::findChild;
    using test::findChooser;
    using test::waitForChooser;

    namespace
    {
        // Gives the file names in the order of getAllDocuments(), without sorting, so a caller
        // that compares the joined string also checks that order.
        juce::StringArray openNames (VarnApplication& app)
        {
            juce::StringArray names;
            for (const auto& ref : app.getAllDocuments())
                names.add (app.getDocument (ref)->getFile().getFileName());
            return names;
        }

        // Makes a finished take to hand to recordingFinished(): silence except for the first
        // sample of each channel, which is 0.5.
        std::shared_ptr<const Workspace> recording (ScratchSpace& scratch, int numChannels, double sampleRate, int length)
        {
            auto writer = scratch.createWriter (numChannels, sampleRate);
            juce::AudioBuffer<float> buffer (numChannels, length);
            // An AudioBuffer's samples are undefined after construction, so they have to be
            // cleared before the one sample is set.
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
        // The quotes keep the name with a space in one piece. The bare "c.wav" is relative, the
        // next path does not exist, and the last word only looks like an option after the "--";
        // none of these three may add a document.
        auto& app = shell.start ("\"" + a.getFullPathName() + "\" " + c.getFullPathName()
                                 + " c.wav /no/such/file.wav -- --scan-plugins.wav");
        ASSERT_TRUE (shell.waitForLoads());
        EXPECT_EQ (openNames (app).joinIntoString ("|"), "a b.wav|c.wav");

        // The skipped arguments must not reach the recent files either. The paths are looked up
        // one by one, so the order of the list does not matter here.
        const auto recent = shell.context().recentFiles.getAllFilenames();
        EXPECT_EQ (recent.size(), 2);
        EXPECT_TRUE (recent.contains (a.getFullPathName()));
        EXPECT_TRUE (recent.contains (c.getFullPathName()));
    }

    TEST (ShellOpening, TheOpenDialogTakesATypedNameOrPathWithReturn)
    {
        ShellFixture shell;
        const auto a = shell.writeAudio ("typed a.wav");
        const auto b = shell.writeAudio ("typed b.wav");
        const auto c = shell.writeAudio ("typed c.wav");
        auto& app = shell.start();

        struct Case { const char* how; juce::File file; };
        // The three files differ, so the comparisons with k.file below also choose which box is
        // typed into.
        for (const auto& k : { Case { "a name in the name box", a }, Case { "a whole path in the name box", b },
                               Case { "a path in the folder box", c } })
        {
            SCOPED_TRACE (k.how);
            // Documents from earlier rounds stay open, so this is 0, 1 and then 2, and a round is
            // done when the count is one higher.
            const int before = app.getNumDocuments();
            app.showOpenDialog();
            auto* box = waitForChooser();
            ASSERT_NE (box, nullptr);
            auto* browser = findChild<juce::FileBrowserComponent> (*box);
            ASSERT_NE (browser, nullptr);
            // A juce::Label has a TextEditor only while it is being edited, so at this point the
            // search finds the name box and not the folder box's editor.
            auto* nameBox = findChild<juce::TextEditor> (*browser);
            ASSERT_NE (nameBox, nullptr);
            EXPECT_FALSE (nameBox->isReadOnly()) << "takes typing from the start";

            if (k.file == a)
            {
                // A bare name is resolved against the folder being shown, so the browser has to be
                // in the file's folder first. The whole path in the next case needs no such step.
                browser->setRoot (a.getParentDirectory());
                nameBox->setText (a.getFileName(), true);
                // Calling the handler directly stands for the Return key without needing keyboard
                // focus, which this test does not wait for.
                nameBox->onReturnKey();
            }
            else if (k.file == b)
            {
                nameBox->setText (b.getFullPathName(), true);
                nameBox->onReturnKey();
            }
            else
            {
                auto* pathBox = findChild<juce::ComboBox> (*browser);
                ASSERT_NE (pathBox, nullptr);
                auto* label = findChild<juce::Label> (*pathBox);
                ASSERT_NE (label, nullptr);
                // The synchronous notification tells the combo box about the new text before
                // setText() returns, as finishing an edit in the label would.
                label->setText (c.getFullPathName(), juce::sendNotificationSync);
            }
            ASSERT_TRUE (test::runMessagesUntil ([&] { return app.getNumDocuments() == before + 1; }, 10000));
            ASSERT_TRUE (shell.waitForLoads());
            EXPECT_TRUE (openNames (app).contains (k.file.getFileName()));
            // The chooser must be gone, or the next round's waitForChooser() could return this
            // one.
            EXPECT_EQ (findChooser(), nullptr);
        }
    }

    // The name box takes typing, so it would keep Escape from the Cancel button: Escape in it,
    // or in the folder box while that is being typed in, still cancels the box.
    TEST (ShellOpening, EscapeCancelsTheOpenDialogFromTheBoxesBeingTypedIn)
    {
        ShellFixture shell;
        const auto file = shell.writeAudio ("escape.wav");
        auto& app = shell.start();
        for (const bool inFolderBox : { false, true })
        {
            SCOPED_TRACE (inFolderBox ? "folder box" : "name box");
            app.showOpenDialog();
            auto* box = waitForChooser();
            ASSERT_NE (box, nullptr);
            auto* browser = findChild<juce::FileBrowserComponent> (*box);
            ASSERT_NE (browser, nullptr);
            // The name typed later then belongs to a real file in the folder shown, so a box that
            // was accepted instead of cancelled would have something to open.
            browser->setRoot (file.getParentDirectory());
            juce::TextEditor* typed = findChild<juce::TextEditor> (*browser);
            if (inFolderBox)
            {
                auto* pathBox = findChild<juce::ComboBox> (*browser);
                ASSERT_NE (pathBox, nullptr);
                auto* label = findChild<juce::Label> (*pathBox);
                ASSERT_NE (label, nullptr);
                // The label creates its editor here; without this call getCurrentTextEditor()
                // returns null.
                label->showEditor();
                typed = label->getCurrentTextEditor();
            }
            ASSERT_NE (typed, nullptr);
            // Focus may not be granted at the first request, so each poll asks again until the
            // editor itself, not a child of it, has it.
            ASSERT_TRUE (test::runMessagesUntil ([&] { typed->grabKeyboardFocus(); return typed->hasKeyboardFocus (false); }, 3000));
            // The keys are given to the window's peer and not to the editor, so they take the
            // usual route from the focused component up through its parents. That route decides
            // whether Escape gets to Cancel.
            auto* peer = box->getPeer();
            ASSERT_NE (peer, nullptr);

            // Starting from an empty box means that the text must be exactly "e" if the key went
            // in.
            typed->setText ({}, false);
            peer->handleKeyPress (juce::KeyPress ('e', {}, 'e'));
            EXPECT_EQ (typed->getText(), "e") << "typing still goes into the box";
            typed->setText (file.getFileName(), false);
            EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
            // The chooser counts as closed when it is either deleted or merely hidden.
            EXPECT_TRUE (test::runMessagesUntil ([] { return findChooser() == nullptr || ! findChooser()->isShowing(); }, 3000));
            // Leaves time for a wrongly started load to show up before the documents are counted.
            shell.settle (200);
            EXPECT_EQ (app.getNumDocuments(), 0) << "nothing opens";
        }
    }

    // Under a window manager the chooser's window gets the keyboard only once it is in front:
    // its name box must still end up with it, so that typing lands there (runs again under one,
    // CMakeLists.txt).
    TEST (ShellOpening, WithAWindowManagerTheOpenDialogsNameBoxHasTheKeyboard)
    {
        // An unset variable and an empty one both skip the test.
        if (juce::SystemStats::getEnvironmentVariable ("VARN_TEST_WINDOW_MANAGER", {}).isEmpty())
            GTEST_SKIP() << "needs a window manager";
        ShellFixture shell;
        auto& app = shell.start();
        // With a document open first, another window of the application is there and may hold the
        // keyboard when the chooser appears.
        app.openFile (shell.writeAudio ("open.wav"));
        ASSERT_TRUE (shell.waitForLoads());
        shell.settle (500);
        app.showOpenDialog();
        auto* box = waitForChooser();
        ASSERT_NE (box, nullptr);
        auto* nameBox = findChild<juce::TextEditor> (*box);
        ASSERT_NE (nameBox, nullptr);
        // The test never grabs the focus itself: the application has to bring it to the name box.
        EXPECT_TRUE (test::runMessagesUntil ([nameBox] { return nameBox->hasKeyboardFocus (false); }, 4000));
    }

    // The keys come through the window manager as the user types them: a whole path typed into
    // a chooser and Return saves or opens there, in the choosers that asked for typed paths
    // (Save A Copy As, after Ctrl+A in its name box) as in those that never did (the batch
    // window's folder chooser, which then asks with the number of files, and its log chooser).
    TEST (ShellOpening, WithAWindowManagerEveryChooserTakesATypedPathAndReturn)
    {
        if (juce::SystemStats::getEnvironmentVariable ("VARN_TEST_WINDOW_MANAGER", {}).isEmpty())
            GTEST_SKIP() << "needs a window manager";
        ShellFixture shell;
        auto& app = shell.start();
        app.openFile (shell.writeAudio ("source.wav"));
        ASSERT_TRUE (shell.waitForLoads());
        shell.settle (500);
        const auto folder = shell.fixture.folder.file ("typed");
        // One file at each of three folder depths, so the question about the folder further down
        // counts three only if subfolders are searched all the way.
        for (const auto* name : { "Songs/a.wav", "Songs/Live/b.wav", "Songs/Live/Encore/c.wav" })
        {
            folder.getChildFile (name).getParentDirectory().createDirectory();
            // The same name can be written each time because the file is moved away at once. Its
            // new folder has to exist before the move.
            shell.writeAudio ("one.wav").moveFileTo (folder.getChildFile (name));
        }

        // Runs the tool while messages keep being handled, since the keys it sends are for windows
        // of this same process and a blocking wait would hold them up. A failed ASSERT in this
        // lambda or the next one returns from the lambda, not from the test.
        const auto xdotool = [] (const juce::StringArray& arguments)
        {
            juce::ChildProcess process;
            auto command = arguments;
            command.insert (0, "xdotool");
            ASSERT_TRUE (process.start (command));
            ASSERT_TRUE (test::runMessagesUntil ([&process] { return ! process.isRunning(); }, 10000));
        };
        // Ctrl+A first, as a user replacing a proposed name does.
        const auto typeIntoChooser = [&] (const juce::String& keysFirst, const juce::File& path)
        {
            auto* box = waitForChooser();
            ASSERT_NE (box, nullptr);
            auto* nameBox = findChild<juce::TextEditor> (*box);
            ASSERT_NE (nameBox, nullptr);
            // Keys typed before the window manager has given the box the keyboard go elsewhere.
            ASSERT_TRUE (test::runMessagesUntil ([box, nameBox]
            {
                // Both conditions are needed: JUCE can already regard the name box as focused
                // while the window manager still sends the keys to another window.
                return nameBox->hasKeyboardFocus (false) && box->getPeer() != nullptr && box->getPeer()->isFocused();
            }, 4000)) << box->getName() << ": the name box never had the keyboard";
            xdotool ({ "key", keysFirst });
            xdotool ({ "type", "--delay", "15", path.getFullPathName() });
            // Return is sent once the whole path has arrived, so that it does not accept part of
            // one. On failure the message shows what the box holds instead.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return nameBox->getText() == path.getFullPathName(); }, 3000))
                << box->getName() << ": " << nameBox->getText();
            xdotool ({ "key", "Return" });
        };

        // Save A Copy As: Ctrl+A replaces the proposed name with the typed path.
        const auto copy = folder.getChildFile ("Copies/typed copy.wav");
        copy.getParentDirectory().createDirectory();
        // The false makes the command run within this call and not through a posted message.
        app.getContext()->commandManager.invokeDirectly (CommandIds::saveACopyAs, false);
        typeIntoChooser ("ctrl+a", copy);
        // Waits for the chooser to go as well as for the file, because the next typeIntoChooser()
        // takes whichever chooser it finds.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return copy.existsAsFile() && findChooser() == nullptr; }, 10000));
        EXPECT_FALSE (folder.getChildFile ("Copies/source copy.wav").exists());

        // The batch window's Add Folder...: a typed folder and Return, then the question.
        app.showBatchWindow();
        ASSERT_NE (app.getBatchWindow(), nullptr);
        auto& panel = app.getBatchWindow()->getPanel();
        // triggerClick() posts the click as a message, so the chooser appears only when the
        // message loop runs inside typeIntoChooser().
        panel.addFolderButton.triggerClick();
        typeIntoChooser ("ctrl+a", folder.getChildFile ("Songs"));
        auto* alert = shell.waitForAlert (10000);
        ASSERT_NE (alert, nullptr) << "no question before adding the folders' files";
        EXPECT_EQ (alert->getName(), "Add 3 Files?");
        shell.press (alert, "Add");
        EXPECT_EQ (panel.getEntries().size(), 3u);

        // The log chooser saves where typed.
        const auto log = folder.getChildFile ("Logs/typed log.txt");
        // The folder is created but the log file is not, so the chooser has to accept the path of
        // a file that does not exist yet.
        log.getParentDirectory().createDirectory();
        panel.logFileButton.triggerClick();
        typeIntoChooser ("ctrl+a", log);
        // The setting is compared once, with no polling, so the chooser has to be finished first.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return findChooser() == nullptr; }, 10000));
        EXPECT_EQ (panel.getSettings().logFile, log);
    }

    // Needs a file system that tells upper from lower case; on another, the second writeAudio()
    // would write to the first file. No messages run between the first two requests, so the second
    // finds the first still loading.
    TEST (ShellOpening, FilesDifferingInCaseAreTwoAndAQuickSecondRequestIsIgnored)
    {
        ShellFixture shell;
        const auto upper = shell.writeAudio ("Take.wav");
        const auto lower = shell.writeAudio ("take.wav");
        auto& app = shell.start();

        app.openFile (upper);
        app.openFile (upper);
        EXPECT_EQ (app.getFilesBeingOpened().size(), 1) << "one load for a double drop";
        app.openFile (lower);
        ASSERT_TRUE (shell.waitForLoads());
        EXPECT_EQ (openNames (app).joinIntoString ("|"), "Take.wav|take.wav");

        // By now the file has a document, which is a different case from the repeated request
        // above: nothing may be queued, and the count stays at 2.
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
        // Calls the drop handler directly with full paths and a position inside the window, so no
        // native drag is needed.
        app.getMainWindows().front()->getMainComponent().filesDropped (
            { first.getFullPathName(), second.getFullPathName() }, 10, 10);
        ASSERT_TRUE (shell.waitForLoads());
        // Sorting before the comparison makes the check independent of which load finishes first.
        auto names = openNames (app);
        names.sort (false);
        EXPECT_EQ (names.joinIntoString ("|"), "one.wav|two.wav");
    }

    TEST (ShellOpening, AnUnreadableFileShowsTheReadersError)
    {
        ShellFixture shell;
        // The extension is that of an audio file but the content is plain text, so it is the
        // reader that has to refuse it.
        const auto bad = shell.fixture.folder.file ("noise.wav");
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

    // Problem reports carry this run's log and the last one's: the name of a file the user
    // opened reaches neither, nor the request, by a window title, the focus or an error box.
    TEST (ShellOpening, NoLogOrReportHoldsTheNameOfAnOpenedFile)
    {
        // Declared before the shell and so destroyed after it: the server outlives the application
        // that sends to it.
        test::HttpTestServer server;
        server.reply ("/v1/report", { 200, "{}" });
        ShellFixture shell;
        juce::StringPairArray values;
        values.set ("reportServiceUrl", server.getRoot());
        values.set ("reportServiceKey", juce::String (std::string (48, 'a')));
        // Written before start(), so the application has the address of the local server from the
        // beginning.
        shell.fixture.writeSettings (values);
        const auto file = shell.writeAudio ("secret_interview_john.wav");
        auto& app = shell.start();

        app.openFile (file);
        ASSERT_TRUE (shell.waitForLoads());
        ASSERT_EQ (app.getNumDocuments(), 1);
        auto* window = app.getMainWindows().front().get();
        // Bringing the window forward and moving the focus gives the log its entries about windows
        // and focus, the places where a file name could slip in.
        window->toFront (true);
        if (auto* content = window->getContentComponent())
            content->grabKeyboardFocus();
        shell.settle (200);

        // Both names share the stem "secret_interview", so one search further down covers the
        // opened file and the missing one.
        app.openFile (shell.fixture.folder.file ("secret_interview_john.flac"));   // not there: an error box
        ASSERT_TRUE (shell.waitForLoads());
        if (auto* alert = shell.waitForAlert())
            shell.dismiss (alert);

        bool sent = false;
        juce::String error;
        // The callback writes to the two locals above by reference, so the test waits for sent
        // before it reads error.
        sendReportInBackground (shell.context(), "manual", "", [&] (juce::String e) { error = e; sent = true; });
        ASSERT_TRUE (test::runMessagesUntil ([&] { return sent; }, 10000));
        ASSERT_TRUE (error.isEmpty()) << error;

        const auto requests = server.requestsTo ("/v1/report");
        ASSERT_EQ (requests.size(), 1u);
        // Shows that the log really is in the request; without it, the check for the absent name
        // would also pass on an empty body.
        EXPECT_TRUE (requests[0].body.contains ("Keyboard focus")) << "the report carries the log";
        EXPECT_FALSE (requests[0].body.contains ("secret_interview")) << requests[0].body;
        for (const auto& [name, value] : requests[0].headers)
            EXPECT_FALSE (value.contains ("secret_interview")) << name;

        // Looks at the files directly in the log folder, not in subfolders, so logs that the
        // request left out are covered too.
        for (const auto& log : Diagnostics::getFolder().findChildFiles (juce::File::findFiles, false))
            EXPECT_FALSE (log.loadFileAsString().contains ("secret_interview")) << log.getFileName();
    }

    TEST (ShellOpening, AProjectWithMissingAudioAsksForEachFileAndCancelAnywhereOpensNothing)
    {
        enum Answer { locate, pickNothing, cancel };
        // The answers are given in order, one for each question expected. With { locate, cancel }
        // the first file is found and the second refused, and the project as a whole must still
        // not open.
        struct Case { int numFiles; std::vector<Answer> answers; bool opens; };
        const Case cases[] = {
            { 1, { cancel }, false },
            { 1, { pickNothing }, false },
            { 2, { locate, cancel }, false },
            { 2, { locate, locate }, true },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.numFiles);
            SCOPED_TRACE ((int) c.answers.size());
            // A new shell for each case starts with no documents and an empty folder, so the
            // counts and names do not carry over.
            ShellFixture shell;
            const juce::StringArray names { "one.wav", "two.wav" };
            const auto projectFile = shell.fixture.folder.file ("Song.varn");
            const auto moved = shell.fixture.folder.file ("moved");
            ASSERT_TRUE (moved.createDirectory());
            auto& app = shell.start();
            {
                // Both files in one document: the second pasted after the first.
                std::vector<std::unique_ptr<Document>> sources;
                for (int i = 0; i < c.numFiles; ++i)
                {
                    juce::String error;
                    // The lengths differ, 4410 / 1 = 4410 and 4410 / 2 = 2205 samples, so the
                    // total at the end shows that both files were found.
                    sources.push_back (shell.context().audioFileIO.open (shell.writeAudio (names[i], 2, 44100.0, 4410 / (i + 1)),
                                                                         shell.context().scratch, nullptr, error));
                    ASSERT_NE (sources.back(), nullptr) << error;
                }
                Project::Contents contents { *sources[0]->getState(), {}, sources[0]->getFile(), {}, {}, {}, {} };
                // Each further file goes in at the current end: with two files, 2205 samples are
                // inserted at 4410, which makes 6615.
                for (size_t i = 1; i < sources.size(); ++i)
                    contents.state.audio = contents.state.audio.insert (contents.state.audio.getLength(),
                                                                        sources[i]->getState()->audio);
                juce::String error;
                ASSERT_TRUE (Project::save (projectFile, contents, nullptr, error, false)) << error;
            }
            // Moved only after the project is saved, so the paths it recorded no longer lead to a
            // file. The names stay the same, and the test can point to each one in its new folder.
            for (int i = 0; i < c.numFiles; ++i)
                ASSERT_TRUE (shell.fixture.folder.file (names[i]).moveFileTo (moved.getChildFile (names[i])));

            app.openFile (projectFile);
            for (size_t i = 0; i < c.answers.size(); ++i)
            {
                auto* alert = shell.waitForAlert();
                ASSERT_NE (alert, nullptr) << "question " << i;
                EXPECT_EQ (alert->getName(), "Where Is \"" + names[(int) i] + "\"?") << "each missing file in turn";
                EXPECT_TRUE (app.getFilesBeingOpened().contains (projectFile)) << "still opening while the user answers";
                // In the cases that have it, cancel is the last answer, so the loop ends here and
                // the checks below make sure that no further question comes.
                if (c.answers[i] == cancel)
                {
                    shell.press (alert, "Cancel");
                    continue;
                }
                shell.press (alert, "Locate...");
                auto* chooser = waitForChooser();
                ASSERT_NE (chooser, nullptr);
                EXPECT_EQ (chooser->getName(), "Locate \"" + names[(int) i] + "\"");
                if (c.answers[i] == pickNothing)
                {
                    // Result 0 closes the chooser as if nothing had been picked; the 1 used
                    // further down accepts what is in it.
                    chooser->exitModalState (0);
                    continue;
                }
                auto* browser = findChild<juce::FileBrowserComponent> (*chooser);
                ASSERT_NE (browser, nullptr);
                browser->setFileName (moved.getChildFile (names[(int) i]).getFullPathName());
                chooser->exitModalState (1);
                // The next file's chooser must not be confused with this one, so this one has to
                // be gone before the loop goes on.
                ASSERT_TRUE (test::runMessagesUntil ([] { return findChooser() == nullptr; }, 3000));
            }

            ASSERT_TRUE (shell.waitForLoads());
            // No alert is the expected result, so the whole wait is spent in each case; 300 ms
            // keeps it short.
            EXPECT_EQ (shell.waitForAlert (300), nullptr) << "nothing more is asked";
            EXPECT_EQ (app.getNumDocuments(), c.opens ? 1 : 0);
            if (c.opens)
            {
                EXPECT_EQ (app.getDocument (app.getAllDocuments().front())->getState()->audio.getLength(), 4410 + 2205);
            }
        }
    }

    TEST (ShellOpening, ARecordingThatFitsIsOneUndoStepAndOneThatDoesNotOpensAlone)
    {
        ShellFixture shell;
        auto& app = shell.start();
        app.newDocument (2);
        auto* document = app.getMainWindows().front()->getMainComponent().getDocument (0);
        const double rate = document->getState()->audio.getSampleRate();
        // Picks a rate that is sure to differ from the document's, whatever rate a new document
        // has.
        const double otherRate = rate == 48000.0 ? 44100.0 : 48000.0;
        document->insertSilence (0, 1000);
        // An empty selection at 400 is just a position: the 300 recorded samples go in there and
        // are then selected, giving 400 to 700.
        document->setSelection ({ 400, 400 });
        // Counted after the silence is inserted, so the recording has to account for exactly one
        // more step.
        const int steps = (int) document->getHistory().size();

        RecordingDestination into;
        into.intoCurrentDocument = true;
        app.recordingFinished (recording (shell.context().scratch, 2, rate, 300), into);
        EXPECT_EQ ((int) document->getHistory().size(), steps + 1);
        EXPECT_EQ (document->getHistory().back().name, "Record");
        EXPECT_EQ (document->getSelection(), juce::Range<juce::int64> (400, 700));
        EXPECT_EQ (app.getNumDocuments(), 1);

        // The destination is the same as before and only the sample rate differs, so the rate
        // alone sends this take to a document of its own.
        app.recordingFinished (recording (shell.context().scratch, 2, otherRate, 300), into);
        auto* alert = shell.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Recording Opened as a New Document");
        shell.dismiss (alert);
        EXPECT_EQ (app.getNumDocuments(), 2) << "the recording is never lost";

        // Here intoCurrentDocument is left as it was built and a file is named, so the take is
        // saved first and then opened like another file.
        RecordingDestination toFile;
        toFile.file = shell.fixture.folder.file ("Recording.wav");
        app.recordingFinished (recording (shell.context().scratch, 1, rate, 300), toFile);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return app.getNumDocuments() == 3; }, 10000));
        ASSERT_TRUE (shell.waitForLoads());
        EXPECT_EQ (app.getNumDocuments(), 3);
        EXPECT_EQ (openNames (app)[2], "Recording.wav") << "a saved recording opens from its file";
        EXPECT_TRUE (shell.context().recentFiles.getAllFilenames().contains (toFile.file.getFullPathName()));
    }
    TEST (ShellOpening, StepsRunOnTheOpenedDocumentAndOnOneAlreadyOpen)
    {
        ShellFixture shell;
        // 88200 samples at 44100 Hz are 2 seconds, or four beats of 22050 samples at 120 bpm. That
        // puts markers at 0, 22050, 44100 and 66150, with none at the very end.
        const auto file = shell.writeAudio ("steps.wav", 2, 44100.0, 88200);
        auto& app = shell.start();
        const auto parse = [&] (const juce::String& line)
        {
            juce::String error;
            const auto step = Script::parseLine (line, shell.context().processRegistry, error);
            EXPECT_TRUE (step.has_value()) << line << ": " << error;
            // A line that fails to parse has already failed the test above; the empty step lets it
            // go on without reading a missing value.
            return step.value_or (ScriptStep {});
        };
        const auto markers = parse ("markers every 1 beat at 120 bpm");
        const auto nudge = parse ("nudge markers by 10 ms");
        // Used in failure messages: if a step stops with an alert instead of changing the
        // document, the output names that alert.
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
        // The steps run after the load, so waitForLoads() is not enough and the test waits for the
        // first history entry.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! document->getHistory().empty(); }, 10000)) << alertName();
        EXPECT_EQ (positions (*document), "0 22050 44100 66150") << "the step ran on the new document";
        const auto steps = document->getHistory().size();

        app.openFile (file, { markers, nudge });
        EXPECT_TRUE (app.getFilesBeingOpened().isEmpty()) << "an open file is not loaded again";
        // Two waits: the first reports a pending alert if nothing ran at all, the second gives the
        // other step time to finish. The exact comparison after them catches a step too many.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return document->getHistory().size() > steps; }, 10000)) << alertName();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return document->getHistory().size() >= steps + 2; }, 10000));
        EXPECT_EQ (document->getHistory().size(), steps + 2) << "each changing step is an undo step of its own";
        EXPECT_EQ (document->getHistory().back().name, "nudge markers by 10 ms");
        // 10 ms at 44100 Hz are 441 samples, so the marker at 22050 moves to 22491.
        EXPECT_TRUE (positions (*document).contains ("22491")) << positions (*document);
        EXPECT_EQ (app.getNumDocuments(), 1);
    }
}
