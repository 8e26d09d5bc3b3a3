// The AI Setup window over an AI folder of the test's own: the speech model (a random one of
// the tests' own, 8 MB over a second, with its digest given as the published one) comes from a
// model server on 127.0.0.1, the environments from a fake uv.
#include "controls/setup/SetupWindow.h"

#include "app/AppContext.h"
#include "app/ModelDownloads.h"
#include "app/look/VarnLookAndFeel.h"
#include "assistant/LanguageModel.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/OpenAddress.h"

#include "ContextFixture.h"
#include "DisplaySupport.h"
#include "FakeUv.h"
#include "HttpTestServer.h"
#include "Pictures.h"
#include "TinyWhisperModel.h"
#include "WholeGguf.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace varn
{
    namespace
    {
        // The values are the row indices passed to getRow, so they must follow the panel's order.
        // With generateRow last, a loop up to it covers the other four rows.
        enum Rows { assistantRow, transcriptionRow, stemsRow, chordsRow, generateRow };

        /** Answers Close (Cmd+W), as the application's command table does. */
        struct Commands final : juce::ApplicationCommandTarget
        {
            juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
            // The only command there is, which is why getCommandInfo can ignore the id it is
            // given.
            void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (0x10100); }
            void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override
            {
                info.setInfo ("Close", {}, "File", 0);
                info.addDefaultKeypress ('w', juce::ModifierKeys::commandModifier);
            }
            // Does nothing but report success. When a test sees the window hide on Cmd+W, the
            // window did that itself; this target only supplies the key mapping.
            bool perform (const InvocationInfo&) override { return true; }
        };

        /** A file of exactly that size that takes no room (the models are gigabytes). */
        void makeFileOfSize (const juce::File& file, juce::int64 size)
        {
            // resize_file needs an existing file, so the folder and the file are made first. A
            // file that already has content keeps its leading bytes; whatever is added reads as
            // zeros.
            file.getParentDirectory().createDirectory();
            file.create();
            std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size);
        }

        void makeAssistantModel()
        {
            // Unlike makeFileOfSize, this writes a GGUF that also passes a look at its content, at
            // the full size the model must have.
            EXPECT_TRUE (test::writeWholeGguf (LanguageModel::getModelFile (LanguageModel::getModel()), LanguageModel::getModel().size));
        }

        // Leaves the traces of an installed environment without running anything: an empty file at
        // the tool's path and the record of its requirements. The text is written as it stands, in
        // UTF-8 without a byte order mark or changed line endings.
        void makeEnvironment (const AISetup::Environment& environment)
        {
            const auto tool = AISetup::getTool (environment, environment.tool);
            tool.getParentDirectory().createDirectory();
            tool.create();
            AISetup::getEnvironmentDirectory (environment).getChildFile ("varn-requirements.txt")
                .replaceWithText (environment.requirements, false, false, nullptr);
        }

        /** A tiny speech model's bytes and SHA-1, made once for each seed. */
        struct ServedModel
        {
            std::string bytes;
            juce::String sha1;

            static const ServedModel& get (int seed)
            {
                // Shared by all tests of the process, since the bytes are costly to make.
                // References into a std::map stay valid when other seeds are added, so callers may
                // keep the result. Empty bytes mean that the seed has not been made yet.
                static std::map<int, ServedModel> made;
                auto& model = made[seed];
                if (model.bytes.empty())
                {
                    const test::TempFolder temp;
                    const auto file = temp.file ("model.bin");
                    EXPECT_TRUE (test::writeTinyWhisperModel (file, seed));
                    juce::MemoryBlock data;
                    file.loadFileAsData (data);
                    // The length is passed along because the model is binary and may contain zero
                    // bytes.
                    model.bytes.assign (static_cast<const char*> (data.getData()), data.getSize());
                    model.sha1 = AISetup::digestOf (file, true);
                }
                return model;
            }
        };

        // Gives each test its own AI folder, server and context. SetUp prepares the server's
        // answer, the download hook and the settings before it makes the context; the window comes
        // later, from open(). TearDown takes things apart in the opposite direction: alerts,
        // window, hooks, context, look.
        class SetupWindowTest : public testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                // Over a second (a speech model counts once it passes 1 MB).
                server.reply ("/ggml-large-v3-turbo-q5_0.bin", { 200, {}, 1000, true, {}, ServedModel::get (1).bytes });
                // Makes the download list agree with what the server sends. Only speech models are
                // changed; the assistant's entry keeps its own size and digest.
                modelDownloadsForTesting = [] (std::vector<ModelDownload>& downloads)
                {
                    for (auto& model : downloads)
                        if (model.kind == ModelDownload::Kind::speech)
                        {
                            // Seed 2 belongs to the base model and seed 1 to every other speech
                            // model. The server answers for the turbo file with seed 1, so its
                            // size and SHA-1 match the list and the download is accepted.
                            const auto& served = ServedModel::get (model.file.getFileName() == "ggml-base.en.bin" ? 2 : 1);
                            model.size = (juce::int64) served.bytes.size();
                            model.digest = served.sha1;
                        }
                };
                juce::StringPairArray values;
                values.set ("speechModelsUrl", server.getRoot());
                values.set ("assistantModelUrl", server.getRoot() + "assistant.gguf");
                // Written before the context is made, so that it starts out with the test server's
                // addresses.
                fixture.writeSettings (values);
                auto& context = fixture.make();
                context.commandManager.registerAllCommandsForTarget (&commands);
                context.commandManager.setFirstCommandTarget (&commands);
                test::writeFakeUv (fixture.folder.get());
                openAddressForTesting = [this] (const juce::URL& url) { opened.add (url.toString (false)); };
            }

            void TearDown() override
            {
                // A test that stopped early can leave an alert open. Each one is ended in turn,
                // and since closing takes effect through the message loop, the next round waits
                // until another alert, or none, is in front. The old pointer is only compared, not
                // followed.
                while (auto* alert = getFrontAlert())
                {
                    alert->exitModalState (-1);
                    test::runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 2000);
                }
                // The window was built on the context, so it goes before the context does. The
                // hooks are global, and one of them captures this fixture, so they must not stay
                // set after the test.
                window.reset();
                openAddressForTesting = nullptr;
                modelDownloadsForTesting = nullptr;
                fixture.context->commandManager.setFirstCommandTarget (nullptr);
                fixture.context.reset();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            AppContext& context() { return *fixture.context; }

            // The returned panel belongs to the window and is valid until `window` is reset or
            // replaced. Hiding the window keeps it.
            SetupWindow::Panel& open()
            {
                window = std::make_unique<SetupWindow> (context());
                window->show();
                test::runMessagesUntil ([this] { return window->isShowing(); }, 5000);
                return window->getPanel();
            }

            static juce::String state (SetupWindow::Panel& panel, int row) { return panel.getRow (row).state.getText(); }
            static juce::Colour stateColour (SetupWindow::Panel& panel, int row)
            {
                return panel.getRow (row).state.findColour (juce::Label::textColourId);
            }

            static void click (juce::Button& button)
            {
                // A failed ASSERT leaves only this helper; the test that called it goes on.
                ASSERT_TRUE (button.isEnabled()) << button.getButtonText();
                button.onClick(); // at once: a triggered click waits for the message loop
            }

            // True means only that no install is running, whether it succeeded, failed or was
            // cancelled. Callers check the row's state and the status line for the outcome.
            static bool waitUntilIdle (SetupWindow::Panel& panel, int timeoutMs = 20000)
            {
                return test::runMessagesUntil ([&] { return ! panel.isBusy(); }, timeoutMs);
            }

            // Null when no alert came within 5 seconds or when the one in front has another title,
            // so a caller must check before it answers.
            juce::AlertWindow* waitForLicense()
            {
                test::runMessagesUntil ([] { return getFrontAlert() != nullptr; }, 5000);
                auto* alert = getFrontAlert();
                return alert != nullptr && alert->getName() == "Stable Audio Open License" ? alert : nullptr;
            }

            static void answer (juce::AlertWindow& alert, const juce::String& button)
            {
                auto* found = test::findButton (alert, button);
                ASSERT_NE (found, nullptr) << button;
                // A triggered click is delivered by the message loop, so the loop runs until this
                // alert is no longer in front. The alert may be gone by then, which is why only
                // its address is used.
                found->triggerClick();
                test::runMessagesUntil ([&alert] { return getFrontAlert() != &alert; }, 5000);
            }

            // Pixels of the returned image are in the panel's own coordinates, so tests can look
            // up a component's bounds in it directly.
            juce::Image picture (SetupWindow::Panel& panel, const char* name)
            {
                test::runMessagesUntil ([] { return false; }, 150);
                auto image = panel.createComponentSnapshot (panel.getLocalBounds());
                EXPECT_TRUE (test::savePicture (image, name).existsAsFile());
                return image;
            }

            void installEverythingButGenerate()
            {
                makeAssistantModel();
                // Entry 1 of the list is the speech model that the transcription row installs by
                // default.
                EXPECT_TRUE (test::writeTinyWhisperModel (getModelDownloads (nullptr).at (1).file));
                makeEnvironment (AISetup::getSeparation());
                makeEnvironment (AISetup::getChords());
                makeFileOfSize (AISetup::getChordModelFile(), AISetup::chordModelBytes);
                // Generate gets its environment but not its model, so its row still counts as
                // missing.
                makeEnvironment (AISetup::getGenerate());
            }

            test::HttpTestServer server;
            test::ContextFixture fixture;
            // These variables are set when the fixture is constructed, before SetUp makes the
            // context. Their values come from `fixture` and `server`, which therefore have to be
            // declared above them.
            test::ScopedEnvironment aiFolder { "VARN_AI_DIR", fixture.folder.file ("AI").getFullPathName().toRawUTF8() };
            test::ScopedEnvironment modelServer { "VARN_MODEL_SERVER", server.getRoot().toRawUTF8() };
            Commands commands;
            VarnLookAndFeel look;
            std::unique_ptr<SetupWindow> window;
            juce::StringArray opened;
        };
    }

    TEST_F (SetupWindowTest, AFileThatIsNotTheModelIsNeverCalledReady)
    {
        // 20 MB of something else for the assistant's model: refused for its size, and where the
        // size is right, for not being a GGUF; a speech model with the wrong digest likewise.
        const auto junk = juce::String::repeatedString ("m", 20 * 1024 * 1024);
        server.reply ("/assistant.gguf", { 200, junk, 300 });
        server.reply ("/ggml-large-v3-turbo-q5_0.bin", { 200, junk, 300 });
        struct Case { int row; bool sizeAsServed; const char* status; };
        // The first case keeps the published size, which 20 MB of junk misses. The second sets the
        // expected size to the 20,971,520 bytes served, so the check of the content has to refuse
        // it. The third also gets past the size and fails on the digest.
        const Case cases[] = {
            { assistantRow, false, "Processing Assistant: assistant.gguf isn't the size it should be. Try again." },
            { assistantRow, true, "Processing Assistant: The downloaded Qwen3 4B Instruct isn't a model Varn can use. Try again." },
            { transcriptionRow, true,
              "Transcription: ggml-large-v3-turbo-q5_0.bin isn't what it should be (its checksum doesn't match). Try again." },
        };
        for (const auto& c : cases)
        {
            // Takes the place of the hook from SetUp and refers to the current case, so each round
            // sets it again before it opens the window.
            modelDownloadsForTesting = [&c] (std::vector<ModelDownload>& downloads)
            {
                for (auto& model : downloads)
                {
                    if (c.sizeAsServed)
                        model.size = 20 * 1024 * 1024;
                    if (model.kind == ModelDownload::Kind::speech)
                        model.digest = "e050f7970618a659205450ad97eb95a18d69c9ee";
                }
            };
            auto& panel = open();
            click (panel.getRow (c.row).button);
            ASSERT_TRUE (waitUntilIdle (panel));
            EXPECT_EQ (panel.getStatusLabel().getText(), c.status);
            EXPECT_EQ (state (panel, c.row), "Not installed (see below)");
            // A refused download must leave neither the model nor its partial file, or a later
            // look at the folder could take the leftovers for an installed model.
            for (const auto& model : getModelDownloads (nullptr))
            {
                EXPECT_FALSE (model.file.existsAsFile()) << model.file.getFullPathName();
                EXPECT_FALSE (model.file.getSiblingFile (model.file.getFileName() + ".partial").exists());
            }
            // The next case starts with a new panel, without the failure text of this one.
            window.reset();
        }
    }

    TEST_F (SetupWindowTest, AModelPlacedByHandIsReadyOnlyWhenItPassesTheCheckThatLoadingDoes)
    {
        // The speech model: every hostile whisper file, then the tests' own; the assistant's: its
        // full size of nothing, then a GGUF that reads as a whole.
        const auto speechFile = getModelDownloads (nullptr).at (1).file;
        speechFile.getParentDirectory().createDirectory();
        // Right in size but all zeros, so a check of the size alone would accept it.
        makeFileOfSize (LanguageModel::getModelFile (LanguageModel::getModel()), LanguageModel::getModel().size);
        auto& panel = open();
        const auto damagedSpeech = "Varn couldn't load the speech model (" + speechFile.getFileName()
                                   + "). It may be damaged; try downloading it again.";
        // Refreshes the panel on every poll, because the files change behind its back. The time is
        // measured as well: a single slow refresh could overrun the limit and still end with the
        // wanted text, and that must count as a failure.
        const auto settled = [&] (int row, const juce::String& wanted)
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const bool reached = test::runMessagesUntil ([&] { panel.refresh(); return state (panel, row) == wanted; }, 2000);
            return reached && juce::Time::getMillisecondCounterHiRes() - started < 2000.0;
        };
        EXPECT_TRUE (settled (assistantRow, "Damaged: install again")) << state (panel, assistantRow);
        EXPECT_EQ (panel.getRow (assistantRow).button.getButtonText(), "Reinstall");

        int seen = 0;
        for (const auto& [name, bytes] : test::hostileSpeechModels())
        {
            ++seen;
            ASSERT_TRUE (speechFile.replaceWithData (bytes.getData(), bytes.getSize()));
            EXPECT_TRUE (settled (transcriptionRow, "Damaged: install again")) << name << ": " << state (panel, transcriptionRow);
            EXPECT_EQ (stateColour (panel, transcriptionRow), juce::Colour (SetupWindow::Panel::Colours::bad)) << name;
            EXPECT_EQ (panel.getRow (transcriptionRow).state.getTooltip(), damagedSpeech) << name;
            EXPECT_EQ (panel.getRow (transcriptionRow).button.getButtonText(), "Reinstall") << name;
            EXPECT_TRUE (panel.getInstallAllButton().isEnabled()) << name;
        }
        // Guards against an empty or shortened list, with which the loop above would pass without
        // testing anything.
        EXPECT_EQ (seen, 5);

        speechFile.deleteFile();
        ASSERT_TRUE (test::writeTinyWhisperModel (speechFile));
        EXPECT_TRUE (settled (transcriptionRow, "Ready")) << state (panel, transcriptionRow);
        // The explanation of the damage must go away together with the state it explained.
        EXPECT_TRUE (panel.getRow (transcriptionRow).state.getTooltip().isEmpty());
        makeAssistantModel();
        EXPECT_TRUE (settled (assistantRow, "Ready")) << state (panel, assistantRow);
    }

    TEST_F (SetupWindowTest, ASecondInstallWaitsForTheFirstAndStartsWhenItEnds)
    {
        auto& panel = open();
        EXPECT_EQ (window->getName(), "AI Setup");
        EXPECT_EQ (panel.getWidth(), 680);
        EXPECT_EQ (panel.getHeight(), 500);
        ASSERT_EQ (panel.getNumRows(), 5);
        const char* titles[] = { "Processing Assistant", "Transcription", "Stems and Denoise", "Chords", "Generate" };
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (panel.getRow (i).title.getText(), titles[i]);
            EXPECT_EQ (state (panel, i), "Not installed");
            EXPECT_EQ (panel.getRow (i).button.getButtonText(), "Install");
        }
        EXPECT_TRUE (panel.getRow (stemsRow).detail.getText().endsWith ("(Demucs). (about 1 GB)"));
        EXPECT_TRUE (panel.getInstallAllButton().isEnabled());
        EXPECT_TRUE (SetupWindow::isAnythingMissing());
        auto idle = picture (panel, "ai-setup-idle.png");
        // The separator is drawn 8 pixels above the title of the first row; x = 340 is the middle
        // of the panel's 680 pixels.
        const auto line = panel.getRow (assistantRow).title.getY() - 8;
        EXPECT_EQ (idle.getPixelAt (340, line), juce::Colour (SetupWindow::Panel::Colours::separator));

        click (panel.getRow (transcriptionRow).button);
        // click() runs the handler directly, so these changes must be there before any message is
        // dispatched.
        EXPECT_TRUE (panel.getRow (transcriptionRow).progressBar.isVisible());
        EXPECT_EQ (panel.getRow (transcriptionRow).button.getButtonText(), "Cancel");
        EXPECT_FALSE (panel.getInstallAllButton().isEnabled());
        // Only one install runs at a time. The second is queued, and its button is disabled
        // instead of turning into Cancel.
        click (panel.getRow (stemsRow).button);
        EXPECT_EQ (state (panel, stemsRow), "Waiting...");
        EXPECT_FALSE (panel.getRow (stemsRow).button.isEnabled());
        // Waits for visible progress, so that the picture shows a download under way.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return panel.getRow (transcriptionRow).progressValue > 0.3; }, 5000));
        EXPECT_TRUE (panel.getStatusLabel().getText().startsWith ("Downloading Whisper Large v3 Turbo...")) << panel.getStatusLabel().getText();
        picture (panel, "ai-setup-installing.png");

        // The first ends (ready), the second starts at once and ends ready too.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return state (panel, transcriptionRow) == "Ready"; }, 10000)) << panel.getStatusLabel().getText();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return state (panel, stemsRow) == "Ready"; }, 20000));
        EXPECT_EQ (panel.getStatusLabel().getText(), "Stems and Denoise is ready.");
        EXPECT_EQ (panel.getRow (stemsRow).button.getButtonText(), "Reinstall");
        auto ready = picture (panel, "ai-setup-ready.png");
        const auto& label = panel.getRow (transcriptionRow).state;
        // Looks for a single pixel of exactly the good colour. The edges of the letters are
        // blended with the background, so most pixels of the text may differ. Both loops stop at
        // the first match.
        bool green = false;
        for (int x = label.getX(); x < label.getRight() && ! green; ++x)
            for (int y = label.getY(); y < label.getBottom() && ! green; ++y)
                green = ready.getPixelAt (x, y) == juce::Colour (SetupWindow::Panel::Colours::good);
        EXPECT_TRUE (green) << "Ready in the good colour";
    }

    TEST_F (SetupWindowTest, CancelMarksTheRowAndAFailureIsShownInRed)
    {
        auto& panel = open();
        click (panel.getRow (transcriptionRow).button);
        // The download must have begun, so that the second click on the same button cancels a
        // running transfer.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return panel.getRow (transcriptionRow).progressValue > 0.05; }, 5000));
        click (panel.getRow (transcriptionRow).button); // Cancel
        ASSERT_TRUE (waitUntilIdle (panel));
        EXPECT_EQ (state (panel, transcriptionRow), "Not installed (see below)");
        EXPECT_EQ (stateColour (panel, transcriptionRow), juce::Colour (SetupWindow::Panel::Colours::bad));
        EXPECT_EQ (panel.getStatusLabel().getText(), "Transcription: cancelled.");
        // The row is marked in the bad colour after a cancel too, but the status line stays dim:
        // the bad colour there is kept for failures, as with Chords below.
        EXPECT_EQ (panel.getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (SetupWindow::Panel::Colours::dim));
        EXPECT_FALSE (getModelDownloads (nullptr).at (1).file.existsAsFile());

        // Chords: its environment installs, but the build knows no digest for its model, so it refuses.
        click (panel.getRow (chordsRow).button);
        // Being idle is not enough here: a queued row shows "Waiting..." while nothing is running
        // yet, so the wait must also see that text gone.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! panel.isBusy() && state (panel, chordsRow) != "Waiting..."; }, 20000));
        EXPECT_EQ (state (panel, chordsRow), "Not installed (see below)");
        EXPECT_TRUE (panel.getStatusLabel().getText().startsWith ("Chords: ")) << panel.getStatusLabel().getText();
        EXPECT_EQ (panel.getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (SetupWindow::Panel::Colours::bad));
        // The tooltip repeats the whole message, which keeps it readable where the label is too
        // short for it.
        EXPECT_EQ (panel.getStatusLabel().getTooltip(), panel.getStatusLabel().getText());
        // The two parts are separate: the environment stays installed although the step for the
        // model failed, and the refusal leaves no model file.
        EXPECT_TRUE (AISetup::isInstalled (AISetup::getChords()));
        EXPECT_FALSE (AISetup::getChordModelFile().existsAsFile());
        picture (panel, "ai-setup-failed.png");
    }

    TEST_F (SetupWindowTest, GenerateAsksForTheLicenseFirst)
    {
        auto& panel = open();
        click (panel.getRow (generateRow).button);
        auto* alert = waitForLicense();
        ASSERT_NE (alert, nullptr);
        // Reading the license closes the question without consent: the address goes to the hook,
        // no install starts and nothing is stored.
        answer (*alert, "Read the License");
        EXPECT_EQ (opened.size(), 1);
        EXPECT_FALSE (panel.isBusy());
        EXPECT_EQ (state (panel, generateRow), "Not installed");
        EXPECT_FALSE (context().getSettings().getBoolValue (SetupWindow::licenseKey, false));

        click (panel.getRow (generateRow).button); // asks again
        alert = waitForLicense();
        ASSERT_NE (alert, nullptr);
        answer (*alert, "Agree and Install");
        // The default passed is false, so true can come only from the stored consent.
        EXPECT_TRUE (context().getSettings().getBoolValue (SetupWindow::licenseKey, false));
        EXPECT_TRUE (panel.isBusy());
        ASSERT_TRUE (waitUntilIdle (panel));
        // isInstalled looks at the environment alone. The row also needs the model, so it still
        // ends as not installed.
        EXPECT_TRUE (AISetup::isInstalled (AISetup::getGenerate())); // the model server has no model for it
        EXPECT_EQ (state (panel, generateRow), "Not installed (see below)");
    }

    TEST_F (SetupWindowTest, InstallAllWithOnlyGenerateMissingAsksAndAllReadyTurnsItOff)
    {
        installEverythingButGenerate();
        auto& panel = open();
        // The files were in place before the window opened, but the rows may reach their state
        // only after some messages, so each is waited for.
        for (int i = 0; i < generateRow; ++i)
            EXPECT_TRUE (test::runMessagesUntil ([&] { return state (panel, i) == "Ready"; }, 5000)) << i << ": " << state (panel, i);
        // With everything else ready, Install All has only Generate left and so comes straight to
        // the license question.
        click (panel.getInstallAllButton());
        auto* alert = waitForLicense();
        ASSERT_NE (alert, nullptr);
        answer (*alert, "Cancel");
        EXPECT_FALSE (panel.isBusy());
        // Refusing the license leaves Generate missing, so the window would still be shown at the
        // next launch.
        EXPECT_TRUE (SetupWindow::shouldShowAtLaunch (context()));

        // This marker, next to the environment made earlier, is enough for Generate to count as
        // installed. create() also makes the missing folders above it.
        AISetup::getStableAudioDirectory().getChildFile ("varn-complete").create();
        panel.refresh();
        EXPECT_FALSE (panel.getInstallAllButton().isEnabled());
        EXPECT_FALSE (SetupWindow::isAnythingMissing());
        EXPECT_FALSE (SetupWindow::shouldShowAtLaunch (context()));
    }

    TEST_F (SetupWindowTest, TheSettingTurnsTheLaunchShowingOffAndTheCloseKeyHidesWhileAnInstallGoesOn)
    {
        auto& panel = open();
        EXPECT_TRUE (panel.getShowAtLaunchButton().getToggleState());
        EXPECT_TRUE (SetupWindow::shouldShowAtLaunch (context()));
        // Sent synchronously, so the handler has stored the setting before the next line reads it.
        panel.getShowAtLaunchButton().setToggleState (false, juce::sendNotificationSync);
        // Here the default is true, so false proves that the value was really stored.
        EXPECT_FALSE (context().getSettings().getBoolValue (SetupWindow::showAtLaunchKey, true));
        EXPECT_FALSE (SetupWindow::shouldShowAtLaunch (context()));

        click (panel.getRow (transcriptionRow).button);
        // No command is mapped to Cmd+Q here, so the window must leave that key unhandled. Cmd+W
        // matches the key that Commands registers for Close.
        EXPECT_FALSE (window->keyPressed (juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_TRUE (window->keyPressed (juce::KeyPress ('w', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_FALSE (window->isVisible());
        window->show();
        EXPECT_TRUE (window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_FALSE (window->isVisible());
        // The window is hidden at this point. Its panel lives on and the install runs to its end,
        // which is why `panel` can still be read.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return state (panel, transcriptionRow) == "Ready"; }, 10000)) << panel.getStatusLabel().getText();
        window->show();
        EXPECT_TRUE (window->isVisible());
        window->closeButtonPressed();
        EXPECT_FALSE (window->isVisible());
    }

    TEST_F (SetupWindowTest, TheTranscriptionRowNamesTheSpeechModelThatIsInstalled)
    {
        auto& panel = open();
        // A reference to the label itself, so it shows the new text later, provided the same
        // window is kept throughout.
        const auto& detail = panel.getRow (transcriptionRow).detail;
        EXPECT_TRUE (detail.getText().contains ("(Whisper Large v3 Turbo)")) << detail.getText();

        // Another model arrives while the window is kept (the transcription window downloads any of them).
        const auto downloads = getModelDownloads (nullptr);
        const auto base = std::find_if (downloads.begin(), downloads.end(), [] (const ModelDownload& m) { return m.title == "Base (English)"; });
        ASSERT_NE (base, downloads.end());
        ASSERT_TRUE (test::writeTinyWhisperModel (base->file));
        // The panel isn't refreshed by hand here: showing the window again must be enough for it
        // to notice the new file.
        window->closeButtonPressed();
        window->show();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return state (panel, transcriptionRow) == "Ready"; }, 5000))
            << state (panel, transcriptionRow);
        EXPECT_TRUE (detail.getText().contains ("(Whisper Base (English))")) << detail.getText();
        EXPECT_FALSE (detail.getText().contains ("Turbo")) << detail.getText();
        picture (panel, "ai-setup-base-model.png");

        // Reinstalling fetches the model the row names.
        server.reply ("/ggml-base.en.bin", { 200, {}, 100, true, {}, ServedModel::get (2).bytes });
        // Deleted first, because makeFileOfSize would keep the leading bytes of the old model. The
        // 2,000,000 zero bytes pass the 1 MB mark, so the row still names the base model, and the
        // digest checked below can only come from the download.
        base->file.deleteFile();
        makeFileOfSize (base->file, 2000000);
        click (panel.getRow (transcriptionRow).button);
        ASSERT_TRUE (waitUntilIdle (panel));
        EXPECT_EQ (panel.getStatusLabel().getText(), "Transcription is ready.");
        EXPECT_EQ (AISetup::digestOf (base->file, true), ServedModel::get (2).sha1);
        // The reinstall must not fall back to the default turbo model, which is entry 1.
        EXPECT_FALSE (downloads.at (1).file.existsAsFile());
    }

    TEST_F (SetupWindowTest, ShownAsAnotherWindowComesForwardItTakesTheFrontAndTheKeyboardBack)
    {
        juce::DocumentWindow main ("Main", juce::Colours::black, 0, true);
        main.setBounds (0, 0, 1000, 700);
        main.setVisible (true);
        window = std::make_unique<SetupWindow> (context());
        window->show();
        main.toFront (true); // the main window finishing its own start after the launch showed this
        // Both are needed: the native window must have the focus, and a component inside it the
        // keyboard. The peer is fetched anew on each poll, as it can be null.
        EXPECT_TRUE (test::runMessagesUntil ([this]
        {
            auto* peer = window->getPeer();
            return peer != nullptr && peer->isFocused() && window->hasKeyboardFocus (true);
        }, 3000));
        EXPECT_TRUE (window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        // Destroyed while `main` still exists; otherwise the window would outlive it until
        // TearDown.
        window.reset();
    }
}
