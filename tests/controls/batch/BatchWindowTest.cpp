/*
 * Drives a batch window through its panel and checks what a user would see: labels, enabled
 * controls, questions, written audio and logs. A test builds a Window fixture, makes sine files in
 * a temporary folder, types a script and applies settings, then starts an action and pumps the
 * message loop until a condition holds or a time limit passes. Pumping is essential, since clicks,
 * text changes, alerts and batch progress arrive as messages, so a check made straight after a
 * click would see the old state. Alerts are answered by pressing their buttons, and pointers to
 * them are fetched anew for each question.
 */
#include "controls/batch/BatchWindow.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProcessDialog.h"

#include "assistant/TinyLanguageModel.h"
#include "ContextFixture.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace juce
{
    // Declared by hand so that settle() can pump single messages; the signature has to match
    // JUCE's own definition or the link fails. Given true, it returns false at once when the queue
    // is empty instead of blocking.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace varn
{
    namespace
    {
        /** A stereo 48 kHz 24-bit WAV of a sine at half scale, its folders made. */
        juce::File wav (const juce::File& file, double seconds = 0.5)
        {
            // The stream can't create missing folders, so they are made first. The file itself
            // should be new, because a JUCE file stream opens an existing file at its end and
            // would append.
            file.getParentDirectory().createDirectory();
            juce::WavAudioFormat format;
            // The writer takes over the released stream and deletes it. The WAV header gets its
            // final length when the writer is destroyed at the end of the function, so the file is
            // complete once the caller has it.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
            // The default half second gives 24000 frames, and 20 seconds gives 960000, which is
            // long enough to stop a batch in the middle of a file.
            const int frames = (int) (48000.0 * seconds);
            juce::AudioBuffer<float> buffer (2, frames);
            // A step of 0.05 radians per frame makes a period of about 126 frames, so even the
            // shortest file used here, 0.1 s or 4800 frames, passes many crests and has a peak
            // very close to 0.5.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (0.05 * i));
            writer->writeFromAudioSampleBuffer (buffer, 0, frames);
            return file;
        }

        // Gives the largest absolute sample over all channels. Without a reader the result is -1,
        // which no real peak can equal, so a comparison with an expected level fails rather than
        // passing by chance.
        float peakOf (const juce::File& file)
        {
            juce::WavAudioFormat format;
            // The true hands over the stream even when it isn't a readable WAV, so it doesn't leak
            // on the early return below.
            std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
            if (reader == nullptr)
                return -1.0f;
            juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
            float peak = 0.0f;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
            return peak;
        }

        // Presses the button whose text matches exactly among the direct children of the parent;
        // nested buttons aren't searched. JUCE posts a triggered click as a message, so its effect
        // shows only after the caller has pumped the loop. A missing button records a failure but
        // lets the test go on.
        void click (juce::Component& parent, const juce::String& text)
        {
            for (auto* child : parent.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                {
                    button->triggerClick();
                    return;
                }
            ADD_FAILURE() << "no button " << text;
        }

        // Replaces the whole text rather than adding to it, then pumps for 30 ms so that listeners
        // have reacted before the caller checks anything. It is a template so that it serves any
        // editor class with a matching setText.
        template <typename Editor>
        void type (Editor& editor, const juce::String& text)
        {
            editor.setText (text, true);
            test::runMessagesUntil ([] { return false; }, 30);     // the change message is posted
        }

        // Gives null if no form has come to the front after 5 seconds, so callers assert on the
        // result before they use it.
        ProcessSettingsComponent* waitForForm()
        {
            test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() != nullptr; }, 5000);
            return ProcessSettingsComponent::getFront();
        }

        /** The front error box's title and message, after which it is closed. */
        juce::String takeError()
        {
            juce::AlertWindow* alert = nullptr;
            // The fallback text is returned instead of asserting, since gtest's ASSERT macros
            // can't be used in a function that returns a value. The caller's comparison then fails
            // and prints "no error".
            if (! test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000))
                return "no error";
            // The text is copied before the click, because the alert may be deleted as soon as the
            // loop handles it.
            const auto text = alert->getName() + ": " + test::alertMessage (*alert);
            click (*alert, "OK");
            // Waiting for the box to go keeps the next call from finding this one again.
            test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
            return text;
        }

        /** Runs the message loop for ms, waking every 5 ms: the loop's own cost stays small. */
        void settle (int ms)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
            // The pause comes only when the queue is empty, so waiting messages are handled back
            // to back. Sleeping uses no processor time and therefore adds little to what
            // messageThreadCost() measures.
            while (juce::Time::getMillisecondCounter() < end)
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (5);
        }

        /** The message thread's time for what `act` starts, over the time the loop takes when
            nothing happens: the least of three tries, as other programs share the machine. */
        double messageThreadCost (const std::function<void()>& act)
        {
            // Starting from the largest double makes the first try count whatever its value.
            auto least = std::numeric_limits<double>::max();
            for (int i = 0; i < 3; ++i)
            {
                // Each try takes its own idle baseline over the same 300 ms that follow the
                // action. If idling costs 3 ms and the action with its aftermath 9 ms, the try
                // counts as 6 ms; noise can even push a try slightly below zero.
                auto before = test::threadCpuMs();
                settle (300);
                const auto idle = test::threadCpuMs() - before;
                before = test::threadCpuMs();
                // The action runs once in each of the three tries, so its effects add up: a key
                // press passed in here is sent three times, which the caret position expected by
                // the long-script test relies on.
                act();
                settle (300);
                least = std::min (least, test::threadCpuMs() - before - idle);
            }
            return least;
        }

        // The surroundings of one test: look, application context and batch window, built in that
        // order. Tests reach the context directly to seed or read settings, and may replace the
        // window while keeping the context.
        struct Window
        {
            Window()
            {
                // The display and the default look must be in place before the window is built, as
                // its components take both up during construction. The context comes before the
                // window for the same reason.
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                context = &fixture.make();
                window = std::make_unique<BatchWindow> (*context, BatchWindow::Callbacks {});
            }

            ~Window()
            {
                // The window goes before its look is withdrawn, and the default is cleared before
                // the look member is destroyed, so no component and no later test is left with a
                // pointer to a dead look.
                window.reset();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            // Goes through the window on every call, so it gives the new panel after a test has
            // rebuilt the window. A reference taken before that is dangling.
            BatchWindow::Panel& panel()     { return window->getPanel(); }

            // Declared first and so destroyed last, after everything that may draw with it.
            VarnLookAndFeel look;
            test::ContextFixture fixture;
            AppContext* context = nullptr;
            std::unique_ptr<BatchWindow> window;
        };
    }

    TEST (BatchWindow, LaysOutListsFilesAndFollowsTheDestination)
    {
        Window w;
        auto& panel = w.panel();
        EXPECT_EQ (panel.getWidth(), 1200);
        EXPECT_EQ (panel.getHeight(), 680);
        EXPECT_EQ (panel.fileList.getWidth(), 375);
        EXPECT_EQ (panel.fileHeader.getText(), "Files (drop files or folders here)");
        // With no files there is nothing to try, yet Run stays enabled: pressing it then explains
        // itself in an alert, as RefusesARunWithoutFiles checks.
        EXPECT_FALSE (panel.tryButton.isEnabled());
        EXPECT_TRUE (panel.runButton.isEnabled());
        EXPECT_FALSE (panel.rewriteButton.isVisible());

        test::TempFolder folder;
        for (auto name : { "a.wav", "b.wav", "c.wav" })
            wav (folder.file ("In").getChildFile (name));
        panel.addFiles ({ folder.file ("In") });
        // The same folder again and a file from it: counted blindly that would be 3 + 3 + 1 = 7
        // entries, but the header below must say 3, so duplicates are dropped even across separate
        // calls.
        panel.addFiles ({ folder.file ("In"), folder.file ("In/b.wav") });
        // A folder without folders in it is added without a question, once searched.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ! panel.isListingFolders(); }, 5000));
        EXPECT_EQ (getFrontAlert(), nullptr);
        EXPECT_EQ (panel.fileHeader.getText(), "Files (3)");
        EXPECT_EQ (panel.getEntries()[0].subPath, "In");
        EXPECT_TRUE (panel.tryButton.isEnabled());

        // A second copy whose name differs in case is another file here.
        const auto upper = wav (folder.file ("In2/A.wav"));
        wav (folder.file ("In2/a.wav"));
        panel.addFiles ({ upper, folder.file ("In2/a.wav") });
        EXPECT_EQ (panel.fileHeader.getText(), "Files (5)");

        // The synchronous notification runs the menu's handler before the call returns, so the
        // checks below need no pumping. Choice 3 leaves no use for a suffix or a folder; choice 1
        // brings both back and is read as the folder destination at the end of the test.
        panel.destinationMenu.setSelectedId (3, juce::sendNotificationSync);
        EXPECT_FALSE (panel.suffixField.isEnabled());
        EXPECT_FALSE (panel.folderLabel.isVisible());
        EXPECT_FALSE (panel.folderButton.isVisible());
        EXPECT_FALSE (panel.inLabel.isVisible());
        panel.destinationMenu.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_TRUE (panel.suffixField.isEnabled());
        EXPECT_TRUE (panel.folderButton.isVisible());

        // "Each file's own format" offers 16, 24 and 32 bits.
        EXPECT_EQ (panel.bitDepthMenu.getNumItems(), 4);

        panel.fileList.selectRow (1);
        EXPECT_TRUE (panel.removeButton.isEnabled());
        panel.removeSelected();
        EXPECT_EQ (panel.fileHeader.getText(), "Files (4)");

        // The settings outlive the window.
        type (panel.suffixField, " edit");
        // The old window is destroyed before the new one is built; assigning directly would
        // construct the new one first, while the old one could still have settings to store. From
        // here on the panel reference is dead, hence w.panel() below.
        w.window.reset();
        w.window = std::make_unique<BatchWindow> (*w.context, BatchWindow::Callbacks {});
        EXPECT_EQ (w.panel().suffixField.getText(), " edit");
        EXPECT_EQ (w.panel().getSettings().destination, BatchSettings::Destination::folder);
    }

    TEST (BatchWindow, ChecksTheScriptAsItIsTyped)
    {
        Window w;
        auto& panel = w.panel();
        w.window->setVisible (true);
        // One valid step gives the ready text in green. The messages below count script lines from
        // 1, whereas getCaretLineNumber(), used in later tests, counts from 0.
        type (panel.scriptEditor, "normalize to -1 dB\n");
        EXPECT_EQ (panel.checkLabel.getText(), "Ready: 1 step for each file.");
        EXPECT_EQ (panel.checkLabel.findColour (juce::Label::textColourId), juce::Colour (0xff63c174));
        type (panel.scriptEditor, "normalize to -1 dB\nnormalze to -1 dB\n");
        EXPECT_TRUE (panel.checkLabel.getText().startsWith ("Line 2: Varn doesn't know")) << panel.checkLabel.getText();
        EXPECT_EQ (panel.checkLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff6b6b));
        type (panel.scriptEditor, "frobnicate\nwibble\nnormalize to -1 dB\nsplonk\n");
        EXPECT_TRUE (panel.checkLabel.getText().startsWith ("Line 1: ")) << panel.checkLabel.getText();
        EXPECT_TRUE (panel.checkLabel.getText().endsWith ("(and 2 more)")) << panel.checkLabel.getText();
        // Comments aren't steps, so a script made of nothing else is an error and not an empty
        // success.
        type (panel.scriptEditor, "# only a comment\n");
        EXPECT_TRUE (panel.checkLabel.getText().startsWith ("Line 1: ")) << panel.checkLabel.getText();

        // A step added on a blank line takes that line; on a line with text, the next one.
        type (panel.scriptEditor, "select all\n");
        // The caret is on "select all", so the new step goes below it and the existing line break
        // stays behind it. At the end of the text the caret is on a blank line, which the second
        // step fills without adding a break.
        panel.scriptEditor.setCaretPosition (0);
        panel.insertLine ("reverse");
        EXPECT_EQ (panel.scriptEditor.getText(), "select all\nreverse\n");
        panel.scriptEditor.moveCaretToEnd();
        panel.insertLine ("add marker \"Name\"");
        EXPECT_EQ (panel.scriptEditor.getText(), "select all\nreverse\nadd marker \"Name\"");
        // The placeholder inside the quotes is left selected, so the user's next keystrokes
        // replace it.
        EXPECT_EQ (panel.scriptEditor.getHighlightedText(), "Name");
    }

    TEST (BatchWindow, RunsTheScriptOnEveryFileAndWritesTheLog)
    {
        Window w;
        auto& panel = w.panel();
        test::TempFolder folder;
        for (auto name : { "a.wav", "b.wav", "c.wav" })
            wav (folder.file ("In").getChildFile (name));
        panel.addFiles ({ folder.file ("In/a.wav"), folder.file ("In/b.wav"), folder.file ("In/c.wav") });
        type (panel.scriptEditor, "normalize to -1 dB\n");

        BatchSettings settings;
        settings.folder = folder.file ("Out");
        settings.suffix = " edit";
        settings.format = "wav";
        settings.bitDepth = 24;
        settings.logFile = folder.file ("Logs/Batch Log.txt");     // a folder not made yet
        // Puts the values into the panel as if they had been chosen there; the bit depth is then
        // read back through getSettings() to show that it survived the round trip.
        panel.applySettings (settings);
        EXPECT_EQ (panel.getSettings().bitDepth, 24);

        // No copies exist in the output folder yet, so the run starts without a question and
        // isRunning() holds as soon as the call returns. The Run button turns into Stop, and files
        // can't be added meanwhile.
        panel.run();
        EXPECT_TRUE (panel.isRunning());
        EXPECT_EQ (panel.runButton.getButtonText(), "Stop");
        EXPECT_FALSE (panel.addFilesButton.isEnabled());
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.isRunning() && panel.getStatusText().contains ("done"); }, 60000));
        EXPECT_EQ (panel.getStatusText(), "3 files done.");
        EXPECT_EQ (panel.runButton.getButtonText(), "Run");
        // An exact comparison: the bar must end at 1 itself, not at a sum of fractions close to
        // it.
        EXPECT_EQ (panel.progress, 1.0);
        // -1 dB is 10^(-1/20) = 0.891251. The inputs peak at 0.5, so each copy must have been
        // raised by a factor of about 1.78; an untouched copy would miss by far.
        for (auto name : { "a edit.wav", "b edit.wav", "c edit.wav" })
            EXPECT_NEAR (peakOf (folder.file ("Out").getChildFile (name)), 0.891251f, 0.001f) << name;
        // Across these tests an entry's state reads 0 while it waits, 1 while it is worked on, 2
        // when it is done and 3 when it was not done.
        for (auto& entry : panel.getEntries())
        {
            EXPECT_EQ (entry.state, 2);
            EXPECT_TRUE (entry.message.startsWith ("Saved as \"")) << entry.message;
        }

        juce::MemoryBlock bytes;
        ASSERT_TRUE (settings.logFile.loadFileAsData (bytes));
        const auto log = bytes.toString();
        // With each CR LF pair taken out, a line feed that remains must have stood alone:
        // "a\r\nb\n" would leave "ab\n" and fail. The log has to use one kind of line ending
        // throughout.
        EXPECT_TRUE (log.contains ("\r\n"));
        EXPECT_FALSE (log.replace ("\r\n", "").containsChar ('\n'));
        // The summary is the last line, set off by a blank one, and has the same words as the
        // status line.
        EXPECT_TRUE (log.endsWith ("\r\n\r\n3 files done.\r\n")) << log;
        EXPECT_TRUE (log.contains ("normalize to -1 dB"));

        // Selecting one row shows its message; two rows bring back the summary.
        panel.fileList.selectRow (0);
        EXPECT_TRUE (panel.getStatusText().startsWith ("a.wav: Saved as")) << panel.getStatusText();
        panel.fileList.selectRangeOfRows (0, 1);
        EXPECT_EQ (panel.getStatusText(), "3 files done.");
        panel.fileList.selectRow (1);

        // A second run into the same folder asks before it replaces the copies.
        panel.run();
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000));
        EXPECT_EQ (alert->getName(), "Replace 3 Files?");
        click (*alert, "Cancel");
        test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
        EXPECT_FALSE (panel.isRunning());

        w.window->setVisible (true);
        // Time for layout and painting after the window is shown. The picture is for people to
        // look at; nothing below compares it.
        test::runMessagesUntil ([] { return false; }, 200);
        test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), "batch-window-done.png");
    }

    TEST (BatchWindow, StoppingKeepsTheFileInHandAndTheRestWaiting)
    {
        Window w;
        auto& panel = w.panel();
        test::TempFolder folder;
        juce::Array<juce::File> files;
        // Twenty seconds of audio for each file and three steps in the script keep the batch busy
        // long enough for the stop to land in the third file.
        for (auto name : { "1.wav", "2.wav", "3.wav", "4.wav", "5.wav" })
            files.add (wav (folder.file ("In").getChildFile (name), 20.0));
        // A path that doesn't exist is not listed, so five entries remain of the six given.
        files.add (folder.file ("In/missing.wav"));
        panel.addFiles (files);
        EXPECT_EQ (panel.getEntries().size(), 5u);
        type (panel.scriptEditor, "normalize to -1 dB\nreverse\nnormalize to -3 dB\n");
        BatchSettings settings;
        settings.folder = folder.file ("Out");
        settings.logFile = folder.file ("log.txt");
        panel.applySettings (settings);

        panel.run();
        // Waits until the third file is in work, at which point the first two are finished.
        // Pressing the Run button now means Stop.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return panel.getEntries()[2].state == 1; }, 60000));
        panel.runButton.triggerClick();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.isRunning() && panel.getStatusText().contains ("done"); }, 60000));
        // The third file counts as the one not done. The fourth and fifth were never begun: they
        // stay in state 0 and appear in neither count.
        EXPECT_EQ (panel.getStatusText(), "2 files done, 1 not (select one to see why), stopped.");
        EXPECT_EQ (panel.getEntries()[2].state, 3);
        EXPECT_EQ (panel.getEntries()[3].state, 0);
        EXPECT_EQ (panel.getEntries()[4].state, 0);
        // An interrupted file leaves no output behind, so whatever is in the folder is a finished
        // copy.
        EXPECT_FALSE (folder.file ("Out/3.wav").exists());
        // The log is closed with its summary even when the run is cut short.
        EXPECT_TRUE (settings.logFile.loadFileAsString().endsWith ("\r\n\r\n2 files done, 1 not (select one to see why), stopped.\r\n"));

        panel.fileList.selectRow (2);
        EXPECT_TRUE (panel.getStatusText().startsWith ("3.wav not done: ")) << panel.getStatusText();
        EXPECT_EQ (panel.statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff6b6b));

        panel.destinationMenu.setSelectedId (3, juce::sendNotificationSync);
        w.window->setVisible (true);
        test::runMessagesUntil ([] { return false; }, 200);
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        test::savePicture (image, "batch-window-stopped-over-originals.png");
        const auto list = panel.fileList.getBounds();
        // The snapshot has the panel's own coordinates at scale 1, so the list's bounds can be
        // used directly. This pixel is on the list's left edge, halfway down, where its outline
        // must be.
        EXPECT_EQ (image.getPixelAt (list.getX(), list.getCentreY()), juce::Colour (0xff3a3e46));
        // The middle of the selected third row: 1 pixel of border, two rows of 22 and half a row
        // make 1 + 44 + 11 = 56 pixels below the list's top.
        EXPECT_EQ (image.getPixelAt (list.getX() + 4, list.getY() + 1 + 2 * 22 + 11), juce::Colour (0xff2f4a6e));
    }

    // A WAV that lost its tail is done on what could be read, with its remark in its row, the
    // status line and the log; one cut to a tenth of a second is not done and nothing is
    // written; the summary counts them apart.
    TEST (BatchWindow, ADamagedInputIsReportedInItsRowAndTheLog)
    {
        Window w;
        auto& panel = w.panel();
        test::TempFolder folder;
        const auto whole = wav (folder.file ("In/whole.wav"));
        const auto cut = wav (folder.file ("In/cut.wav"), 2.0);
        const auto stub = wav (folder.file ("In/stub.wav"), 60.0);
        // Cuts the end off a WAV while its header goes on declaring the full length. The header's
        // size is the file size less the declared audio, so the cut falls at header plus
        // audioBytes. A failed ASSERT leaves just this lambda, not the test.
        const auto keep = [] (const juce::File& file, juce::int64 audioBytes, juce::int64 declaredBytes)
        {
            // Opening an existing file this way doesn't empty it, which is what allows the
            // position to be moved back and the rest truncated.
            juce::FileOutputStream stream (file);   // keeps the header, then that much audio
            ASSERT_TRUE (stream.openedOk());
            ASSERT_TRUE (stream.setPosition (file.getSize() - declaredBytes + audioBytes));
            ASSERT_TRUE (stream.truncate().wasOk());
        };
        // A frame is 2 channels of 3 bytes, so 6 bytes. Here 432000 of 576000 bytes stay, 1.5 s of
        // 2 s; in the next call 28800 bytes stay, 0.1 s of 60 s.
        keep (cut, 6 * 48000 * 3 / 2, 6 * 48000 * 2);
        keep (stub, 6 * 4800, 6 * 48000 * 60);
        panel.addFiles ({ whole, cut, stub });
        type (panel.scriptEditor, "normalize to -1 dB\n");
        BatchSettings settings;
        settings.folder = folder.file ("Out");
        settings.logFile = folder.file ("log.txt");
        panel.applySettings (settings);

        panel.run();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.isRunning() && panel.getStatusText().contains ("done"); }, 60000));
        // The file with a remark has state 2 like the whole one, yet the summary leaves it out of
        // the plain "done" count, so the three numbers add up to the three files.
        EXPECT_EQ (panel.getStatusText(), "1 file done, 1 with a remark, 1 not (select one to see why).");
        const auto& entries = panel.getEntries();
        ASSERT_EQ (entries.size(), 3u);
        EXPECT_EQ (entries[0].state, 2);
        EXPECT_TRUE (entries[0].remark.isEmpty());
        EXPECT_EQ (entries[1].state, 2);
        const juce::String lost ("Only 1.5 s of the 2.0 s this file declares could be read.");
        EXPECT_EQ (entries[1].remark, lost);
        // The tooltip keeps its usual text and gets the remark as a line of its own at the end.
        EXPECT_TRUE (panel.getTooltipForRow (1).endsWith ("\n" + lost));
        EXPECT_EQ (entries[2].state, 3);
        EXPECT_TRUE (entries[2].message.startsWith ("Only 100.0 ms of the 60.0 s this file declares could be read. Too little of it"))
            << entries[2].message;
        EXPECT_FALSE (folder.file ("Out/stub.wav").exists());
        const auto log = settings.logFile.loadFileAsString();
        // A file's part of the log is its full path followed by indented lines: the result, then a
        // line for the damage if there is any. The failed file has its reason on the result line
        // instead.
        EXPECT_TRUE (log.contains (cut.getFullPathName() + "\r\n    Done: " + folder.file ("Out/cut.wav").getFullPathName()
                                   + "\r\n    Damaged input: " + lost + "\r\n")) << log;
        EXPECT_TRUE (log.contains (stub.getFullPathName() + "\r\n    Not done: Only 100.0 ms")) << log;
        EXPECT_TRUE (log.endsWith ("\r\n\r\n1 file done, 1 with a remark, 1 not (select one to see why).\r\n")) << log;

        panel.fileList.selectRow (1);
        EXPECT_TRUE (panel.getStatusText().endsWith (lost)) << panel.getStatusText();
        // Amber sets a file done with a remark apart from the red used for one that was not done.
        EXPECT_EQ (panel.statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xffffb020));

        // The row draws the remark in amber beside the name; the whole file's row has none.
        juce::Image rows (juce::Image::ARGB, 360, 22, true);
        // Paints one unselected row into the cleared image and counts its amber pixels. Clearing
        // first matters, since both calls share the image and the second expects none at all.
        const auto amberIn = [&rows] (int row, BatchWindow::Panel& p)
        {
            rows.clear (rows.getBounds());
            juce::Graphics g (rows);
            p.paintListBoxItem (row, g, rows.getWidth(), rows.getHeight(), false);
            int amber = 0;
            // Looks at columns 120 to 279 of the 360, leaving out the left part with the name and
            // the right end. The loose colour limits also catch the dimmer edges of smoothed
            // letters, while grey text fails for having too much blue.
            for (int x = 120; x < rows.getWidth() - 80; ++x)
                for (int y = 0; y < rows.getHeight(); ++y)
                    if (const auto c = rows.getPixelAt (x, y); c.getRed() > 120 && c.getGreen() > 60 && c.getBlue() < 60)
                        ++amber;
            return amber;
        };
        // The exact number depends on the font, so more than 20 pixels is taken as proof that text
        // was drawn.
        EXPECT_GT (amberIn (1, panel), 20);
        EXPECT_EQ (amberIn (0, panel), 0);
    }

    // Folders within an added folder can hold far more than the user thinks: the window asks
    // with the number of files first, and the search leaves the message thread free.
    TEST (BatchWindow, AFolderWithFoldersInItAsksWithTheNumberOfFiles)
    {
        Window w;
        auto& panel = w.panel();
        test::TempFolder folder;
        const auto songs = folder.file ("Songs");
        // Four files in all, with one directly in the folder and the others one or two levels
        // down.
        for (auto name : { "a.wav", "Live/b.wav", "Live/Encore/c.wav", "Demos/d.wav" })
            wav (songs.getChildFile (name));
        // This file is listed beforehand so that the question has to leave it out: 4 found less 1
        // already listed gives "Add 3 Files?".
        panel.addFiles ({ songs.getChildFile ("a.wav") });
        EXPECT_EQ (panel.getEntries().size(), 1u) << "a file is added at once";

        struct Case { const char* answer; size_t listed; };
        // Cancel goes first and must leave the list at 1, so the same question with the same
        // number comes again for Add, which takes the list to 1 + 3 = 4.
        for (const auto& c : { Case { "Cancel", 1 }, Case { "Add", 4 } })
        {
            SCOPED_TRACE (c.answer);
            panel.addFiles ({ songs });
            juce::AlertWindow* alert = nullptr;
            ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000));
            EXPECT_EQ (alert->getName(), "Add 3 Files?");
            EXPECT_TRUE (test::alertMessage (*alert).contains ("\"Songs\" and the folders in it hold 3 audio files")) << test::alertMessage (*alert);
            EXPECT_EQ (panel.getEntries().size(), 1u) << "nothing is added before the answer";
            click (*alert, c.answer);
            test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
            EXPECT_EQ (panel.getEntries().size(), c.listed);
        }
        // The path begins with the name of the added folder itself. With a.wav first and these two
        // at 2 and 3, the file from Demos is at 1: the files come in folder order, not in the
        // order they were created.
        EXPECT_EQ (panel.getEntries()[2].subPath, "Songs/Live");
        EXPECT_EQ (panel.getEntries()[3].subPath, "Songs/Live/Encore");
    }

    // An empty list doesn't disable Run; the attempt is answered by an alert and nothing starts.
    TEST (BatchWindow, RefusesARunWithoutFiles)
    {
        Window w;
        w.panel().run();
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000));
        EXPECT_EQ (alert->getName(), "Unable to Run the Batch");
        click (*alert, "OK");
        test::runMessagesUntil ([] { return getFrontAlert() == nullptr; }, 5000);
        EXPECT_FALSE (w.panel().isRunning());
    }
}

