// The AI Tools dialog over an AI folder of the test's own, with its model files served by a
// server on 127.0.0.1 that the model address settings name.
#include "controls/dialogs/DemucsSettingsComponent.h"

#include "app/AppContext.h"
#include "app/ModelDownloads.h"
#include "app/look/VarnLookAndFeel.h"
#include "controls/dialogs/LaunchFitted.h"

#include "ContextFixture.h"
#include "DisplaySupport.h"
#include "HttpTestServer.h"
#include "Pictures.h"
#include "TinyWhisperModel.h"
#include "WholeGguf.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace varn
{
    namespace
    {
        // Gives each test its own server, settings, AI folder and context, so that models,
        // downloads and saved addresses don't carry over. Tests put files in place first and then
        // open the dialog, which looks at them as it opens. After closing it they call open()
        // again and use the new panel, not the old reference.
        class AITools : public testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                juce::StringPairArray values;
                values.set ("assistantModelUrl", server.getRoot() + "assistant.gguf");
                values.set ("speechModelsUrl", server.getRoot() + "whisper/");
                // Written before make(), so the context starts with the model addresses already
                // pointing at the test's server.
                fixture.writeSettings (values);
                fixture.make();
            }

            void TearDown() override
            {
                // The hook is global and would otherwise alter the model list of later tests.
                modelDownloadsForTesting = nullptr;
                // Dialogs use the context, so they are closed before it is reset, and the look is
                // cleared once nothing drawn with it remains.
                closeFittedDialogs();
                fixture.context.reset();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            AppContext& context() { return *fixture.context; }

            // Opens the dialog the way the program does and finds it by its title, waiting until
            // it is on screen. The panel is the window's content component.
            DemucsSettingsComponent& open()
            {
                showDemucsSettings (context());
                juce::DialogWindow* window = nullptr;
                test::runMessagesUntil ([&] { return (window = test::findDialogWindow ("AI Tools")) != nullptr && window->isShowing(); }, 5000);
                return *dynamic_cast<DemucsSettingsComponent*> (window->getContentComponent());
            }

            // Finds a button by the text it shows now, so the lookup also checks the label. The
            // download button's text changes with its state, so tests look it up again after each
            // change.
            static juce::Button& button (DemucsSettingsComponent& panel, const juce::String& text)
            {
                auto* found = test::findButton (panel, text);
                EXPECT_NE (found, nullptr) << text;
                return *found;
            }

            // Calling onClick directly would work on a disabled button too, so the enabled state
            // is asserted first. The function returns void because the ASSERT macros need that.
            static void click (juce::Button& b)
            {
                ASSERT_TRUE (b.isEnabled()) << b.getButtonText();
                b.onClick(); // at once: a triggered click waits for the message loop
            }

            static juce::ComboBox& box (DemucsSettingsComponent& panel) { return *test::findChild<juce::ComboBox> (panel); }

            // Creates the file first, as resize_file needs one that exists. Growing an empty file
            // fills it with zeros, which gives the right size without the contents of a model.
            static void makeFileOfSize (const juce::File& file, juce::int64 size)
            {
                file.getParentDirectory().createDirectory();
                file.create();
                std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size);
            }

            // Pumps messages for 100 ms so that pending layout is done, then saves the whole
            // window and not just the panel.
            void picture (DemucsSettingsComponent& panel, const char* name)
            {
                test::runMessagesUntil ([] { return false; }, 100);
                auto& window = *panel.getTopLevelComponent();
                EXPECT_TRUE (test::savePicture (window.createComponentSnapshot (window.getLocalBounds()), name).existsAsFile());
            }

            // Asks for the list afresh, so it follows the current settings. The assistant comes
            // first and the speech models after it; the box numbers them from 1, so index 1 is
            // item 2.
            std::vector<ModelDownload> models() { return getModelDownloads (&context().getSettings()); }

            test::HttpTestServer server;
            test::ContextFixture fixture;
            // Declared after fixture, whose folder it names, and set up before SetUp builds the
            // context.
            test::ScopedEnvironment aiFolder { "VARN_AI_DIR", fixture.folder.file ("AI").getFullPathName().toRawUTF8() };
            VarnLookAndFeel look;
        };
    }

    TEST_F (AITools, WithEveryModelHereTheFirstIsChosenAndReadsDownloaded)
    {
        // Models that read as loading reads them: a whole GGUF, the tests' speech model.
        const test::TempFolder temp;
        ASSERT_TRUE (test::writeTinyWhisperModel (temp.file ("speech.bin")));
        const auto speechSize = temp.file ("speech.bin").getSize();
        // Makes the small test model's size the expected size of the speech models, so copies of
        // it count as complete. It has to be set before models() or open() asks for the list.
        modelDownloadsForTesting = [speechSize] (std::vector<ModelDownload>& downloads)
        {
            for (auto& model : downloads)
                if (model.kind == ModelDownload::Kind::speech)
                    model.size = speechSize;
        };
        for (auto& model : models())
        {
            model.file.getParentDirectory().createDirectory();
            ASSERT_TRUE (model.kind == ModelDownload::Kind::assistant ? test::writeWholeGguf (model.file, model.size)
                                                                      : temp.file ("speech.bin").copyFileTo (model.file));
        }
        // An empty file is enough here: the dialog is only expected to report its path.
        const auto demucs = fixture.folder.file ("bin/demucs");
        demucs.getParentDirectory().createDirectory();
        demucs.create();
        context().setDemucsPath (demucs);

        auto& panel = open();
        EXPECT_EQ (panel.getWidth(), 600);
        EXPECT_EQ (panel.getHeight(), 500);
        // Nothing is missing, so the choice falls on the first item instead of the first missing
        // one.
        EXPECT_EQ (box (panel).getSelectedId(), 1);
        EXPECT_EQ (box (panel).getNumItems(), 4);
        EXPECT_TRUE (box (panel).getItemText (0).startsWith ("Assistant: Qwen3 4B Instruct - ")) << box (panel).getItemText (0);
        EXPECT_TRUE (box (panel).getItemText (1).startsWith ("Speech: Large v3 Turbo - Best accuracy, most languages ("))
            << box (panel).getItemText (1);
        // The size is known at once, but reading the model takes longer, so the text first says
        // that it is being checked. The Downloaded button and the final text are looked at after
        // that.
        EXPECT_TRUE (panel.getInfoText().contains ("\nChecking Qwen3 4B Instruct...")) << panel.getInfoText();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.getInfoText().contains ("Checking"); }, 5000)) << panel.getInfoText();
        auto& download = button (panel, "Downloaded");
        EXPECT_FALSE (download.isEnabled());
        const auto text = panel.getInfoText();
        EXPECT_TRUE (text.startsWith ("Using Demucs at:\n" + demucs.getFullPathName() + "\n\nDenoise (in DSP > Repair)")) << text;
        EXPECT_TRUE (text.contains ("ASSISTANT (Inspector > Processing Assistant)\nReady: Qwen3 4B Instruct, running on this computer."));
        EXPECT_TRUE (text.contains ("TRANSCRIBE (DSP > Transcribe)\nReady: Large v3 Turbo, running on this computer."));
        EXPECT_TRUE (text.contains ("GENERATE (Inspector > Generate)\nVarn's AI environment isn't set up ("));
        picture (panel, "ai-tools-ready.png");

        // A file of the right size that doesn't read as a model is damaged, and is downloaded again.
        closeFittedDialogs();
        // Deleted first, because resizing the existing file to the size it already has would keep
        // its valid contents. The new one has the right size but holds only zeros.
        models().at (1).file.deleteFile();
        makeFileOfSize (models().at (1).file, speechSize);
        auto& damaged = open();
        // Has to be selected by hand: a file of the right size doesn't count as missing when the
        // dialog picks its first item.
        box (damaged).setSelectedId (2, juce::sendNotificationSync);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! damaged.getInfoText().contains ("Checking"); }, 5000));
        EXPECT_TRUE (damaged.getInfoText().contains ("TRANSCRIBE (DSP > Transcribe)\nVarn couldn't load the speech model "
                                                     "(ggml-large-v3-turbo-q5_0.bin). It may be damaged; try downloading it again."))
            << damaged.getInfoText();
        EXPECT_TRUE (button (damaged, "Download").isEnabled());

        // A file of the wrong size counts as missing.
        makeFileOfSize (models().at (2).file, 1000);
        closeFittedDialogs();
        auto& again = open();
        // Item 3 is index 2, the file of 1000 bytes. The damaged file at index 1 comes earlier but
        // is passed over, so the choice on opening goes by size alone.
        EXPECT_EQ (box (again).getSelectedId(), 3);
        EXPECT_TRUE (button (again, "Download").isEnabled());
    }

    // Cancels a download halfway and checks that the panel is ready for another at once, while the
    // partial file goes away shortly after.
    TEST_F (AITools, ADownloadShowsItsProgressAndCancelLeavesNoPartialFile)
    {
        server.reply ("/assistant.gguf", { 200, juce::String::repeatedString ("m", 20 * 1024 * 1024), 2000 });
        // The download that is cancelled is the size its server says.
        modelDownloadsForTesting = [] (std::vector<ModelDownload>& downloads) { downloads.front().size = 20 * 1024 * 1024; };
        auto& panel = open();
        EXPECT_TRUE (panel.getInfoText().startsWith ("Demucs isn't installed.\n\nDenoise uses Demucs"));
        EXPECT_TRUE (panel.getInfoText().contains ("type this in a terminal:\n\n    pipx install demucs\n\n"));
        EXPECT_EQ (box (panel).getSelectedId(), 1);
        click (button (panel, "Download"));
        // No waiting is needed: click() runs the handler directly, and the download counts as
        // started when it returns.
        EXPECT_TRUE (panel.isDownloading());
        EXPECT_NE (test::findButton (panel, "Cancel Download"), nullptr);
        // A MB is 1024 * 1024 bytes here: the 20971520 bytes read as 20.0, where millions of bytes
        // would give 21.0.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return panel.getInfoText().contains (" MB of 20.0 MB"); }, 10000)) << panel.getInfoText();
        // The progress is the last paragraph of the info text, so what follows the last blank line
        // is the part to check.
        const auto last = panel.getInfoText().fromLastOccurrenceOf ("\n\n", false, false);
        EXPECT_TRUE (last.startsWith ("Downloading Assistant: Qwen3 4B Instruct... ")) << last;
        picture (panel, "ai-tools-downloading.png");

        const auto target = models().front().file;
        // Data is collected beside the target under its name plus ".partial", so a file with the
        // model's own name isn't there until the download is complete.
        const auto partial = target.getSiblingFile (target.getFileName() + ".partial");
        EXPECT_TRUE (partial.existsAsFile());
        click (button (panel, "Cancel Download"));
        EXPECT_FALSE (panel.isDownloading());
        EXPECT_TRUE (panel.getInfoText().endsWith ("\n\nDownload cancelled."));
        // Removing the partial file isn't finished when the click returns, hence the wait, while
        // the panel's own state has already changed.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return ! partial.existsAsFile(); }, 5000));
        EXPECT_FALSE (target.existsAsFile());
        EXPECT_TRUE (button (panel, "Download").isEnabled());
    }

    // Covers two ways to fail, each with its own message: a transfer that ends with the wrong
    // size, and one that can't start at all.
    TEST_F (AITools, WithoutALengthTheSizeAloneShowsAndAWrongSizeFails)
    {
        // The final false makes the server leave out the length, so the panel can't show a total.
        // The 2000000 bytes sent aren't the size expected of this model.
        server.reply ("/whisper/ggml-large-v3-turbo-q5_0.bin", { 200, juce::String::repeatedString ("s", 2 * 1000 * 1000), 1000, false });
        // With the assistant in place, the first speech model is the first missing one, so the
        // dialog opens on item 2.
        ASSERT_TRUE (test::writeWholeGguf (models().front().file, models().front().size));
        auto& panel = open();
        EXPECT_EQ (box (panel).getSelectedId(), 2);
        click (button (panel, "Download"));
        // Reads the text again on each call, so it can be used inside the waits.
        const auto last = [&] { return panel.getInfoText().fromLastOccurrenceOf ("\n\n", false, false); };
        // Ending in " MB" means an amount has been shown with nothing after it; the next checks
        // make sure that no " of " total is given.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return last().endsWith (" MB"); }, 10000)) << last();
        EXPECT_TRUE (last().startsWith ("Downloading Speech: Large v3 Turbo... ")) << last();
        EXPECT_FALSE (last().contains (" of ")) << last();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.isDownloading(); }, 15000));
        EXPECT_TRUE (panel.getInfoText().endsWith ("\n\nThe download failed. Check your internet connection and try again.")) << panel.getInfoText();
        const auto target = models().at (1).file;
        EXPECT_FALSE (target.existsAsFile());
        // A file of the wrong size is not kept under either name, so it can't be taken for a model
        // later.
        EXPECT_FALSE (target.getSiblingFile (target.getFileName() + ".partial").existsAsFile());
        EXPECT_TRUE (button (panel, "Download").isEnabled());

        // No server at all: the download could not start.
        context().getSettings().setValue ("speechModelsUrl", "http://127.0.0.1:9/");
        // The address was changed while the old dialog was open, so a new one is opened to try it.
        closeFittedDialogs();
        auto& again = open();
        click (button (again, "Download"));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! again.isDownloading(); }, 15000));
        EXPECT_TRUE (again.getInfoText().endsWith ("\n\nCouldn't start the download. Check your internet connection.")) << again.getInfoText();
    }

    TEST_F (AITools, TheCopyButtonsPutTheCommandsOnTheClipboard)
    {
        auto& panel = open();
        click (button (panel, "Copy Install Command"));
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "pipx install demucs");
        click (button (panel, "Copy Login Command"));
        // The path is in quotes so that a folder with spaces still works when pasted in a
        // terminal. It lies in the AI folder that VARN_AI_DIR names.
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(),
                   "\"" + fixture.folder.file ("AI/venv/bin/hf").getFullPathName() + "\" auth login");

        // A chosen file that isn't there leaves Demucs missing; Find Automatically searches again.
        context().setDemucsPath (fixture.folder.file ("nowhere/demucs"));
        click (button (panel, "Find Automatically"));
        // Searching clears the chosen path, and an empty setting stands for no choice by the user.
        EXPECT_EQ (context().getSettings().getValue ("demucsPath"), "");
    }
}
