/*
 * Takes the Change objects that the operation makers return through both of their routes into a
 * Document. Operations::run does everything in one call, as a script would; the other route takes
 * a snapshot, calls make on it and hands the result to commit, which leaves room for an edit in
 * between. The first test feeds a table of makers through both routes, and the second covers
 * changes that find nothing to do. The builders give documents whose sounds, silences and beats
 * are placed so that each maker has something to work on.
 */
#include "processing/ProcessTestSupport.h"

#include "document/Document.h"
#include "operations/Change.h"
#include "audio/AudioFileIO.h"
#include "operations/DocumentOperations.h"
#include "operations/GeneratedAudio.h"
#include "operations/MarkerChanges.h"
#include "operations/MusicChanges.h"
#include "operations/PasteChange.h"
#include "operations/SeparationChanges.h"
#include "operations/ProcessOperation.h"
#include "operations/RepairChanges.h"
#include "operations/ToneChange.h"
#include "operations/TrackChanges.h"
#include "processing/ChannelProcesses.h"

#include "FakeDemucs.h"

using namespace varn;
using namespace varn::test;

namespace
{
    // Positions are written as fractions of this rate in whole-number arithmetic: rate * 3 / 10 is
    // frame 14400, and rate * 31 / 100 is frame 14880.
    constexpr int rate = 48000;

    /** Two seconds of stereo noise at -20 dB with clicks at 0.3 s and 0.31 s, silent from 0.8 s
        to 1.4 s, and a loop over 0.2 s to 0.6 s; a track of noise bursts to duck under. */
    std::unique_ptr<Document> makeDocument()
    {
        auto audio = noise (2, 2 * rate, 7);
        audio.applyGain (0.1f);
        // The second argument is a length, not an end: 28800 frames from frame 38400, so sound
        // returns at frame 67200, which is 1.4 s.
        audio.clear (rate * 8 / 10, rate * 6 / 10);
        for (int c = 0; c < 2; ++c)
        {
            // The clicks have opposite signs and lie 480 frames apart, so a repair over a narrow
            // range can take one and leave the other.
            audio.setSample (c, rate * 3 / 10, 0.95f);
            audio.setSample (c, rate * 31 / 100, -0.95f);
        }
        MarkerList markers;
        markers.loop = Loop { { rate / 5, rate * 3 / 5 } };
        auto document = std::make_unique<Document> (makeList (audio), markers);
        document->blendSettings.enabled = false;

        auto bursts = noise (1, 2 * rate, 9);
        bursts.applyGain (0.3f);
        // Clearing the first half second and everything from one second on leaves the voice
        // sounding from 0.5 s to 1.0 s.
        bursts.clear (0, rate / 2);
        bursts.clear (rate, rate);
        // Adding the track is a step in the history. The tests count on it: one step before the
        // change, two after.
        document->addTrack ("Voice", makeList (bursts), false);
        return document;
    }

    /** Eight stereo seconds of a click every half second (120 bpm), and the same track. */
    std::unique_ptr<Document> makeBeat()
    {
        juce::AudioBuffer<float> audio (2, 8 * rate);
        audio.clear();
        // Beat 3 starts at frame 72000, or 1.5 s, and the sixteenth click begins half a second
        // before the end. Each click lasts 480 frames, 10 ms, and fades in a straight line to
        // nothing, so it ends without a second click.
        for (int beat = 0; beat < 16; ++beat)
            for (int i = 0; i < 480; ++i)
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, beat * rate / 2 + i, 0.8f * (float) std::sin (0.3 * i) * (1.0f - (float) i / 480.0f));
        auto document = std::make_unique<Document> (makeList (audio), MarkerList());
        document->blendSettings.enabled = false;
        // Gives the history the same first step as makeDocument, which the shared step counts
        // need.
        document->addTrack ("Voice", makeList (noise (1, 2 * rate, 9)), false);
        return document;
    }

    juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        // A FileOutputStream opened on an existing file writes after its old content, so the file
        // has to go first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer owns the stream once it has been created. Its destruction at the end of the
        // function completes the file, so a caller gets the path of a finished WAV.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate,
                                                                             (unsigned int) audio.getNumChannels(), 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }
}