namespace varn
{
    TEST (BatchWindow, ClosingDuringARunAsksAndStopHidesTheWindow)
    {
        Window w;
        auto& panel = w.panel();
        test::TempFolder folder;
        juce::Array<juce::File> files;
        // Long files again, so that the batch is still running when the question is answered and
        // the fourth file has not been reached.
        for (auto name : { "1.wav", "2.wav", "3.wav", "4.wav" })
            files.add (wav (folder.file ("In").getChildFile (name), 20.0));
        panel.addFiles (files);
        type (panel.scriptEditor, "normalize to -1 dB\nreverse\nnormalize to -3 dB\n");
        BatchSettings settings;
        settings.folder = folder.file ("Out");
        panel.applySettings (settings);
        w.window->show();

        panel.run();
        // Asserted because an idle window would simply hide on closing, and the wait for the
        // question would then fail for a misleading reason.
        ASSERT_TRUE (panel.isRunning());
        w.window->closeButtonPressed();
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000));
        EXPECT_EQ (alert->getName(), "Stop the Batch?");
        click (*alert, "Stop");
        // The window hides without waiting for the batch to wind down. It is hidden and not
        // destroyed, so the panel reference can still be used to follow the run to its end.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ! w.window->isVisible(); }, 5000));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.isRunning() && panel.getStatusText().contains ("done"); }, 60000));
        EXPECT_TRUE (panel.getStatusText().endsWith ("stopped.")) << panel.getStatusText();
        // Still waiting, which shows that the stop reached the batch and that it didn't quietly
        // finish while hidden.
        EXPECT_EQ (panel.getEntries()[3].state, 0);

        // Without a run the window hides at once, and comes back with its files.
        w.window->show();
        w.window->closeButtonPressed();
        EXPECT_FALSE (w.window->isVisible());
        EXPECT_EQ (getFrontAlert(), nullptr);
        w.window->show();
        EXPECT_EQ (panel.getEntries().size(), 4u);
    }

    TEST (BatchWindow, ReplacingTheOriginalsAsksFirst)
    {
        Window w;
        auto& panel = w.panel();
        test::TempFolder folder;
        const auto input = wav (folder.file ("a.wav"));
        panel.addFiles ({ input });
        type (panel.scriptEditor, "normalize to -1 dB\n");
        BatchSettings settings;
        // In this mode the output path is the input path, so a suffix would have no effect and its
        // field is disabled.
        settings.destination = BatchSettings::Destination::replace;
        panel.applySettings (settings);
        EXPECT_FALSE (panel.suffixField.isEnabled());

        panel.run();
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000));
        EXPECT_EQ (alert->getName(), "Replace the 1 Original?");
        click (*alert, "Replace");
        // Both parts of the condition are needed: just after the click the run has not begun, so
        // isRunning() alone would end the wait at once. The word "done" arrives with the summary.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.isRunning() && panel.getStatusText().contains ("done"); }, 60000));
        EXPECT_EQ (panel.getStatusText(), "1 file done.");
        // Read from the input's own path: the original's peak of 0.5 has become -1 dB, so the file
        // itself was replaced.
        EXPECT_NEAR (peakOf (input), 0.891251f, 0.001f);
    }

    TEST (BatchWindow, SixPlanProblemsShowFourAndTheCountOfTheRest)
    {
        Window w;
        auto& panel = w.panel();
        test::TempFolder folder;
        juce::Array<juce::File> files;
        for (auto name : { "1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav" })
            files.add (wav (folder.file (name), 0.1));
        panel.addFiles (files);
        type (panel.scriptEditor, "normalize to -1 dB\n");
        BatchSettings settings;
        // All six files have the same problem, so the alert names four of them and sums up 6 - 4 =
        // 2 in its last words. The fifth name must not appear.
        settings.destination = BatchSettings::Destination::beside;    // and no suffix: each would replace its file
        panel.applySettings (settings);

        panel.run();
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000));
        EXPECT_EQ (alert->getName(), "Unable to Run the Batch");
        const auto text = alert->getDescription();
        EXPECT_TRUE (text.contains ("4.wav")) << text;
        EXPECT_FALSE (text.contains ("5.wav")) << text;
        EXPECT_TRUE (text.endsWith ("(and 2 more)")) << text;
        click (*alert, "OK");
        EXPECT_FALSE (panel.isRunning());
    }

    TEST (BatchWindow, TheAssistantRewritesALineTheCursorLeavesOnce)
    {
        Window w;
        auto& panel = w.panel();
        w.window->show();

        // Without the model nothing is offered.
        type (panel.scriptEditor, "select all\nmake it loud\n");
        EXPECT_FALSE (panel.rewriteButton.isVisible());

        const auto model = testing::installTinyModel();
        // Atomic so that the count stays right if the panel calls askModel from a thread other
        // than this one.
        std::atomic<int> asked { 0 };
        // Stands in for the language model with fixed replies. Lines and question are filled in
        // for every reply; the kind decides which of them the panel uses. "normalise" is spelled
        // differently from the result expected below, which shows that replies are rewritten in
        // the script's own wording before they go in.
        panel.askModel = [&asked] (const juce::String& line, const std::function<bool()>&, juce::String&)
        {
            ++asked;
            AssistantReply reply;
            reply.kind = line.startsWith ("make it") ? AssistantReply::script : AssistantReply::unclear;
            reply.lines = { "normalise to -1 dB" };
            reply.question = "Shout how?";
            return std::optional<AssistantReply> (reply);
        };
        // Called by hand because the model was installed after the last edit, and no text change
        // follows to trigger a new check.
        panel.checkScript();
        EXPECT_TRUE (panel.rewriteButton.isVisible());
        EXPECT_EQ (panel.rewriteButton.getRight(), panel.scriptEditor.getRight());

        auto putCaretOn = [&] (int line)
        {
            const auto text = panel.scriptEditor.getText();
            int position = 0;
            for (int i = 0; i < line; ++i)
                position = text.indexOf (position, "\n") + 1;
            panel.scriptEditor.setCaretPosition (position + 2);
            test::runMessagesUntil ([] { return false; }, 450);     // the 5 Hz watch sees it
        };
        putCaretOn (1);
        EXPECT_EQ (asked.load(), 0);
        putCaretOn (0);
        // The text is part of the condition because the counter rises before the reply has been
        // put into the script.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return panel.getPendingRewrites() == 0 && asked.load() == 1
                                                        && panel.scriptEditor.getText() != "select all\nmake it loud\n"; }, 10000));
        EXPECT_EQ (panel.scriptEditor.getText(), "select all\nnormalize to -1 dB\n");
        EXPECT_EQ (panel.getStatusText(), "\"make it loud\" is now: normalize to -1 dB (Ctrl+Z undoes it)");
        EXPECT_EQ (panel.checkLabel.getText(), "Ready: 2 steps for each file.");
        EXPECT_FALSE (panel.rewriteButton.isVisible());

        // The same line again is not asked again.
        type (panel.scriptEditor, "select all\nmake it loud\n");
        // Visits and leaves the line exactly as before. putCaretOn() has waited several ticks by
        // the time the counter is read, so a second request would have shown up.
        putCaretOn (1);
        putCaretOn (0);
        EXPECT_EQ (asked.load(), 1);

        // A line above the caret is replaced and the caret stays on its own text.
        type (panel.scriptEditor, "make it louder\nselect all\nreverse\n");
        putCaretOn (0);
        putCaretOn (2);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return asked.load() == 2 && panel.getPendingRewrites() == 0; }, 10000));
        EXPECT_EQ (panel.scriptEditor.getText(), "normalize to -1 dB\nselect all\nreverse\n");
        EXPECT_EQ (panel.scriptEditor.getCaretPosition(), panel.scriptEditor.getText().indexOf ("reverse") + 2);

        // A reply that gives no lines stays in the status line; a batch rule hides the button.
        type (panel.scriptEditor, "shout\n");
        putCaretOn (0);
        // The position asked for lies past the end of the text; JUCE limits it to the end, which
        // is the blank last line, so "shout" has been left.
        putCaretOn (1);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return asked.load() == 3 && panel.getPendingRewrites() == 0; }, 10000));
        EXPECT_EQ (panel.scriptEditor.getText(), "shout\n");
        EXPECT_EQ (panel.getStatusText(), "The assistant couldn't write \"shout\" as script lines. Shout how?");
        type (panel.scriptEditor, "save\n");
        EXPECT_FALSE (panel.rewriteButton.isVisible());
        // Removes the installed model so that later tests begin without one.
        model.deleteFile();
    }

    TEST (BatchWindow, RewriteAsScriptAsksTheModelAndAsksBeforeChangingTheLine)
    {
        Window w;
        auto& panel = w.panel();
        w.window->show();
        const auto model = testing::installTinyModel();
        // The model is installed before the text is typed this time, so the check that follows
        // typing is enough to show the button.
        type (panel.scriptEditor, "select all\nmake it loud\n");
        ASSERT_TRUE (panel.rewriteButton.isVisible());
        test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), "batch-window-rewrite.png");

        // The tiny model can't take the assistant's prompt: its error is shown.
        click (panel, "Rewrite as Script");
        juce::AlertWindow* alert = nullptr;
        // A long limit, as the request goes to the real model, which has to be loaded first. The
        // checks after the alert confirm that it was loaded and that the button can be used again
        // after a failure.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 60000));
        EXPECT_EQ (alert->getName(), "Unable to Rewrite");
        EXPECT_TRUE (alert->getDescription().endsWith ("The request is too long for the language model.")) << alert->getDescription();
        click (*alert, "OK");
        ASSERT_TRUE (test::runMessagesUntil ([&] { return getFrontAlert() == nullptr; }, 5000));
        EXPECT_TRUE (panel.rewriteButton.isEnabled());
        EXPECT_TRUE (w.context->languageModel.isLoaded());

        // A reply becomes lines only after "Use These Lines".
        panel.askModel = [] (const juce::String&, const std::function<bool()>&, juce::String&)
        {
            AssistantReply reply;
            reply.kind = AssistantReply::edit;
            reply.actions = { "fade in", "fade out" };
            return std::optional<AssistantReply> (reply);
        };
        // An answer for a script edited while the question is up changes nothing.
        click (panel, "Rewrite as Script");
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 10000));
        // The script changes after the question was asked, so the line it speaks of may have moved
        // or gone. Accepting the old answer must then leave the new text alone.
        type (panel.scriptEditor, "select all\nmake it loud\n# later\n");
        click (*alert, "Use These Lines");
        ASSERT_TRUE (test::runMessagesUntil ([&] { return getFrontAlert() == nullptr; }, 5000));
        // Gives a late change time to arrive; without this pause the comparison could pass too
        // early.
        test::runMessagesUntil ([] { return false; }, 100);
        EXPECT_EQ (panel.scriptEditor.getText(), "select all\nmake it loud\n# later\n");

        type (panel.scriptEditor, "select all\nmake it loud\n");
        click (panel, "Rewrite as Script");
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 10000));
        EXPECT_EQ (alert->getName(), "Rewrite Line 2?") << alert->getDescription();
        // While the question is up the script is untouched. Accepting it replaces the one line
        // with two, each action completed to a full step, so "fade in" becomes "fade in equal
        // power".
        EXPECT_EQ (panel.scriptEditor.getText(), "select all\nmake it loud\n");
        test::savePicture (alert->createComponentSnapshot (alert->getLocalBounds(), true, 1.0f), "batch-window-rewrite-question.png");
        click (*alert, "Use These Lines");
        EXPECT_TRUE (test::runMessagesUntil ([&] { return panel.scriptEditor.getText() != "select all\nmake it loud\n"; }, 5000));
        EXPECT_EQ (panel.scriptEditor.getText(), "select all\nfade in equal power\nfade out equal power\n");
        model.deleteFile();
    }

    TEST (BatchWindow, SaveScriptWritesAVarnscriptAndAsksBeforeReplacingOne)
    {
        Window w;
        auto& panel = w.panel();
        test::TempFolder folder;
        // Sets the folder in which the chooser opens, keeping the test away from real folders.
        w.context->getSettings().setValue ("batchScriptFolder", folder.get().getFullPathName());
        type (panel.scriptEditor, "select all\nnormalize to -1 dB\n");
        folder.file ("Old.varnscript").replaceWithText ("reverse\n");

        // Saves under a name as a user would, by typing it into the chooser and pressing Return.
        // The chooser is found by searching the open windows. A failed ASSERT ends this lambda,
        // and the test goes on to its next check.
        auto saveAs = [&] (const juce::String& name)
        {
            panel.saveScript();
            auto* box = test::waitForChooser();
            ASSERT_NE (box, nullptr);
            auto* browser = test::findChild<juce::FileBrowserComponent> (*box);
            ASSERT_NE (browser, nullptr);
            // The proposal is the same on the second save, even though the script has been saved
            // under another name by then.
            EXPECT_EQ (browser->getSelectedFile (0), folder.file ("Batch.varnscript"));
            auto* nameBox = test::findChild<juce::TextEditor> (*browser);
            ASSERT_NE (nameBox, nullptr);
            nameBox->setText (name, true);
            ASSERT_TRUE (nameBox->onReturnKey != nullptr);
            nameBox->onReturnKey();
            test::runMessagesUntil ([] { return test::findChooser() == nullptr; }, 5000);
        };

        // A name typed with another extension becomes a script file, written with CR LF.
        saveAs ("Mine.txt");
        // Waits for the file itself, since the chooser may close before the script is written.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return folder.file ("Mine.varnscript").existsAsFile(); }, 5000));
        EXPECT_FALSE (folder.file ("Mine.txt").exists());
        EXPECT_EQ (folder.file ("Mine.varnscript").loadFileAsString(), "select all\r\nnormalize to -1 dB\r\n");

        // The chooser warned for Old.txt, not for the script file it becomes: asked here.
        saveAs ("Old.txt");
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000));
        EXPECT_EQ (alert->getName(), "Replace \"Old.varnscript\"?");
        // The old content must still be there while the question is open; it is overwritten only
        // after Replace.
        EXPECT_EQ (folder.file ("Old.varnscript").loadFileAsString().trim(), "reverse");
        click (*alert, "Replace");
        EXPECT_TRUE (test::runMessagesUntil ([&] { return folder.file ("Old.varnscript").loadFileAsString().startsWith ("select all"); }, 5000));
    }

    TEST (BatchWindow, TheStepListSearchesTheCatalogueAndAddsStepsThroughTheirForms)
    {
        Window w;
        auto& panel = w.panel();
        w.window->show();
        auto& steps = panel.stepList;
        // Puts the visible rows into one string for easy comparison. A negative index marks a
        // section header, written in capitals here; a step gives its tooltip. One text is added
        // for each row, so the number collected so far is also the current row's number.
        const auto titles = [&steps]
        {
            juce::StringArray texts;
            for (const auto& row : steps.getRows())
                texts.add (row.index < 0 ? row.section.toUpperCase() : steps.getTooltipForRow ((int) texts.size()));
            return texts.joinIntoString ("|");
        };
        // Asserted and not just expected, because the rows are indexed right after it.
        ASSERT_GT (steps.getRows().size(), 84u);
        EXPECT_EQ (steps.getRows()[0].section, "Selection");
        EXPECT_EQ (steps.getTooltipForRow (1), "select all");
        EXPECT_EQ (steps.getTooltipForRow (0), "");

        // Every word must be found, in the title, the example or the section; quotes keep words together.
        type (steps.getSearchField(), "Sample RATE");
        EXPECT_EQ (titles(), "FORMAT|convert sample rate to 44100|modify sample rate to 44100");
        type (steps.getSearchField(), "\"go to\" marker");
        EXPECT_EQ (titles(), "SELECTION|go to marker \"Name\"");
        // Sections without a matching step lose their headers too, so the list is completely
        // empty.
        type (steps.getSearchField(), "no such step");
        EXPECT_TRUE (steps.getRows().empty());

        // A header row passes its selection to the step under it.
        type (steps.getSearchField(), "loop");
        // Row 0 is a header and can't be added, so the selection moves on to row 1.
        steps.getList().selectRow (0);
        EXPECT_EQ (steps.getList().getSelectedRow(), 1);

        // Return adds the first match; a step with settings asks for them first.
        type (panel.scriptEditor, "");
        type (steps.getSearchField(), "crossfade");
        ASSERT_TRUE (steps.getSearchField().onReturnKey != nullptr);
        steps.getSearchField().onReturnKey();
        auto* form = waitForForm();
        ASSERT_NE (form, nullptr);
        EXPECT_EQ (form->getTitle(), "Crossfade Loop");
        EXPECT_EQ ((double) form->getParams()["length"], 50.0);
        // A copy is changed and handed back through applyValues(), so the form updates its
        // controls as well as its values.
        auto values = form->getParams();
        values.set ("shape", 1);
        form->applyValues (values);
        if (auto* dialog = form->findParentComponentOfClass<juce::DialogWindow>())
            test::savePicture (dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f), "batch-window-step-form.png");
        form->pressOK();
        ASSERT_TRUE (test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() == nullptr; }, 5000));
        // The shape set to 1 is the "equal power" at the end of the line; the length of 50 ms is
        // the form's default.
        EXPECT_EQ (panel.scriptEditor.getText(), "crossfade loop 50 ms, end into start, equal power");

        // The next time the form starts from the values last applied; a step without settings goes in as it is.
        steps.getSearchField().onReturnKey();
        form = waitForForm();
        ASSERT_NE (form, nullptr);
        // Pressing OK earlier stored the shape. This form is cancelled, and the final text shows
        // that no second crossfade line was added.
        EXPECT_EQ ((int) form->getParams()["shape"], 1);
        form->pressCancel();
        ASSERT_TRUE (test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() == nullptr; }, 5000));
        type (steps.getSearchField(), "select all");
        steps.getSearchField().onReturnKey();
        // The caret's line has text, so the step goes on a new line below. No form is opened, and
        // the text is there as soon as the key handler returns.
        EXPECT_EQ (panel.scriptEditor.getText(), "crossfade loop 50 ms, end into start, equal power\nselect all");
        EXPECT_EQ (ProcessSettingsComponent::getFront(), nullptr);
    }

    TEST (BatchWindow, SettingsChangeTheCaretsLineThroughItsForm)
    {
        Window w;
        auto& panel = w.panel();
        w.window->show();
        const juce::String script ("select all\nrepair clicks sensitivity 2\n# a note\ncut\nfrobnicate\nnormalize to 90%\n");
        type (panel.scriptEditor, script);
        const auto lineStart = [&script] (int line)
        {
            int at = 0;
            for (int i = 0; i < line; ++i)
                at = script.indexOf (at, "\n") + 1;
            return at;
        };

        // "Settings..." starts the form from the line's own values, not those last applied.
        w.context->processSettings["RCLK"] = juce::NamedValueSet();
        w.context->processSettings["RCLK"].set ("amount", 70.0);
        panel.scriptEditor.setCaretPosition (lineStart (1) + 3);
        click (panel, "Settings...");
        auto* form = waitForForm();
        ASSERT_NE (form, nullptr);
        EXPECT_EQ (form->getTitle(), "Repair Clicks");
        EXPECT_EQ ((double) form->getParams()["amount"], 10.0);
        form->pressOK();
        ASSERT_TRUE (test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() == nullptr; }, 5000));
        // OK writes the line again in the current wording, with an amount in place of the
        // sensitivity, and leaves the other lines alone. It also stores 10 as the value last
        // applied, over the planted 70.
        EXPECT_EQ (panel.scriptEditor.getText(), script.replace ("repair clicks sensitivity 2", "repair clicks amount 10%"));
        EXPECT_EQ ((double) w.context->processSettings["RCLK"]["amount"], 10.0);

        // The editor's menu item does the same; a process line goes through the registry's description.
        type (panel.scriptEditor, script);
        panel.scriptEditor.setCaretPosition (lineStart (5));
        panel.scriptEditor.performPopupMenuAction (ScriptEditor::settingsItemId);
        form = waitForForm();
        ASSERT_NE (form, nullptr);
        // The "90%" in the line selects unit 1 and fills in the percentage.
        EXPECT_EQ ((int) form->getParams()["unit"], 1);
        EXPECT_EQ ((double) form->getParams()["percent"], 90.0);
        auto values = form->getParams();
        values.set ("percent", 80.0);
        form->applyValues (values);

        // An edit made while the form is up wins: OK then changes nothing.
        type (panel.scriptEditor, script + "reverse\n");
        form->pressOK();
        ASSERT_TRUE (test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() == nullptr; }, 5000));
        EXPECT_EQ (panel.scriptEditor.getText(), script + "reverse\n");

        // A right-click outside the selection takes the caret to the line clicked: the menu's item is about that line.
        type (panel.scriptEditor, script);
        panel.scriptEditor.setCaretPosition (lineStart (1));
        const auto target = panel.scriptEditor.getCaretRectangleForCharIndex (lineStart (5) + 2).getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent rightClick (juce::Desktop::getInstance().getMainMouseSource(), target, juce::ModifierKeys::rightButtonModifier,
                                           0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel.scriptEditor, &panel.scriptEditor, now, target, now, 1, false);
        // Calling the handler directly opens the context menu too; it is dismissed at once so that
        // it can't get in the way of later clicks.
        panel.scriptEditor.mouseDown (rightClick);
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_EQ (panel.getCaretLineNumber(), 5);
        // The selection runs from the start of "cut" to four characters into "normalize", so the
        // same click now falls inside it.
        panel.scriptEditor.setHighlightedRegion ({ lineStart (3), lineStart (5) + 4 });
        panel.scriptEditor.mouseDown (rightClick);
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_EQ (panel.scriptEditor.getHighlightedText(), "cut\nfrobnicate\nnorm") << "a right-click in the selection keeps it";

        // A comment and the blank last line get the same advice, a step without settings is named,
        // and an unreadable line adds the reason at the end, which is why only the beginning is
        // compared.
        struct Case { int line; const char* error; };
        const Case cases[] {
            { 2, "No Settings: Put the cursor on a step's line to see its settings." },
            { 6, "No Settings: Put the cursor on a step's line to see its settings." },
            { 3, "No Settings: \"cut\" has no settings to set here. Any names or times in it can be typed." },
            { 4, "No Settings: Varn can't read this line, so it can't show its settings: " },
        };
        for (const auto& c : cases)
        {
            panel.scriptEditor.setCaretPosition (lineStart (c.line));
            click (panel, "Settings...");
            const auto error = takeError();
            EXPECT_TRUE (error.startsWith (c.error)) << c.line << ": " << error;
            EXPECT_EQ (ProcessSettingsComponent::getFront(), nullptr);
        }
        // None of the four refusals may have touched the script.
        EXPECT_EQ (panel.scriptEditor.getText(), script);
    }

    TEST (BatchWindow, ALongScriptCostsLittleMessageThreadTimeAndNoneWhileHidden)
    {
        Window w;
        auto& panel = w.panel();
        w.window->show();
        juce::StringArray lines;
        // Three kinds of line in turn: 4998 is "gain -49.98 dB", 4999 is "marker at 83:19 "Take
        // 4999"" and 5000 is a comment. Every marker's name holds its line number from 0, which
        // makes a given line easy to find.
        for (int i = 0; i < 10000; ++i)
            lines.add (i % 3 == 0 ? "gain -" + juce::String (i / 100) + "." + juce::String (i % 100).paddedLeft ('0', 2) + " dB"
                     : i % 3 == 1 ? "marker at " + juce::String (i / 60) + ":" + juce::String (i % 60).paddedLeft ('0', 2)
                                        + " \"Take " + juce::String (i) + "\""
                                  : "# step " + juce::String (i) + " of the long script");
        type (panel.scriptEditor, lines.joinIntoString ("\n"));
        panel.scriptEditor.grabKeyboardFocus();
        // 5002 leaves a remainder of 1 when divided by 3, so it is a marker line and the caret
        // lands inside its name.
        panel.scriptEditor.setCaretPosition (panel.scriptEditor.getText().indexOf ("Take 5002"));
        // Lets the work caused by loading the script and moving the caret finish, so that it isn't
        // charged to the first key measured.
        test::runMessagesUntil ([] { return false; }, 500);
        ASSERT_EQ (panel.getCaretLineNumber(), 5002);

        // What the message thread spends on one key, the watch's ticks and the painting after
        // it; each key goes three times.
        struct Case { const char* what; juce::KeyPress key; };
        const Case cases[] {
            { "caret down", juce::KeyPress (juce::KeyPress::downKey) },
            { "caret right", juce::KeyPress (juce::KeyPress::rightKey) },
            { "a keystroke", juce::KeyPress ('x', {}, 'x') },
            { "a line break", juce::KeyPress (juce::KeyPress::returnKey) },
        };
        // Keys go straight to the editor and in this order, each allowed 10 ms. The order matters
        // to the position checked next.
        for (const auto& c : cases)
            EXPECT_LT (messageThreadCost ([&] { panel.scriptEditor.keyPressed (c.key); }), 10.0) << c.what;
        EXPECT_EQ (panel.getCaretLineNumber(), 5008);
        EXPECT_TRUE (panel.checkLabel.getText().startsWith ("Line 5009: Varn doesn't know")) << panel.checkLabel.getText();

        w.window->setVisible (false);
        EXPECT_LT (messageThreadCost ([] {}), 2.0) << "hidden, the window does nothing";
        // The last edits have to be in the stored settings by now, although the window was hidden
        // and not destroyed.
        EXPECT_EQ (w.context->getSettings().getValue ("batchScript"), panel.scriptEditor.getText());
    }
}
