/*
 * Runs the document saver against real editors, files and dialogs, and checks what lands on disk,
 * what the document remembers afterwards and which questions were asked. Each test builds a
 * Saving, which points HOME at a temporary folder, and opens a document in it. It then starts a
 * save, close, export or share whose result comes back through a callback or shows up as an alert.
 * Because answers arrive through the message loop, the tests have to pump messages between
 * starting an operation and looking at its effects. Audio is compared by reading the written files
 * back and taking the largest sample difference.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "audio/AudioFileIO.h"
#include "document/Project.h"
#include "document/SourceKey.h"
#include "document/Workspace.h"
#include "plugins/InsertChain.h"
#include "SilentProcessor.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/SaveFormatPanel.h"
#include "controls/dialogs/Share.h"
#include "DisplaySupport.h"
#include "platform/FFmpegTestSupport.h"
#include "Pictures.h"
#include "TestSupport.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::findChild;
    using test::findChooser;
    using test::waitForChooser;

    namespace
    {
        // The one object of this type is built during static initialisation, so the display is
        // prepared before the first test body runs and not by each test.
        struct Prepare
        {
            Prepare() { test::prepareDisplay(); }
        } prepare;

        /** A context with HOME in a test folder, and an editor. */
        struct Saving
        {
            // Member order matters here. The folder has to exist before the two environment
            // variables take its path, and both have to be set before the fixture makes the
            // context. Destruction runs the other way round, so the folder outlives everything
            // that may use it.
            test::TempFolder home;
            test::ScopedEnvironment homeVariable { "HOME", home.get().getFullPathName().toRawUTF8() };
            test::ScopedEnvironment runtime { "XDG_RUNTIME_DIR", home.get().getFullPathName().toRawUTF8() };
            test::ContextFixture fixture;
            AppContext& context { fixture.make() };
            // Declared last because the editor is built on the context; it is empty until open is
            // called.
            std::unique_ptr<DocumentEditor> editor;

            // Sets the options that would otherwise change what the tests see. The inserts test
            // puts insertsOnSave back to 0 to get its question, and the share test counts on the
            // WAV format when it looks for a file ending in .wav.
            Saving()
            {
                auto options = context.options;
                options.insertsOnSave = 2;
                options.shareFormat = "WAV file";
                options.findProblems = false;
                context.setOptions (options);
            }

            // Takes down alerts a test has left open, while the editor and the context still
            // exist. Each pass deletes the front alert, so getFrontAlert finds the next one, and
            // the loop ends when there is none.
            ~Saving()
            {
                while (auto* alert = getFrontAlert())
                {
                    alert->exitModalState (0);
                    delete alert;
                }
                editor.reset();
            }

            // Puts the document in a new editor and hands out a reference to it. A second call
            // builds the new editor first and then destroys the old one, so references from the
            // earlier call, including its document and saver, must not be used afterwards.
            DocumentEditor& open (std::unique_ptr<Document> document)
            {
                editor = std::make_unique<DocumentEditor> (context, std::move (document));
                return *editor;
            }

            /** Runs a save operation and waits for its callback. */
            std::optional<bool> wait (const std::function<void (DocumentSaver::SaveCallback)>& start)
            {
                // Stays empty until the callback comes, which keeps "no answer within 60 seconds"
                // apart from "the save said no". Callers use value_or (false), so both count as
                // failures.
                std::optional<bool> result;
                // The callback may come inside start itself or later from the message loop; the
                // condition below holds in either case.
                start ([&result] (bool ok) { result = ok; });
                test::runMessagesUntil ([&] { return result.has_value(); }, 60000);
                return result;
            }
        };

        /** Noise of that many channels in memory, deterministic. */
        EditList noise (int channels, int length, double rate, float gain = 0.5f, int seed = 1)
        {
            juce::AudioBuffer<float> buffer (channels, length);
            // The generator starts from the seed alone, so equal arguments give equal samples.
            // Tests that add a track pass another seed, which makes the track's audio differ from
            // the main audio.
            juce::Random random (seed);
            // nextFloat gives 0 up to but not including 1, so doubling it and taking off 1 spans
            // -1 to 1; with the default gain of 0.5 the samples stay between -0.5 and 0.5, well
            // away from clipping. The channels are filled one after the other from one sequence,
            // so left and right differ and a swap of the two would be noticed.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, gain * (random.nextFloat() * 2.0f - 1.0f));
            return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), rate));
        }

        // Reads the whole edit list into memory. The length is cast to int, which suits the short
        // audio used here, at most 48000 frames.
        juce::AudioBuffer<float> readAll (const EditList& audio)
        {
            juce::AudioBuffer<float> buffer (audio.getNumChannels(), (int) audio.getLength());
            audio.read (buffer, 0, 0, (int) audio.getLength());
            return buffer;
        }

        // Reads a whole audio file back as floating-point samples. A file that is absent or isn't
        // audio gives a buffer with no channels and no samples, so callers see a length of 0, or a
        // mismatch in peakDifference, instead of a crash.
        juce::AudioBuffer<float> readFile (const juce::File& file)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            if (reader == nullptr)
                return {};
            juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
            // The two flags ask for both the left and the right channel of the reader; the zeros
            // are the start positions in the buffer and in the file.
            reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
            return buffer;
        }

        // Gives the largest absolute difference between samples at the same place. Buffers of
        // different shape return 1.0e9, far above every tolerance used here, so a wrong length or
        // channel count fails the same expectation as wrong audio would.
        float peakDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
        {
            if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
                return 1.0e9f;
            float peak = 0.0f;
            for (int c = 0; c < a.getNumChannels(); ++c)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    peak = std::max (peak, std::abs (a.getSample (c, i) - b.getSample (c, i)));
            return peak;
        }

        /** The file the chooser proposes. */
        juce::File proposedFile (juce::FileChooserDialogBox& box)
        {
            auto* browser = findChild<juce::FileBrowserComponent> (box);
            // In a save chooser the selected file is the shown folder joined with the text in the
            // name box, so it needn't exist yet. Without a browser the result is an empty File,
            // which doesn't match any proposed path.
            return browser != nullptr ? browser->getSelectedFile (0) : juce::File();
        }

        // Pumps messages for up to five seconds until an alert is in front. The result can be
        // null, so callers assert it before use; it points to an alert they don't own.
        juce::AlertWindow* waitForAlert()
        {
            test::runMessagesUntil ([] { return getFrontAlert() != nullptr; }, 5000);
            return getFrontAlert();
        }

        // Clicks the button whose text matches exactly. triggerClick only posts the click, so
        // nothing has happened yet when this returns: the caller has to run messages before
        // checking the outcome. A missing button is recorded as a failure without stopping the
        // test.
        void press (juce::AlertWindow& alert, const juce::String& text)
        {
            for (auto* child : alert.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                {
                    button->triggerClick();
                    return;
                }
            ADD_FAILURE() << "no button " << text;
        }
    }

    //==============================================================================
    TEST (DocumentSaving, SaveGoesWhereTheFileAndFormatSay)
    {
        Saving s;
        struct Case { const char* file; const char* format; bool project; DocumentSaver::SaveRoute route; };
        // The route depends on the file name and the format agreeing. Both AIFF extensions count
        // as a match, an MP3 name with the WAV format doesn't, and neither does a format name that
        // isn't known. The last row would be saved in place by its name and format, but having a
        // project file comes first.
        const Case cases[] = {
            { "song.aif", "AIFF file", false, DocumentSaver::SaveRoute::inPlace },
            { "song.aiff", "AIFF file", false, DocumentSaver::SaveRoute::inPlace },
            { "song.mp3", "WAV file", false, DocumentSaver::SaveRoute::saveAs },
            { "song.wav", "No Such Format", false, DocumentSaver::SaveRoute::saveAs },
            { "", "WAV file", false, DocumentSaver::SaveRoute::saveAs },
            { "song.wav", "WAV file", true, DocumentSaver::SaveRoute::project },
        };
        for (const auto& c : cases)
        {
            auto document = std::make_unique<Document> (noise (2, 100, 44100.0), MarkerList());
            // An empty name stands for an untitled document, so no file is set on it.
            if (*c.file != 0)
                document->setFile (s.home.file (c.file));
            document->fileSettings.format = c.format;
            if (c.project)
                document->setProjectFile (s.home.file ("song.varn"));
            EXPECT_EQ (s.open (std::move (document)).saver.getSaveRoute(), c.route) << c.file << " " << c.format;
        }

        // Split files count only while there is one per channel, each with the format's extension.
        auto document = std::make_unique<Document> (noise (2, 100, 44100.0), MarkerList());
        document->setFile (s.home.file ("pair.wav"));
        document->splitFiles = { s.home.file ("pair.L.wav"), s.home.file ("pair.R.wav") };
        auto& editor = s.open (std::move (document));
        EXPECT_EQ (editor.saver.getSaveRoute(), DocumentSaver::SaveRoute::split);
        // One file is left for two channels, so the split no longer counts and the route falls
        // back to pair.wav itself.
        editor.getDocument().splitFiles.pop_back();
        EXPECT_EQ (editor.saver.getSaveRoute(), DocumentSaver::SaveRoute::inPlace);
    }

    TEST (DocumentSaving, SaveAsProposesTheNameAndFolder)
    {
        Saving s;
        const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        // Proves that the changed HOME is in effect before anything is created. Otherwise the next
        // line could make a folder in the real home of whoever runs the tests.
        ASSERT_TRUE (music.isAChildOf (s.home.get())) << music.getFullPathName();
        music.createDirectory();

        struct Case { const char* file; bool copy; juce::File expected; };
        // Made ahead of the table because its display name is part of the expected path. A second
        // untitled document could carry another number, so this very one is handed to the first
        // case.
        auto untitled = std::make_unique<Document> (noise (2, 100, 44100.0), MarkerList());
        const auto untitledName = untitled->getDisplayName();
        ASSERT_TRUE (untitledName.startsWith ("Untitled "));
        const Case cases[] = {
            { "", false, music.getChildFile (untitledName + ".wav") },
            { "song.mp3", false, s.home.file ("song.wav") },
            { "song.wav", true, s.home.file ("song copy.wav") },
        };
        for (const auto& c : cases)
        {
            // Only the first row has an empty name, so the prepared document is moved from just
            // once.
            auto document = c.file[0] == 0 ? std::move (untitled) : std::make_unique<Document> (noise (2, 100, 44100.0), MarkerList());
            if (c.file[0] != 0)
                document->setFile (s.home.file (c.file));
            auto& editor = s.open (std::move (document));
            std::optional<bool> result;
            editor.saver.saveAs ([&result] (bool ok) { result = ok; }, c.copy);
            auto* box = waitForChooser();
            ASSERT_NE (box, nullptr);
            // The proposal takes the extension of the document's format and not that of its file:
            // song.mp3 in the default format becomes song.wav. A copy gets " copy" before the
            // extension, so it doesn't propose the original file.
            EXPECT_EQ (proposedFile (*box), c.expected);
            EXPECT_EQ (box->getName(), c.copy ? "Save A Copy As" : "Save As");

            if (c.copy)
            {
                // The panel is inside; a stereo document offers two rows.
                auto* panel = dynamic_cast<SaveFormatPanel*> (editor.saver.saveFormatPanel.get());
                ASSERT_NE (panel, nullptr);
                EXPECT_TRUE (panel->channelsPopup.isVisible());
                box->setSize (900, 560);
                test::savePicture (box->createComponentSnapshot (box->getLocalBounds()), "saving-save-as-dialog.png");
            }

            // Zero is the dialog's cancel result. The save must then still call back, with false,
            // and the document must keep the file it had, or none.
            box->exitModalState (0);
            ASSERT_TRUE (test::runMessagesUntil ([&] { return result.has_value(); }, 5000));
            EXPECT_FALSE (*result);
            EXPECT_EQ (editor.getDocument().getFile(), c.file[0] == 0 ? juce::File() : s.home.file (c.file));
        }
    }

    TEST (DocumentSaving, TheNameFollowsTheFormatAndATypedNameOrExtensionIsTaken)
    {
        Saving s;
        auto document = std::make_unique<Document> (noise (2, 1000, 44100.0), MarkerList());
        document->setFile (s.home.file ("song.wav"));
        auto& editor = s.open (std::move (document));
        std::optional<bool> result;
        editor.saver.saveAs ([&result] (bool ok) { result = ok; }, false);
        auto* box = waitForChooser();
        ASSERT_NE (box, nullptr);
        auto* panel = dynamic_cast<SaveFormatPanel*> (editor.saver.saveFormatPanel.get());
        auto* browser = findChild<juce::FileBrowserComponent> (*box);
        ASSERT_NE (panel, nullptr);
        ASSERT_NE (browser, nullptr);

        // Every choice shows its longest entry: the chooser is wide enough for the panel.
        EXPECT_GE (panel->getWidth(), panel->getWantedWidth());
        // Checks the popups one by one, since a wide enough panel could still hold a popup too
        // narrow for its text.
        for (auto* popup : { &panel->formatPopup, &panel->secondPopup, &panel->channelsPopup })
            EXPECT_GE (popup->getWidth(), panel->getWantedWidth() - 84) << popup->getText();
        test::savePicture (box->createComponentSnapshot (box->getLocalBounds()), "saving-save-as-chooser.png");

        const auto& formats = s.context.audioFileIO.getSaveFormats();
        // The popup is driven by index, so the FLAC entry is looked up by extension in the list of
        // save formats. If there is none, the -1 stops the test at the assertion and isn't passed
        // to the popup.
        int flac = -1;
        for (size_t i = 0; i < formats.size(); ++i)
            if (formats[i].extension == ".flac")
                flac = (int) i;
        ASSERT_GE (flac, 0);
        panel->formatPopup.choose (flac);   // as the user chooses
        // Only the extension changes; the base name "song" stays as it was proposed.
        EXPECT_EQ (browser->getSelectedFile (0).getFileName(), "song.flac");

        // A typed name with another format's extension, and Return: saved in that format.
        auto* nameBox = findChild<juce::TextEditor> (*browser);
        ASSERT_NE (nameBox, nullptr);
        // The true asks the text box to send its change notification, as it would after typing, so
        // listeners hear about the new name.
        nameBox->setText ("typed.wav", true);
        ASSERT_TRUE (nameBox->onReturnKey != nullptr);
        // Calls the handler directly in place of a Return key press, which would need keyboard
        // focus. The assertion before it makes sure there is a handler to call.
        nameBox->onReturnKey();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return result.has_value(); }, 20000));
        EXPECT_TRUE (*result);
        // The popup still had FLAC chosen, so this shows the typed extension winning: the file
        // keeps the typed name, no FLAC file appears beside it, and the document takes over the
        // WAV format.
        EXPECT_TRUE (s.home.file ("typed.wav").existsAsFile());
        EXPECT_FALSE (s.home.file ("typed.flac").exists());
        EXPECT_EQ (editor.getDocument().fileSettings.format, "WAV file");
    }

    TEST (DocumentSaving, TheStatusLineShowsTheFormatJustSaved)
    {
        Saving s;
        auto& editor = s.open (std::make_unique<Document> (noise (2, 1000, 44100.0), MarkerList()));
        editor.updateStatus();
        // The starting text must say 24-bit, or finding 16-bit after the save would prove nothing
        // about the status line having been refreshed.
        ASSERT_TRUE (editor.statusLabel.getText().contains ("24-bit")) << editor.statusLabel.getText();

        FileSettings settings;
        // The name is taken from the list of formats so that the test doesn't depend on how the
        // FLAC entry is worded.
        for (const auto& format : s.context.audioFileIO.getSaveFormats())
            if (format.extension == ".flac")
                settings.format = format.name;
        settings.bitDepth = 16;
        // The arguments of saveTo are the target, the settings, whether this is only a copy, the
        // callback, and the split files, which are empty for a save into one file.
        ASSERT_TRUE (s.wait ([&] (auto done) { editor.saver.saveTo (s.home.file ("song.flac"), settings, false, done, {}); }).value_or (false));
        EXPECT_TRUE (editor.statusLabel.getText().contains ("16-bit")) << editor.statusLabel.getText();
        // The first word of the format's name is enough, since the status line needn't show the
        // whole name.
        EXPECT_TRUE (editor.statusLabel.getText().contains (settings.format.upToFirstOccurrenceOf (" ", false, false)))
            << editor.statusLabel.getText();
    }

    TEST (DocumentSaving, AMixdownIsWrittenAndReplacesTheDocumentOnlyWithoutEditsMeanwhile)
    {
        // Both runs write the same mix; they differ only in whether the document may be replaced
        // by it afterwards.
        for (const bool editMeanwhile : { false, true })
        {
            Saving s;
            auto document = std::make_unique<Document> (noise (2, 30000, 48000.0), MarkerList());
            document->addTrack ("Voice", noise (2, 30000, 48000.0, 0.25f, 7), false);
            auto& editor = s.open (std::move (document));
            auto& doc = editor.getDocument();
            const auto before = doc.getState();
            // Rendered before the save from the same state and mixer settings, because a
            // successful save swaps the document's tracks for the mix and there would be nothing
            // left to render from.
            auto expected = Mix::render (*before, doc.getMixer()->snapshot(), s.context.scratch, {});
            ASSERT_TRUE (expected.has_value());

            const auto file = s.home.file ("mix.wav");
            FileSettings settings;
            settings.bitDepth = 24;
            const auto ok = s.wait ([&] (auto done)
            {
                editor.saver.saveTo (file, settings, false, done, {});
                // The edit is made as soon as saveTo returns and before wait runs the message
                // loop. It performs an unchanged copy of the state, so the audio stays the same,
                // yet it counts as a new edit that the finished save must not overwrite.
                if (editMeanwhile)
                    doc.perform ("Edit", DocumentState (*doc.getState()), doc.getSelection());
            });
            ASSERT_TRUE (ok.value_or (false));

            // 8388608 is 2 to the power 23, so the first term is one step of 24-bit audio, about
            // 1.2e-7. The second term leaves room for float rounding.
            EXPECT_LE (peakDifference (readFile (file), readAll (*expected)), 1.0f / 8388608.0f + 1.0e-7f);
            EXPECT_EQ (doc.getFile(), file);
            if (editMeanwhile)
            {
                // The file was written and is now the document's file, but the document has moved
                // on: it stays edited and keeps its track.
                EXPECT_TRUE (doc.isEdited());
                EXPECT_EQ (doc.getState()->tracks.size(), 1u);
            }
            else
            {
                // With no edit in between, the mix becomes the main audio. The tracks go, since
                // they would sound twice otherwise, and the change is a named step in the history,
                // here the latest one.
                EXPECT_FALSE (doc.isEdited());
                EXPECT_TRUE (doc.getState()->tracks.empty());
                EXPECT_EQ (doc.getHistory().back().name, "Render Mix on Save");
            }
        }
    }

    TEST (DocumentSaving, ACopyAndASplitSaveLeaveWhatTheyShould)
    {
        Saving s;
        auto& editor = s.open (std::make_unique<Document> (noise (2, 5000, 44100.0), MarkerList()));
        auto& doc = editor.getDocument();
        // Makes the document edited first, so that the test can tell a copy, which leaves the
        // edited mark alone, from a real save, which clears it.
        doc.perform ("Edit", DocumentState (*doc.getState()), doc.getSelection());

        const auto copy = s.home.file ("copy.wav");
        ASSERT_TRUE (s.wait ([&] (auto done) { editor.saver.saveTo (copy, {}, true, done, {}); }).value_or (false));
        EXPECT_TRUE (copy.existsAsFile());
        // A copy must not become the document's file; this untitled document stays untitled.
        EXPECT_EQ (doc.getFile(), juce::File());
        EXPECT_TRUE (doc.isEdited());

        const auto named = s.home.file ("pair.wav");
        const auto split = AudioFileIO::getSplitFiles (named, 2, {});
        ASSERT_EQ (split.size(), 2u);
        EXPECT_EQ (split[0].getFileName(), "pair.L.wav");
        EXPECT_EQ (split[1].getFileName(), "pair.R.wav");
        // The name pair.wav identifies the save, while the list says which files receive the
        // channels, one each and in channel order.
        ASSERT_TRUE (s.wait ([&] (auto done) { editor.saver.saveTo (named, {}, false, done, split); }).value_or (false));
        const auto all = readAll (doc.getState()->audio);
        for (int c = 0; c < 2; ++c)
        {
            const auto mono = readFile (split[(size_t) c]);
            ASSERT_EQ (mono.getNumChannels(), 1);
            // Picks one channel out of the document's audio so that it has the same shape as the
            // mono file; peakDifference would report a mismatch if given the stereo buffer.
            juce::AudioBuffer<float> one (1, all.getNumSamples());
            one.copyFrom (0, 0, all, c, 0, all.getNumSamples());
            EXPECT_LE (peakDifference (mono, one), 1.0f / 8388608.0f + 1.0e-7f);
        }
        // The document remembers the split files, and with two of them for two channels the next
        // plain save takes the split route again.
        EXPECT_EQ (doc.splitFiles, split);
        EXPECT_FALSE (doc.isEdited());
        EXPECT_EQ (editor.saver.getSaveRoute(), DocumentSaver::SaveRoute::split);
    }

    TEST (DocumentSaving, AProjectSavesWithoutADialogAndLoadsTheSame)
    {
        Saving s;
        auto& editor = s.open (std::make_unique<Document> (noise (2, 5000, 44100.0), MarkerList()));
        auto& doc = editor.getDocument();
        doc.addTrack ("Voice", noise (2, 5000, 44100.0, 0.2f, 3), false);
        // A selection is set so that the loaded project has something other than the default to
        // bring back.
        doc.setSelection ({ 100, 900 });
        const auto project = s.home.file ("song.varn");
        ASSERT_TRUE (s.wait ([&] (auto done) { editor.saver.saveProject (project, done); }).value_or (false));
        EXPECT_EQ (doc.getProjectFile(), project);
        EXPECT_FALSE (doc.isEdited());
        EXPECT_EQ (editor.saver.getSaveRoute(), DocumentSaver::SaveRoute::project);

        auto loaded = Project::load (project, s.context.audioFileIO, {}, {});
        ASSERT_TRUE (loaded.contents.has_value()) << loaded.error;
        EXPECT_EQ (loaded.contents->selection, doc.getSelection());
        ASSERT_EQ (loaded.contents->state.tracks.size(), 1u);
        EXPECT_EQ (loaded.contents->state.tracks[0].name, "Voice");
        // Exactly zero, unlike the tolerance used for 24-bit files: the project must give back the
        // very same sample values.
        EXPECT_EQ (peakDifference (readAll (loaded.contents->state.audio), readAll (doc.getState()->audio)), 0.0f);
        EXPECT_EQ (loaded.contents->mix, doc.getMixer()->snapshot());

        // Save goes to the project again, with no dialog.
        doc.perform ("Edit", DocumentState (*doc.getState()), doc.getSelection());
        // No path is passed this time. The document's project file, set by the first save, decides
        // where this one goes.
        ASSERT_TRUE (s.wait ([&] (auto done) { editor.saver.save (done); }).value_or (false));
        EXPECT_EQ (findChooser(), nullptr);
        EXPECT_FALSE (doc.isEdited());
    }

    TEST (DocumentSaving, RegionsExportOneFileEachOfTheirLength)
    {
        Saving s;
        MarkerList markers;
        auto& editor = s.open (std::make_unique<Document> (noise (2, 48000, 48000.0), markers));
        // The pieces carry names without an extension. The last one runs to 60000 although the
        // audio ends at 48000, to see how a range beyond the end is handled.
        const std::vector<RegionExport::Piece> pieces { { { 0, 1000 }, "Verse" }, { { 1000, 5000 }, "Chorus" },
                                                        { { 40000, 60000 }, "Verse 2" } };
        std::vector<juce::File> files;
        for (const auto& piece : pieces)
            files.push_back (s.home.file (piece.fileName + ".wav"));
        // There is no callback to wait for here, so the closing alert is the sign that the files
        // are finished.
        editor.saver.writeRegionFiles (pieces, files, {});
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Exported 3 Files");
        // The first two are end minus start, 1000 - 0 and 5000 - 1000. The third is cut at the end
        // of the audio: 48000 - 40000 = 8000.
        const juce::int64 lengths[] = { 1000, 4000, 8000 };
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ (readFile (files[i]).getNumSamples(), lengths[i]) << files[i].getFileName();
        // An export is not a save, so the document's edited state must not change, and the editor
        // must be free for the next operation once the alert is up.
        EXPECT_FALSE (editor.getDocument().isEdited());
        EXPECT_FALSE (editor.processing);
    }

    TEST (DocumentSaving, ShareWritesIntoAFreshSubfolderAndPrunesOldOnes)
    {
        Saving s;
        const auto shareFolder = Share::getShareFolder();
        EXPECT_EQ (shareFolder, s.home.file ("Varn Shared"));

        // A planted old folder goes; a link in the place of another is left, and so is its target.
        const auto now = juce::Time::currentTimeMillis();
        // Share folders are named by their time in milliseconds, and 86400000 is one day, so this
        // one claims to be two days old. It was really created a moment ago, which shows that the
        // age is taken from the name and not from the file system.
        const auto old = shareFolder.getChildFile (juce::String (now - 2 * 86400000LL));
        ASSERT_TRUE (old.getChildFile ("x.wav").create());
        const auto target = s.home.file ("keep");
        ASSERT_TRUE (target.getChildFile ("precious.wav").create());
        // The link's name makes it three days old, so it is due for removal by age. Following it
        // while deleting would destroy precious.wav in a folder outside the share folder.
        ASSERT_TRUE (target.createSymbolicLink (shareFolder.getChildFile (juce::String (now - 3 * 86400000LL)), true));
        // One hour old by its name, and therefore to be kept.
        const auto recent = shareFolder.getChildFile (juce::String (now - 3600000LL));
        ASSERT_TRUE (recent.createDirectory());

        auto& editor = s.open (std::make_unique<Document> (noise (2, 5000, 44100.0), MarkerList()));
        const auto name = editor.getDocument().getDisplayName();
        std::optional<bool> result;
        editor.saver.share (nullptr);
        // The alert comes after the shared file has been written and old folders pruned, so the
        // checks below can look at the disk straight away.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return getFrontAlert() != nullptr; }, 20000));

        EXPECT_FALSE (old.exists());
        EXPECT_TRUE (recent.isDirectory());
        EXPECT_TRUE (target.getChildFile ("precious.wav").existsAsFile());
        int written = 0;
        // Looks at the direct subfolders only. With the recent folder and links passed over, just
        // the newly made folder should be left; an old folder that was not removed would fail here
        // too, as it doesn't hold the document's file.
        for (const auto& entry : juce::RangedDirectoryIterator (shareFolder, false, "*", juce::File::findDirectories))
            if (entry.getFile() != recent && ! entry.getFile().isSymbolicLink())
            {
                EXPECT_TRUE (entry.getFile().getChildFile (name + ".wav").existsAsFile()) << entry.getFile().getFullPathName();
                ++written;
            }
        EXPECT_EQ (written, 1);
        EXPECT_FALSE (editor.getDocument().isEdited());

        // No desktop opener or no window: the share menu can't show, and says so.
        auto* alert = getFrontAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Unable to Share");
    }

    TEST (DocumentSaving, ClosingAsksOnlyWhenChanged)
    {
        Saving s;
        auto& editor = s.open (std::make_unique<Document> (noise (2, 5000, 44100.0), MarkerList()));
        std::optional<bool> closed;
        // An unchanged document gets its answer within the call itself, which is why no messages
        // are run before the result is checked.
        editor.saver.requestClose ([&] (bool ok) { closed = ok; });
        ASSERT_TRUE (closed.has_value());
        EXPECT_TRUE (*closed);

        auto& doc = editor.getDocument();
        doc.perform ("Edit", DocumentState (*doc.getState()), doc.getSelection());
        // The order works because requestClose only reports whether closing is allowed. The editor
        // stays open after "Don't Save", and the document is still edited for the next two rounds.
        for (const juce::String answer : { "Don't Save", "Cancel", "Save" })
        {
            closed.reset();
            editor.saver.requestClose ([&] (bool ok) { closed = ok; });
            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr);
            // The byte sequences are the UTF-8 forms of the curly quotation marks around the
            // document's name, so the comparison covers the punctuation of the question as well.
            EXPECT_EQ (alert->getName(), juce::String (juce::CharPointer_UTF8 ("Do you want to save the changes made to the document \xe2\x80\x9c"))
                                             + doc.getDisplayName() + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d?")));
            if (answer == "Save")
                test::savePicture (alert->createComponentSnapshot (alert->getLocalBounds()), "saving-close-question.png");
            press (*alert, answer);
            if (answer == "Save")
            {
                // Untitled: Save As opens, and cancelling it keeps the document open.
                auto* box = waitForChooser();
                ASSERT_NE (box, nullptr);
                box->exitModalState (0);
            }
            ASSERT_TRUE (test::runMessagesUntil ([&] { return closed.has_value(); }, 5000)) << answer;
            // Only "Don't Save" allows closing. "Save" gives false here because the Save As dialog
            // it led to was cancelled, and closing then would lose the edit.
            EXPECT_EQ (*closed, answer == "Don't Save") << answer;
        }
    }

    TEST (DocumentSaving, InsertsAreRenderedOrKeptSeparateAsAnswered)
    {
        // A stand-in insert that halves the audio.
        struct Half final : test::SilentProcessor<juce::AudioPluginInstance>
        {
            Half() : test::SilentProcessor<juce::AudioPluginInstance> ("Half") {}
            void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Half"; }
            void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.5f); }
        };

        for (const juce::String answer : { "Keep Separate", "Render Inserts", "Cancel" })
        {
            Saving s;
            auto options = s.context.options;
            // Overrides the value set by the Saving constructor, so that the save asks what to do
            // with the inserts.
            options.insertsOnSave = 0;
            s.context.setOptions (options);
            auto& editor = s.open (std::make_unique<Document> (noise (2, 20000, 44100.0), MarkerList()));
            auto& doc = editor.getDocument();
            auto chain = std::make_shared<InsertChain>();
            chain->setChannels (2, {});
            chain->setPlugin (0, std::make_unique<Half>());
            doc.setInserts (chain, false);
            // The question depends on there being an active insert, so this catches a chain that
            // wasn't taken up before the test waits for an alert in vain.
            ASSERT_NE (editor.saver.getActiveInserts(), nullptr);
            // Copied before the save, since rendering replaces the audio in the document.
            const auto dry = readAll (doc.getState()->audio);

            const auto file = s.home.file ("song.wav");
            std::optional<bool> result;
            editor.saver.saveTo (file, {}, false, [&result] (bool ok) { result = ok; }, {});
            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), juce::String (juce::CharPointer_UTF8 ("Render the inserts into \xe2\x80\x9csong.wav\xe2\x80\x9d?")));
            press (*alert, answer);
            ASSERT_TRUE (test::runMessagesUntil ([&] { return result.has_value(); }, 30000)) << answer;
            EXPECT_EQ (*result, answer != "Cancel");
            if (answer == "Cancel")
            {
                EXPECT_FALSE (file.exists());
                continue;
            }

            // The insert halves each sample, so a sample of 0.4 is expected as 0.2 when rendered
            // and as 0.4 when the inserts are kept separate.
            auto expected = dry;
            if (answer == "Render Inserts")
                expected.applyGain (0.5f);
            EXPECT_LE (peakDifference (readFile (file), expected), 1.0f / 8388608.0f + 1.0e-7f) << answer;
            // The document must match the file: rendered audio replaces its own, while "Keep
            // Separate" leaves it dry.
            EXPECT_LE (peakDifference (readAll (doc.getState()->audio), answer == "Render Inserts" ? expected : dry), 1.0e-6f) << answer;
            // Once the inserts are part of the audio, the chain has to be bypassed, or they would
            // be applied a second time and the sound would end up at a quarter of its level
            // instead of half.
            EXPECT_EQ (chain->isBypassAll(), answer == "Render Inserts");
            EXPECT_FALSE (doc.isEdited());
        }
    }

    TEST (DocumentSaving, TheExportFormAndTheShareMenu)
    {
        Saving s;
        MarkerList markers;
        // One region is the least that gives the form something to export.
        markers.regions.push_back ({});
        markers.regions.back().range = { 0, 1000 };
        markers.regions.back().name = "Verse";
        auto& editor = s.open (std::make_unique<Document> (noise (2, 48000, 48000.0), markers));
        editor.getDocument().setSelection ({ 10, 20 });
        editor.saver.exportRegions();
        auto* form = waitForAlert();
        ASSERT_NE (form, nullptr);
        EXPECT_EQ (form->getName(), "Export Regions");
        ASSERT_NE (form->getComboBoxComponent ("split"), nullptr);
        EXPECT_EQ (form->getComboBoxComponent ("split")->getText(), "Each region");
        ASSERT_NE (form->getComboBoxComponent ("which"), nullptr);
        EXPECT_EQ (form->getComboBoxComponent ("naming")->getNumItems(), 3);
        test::savePicture (form->createComponentSnapshot (form->getLocalBounds()), "saving-export-form.png");
        // Ctrl+period cancels, as Escape does.
        static_cast<juce::Component&> (*form).keyPressed (juce::KeyPress ('.', juce::ModifierKeys::ctrlModifier, 0));
        // The form closes through the message loop, so the saver's pointer to it is polled and not
        // checked straight after the key.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return editor.saver.exportForm == nullptr; }, 5000));

        // The share menu, as it pops up beside a window.
        juce::Component anchor;
        anchor.setBounds (100, 100, 300, 200);
        anchor.addToDesktop (0);
        anchor.setVisible (true);
        auto& desktop = juce::Desktop::getInstance();
        // A popup menu is a desktop component of its own, so a higher count than this tells that
        // it has opened, and the last component is then the menu.
        const int before = desktop.getNumComponents();
        // The file doesn't exist; only its path is needed to build and show the menu.
        Share::createMenu (s.home.file ("Untitled 3.wav"))
            .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&anchor));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return desktop.getNumComponents() > before; }, 5000));
        auto* menu = desktop.getComponent (desktop.getNumComponents() - 1);
        // The outcome isn't checked: this only gives the menu time to get its size, so that the
        // picture isn't empty.
        test::runMessagesUntil ([&] { return menu->getWidth() > 0; }, 1000);
        test::savePicture (menu->createComponentSnapshot (menu->getLocalBounds()), "saving-share-menu.png");
        juce::PopupMenu::dismissAllActiveMenus();
        // The menu was opened with the local anchor as its target, so it gets time to close before
        // the anchor goes out of scope.
        test::runMessagesUntil ([&] { return desktop.getNumComponents() == before; }, 5000);
    }

    TEST (DocumentSaving, SplitFilesAlreadyThereAreNamedInTheQuestion)
    {
        struct Case { std::vector<const char*> present; const char* answer; const char* title; const char* message; };
        // One row has a single file in the way and the other has two, which covers both the
        // singular and the plural wording and both answers.
        const Case cases[] = {
            { { "pair.R.wav" }, "Cancel", "Replace pair.R.wav?", "It's already there." },
            { { "pair.L.wav", "pair.R.wav" }, "Replace", "Replace pair.L.wav, pair.R.wav?", "They're already there." },
        };
        for (const auto& c : cases)
        {
            Saving s;
            // Plain text and not audio, so readFile gives 0 samples for a file that was left
            // alone.
            for (const auto* name : c.present)
                s.home.file (name).replaceWithText ("old");
            auto document = std::make_unique<Document> (noise (2, 5000, 44100.0), MarkerList());
            document->setFile (s.home.file ("pair.wav"));
            document->splitFiles = { s.home.file ("pair.L.wav"), s.home.file ("pair.R.wav") };   // split stays chosen
            auto& editor = s.open (std::move (document));

            std::optional<bool> result;
            editor.saver.saveAs ([&result] (bool ok) { result = ok; }, false);
            auto* box = waitForChooser();
            ASSERT_NE (box, nullptr);
            auto* panel = dynamic_cast<SaveFormatPanel*> (editor.saver.saveFormatPanel.get());
            ASSERT_NE (panel, nullptr);
            EXPECT_TRUE (panel->isSplitChosen());
            // One is the dialog's accept result, so the save goes on with the proposed name. The
            // chosen file isn't the one written, as the channels go to the two split files, and it
            // is those that the question is about.
            box->exitModalState (1);                // the proposed pair.wav

            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), c.title);
            // The alert's description starts with its title followed by a period and a space, so
            // skipping the title's length plus 2 leaves the message.
            const auto message = alert->getDescription().substring (alert->getName().length() + 2);  // "title. message"
            EXPECT_TRUE (message.startsWith (c.message)) << message;
            press (*alert, c.answer);
            ASSERT_TRUE (test::runMessagesUntil ([&] { return result.has_value(); }, 30000));
            EXPECT_EQ (*result, juce::String (c.answer) == "Replace");
            // After "Replace" both files hold the new audio of 5000 frames. After "Cancel" both
            // read as 0: pair.R.wav still holds text, and pair.L.wav was never made.
            for (const auto* name : { "pair.L.wav", "pair.R.wav" })
                EXPECT_EQ (readFile (s.home.file (name)).getNumSamples(), *result ? 5000 : 0) << name;
        }
    }

    TEST (DocumentSaving, ASaveOfThreeSplitFilesNamesTheFirstAndCountsTheRest)
    {
        // Audio that the save can read only once the test has seen its progress window.
        struct Gated final : Workspace
        {
            // Three channels at 44100 Hz, 20000 frames long. The flag is held by reference, so the
            // test can open the gate after the save has begun.
            explicit Gated (std::atomic<bool>& g) : Workspace (3, 44100.0, 20000), open (g) {}
            juce::String getDescription() const override { return "gated"; }
            void readInRange (float* const* dest, juce::int64, int numFrames) const override
            {
                // Holds back whichever thread reads the audio. Without this a save this short
                // could be over before the test has found its progress window.
                while (! open)
                    juce::Thread::sleep (2);
                for (int c = 0; c < 3; ++c)
                    juce::FloatVectorOperations::fill (dest[c], 0.25f, numFrames);
            }
            std::atomic<bool>& open;
        };

        Saving s;
        // Has to start closed, so that the first read of the save is stopped.
        std::atomic<bool> open { false };
        auto& editor = s.open (std::make_unique<Document> (EditList::fromWorkspace (std::make_shared<Gated> (open)), MarkerList()));
        const auto file = s.home.file ("three.wav");
        const auto split = AudioFileIO::getSplitFiles (file, 3, {});
        ASSERT_EQ (split.size(), 3u);

        std::optional<bool> result;
        editor.saver.saveTo (file, {}, false, [&result] (bool ok) { result = ok; }, split);
        // The first file is named and the others counted: three files give "and 2 more".
        const auto title = "Saving \"" + split.front().getFileName() + "\" and 2 more...";
        juce::Component* window = nullptr;
        test::runMessagesUntil ([&]
        {
            // The progress window is found by the start of its name among the desktop's
            // components. Its full title is compared later, so a wrong title shows up as text in
            // the failure and not just as a window not found.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName().startsWith ("Saving"))
                    window = c;
            return window != nullptr;
        }, 5000);
        // The gate opens before the window is asserted. The other way round, a failed assertion
        // would leave the test with the save still waiting for its audio.
        open = true;
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), title);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return result.has_value(); }, 30000));
        EXPECT_TRUE (*result);
        for (const auto& f : split)
            EXPECT_EQ (readFile (f).getNumSamples(), 20000) << f.getFileName();
    }

    TEST (DocumentSaving, AMovieAsksWhenItsSoundChangedLengthAndAFullMixLeavesOneSound)
    {
        VARN_NEEDS_FFMPEG();
        Saving s;
        s.context.audioFileIO.setFFmpeg (test::systemFFmpeg());
        const auto movie = s.home.file ("Clip.mov");
        // Makes a movie of one second with a picture and two sounds, tones of 440 and 660 Hz. The
        // last option makes the first sound stereo. On opening, the first becomes the main audio
        // and the second a track.
        ASSERT_TRUE (test::runFFmpeg ({ "-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=10",
                                        "-f", "lavfi", "-i", "sine=f=440:r=48000:d=1",
                                        "-f", "lavfi", "-i", "sine=f=660:r=48000:d=1",
                                        "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a", "aac",
                                        "-ac:a:0", "2", movie.getFullPathName() }));
        juce::String error;
        auto opened = s.context.audioFileIO.open (movie, s.context.scratch, {}, error);
        ASSERT_NE (opened, nullptr) << error;
        ASSERT_EQ (opened->getState()->tracks.size(), 1u);
        auto& editor = s.open (std::move (opened));
        auto& doc = editor.getDocument();
        ASSERT_EQ (editor.saver.getSaveRoute(), DocumentSaver::SaveRoute::movie);
        // Counts the sound streams in the file itself: the probe prints one line with an index for
        // each of them. It runs anew at each call, so it sees the file as the latest save left it.
        const auto soundStreams = [&movie]
        {
            return juce::StringArray::fromLines (test::runProbe ({ "-select_streams", "a", "-show_entries", "stream=index",
                                                                   "-of", "csv=p=0" }, movie)).size();
        };
        ASSERT_EQ (soundStreams(), 2);

        // Half a second longer than the picture: asked, and Cancel writes nothing.
        DocumentState longer (*doc.getState());
        longer.audio = longer.audio.insertSilence (longer.audio.getLength(), 24000);
        doc.perform ("Edit", longer, doc.getSelection());
        // Read from the document and not worked out from the one second asked for, since encoding
        // to AAC can change the exact number of frames.
        const auto newLength = doc.getState()->audio.getLength();
        // "Cancel" comes first because it leaves the document edited and the length mismatch in
        // place, so the same question comes up again for "Save Anyway".
        for (const juce::String answer : { "Cancel", "Save Anyway" })
        {
            std::optional<bool> result;
            editor.saver.save ([&result] (bool ok) { result = ok; });
            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_TRUE (alert->getName().startsWith ("The sound is now ")) << alert->getName();
            EXPECT_TRUE (alert->getName().endsWith (" longer than the video")) << alert->getName();
            press (*alert, answer);
            ASSERT_TRUE (test::runMessagesUntil ([&] { return result.has_value(); }, 60000)) << answer;
            EXPECT_EQ (*result, answer == "Save Anyway");
            EXPECT_EQ (doc.isEdited(), answer == "Cancel");
        }
        // The save records the length it wrote. The next save compares with that, which is why the
        // longer sound isn't asked about again.
        EXPECT_EQ (doc.fileSettings.movieLength, newLength);
        EXPECT_EQ (doc.fileSettings.movieFile, movie);

        // The length now matches: no question. A full mix writes one sound and keeps only the
        // main audio's entry.
        auto settings = doc.fileSettings;
        settings.fullMix = true;
        ASSERT_TRUE (s.wait ([&] (auto done) { editor.saver.saveTo (movie, settings, false, done, {}); }).value_or (false));
        EXPECT_EQ (getFrontAlert(), nullptr);
        EXPECT_EQ (soundStreams(), 1);
        // The full mix applies to that one save and isn't kept in the document's settings.
        EXPECT_FALSE (doc.fileSettings.fullMix);
        EXPECT_EQ (doc.fileSettings.movieTracks.size(), 1u);
        EXPECT_EQ (doc.fileSettings.movieTracks.count (SourceKey::mainAudio), 1u);
    }

    // An MP3 and an M4A keep markers and regions as chapters: only a loop is worth a question;
    // a format that keeps none is asked about all of them.
    TEST (DocumentSaving, ChapterFormatsAskOnlyAboutTheLoop)
    {
        VARN_NEEDS_FFMPEG();
        Saving s;
        s.context.audioFileIO.setFFmpeg (test::systemFFmpeg());
        MarkerList markers;
        markers.addMarker (100, "one", true);
        markers.addRegion ({ 200, 400 }, "verse");
        auto& editor = s.open (std::make_unique<Document> (EditList::silence (1, 48000.0, 4800), markers));

        std::optional<bool> answer;
        // Returns the answer if confirmMarkerLoss gave it at once, which means that there was
        // nothing to ask. An empty result means that an alert has been opened and the answer is
        // still to come.
        auto ask = [&] (const char* format)
        {
            FileSettings settings;
            settings.format = format;
            // An answer after an alert comes once ask has returned: it goes where it outlives it.
            answer.reset();
            editor.saver.confirmMarkerLoss (settings, [&answer] (bool ok) { answer = ok; });
            return answer;
        };
        // The document has a marker and a region but no loop yet, so an MP3 loses nothing and the
        // save may go on without a question.
        EXPECT_EQ (ask ("MP3"), std::optional<bool> (true));
        EXPECT_EQ (getFrontAlert(), nullptr);

        // Works on a copy of the state and puts it in place as an edit, which keeps the marker and
        // the region and adds only the loop.
        auto withLoop = *editor.getDocument().getState();
        withLoop.markers.loop = Loop { { 1000, 2000 }, Loop::forward };
        editor.getDocument().perform ("Loop", withLoop, {});
        struct Case { const char* format; const char* message; };
        // The document is the same for all three formats. MP3 and AAC name just the loop, although
        // there are a marker and a region as well; Windows Media Audio names all three kinds.
        for (const auto& c : { Case { "MP3", "A MP3 file can't hold a loop, so the saved file won't have it. The document keeps it. "
                                             "To keep it in the file too, save as WAV, AIFF or FLAC." },
                               Case { "AAC", "A AAC file can't hold a loop, so the saved file won't have it. The document keeps it. "
                                             "To keep it in the file too, save as WAV, AIFF or FLAC." },
                               Case { "Windows Media Audio", "A Windows Media Audio file can't hold markers, regions or a loop, so the "
                                             "saved file won't have them. The document keeps them. To keep them in the file too, "
                                             "save as WAV, AIFF or FLAC." } })
        {
            EXPECT_FALSE (ask (c.format).has_value());
            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr) << c.format;
            EXPECT_EQ (alert->getName(), "Markers Won't Be Kept");
            EXPECT_EQ (test::alertMessage (*alert), c.message);
            press (*alert, "Cancel");
            // The answer comes once the alert has gone; ask's result must still be there.
            EXPECT_TRUE (test::runMessagesUntil ([&] { return getFrontAlert() == nullptr; }));
        }
    }

    // Tags a format cannot hold are asked about once per format; a format that holds them all
    // saves without a question.
    TEST (DocumentSaving, TagsAFormatCannotHoldAreAskedAbout)
    {
        Saving s;
        auto& editor = s.open (std::make_unique<Document> (EditList::silence (1, 48000.0, 4800), MarkerList()));

        std::optional<bool> answer;
        // Asks with the same three tags each time, so that only the format and the encoding decide
        // what is lost. An empty result means that an alert is up.
        auto ask = [&] (const char* format, const char* encoding = "")
        {
            FileSettings settings;
            settings.format = format;
            settings.encoding = encoding;
            settings.bitDepth = 16;
            settings.metadata.set ("VorbisComment:TITLE", "Take");
            settings.metadata.set ("VorbisComment:REPLAYGAIN_TRACK_GAIN", "-3 dB");
            settings.metadata.set ("ISFT", "Lavf");
            // An answer after an alert comes once ask has returned: it goes where it outlives it.
            answer.reset();
            editor.saver.confirmMarkerLoss (settings, [&answer] (bool ok) { answer = ok; });
            return answer;
        };
        // A null message marks a format that must not ask. The defaults cover the rows that are
        // about tags alone.
        struct Case { const char* format; const char* message; const char* encoding = ""; const char* title = "Tags Won't Be Kept"; };
        // TITLE is never listed, as each of these formats has a place for it, while ISFT is lost
        // in AIFF but not in WAV. The last row asks about WAV again after the plain WAV question
        // was answered, so that earlier answer must not cover the loss of the sample encoding.
        const Case cases[] = {
            { "FLAC file", nullptr },
            { "Ogg-Vorbis file", nullptr },
            { "WAV file", "A WAV file can't hold these tags, so the saved file won't have them: REPLAYGAIN_TRACK_GAIN. "
                          "The document keeps them." },
            { "AIFF file", "A AIFF file can't hold these tags, so the saved file won't have them: REPLAYGAIN_TRACK_GAIN, ISFT. "
                           "The document keeps them." },
            // Samples the writer can't make are named with the tags, and asked about apart.
            { "WAV file", "Varn can't write these into a WAV file, so the saved file won't have them: REPLAYGAIN_TRACK_GAIN, "
                          "IMA ADPCM samples (saved as 16-bit). The document keeps its audio and tags.", "IMA ADPCM", "Not Everything Will Be Kept" },
        };
        // All rows share one editor, so answers given for earlier formats are still remembered
        // when a later one is asked about. This shows that agreeing to one format doesn't silence
        // the next.
        for (const auto& c : cases)
        {
            const auto first = ask (c.format, c.encoding);
            if (c.message == nullptr)
            {
                EXPECT_EQ (first, std::optional<bool> (true)) << c.format;
                EXPECT_EQ (getFrontAlert(), nullptr) << c.format;
                continue;
            }
            EXPECT_FALSE (first.has_value()) << c.format;
            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr) << c.format;
            EXPECT_EQ (alert->getName(), c.title);
            EXPECT_EQ (test::alertMessage (*alert), c.message);
            // Agreeing is what gets remembered: the same question right after it returns true at
            // once, with no alert.
            press (*alert, "Save Anyway");
            EXPECT_TRUE (test::runMessagesUntil ([&] { return getFrontAlert() == nullptr; }));
            EXPECT_EQ (ask (c.format, c.encoding), std::optional<bool> (true)) << "asked once per format";
        }
    }

    TEST (DocumentSaving, AsOpenedWhileTheMainAudioIsTheSegmentsItWasOpenedWith)
    {
        Saving s;
        const auto file = s.home.file ("song.wav");
        {
            // The state is only needed to put a file on disk. The block ends its life before the
            // file is opened, so the document under test comes from the file alone.
            DocumentState state (noise (2, 5000, 44100.0), MarkerList());
            juce::String error;
            ASSERT_TRUE (s.context.audioFileIO.save (state, {}, file, {}, error)) << error;
        }
        juce::String error;
        auto opened = s.context.audioFileIO.open (file, s.context.scratch, {}, error);
        ASSERT_NE (opened, nullptr) << error;
        auto& editor = s.open (std::move (opened));
        auto& doc = editor.getDocument();
        EXPECT_TRUE (editor.saver.isAsOpened());

        doc.addTrack ("Voice", noise (2, 100, 44100.0), false);     // the main audio is untouched
        EXPECT_TRUE (editor.saver.isAsOpened());
        DocumentState cut (*doc.getState());
        // Takes out 100 frames. The main audio is then made of other segments than those it was
        // opened with.
        cut.audio = cut.audio.erase ({ 100, 200 });
        doc.perform ("Cut", cut, {});
        EXPECT_FALSE (editor.saver.isAsOpened());
        // Undo brings back the earlier state, and with it the original segments, so being as
        // opened is judged from the current audio and isn't a flag that the first edit clears for
        // good.
        doc.undo();
        EXPECT_TRUE (editor.saver.isAsOpened());

        Saving other;
        // A document made in memory was never opened from a file, so it doesn't count as opened
        // even though it has no edits.
        EXPECT_FALSE (other.open (std::make_unique<Document> (noise (2, 100, 44100.0), MarkerList())).saver.isAsOpened());
    }
}