// Every maker: over its own snapshot it commits one named step with its line; over a document
// edited after the snapshot it is refused with the message and the edit stays.
TEST (Change, EveryMakerCommitsOverItsSnapshotOnlyAndRefusesAStaleOne)
{
    Scratch scratch;
    // The id comes from a document that is thrown away at once and is used with others built
    // later. This holds as long as makeDocument gives its track the same id every time.
    const auto voice = makeDocument()->getState()->tracks.front().id;
    auto voiceover = noise (2, rate / 2, 3);
    voiceover.applyGain (0.3f);

    test::TempFolder folder;
    AudioFileIO files;
    const auto take = writeWav (folder.file ("take 3.wav"), noise (1, rate / 2, 4));
    // The separation cases run against a fake program written into the temporary folder, so no
    // model is needed.
    const Demucs demucs (test::writeFakeDemucs (folder.file ("demucs"), folder.file ("calls.txt")));
    // The first set looks for sounds above -30 dB, which the noise at about -20 dB exceeds. The
    // second is for splitting the recording at its silence. The numbers in the first match the
    // script line given with it.
    juce::NamedValueSet sounds, songs;
    sounds.set ("kind", 0);
    sounds.set ("level", -30.0);
    sounds.set ("gap", 200.0);
    songs.set ("level", -50.0);
    songs.set ("silence", 0.3);
    songs.set ("shortest", 0.1);

    // The maker is kept as a function and called inside the loop, under the case's trace. An empty
    // selection serves makers that are given their range directly or need none. A case names
    // another document builder when the default material does not suit it.
    struct Case
    {
        const char* name;
        juce::Range<juce::int64> selection;
        std::function<Change()> make;
        std::set<int> channels {};
        std::function<std::unique_ptr<Document>()> document = makeDocument;
    };
    // A case's name must be the name of the step its change commits, because the history is
    // compared with it. The lambdas capture by reference, which is sound because they run within
    // this test.
    const Case cases[] {
        { "Invert", { rate / 10, rate / 5 }, [&]
          {
              ProcessTargets targets;
              targets.tracks = { 0 };
              return Operations::processChange (std::make_shared<Invert>(), {}, { rate / 10, rate / 5 }, targets, scratch.space, "invert");
          } },
        { "Repair Click", {}, [&]
          {
              // Sixteen frames around the click at 14400. The second click, at 14880, lies
              // outside.
              return Operations::repairClicks (Operations::ClickScope::oneClick, { rate * 3 / 10 - 8, rate * 3 / 10 + 8 }, { true, true },
                                               0.0f, scratch.space, "Repair Click", "repair click");
          } },
        { "Repair Clicks", {}, [&]
          {
              // Frames 12000 to 16800, which hold both clicks.
              return Operations::repairClicks (Operations::ClickScope::inSelection, { rate / 4, rate * 7 / 20 }, { true, true }, 0.0f,
                                               scratch.space, "Repair Clicks", "repair clicks");
          } },
        { "Repair the Click Clicked", {}, [&]
          {
              return Operations::repairClickAt (rate * 3 / 10, 1, 0.5, scratch.space, "Repair the Click Clicked");
          } },
        { "Strip Silence", {}, [&]
          {
              juce::NamedValueSet values;
              // The document's silence lasts 600 ms, longer than the 500 ms minimum named in the
              // script line, so there is something to strip.
              values.set ("threshold", -60.0);
              return Operations::stripSilence ({ 0, 2 * rate }, Operations::stripSilenceSettings (values), "Strip Silence",
                                               "strip silence below -60 dB, shortest 500 ms, keep 100 ms");
          } },
        { "Crossfade Loop", {}, [&]
          {
              // The same range as the loop marker that makeDocument sets.
              return Operations::crossfadeLoop ({ rate / 5, rate * 3 / 5 }, Operations::loopCrossfadeSettings ({}), scratch.space,
                                                "Crossfade Loop", "crossfade loop 50 ms, end into start, straight");
          } },
        { "Mix", {}, [&]
          {
              return Operations::mixClip (rate / 10, makeList (voiceover), 0.5f, scratch.space, "Mix", "mix 50%");
          } },
        { "Duck Under Voice", {}, [&]
          {
              return Operations::duckUnder (0, voice, {}, scratch.space, "Duck Under Voice", "duck track 1 under track \"Voice\"");
          } },
        { "Voiceover Ducking", { rate / 10, rate / 10 }, [&]
          {
              return Operations::voiceoverDucking (makeList (voiceover), { rate / 10, rate / 10 }, {}, scratch.space,
                                                   "Voiceover Ducking", "voiceover ducking depth -18 dB");
          } },
        { "Convert to Mono", {}, [&]
          {
              return Operations::convertChannelCount (1, -1, {}, scratch.space, "Convert to Mono", "convert to mono");
          } },
        { "Insert Tone", { rate / 10, rate / 10 }, [&]
          {
              return Operations::insertTone ({}, 0.5, { rate / 10, rate / 10 }, {}, 0, scratch.space, "Insert Tone");
          } },
        { "1 kHz in the right channel", { rate / 10, rate / 5 }, [&]
          {
              // Channel 1 is passed to the maker and, through the case's channel set, is also
              // selected in both documents.
              return Operations::insertTone ({}, 1.0, { rate / 10, rate / 5 }, { 1 }, 0, scratch.space, "1 kHz in the right channel");
          }, { 1 } },
        { "Convert Sample Rate", {}, [&]
          {
              return Operations::convertSampleRateChange (44100.0, scratch.space, "Convert Sample Rate", "convert sample rate to 44100");
          } },
        { "Markers from Tempo", {}, [&]
          {
              return Operations::markersFromTempo (120.0, 1.0, {}, "Markers from Tempo", "markers every 1 beat at 120 bpm");
          } },
        { "Threshold", {}, [&]
          {
              return Operations::findSounds (false, sounds, { 0, 2 * rate }, "Threshold", "threshold markers above -30 dB, gap 200 ms");
          } },
        { "Auto Define Tracks", {}, [&]
          {
              return Operations::findSounds (true, songs, { 0, 2 * rate }, "Auto Define Tracks", "define tracks");
          } },
        { "Set Tempo", {}, [&]
          {
              // Two seconds of noise have no beat to guess, so this case brings its own document:
              // eight seconds of regular clicks.
              return Operations::guessTempo ({ 0, 8 * rate }, false, "Set Tempo", "guess tempo");
          }, {}, makeBeat },
        { "Add Track", { rate / 2, rate / 2 }, [&]
          {
              return Operations::trackFromFile (files, take, scratch.space, Operations::trackFromFileLine (take));
          } },
        { "Separate into Stems", {}, [&]
          {
              const auto [model, stem] = Operations::stemModel (4, false);
              return Operations::separateStems (demucs, { 0, 2 * rate }, model, stem, scratch.space, "Separate into Stems",
                                                "separate stems 4");
          } },
        { "Denoise", {}, [&]
          {
              return Operations::denoise (demucs, { 0, 2 * rate }, {}, {}, "Noise", scratch.space, "Denoise", "denoise");
          } },
        { "Paste", { rate / 10, rate / 10 }, [&]
          {
              // The clip has one channel and the document two. The callback does the actual paste
              // and first checks that the clip reached it already converted to stereo; otherwise
              // it returns false and the change fails.
              return Operations::pasteConverted (Clip { makeList (noise (1, rate / 4, 6)), {}, {} }, scratch.space,
                                                 [] (Document& document, const Clip& clip, const juce::String& name, juce::String& error)
                                                 {
                                                     return clip.audio.getNumChannels() == 2
                                                            && document.paste (clip, { rate / 10, rate / 10 }, name, true, error);
                                                 },
                                                 "Paste", "paste");
          } },
        { "Generate", { rate / 10, rate / 10 }, [&]
          {
              return Operations::useGenerated (makeList (noise (2, rate / 2, 8)), 0, { rate / 10, rate / 10 }, "rain", "Generate");
          } },
        { "Fill", { rate / 10, rate / 5 }, [&]
          {
              return Operations::useGenerated (makeList (noise (2, rate / 2, 8)), 2, { rate / 10, rate / 5 }, "rain", "Fill");
          } },
        { "New Track", { rate / 10, rate / 5 }, [&]
          {
              // The number picks where the generated sound goes: 0 inserts it, 2 fills the
              // selection and 1 puts it on a track of its own. With 1 the step is called "New
              // Track", whatever title is passed last.
              return Operations::useGenerated (makeList (noise (2, rate / 2, 8)), 1, { rate / 10, rate / 5 }, "rain", "Layer");
          } },
        { "Remove the Vocals", {}, [&]
          {
              // Removing a part needs no process, hence the null pointer.
              return Operations::editPart (demucs, { 0, 2 * rate }, "vocals", false, PartEdit::remove, nullptr, scratch.space,
                                           "Remove the Vocals");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One change is applied to two separate documents with equal content, so it must not
        // depend on the document it was first used with.
        const auto change = c.make();

        auto fresh = c.document();
        fresh->setAppContext (nullptr, &scratch.space);     // where a channel's merge is written
        fresh->setSelection (c.selection);
        fresh->setSelectedChannels (c.channels, 0);
        const auto before = fresh->getState();
        juce::String error;
        ASSERT_TRUE (Operations::run (*fresh, change, {}, error)) << error;
        ASSERT_NE (fresh->getState(), before) << "the change changed nothing";
        ASSERT_EQ (fresh->getHistory().size(), 2u) << "the track, then one step";
        EXPECT_EQ (fresh->getHistory().back().name, c.name);
        EXPECT_EQ (fresh->getHistory().back().scriptLine, change.scriptLine);

        // From here the same change goes through the separate steps, since run leaves no gap in
        // which the document could be edited.
        auto edited = c.document();
        edited->setAppContext (nullptr, &scratch.space);
        edited->setSelection (c.selection);
        edited->setSelectedChannels (c.channels, 0);
        // This has to be taken before make: the result is worked out from it, and commit uses it
        // to tell whether the document has moved on.
        const auto snapshot = edited->getState();
        auto made = change.make (*snapshot, {}, error);
        ASSERT_TRUE (made.has_value()) << error;
        // Shows that there is a result to apply, so the refusal below comes from the later edit
        // and not from having nothing to do.
        ASSERT_NE (made->apply, nullptr);
        // The edit that makes the snapshot stale. It is harmless to the audio, which shows that
        // any new state counts and not just changed sound.
        const auto marker = edited->addMarker (rate / 2, "meanwhile");
        const auto afterEdit = edited->getState();
        EXPECT_FALSE (Operations::commit (*edited, snapshot, change, *made, error));
        EXPECT_EQ (error, "The document changed while it was being processed, so the result was not applied.");
        EXPECT_EQ (edited->getState(), afterEdit);
        EXPECT_NE (edited->getState()->markers.findMarker (marker), nullptr);
        // The two steps are the track and the marker; the refused change has added none.
        EXPECT_EQ (edited->getHistory().size(), 2u);
    }
}

// Finding nothing is nothing to do: no step, the reason for the editor, success for a script.
TEST (Change, NothingToDoSaysWhyAndCommitsNothing)
{
    Scratch scratch;
    // Half a second of steady noise, without a silence, a click or a beat. It has no added track,
    // so its history starts empty and must stay so through all the cases.
    Document quiet (makeList (noise (2, rate / 2, 5)), {});
    struct Case
    {
        Change change;
        const char* reason;
    };
    juce::NamedValueSet strict, loud;
    // The limits are set out of reach: noise does not stay below -90 dB, and nothing in it rises
    // above 0 dB.
    strict.set ("threshold", -90.0);
    loud.set ("kind", 0);
    loud.set ("level", 0.0);
    loud.set ("gap", 200.0);
    const Case cases[] {
        { Operations::stripSilence ({ 0, rate / 2 }, Operations::stripSilenceSettings (strict), "Strip Silence", "strip silence"),
          "There's no silence long enough. Try a higher threshold, or a shorter silence." },
        { Operations::repairClicks (Operations::ClickScope::inSelection, { 100, 4000 }, { true, true }, 0.0f, scratch.space,
                                    "Repair Clicks", "repair clicks"),
          "Varn didn't find a click in the selection. Select just the click (20 ms or less) to have it rebuilt as it is." },
        { Operations::findSounds (false, loud, { 0, rate / 2 }, "Threshold", "threshold markers above 0 dB, gap 200 ms"),
          "Nothing rises above the threshold. Try a lower level." },
        { Operations::guessTempo ({ 0, rate / 2 }, true, "Set Tempo", "guess tempo"),
          "Varn couldn't find a steady beat in the selection. Type the tempo in the Inspector's File section instead." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change.name);
        const auto snapshot = quiet.getState();
        juce::String error;
        auto made = c.change.make (*snapshot, {}, error);
        // Finding nothing is a result and not a failure, so make still returns a value and the
        // reason appears at the commit.
        ASSERT_TRUE (made.has_value()) << error;
        // The editor's route: commit answers false and gives the reason as the error, ready to be
        // shown.
        EXPECT_FALSE (Operations::commit (quiet, snapshot, c.change, *made, error));
        EXPECT_EQ (error, c.reason);

        juce::String note;
        // The commit above has filled this with its reason, which would otherwise be printed as
        // the cause if the run failed.
        error.clear();
        // The script's route: run answers true, so a script goes on, and the same reason arrives
        // as a note.
        EXPECT_TRUE (Operations::run (quiet, c.change, {}, error, &note)) << error;
        EXPECT_EQ (note, c.reason);
        EXPECT_TRUE (quiet.getHistory().empty());
    }
}
