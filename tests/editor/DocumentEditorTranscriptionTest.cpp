/*
 * Runs real transcriptions in an editor, with a tiny random model and tones made by sox, so the
 * words mean nothing and only the flow is checked. A request goes from the editor to its
 * transcriber or, if that is busy, into a queue; the result lands in the document's transcript for
 * that source, with 0 for the main audio. An unedited file's words also go into a cache entry. The
 * work runs in the background, so the tests pump the message loop until a condition holds or a
 * time limit ends the wait.
 */
#include "EditorFixture.h"

#include "analysis/TranscriptCache.h"
#include "views/inspector/TranscriptSection.h"
#include "DisplaySupport.h"
#include "InstalledLook.h"
#include "Pictures.h"
#include "TinyWhisperModel.h"

namespace varn
{
    namespace
    {
        /** An editor with the tests' random speech model installed as "Base (English)",
            decoding on one core. */
        struct Transcribing : test::EditorFixture
        {
            test::ScopedCpuLimit cpus { 1 };

            explicit Transcribing (bool automatic = false, bool installModel = true)
            {
                // The options are changed before a document is opened, so the editor starts out
                // with them. Automatic transcription is off by default, or it could start
                // alongside the one a test asks for.
                auto options = context.options;
                options.transcribeAutomatically = automatic;
                context.setOptions (options);
                if (installModel)
                    install();
            }

            // Static, and separate from the constructor, so that a test can begin without a model
            // and put it in place later.
            static void install()
            {
                EXPECT_TRUE (test::writeTinyWhisperModel (SpeechRecognizer::getModelFile (SpeechRecognizer::getModels()[2])));
            }

            /** sox's tones, swelling and fading twice a second. */
            juce::File soxFile (const juce::String& name, double seconds = 6.0)
            {
                const auto file = fixture.folder.file (name);
                juce::ChildProcess sox;
                // A sweep from 180 to 900 Hz in one channel at 44100 Hz. The arguments go in as a
                // list, so a space in the path does no harm. sox has to be installed; if it can't
                // start, the expectation fails.
                EXPECT_TRUE (sox.start (juce::StringArray { "sox", "-n", "-r", "44100", "-c", "1", file.getFullPathName(), "synth",
                                                            juce::String (seconds), "sine", "180-900", "tremolo", "2", "90" }));
                // start returns while sox is still writing. Without this wait the editor could
                // open a file that isn't complete.
                sox.waitForProcessToFinish (20000);
                return file;
            }

            // Gives false if the work is still going after 60 s. It must be called after
            // transcribe(), as it returns true at once when nothing is running, and it can't tell
            // a finished queue from the gap between two items.
            bool finish() { return test::runMessagesUntil ([this] { return ! editor->transcriber.isTranscribing(); }, 60000); }
            /** The status line of the Inspector's Transcript section. */
            juce::String status() const
            {
                // A std::function, because the lambda has to call itself to go down through the
                // children. The search is made again on each call, so no pointer to a section is
                // kept that a rebuilt Inspector would leave behind.
                std::function<const Inspector::TranscriptSection* (const juce::Component&)> find = [&] (const juce::Component& c)
                    -> const Inspector::TranscriptSection*
                {
                    if (auto* section = dynamic_cast<const Inspector::TranscriptSection*> (&c))
                        return section;
                    for (auto* child : c.getChildren())
                        if (auto* section = find (*child))
                            return section;
                    return nullptr;
                };
                const auto* section = find (editor->inspector);
                EXPECT_NE (section, nullptr);
                return section != nullptr ? section->statusLabel.getText() : juce::String();
            }
        };
    }

    // Follows one file through its whole life: transcribed, cached, reopened from the cache and
    // nudged. A second, edited file then shows when the cache is left alone.
    TEST (DocumentTranscription, AnUneditedFileIsTranscribedIntoItsLaneAndItsCacheEntry)
    {
        test::prepareDisplay();
        test::InstalledLook look;
        Transcribing t;
        auto options = t.context.options;
        options.showInspector = true;
        t.context.setOptions (options);

        const auto file = t.soxFile ("speech.wav");
        auto& editor = t.open (t.openFile (file));
        editor.transcribe();
        EXPECT_TRUE (t.status().startsWith ("Transcribing... ")) << t.status();
        double last = 0.0;
        ASSERT_TRUE (test::runMessagesUntil ([&]
        {
            // Checked on each poll: the progress may stand still but must not go back.
            EXPECT_GE (editor.transcriber.getProgress(), last);
            last = editor.transcriber.getProgress();
            return ! editor.transcriber.isTranscribing();
        }, 60000));
        EXPECT_TRUE (editor.transcriber.getStatus().isEmpty()) << editor.transcriber.getStatus();
        const auto* lane = t.doc().getTranscript (0);
        ASSERT_NE (lane, nullptr);
        ASSERT_FALSE (lane->items.empty());
        EXPECT_EQ (t.status(), "");
        // A transcript isn't an edit to the audio, so the document mustn't ask to be saved because
        // of it.
        EXPECT_FALSE (t.doc().isEdited());

        // The entry's name comes from a key made for the file, and it records which model produced
        // the words.
        const auto entry = TranscriptCache::getDirectory().getChildFile (TranscriptCache::getKey (file) + ".json");
        ASSERT_TRUE (entry.existsAsFile());
        EXPECT_EQ (juce::JSON::parse (entry.loadFileAsString())["model"].toString(), "Base (English)");

        test::runMessagesUntil ([] { return false; }, 300);
        test::savePicture (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), "editor-transcript.png");

        // Reopened unchanged, the words are there at once (confidences kept to three decimals).
        const auto words = lane->items;
        auto& again = t.open (t.openFile (file));
        ASSERT_NE (again.getDocument().getTranscript (0), nullptr);
        const auto& reopened = again.getDocument().getTranscript (0)->items;
        ASSERT_EQ (reopened.size(), words.size());
        for (size_t i = 0; i < words.size(); ++i)
        {
            EXPECT_EQ (reopened[i].range, words[i].range);
            EXPECT_EQ (reopened[i].text, words[i].text);
            // Half of the last decimal kept: 0.12345 is stored as 0.123, which is 0.00045 off.
            EXPECT_NEAR (reopened[i].confidence, words[i].confidence, 0.0005f);
        }

        // A nudge of the unedited file's words goes into its entry, at the file's rate and length
        // (read from the state the nudge replaced: held, not freed under the reading).
        const auto state = again.getDocument().getState();
        again.nudgeTranscript (0.05);
        const auto cached = TranscriptCache::load (TranscriptCache::getKey (file), state->audio.getSampleRate(), state->audio.getLength());
        ASSERT_TRUE (cached);
        ASSERT_EQ (cached->size(), words.size());
        // 0.05 s at 44100 Hz is 2205 frames, the same shift for each word.
        const auto shift = (juce::int64) std::round (0.05 * state->audio.getSampleRate());
        const auto middle = words.size() / 2;
        // A word the nudge takes past the end stops there.
        const auto moved = words[middle].range + shift;
        // Only the end is held back. The file has 264600 frames, so a word ending at 264000 would
        // be moved to 266205 and is cut to 264600, while its start keeps the full shift.
        EXPECT_EQ ((*cached)[middle].range, moved.withEnd (std::min (moved.getEnd(), state->audio.getLength())));

        // An edited document is transcribed without touching the file's entry.
        const auto other = t.soxFile ("edited.wav");
        auto& edited = t.open (t.openFile (other));
        // 4410 frames of silence push the audio 0.1 s later. Words found now no longer fit the
        // times in the file on disk, so caching them would give a wrong transcript when the file
        // is next opened.
        edited.getDocument().insertSilence (0, 4410);
        edited.transcribe();
        ASSERT_TRUE (t.finish());
        EXPECT_NE (edited.getDocument().getTranscript (0), nullptr);
        EXPECT_FALSE (TranscriptCache::getDirectory().getChildFile (TranscriptCache::getKey (other) + ".json").exists());
    }

    // Each would crash, abort or stall the engine: DSP > Transcribe says the model is damaged,
    // in the Transcript section brought into view, within 2 s; the document stays as it was.
    TEST (DocumentTranscription, AHostileSpeechModelEndsInTheDamagedMessageInView)
    {
        test::prepareDisplay();
        Transcribing t (false, false);
        auto options = t.context.options;
        options.showInspector = true;
        t.context.setOptions (options);
        auto& editor = t.open (t.openFile (t.soxFile ("speech.wav", 3.0)));
        editor.setSize (1000, 500);

        const auto model = SpeechRecognizer::getModelFile (SpeechRecognizer::getModels()[2]);
        // No model was installed in this test, so the folder for it may not exist yet.
        model.getParentDirectory().createDirectory();
        const auto folder = juce::File (test::sourceFolder()).getChildFile ("tests/analysis/hostile");
        int seen = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "whisper-*.bin.gz"))
        {
            ++seen;
            const auto name = entry.getFile().getFileName();
            juce::FileInputStream packed (entry.getFile());
            // The false leaves packed to its own scope; it is declared first and so outlives the
            // stream reading from it. The format has to be named, as gzip files carry a header
            // that plain zlib data lacks.
            juce::GZIPDecompressorInputStream unpacked (&packed, false, juce::GZIPDecompressorInputStream::gzipFormat);
            juce::MemoryBlock bytes;
            unpacked.readIntoMemoryBlock (bytes);
            // Each file takes the place of the one before under the installed model's name, so the
            // editor loads it as if it were that model.
            ASSERT_TRUE (model.replaceWithData (bytes.getData(), bytes.getSize()));

            // Another section in view first: the message must be brought to the user.
            editor.inspector.revealSection ("Inserts");
            const auto started = juce::Time::getMillisecondCounterHiRes();
            editor.transcribe();
            ASSERT_TRUE (t.finish()) << name;
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << name;
            EXPECT_EQ (t.status(), "Transcribing didn't work: Varn couldn't load the speech model (ggml-base.en.bin). "
                                   "It may be damaged; try downloading it again.") << name;
            const auto* section = editor.inspector.findSection ("Transcript");
            ASSERT_NE (section, nullptr);
            // Sections may still be gliding into their places.
            EXPECT_TRUE (test::runMessagesUntil ([&] { return editor.inspector.getViewport().getViewArea().contains (section->getBounds()); },
                                                 2000))
                << name << ": " << editor.inspector.getViewport().getViewArea().toString() << " " << section->getBounds().toString();
            // The same document is used in each round, so anything a failed attempt left behind
            // would show here.
            EXPECT_EQ (t.doc().getTranscript (0), nullptr) << name;
            EXPECT_FALSE (t.doc().isEdited()) << name;
        }
        // Guards the loop itself: with the folder moved or emptied it would run no rounds, and the
        // test would pass without checking a model.
        EXPECT_EQ (seen, 5);
    }

    // One transcription runs at a time. The 10 s file keeps the main audio busy long enough for
    // the track's requests to arrive while it is running.
    TEST (DocumentTranscription, ATrackWaitsForTheMainAudioAndIsQueuedOnce)
    {
        Transcribing t;
        auto& editor = t.open (t.openFile (t.soxFile ("main.wav", 10.0)));
        auto& doc = t.doc();
        const auto vocals = doc.addTrack ("Vocals", doc.getState()->audio, false);

        editor.transcribe();                          // the main audio
        ASSERT_TRUE (editor.transcriber.isTranscribing());
        doc.setSelectedTracks ({ vocals });
        // transcribe() works on the selected track. The second call finds it already waiting and
        // must not add it again, so the queue stays at one.
        editor.transcribe();
        editor.transcribe();
        EXPECT_EQ (editor.pendingTranscriptions.size(), 1u);
        EXPECT_EQ (t.status(), "Waiting to transcribe Vocals (after the main audio)...");
        EXPECT_TRUE (editor.isMainTranscriptComing());

        // Both parts are needed. Between the end of the main audio and the start of the track the
        // transcriber can be idle for a moment, so waiting for it to stop could end too soon.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return doc.getTranscript (vocals) != nullptr && ! editor.transcriber.isTranscribing(); },
                                             60000));
        EXPECT_NE (doc.getTranscript (0), nullptr);
        EXPECT_TRUE (editor.pendingTranscriptions.empty());
        EXPECT_FALSE (editor.isMainTranscriptComing());
    }

    // Cancelling what is running must not leave the queue stuck: the waiting track has to start by
    // itself.
    TEST (DocumentTranscription, RemovingTheTranscriptBeingMadeStartsTheNextInLine)
    {
        Transcribing t;
        auto& editor = t.open (t.openFile (t.soxFile ("main.wav", 10.0)));
        auto& doc = t.doc();
        const auto vocals = doc.addTrack ("Vocals", doc.getState()->audio, false);
        editor.transcribe();
        doc.setSelectedTracks ({ vocals });
        editor.transcribe();
        // With no track selected the command below is aimed at the main audio again, which is the
        // one being transcribed, and not at the waiting track.
        doc.setSelectedTracks ({});
        ASSERT_TRUE (editor.transcriber.isTranscribing());

        ASSERT_TRUE (editor.perform (juce::ApplicationCommandTarget::InvocationInfo (0x10704)));   // Remove Transcript
        // Checking the source as well makes sure that it is the track now running and not the main
        // audio still winding down.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return editor.transcriber.isTranscribing() && editor.transcriber.getSource() == vocals; },
                                             5000));
        EXPECT_TRUE (editor.pendingTranscriptions.empty());
        ASSERT_TRUE (t.finish());
        EXPECT_NE (doc.getTranscript (vocals), nullptr);
        // The cancelled run must not deliver its words late.
        EXPECT_EQ (doc.getTranscript (0), nullptr);
    }

    TEST (DocumentTranscription, StartsOnItsOwnOnlyWithEnoughSpeech)
    {
        struct Case { double seconds; float speech; bool starts; };
        // The seconds of speech alone don't decide. 8 % of 60 s is 4.8 s and doesn't start; 8 % of
        // 200 s is 16 s and does; 10 % of 30 s is only 3 s and does as well, because the share is
        // high enough.
        const Case cases[] = { { 60.0, 0.08f, false }, { 200.0, 0.08f, true }, { 30.0, 0.1f, true } };
        for (auto& c : cases)
        {
            Transcribing t (true, false);
            const auto rate = 8000.0;
            // Silence at 8000 Hz keeps the long cases small: 200 s come to 1.6 million frames.
            auto& editor = t.open (test::makeDocument (1, (juce::int64) (c.seconds * rate), rate, [] (int, int) { return 0.0f; }));
            // The real analysis comes first, while no model is installed: nothing is decided.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return editor.analyser.getCurrent() != nullptr; }, 20000));
            EXPECT_FALSE (editor.autoTranscriptionDone);
            EXPECT_TRUE (editor.isMainTranscriptComing() == false);   // no model: nothing will come

            // Installed with the document already open. The editor has to notice the model from
            // here on, without being opened again.
            Transcribing::install();
            EXPECT_TRUE (editor.isMainTranscriptComing());
            ContentAnalysis analysis;
            analysis.range = { 0, t.doc().getState()->audio.getLength() };
            analysis.sampleRate = rate;
            analysis.speechFraction = c.speech;
            // A made-up analysis is handed in the way a real one arrives, with the document's
            // current state and a range over all its audio. The decision is made within this call,
            // so the checks below need no waiting.
            editor.analyser.delivered (std::make_shared<const ContentAnalysis> (analysis), t.doc().getState(), {});

            EXPECT_TRUE (editor.autoTranscriptionDone) << c.seconds;
            EXPECT_EQ (editor.transcriber.isTranscribing(), c.starts) << c.seconds;
            if (! c.starts)
                EXPECT_EQ (t.status(), "No speech found. To transcribe anyway, choose DSP > Transcribe.");
            // Only the start matters here, so the decoding is stopped and not waited for.
            editor.transcriber.stop();
        }
    }

    // The callback given to afterTranscript has two ways to run: inside the call itself when no
    // main transcript is on its way, or later, when that transcript is done.
    TEST (DocumentTranscription, AfterTranscriptWaitsOnlyForAComingMainTranscript)
    {
        Transcribing t;
        auto& editor = t.open (t.openFile (t.soxFile ("main.wav")));
        int ran = 0;
        editor.afterTranscript ([&] { ++ran; });
        EXPECT_EQ (ran, 1);                           // nothing coming: at once, no window

        editor.transcribe();
        bool hadWords = false;
        // Whether the words are there is noted inside the callback. Looked at after the wait, they
        // could have arrived later than the callback, and the test wouldn't notice.
        editor.afterTranscript ([&] { ++ran; hadWords = t.doc().getTranscript (0) != nullptr; });
        EXPECT_EQ (ran, 1);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ran == 2; }, 60000));
        EXPECT_TRUE (hadWords);
    }
}
