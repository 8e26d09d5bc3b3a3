/*
 * Tests ImpulseVerb, which convolves audio with built-in rooms or impulse files found on disk, and
 * ConvolveWithClipboard, which takes its impulse from setImpulse. ImpulseFolders redirects both
 * search folders through environment variables, so it must exist before a registry or an
 * ImpulseVerb is created, since the list of files is gathered then. The tests fill those folders
 * with small files and render through run, which leaves success or failure in ScratchRender's ok
 * flag. Expected output comes from the convolution length rule, from the input itself, or from a
 * convolution summed directly.
 */
#include "processing/ConvolutionProcesses.h"
#include "processing/ProcessRegistry.h"
#include "processing/Spaces.h"
#include "RenderFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace varn::test
{
    namespace
    {
        /** Points the user's and the shared impulse folders at fresh temporary folders. */
        class ImpulseFolders
        {
        public:
            ImpulseFolders()
            {
                setenv ("XDG_DATA_HOME", home.get().getFullPathName().toRawUTF8(), 1);
                setenv ("VARN_SHARED_IMPULSES", shared.get().getFullPathName().toRawUTF8(), 1);
                // Tests place files and a link straight into this folder, so it has to exist up
                // front.
                user().createDirectory();
            }

            // The variables are cleared before the two TempFolder members are destroyed, because
            // members go after the destructor's body. Later code therefore doesn't look for
            // impulses in folders belonging to a finished test.
            ~ImpulseFolders()
            {
                unsetenv ("XDG_DATA_HOME");
                unsetenv ("VARN_SHARED_IMPULSES");
            }

            // This has to match the path ImpulseVerb builds below the data folder; otherwise the
            // files the tests write wouldn't be found.
            juce::File user() const { return home.get().getChildFile ("Varn/Varn Impulses"); }
            juce::File sharedFolder() const { return shared.get(); }

        private:
            TempFolder home, shared;
        };

        /** A 16-bit WAV (or another extension holding WAV data) of the buffer. */
        void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate = 48000.0)
        {
            // Some tests write into subfolders that don't exist yet.
            file.getParentDirectory().createDirectory();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate,
                                                                                  (unsigned) buffer.getNumChannels(), 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }

        // One sample of 0.5 in silence, at a position that must lie within the frames. 16-bit
        // audio holds 0.5 exactly, whereas 1.0 is just beyond its positive range.
        juce::AudioBuffer<float> unitImpulse (int frames, int at = 0)
        {
            juce::AudioBuffer<float> b (1, frames);
            b.clear();
            b.setSample (0, at, 0.5f);
            return b;
        }

        // The block is filled with zeros, so the file has the wanted size but no audio header.
        void writeBytes (const juce::File& file, int bytes)
        {
            file.getParentDirectory().createDirectory();
            juce::MemoryBlock junk ((size_t) bytes, true);
            file.replaceWithData (junk.getData(), junk.getSize());
        }

        juce::StringArray names (const std::vector<ImpulseVerb::ImpulseFile>& files)
        {
            juce::StringArray result;
            for (const auto& f : files)
                result.add (f.name);
            return result;
        }

        // The writer that ScratchRender supplies receives the output, and process.render's return
        // value reports success. Callers check render.ok, because a failed render just gives back
        // an empty buffer.
        juce::AudioBuffer<float> run (AudioProcess& process, const EditList& source, const juce::NamedValueSet& params, ScratchRender& render)
        {
            return render.run (source.getNumChannels(), source.getSampleRate(), [&] (WorkspaceWriter& w)
                               { return process.render (source, params, w, {}); });
        }

        juce::NamedValueSet params (std::initializer_list<std::pair<const char*, double>> values)
        {
            juce::NamedValueSet p;
            for (const auto& [id, v] : values)
                p.set (id, v);
            return p;
        }
    }

    TEST (ConvolutionProcesses, AreRegisteredWithTheirDescriptions)
    {
        ImpulseFolders folders;
        const auto registry = ProcessRegistry::createWithBuiltIns();
        const int first = registry.indexOf ("IVRB");
        ASSERT_GE (first, 0);
        // The two processes must be neighbours in the registry, in this order.
        EXPECT_EQ (registry.indexOf ("CNVL"), first + 1);

        const auto* verb = registry.find ("IVRB");
        EXPECT_EQ (verb->title, "ImpulseVerb...");
        EXPECT_EQ (verb->category, "Effects");
        EXPECT_TRUE (verb->inScripts && verb->changesLength);
        ASSERT_EQ (verb->parameters.size(), 5u);
        EXPECT_EQ (verb->parameters[0].choices.size(), 8); // no impulse files: the rooms only
        // Choices count from zero, so eight rooms end at index 7 and impulse files start at index
        // 8. The tests below rely on that offset.
        EXPECT_EQ (verb->parameters[0].maximum, 7.0);
        EXPECT_EQ (verb->parameters[0].defaultValue, 3.0);
        EXPECT_EQ (verb->parameters[4].choices, getTailChoices());

        const auto* clip = registry.find ("CNVL");
        EXPECT_EQ (clip->title, "Convolve with Clipboard...");
        EXPECT_EQ (clip->parameters[1].choices, juce::StringArray ({ "Match the original", "As it comes" }));

        // With no parameters the mix is fully wet and the tail is added. The second argument alone
        // decides normalise when no level is given.
        auto s = settingsFrom ({}, true);
        EXPECT_EQ (s.wet, 1.0f);
        EXPECT_EQ (s.dry, 0.0f);
        EXPECT_TRUE (s.addTail && s.normalise);
        // A mix of 30 splits into 0.3 wet and 0.7 dry, and tail choice 1 turns the added tail off.
        s = settingsFrom (params ({ { "mix", 30 }, { "tail", 1 } }), false);
        EXPECT_FLOAT_EQ (s.wet, 0.3f);
        EXPECT_FLOAT_EQ (s.dry, 0.7f);
        EXPECT_FALSE (s.addTail || s.normalise);
    }

    TEST (ConvolutionProcesses, FindsImpulseFilesInBothFolders)
    {
        ImpulseFolders folders;
        const auto user = folders.user(), shared = folders.sharedFolder();
        const auto ir = unitImpulse (4000);

        writeWav (user.getChildFile ("Hall.wav"), ir);
        writeWav (user.getChildFile ("Hall.aiff"), ir);           // same name as Hall.wav: one entry
        writeWav (shared.getChildFile ("Hall.wav"), ir);          // hidden by the user's Hall
        writeWav (shared.getChildFile ("Accoustic/Big Room.wav"), ir);
        writeWav (user.getChildFile ("room 10.wav"), ir);
        writeWav (user.getChildFile ("room 2.WAV"), ir);
        writeWav (user.getChildFile ("Take.raw"), ir);             // not a known extension, but readable
        writeBytes (user.getChildFile ("Noise.raw"), 4096);         // unreadable: left out
        writeBytes (user.getChildFile ("Damaged.wav"), 4096);       // known extension: listed unopened
        writeBytes (user.getChildFile ("Tiny.wav"), 1000);          // under 1024 bytes
        // These three hold valid audio and are large enough, so it is their names that keep them
        // out of the list.
        writeWav (user.getChildFile ("._Hall copy.wav"), ir);
        writeWav (user.getChildFile ("Icon Set.wav"), ir);
        writeWav (user.getChildFile (".hidden.wav"), ir);

        // A link back up the tree must not make the walk go round.
        ASSERT_EQ (symlink (user.getFullPathName().toRawUTF8(), user.getChildFile ("Loop").getFullPathName().toRawUTF8()), 0);

        const auto found = ImpulseVerb::findImpulseFiles();
        // Known extensions are dropped from the names, while Take.raw keeps its own. Numbers sort
        // by value, so room 2 comes before room 10. The folder Accoustic is listed with its
        // spelling corrected, and entries in subfolders carry the folder's name.
        EXPECT_EQ (names (found), juce::StringArray ({ "Acoustic/Big Room", "Damaged", "Hall", "room 2", "room 10", "Take.raw" }));
        for (const auto& f : found)
            if (f.name == "Hall")
                EXPECT_EQ (f.file.getParentDirectory(), user);

        ImpulseVerb verb;
        // Eight rooms and the six files found make 14 choices, with 13 as the highest index.
        EXPECT_EQ (verb.getInfo().parameters[0].choices.size(), 14);
        EXPECT_EQ (verb.getInfo().parameters[0].choices[8], "Acoustic/Big Room");
        EXPECT_EQ (verb.getInfo().parameters[0].maximum, 13.0);

        // Choosing the damaged file fails without writing anything.
        ScratchRender render;
        // Index 9 is the second file, Damaged: 8 is Acoustic/Big Room. Being listed unopened, it
        // shows its fault only when rendered.
        const auto out = run (verb, makeSineList (1, 4800), params ({ { "space", 9 } }), render);
        EXPECT_FALSE (render.ok);
        EXPECT_EQ (out.getNumSamples(), 0);
    }

    TEST (ConvolutionProcesses, SharedFolderComesFromTheEnvironmentOnlyWhenAbsolute)
    {
        ImpulseFolders folders;
        EXPECT_EQ (ImpulseVerb::getSharedFolder(), folders.sharedFolder());
        setenv ("VARN_SHARED_IMPULSES", "relative/impulses", 1);
        // A relative path is ignored and the built-in location is used instead, so the result
        // doesn't depend on the working directory.
        EXPECT_TRUE (ImpulseVerb::getSharedFolder().getFullPathName().endsWith ("Varn/Varn Impulses"));
        EXPECT_FALSE (ImpulseVerb::getSharedFolder().getFullPathName().contains ("relative"));
    }

    TEST (ConvolutionProcesses, ImpulseVerbRendersTheFileThatWasChosen)
    {
        ImpulseFolders folders;
        writeWav (folders.user().getChildFile ("B unit.wav"), unitImpulse (2000));
        ImpulseVerb verb; // offers "B unit" at index 8

        // A file that now sorts first must not take the chosen one's place.
        writeWav (folders.user().getChildFile ("A late.wav"), unitImpulse (2000, 300));

        const auto buffer = makeSine (2, 9000);
        ScratchRender render;
        // A fresh listing would put A late at index 8 and B unit at 9. The verb has to go by the
        // list it offered when it was created.
        const auto out = run (verb, makeEditList (buffer), params ({ { "space", 8 }, { "mix", 100 }, { "tail", 1 } }), render);
        ASSERT_TRUE (render.ok);
        ASSERT_EQ (out.getNumSamples(), 9000);
        // The impulse is a single 0.5, yet the output equals the input, so the impulse is scaled
        // to unit energy. A late would delay the sound by 300 frames and fail here. The mono
        // impulse serves both channels.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 9000; i += 17)
                ASSERT_NEAR (out.getSample (c, i), buffer.getSample (c, i), 1e-5);
    }

    TEST (ConvolutionProcesses, ImpulseVerbShortensDelaysAndMixesTheRoom)
    {
        ImpulseFolders folders;
        ImpulseVerb verb;
        const double rate = 16000.0;
        const auto& room = Spaces::getAll()[1];
        // A built-in room's impulse lasts 1.2 times its decay time; the length parameter then
        // scales this.
        const int roomLength = (int) (rate * room.decay * 1.2);

        juce::AudioBuffer<float> click (1, 100);
        click.clear();
        click.setSample (0, 0, 1.0f);
        const auto source = makeEditList (click, rate);

        ScratchRender render;
        auto out = run (verb, source, params ({ { "space", 1 }, { "mix", 100 }, { "length", 50 }, { "predelay", 10 } }), render);
        ASSERT_TRUE (render.ok);
        const int shortened = (int) std::nearbyint (0.5 * roomLength);
        // A full convolution of N and M frames has N + M - 1. Here M is the halved room plus the
        // pre-delay, 10 ms at 16000 Hz or 160 frames.
        EXPECT_EQ (out.getNumSamples(), 100 + shortened + 160 - 1);
        EXPECT_LT (out.getMagnitude (0, 0, 160), 1e-6f);     // pre-delay, and no dry signal at 100 % wet
        EXPECT_GT (out.getMagnitude (0, 160, 400), 0.0f);

        // At the default mix of the engine's reading (100 %) and "Keep the length" the selection keeps its length.
        out = run (verb, source, params ({ { "tail", 1 } }), render);
        EXPECT_EQ (out.getNumSamples(), 100);

        // 30 % wet keeps 70 % of the dry click.
        out = run (verb, source, params ({ { "space", 0 }, { "mix", 30 }, { "tail", 1 } }), render);
        // The click is 1.0 at frame 0, so the dry share of 0.7 shows there directly. The tolerance
        // allows the room to add no more than 0.001 at that frame.
        EXPECT_NEAR (out.getSample (0, 0), 0.7f, 1e-3);

        out = run (verb, source, params ({ { "space", 8 } }), render); // nothing behind index 8
        EXPECT_FALSE (render.ok);
    }

    TEST (ConvolutionProcesses, ConvolveWithClipboardUsesTheClipboardAudio)
    {
        ConvolveWithClipboard process;
        const auto source = makeSineList (1, 3000, 48000.0, 1000.0);
        // The same process object first reports a problem and later, once setImpulse has been
        // called, reports none.
        EXPECT_EQ (process.getProblem (source), "Convolve plays the selection through what's on the clipboard: copy an impulse first.");
        EXPECT_TRUE (process.needsImpulse());

        ScratchRender render;
        // Rendering in spite of the reported problem must fail and write nothing.
        auto out = run (process, source, params ({}), render);
        EXPECT_FALSE (render.ok);
        EXPECT_EQ (out.getNumSamples(), 0);

        // "As it comes" at 100 %: the plain linear convolution with the clipboard at the document's rate.
        juce::AudioBuffer<float> echo (1, 2400);
        echo.clear();
        echo.setSample (0, 0, 0.5f);
        echo.setSample (0, 1200, 0.25f);
        // The clipboard runs at 24000 Hz and the source at 48000 Hz. The echo 1200 frames in is 50
        // ms late, so it must land around frame 2400 of the output, not 1200.
        process.setImpulse (makeEditList (echo, 24000.0));
        EXPECT_TRUE (process.getProblem (source).isEmpty());

        out = run (process, source, params ({ { "level", 1 } }), render);
        ASSERT_TRUE (render.ok);
        // The expected values use the impulse as readImpulse converts it, so the check covers the
        // convolution and not the quality of the resampling.
        const auto atRate = Convolution::readImpulse (makeEditList (echo, 24000.0), 48000.0);
        ASSERT_EQ (out.getNumSamples(), 3000 + atRate.getNumSamples() - 1);
        for (int i = 0; i < out.getNumSamples(); i += 37)
        {
            double y = 0.0;
            // Sums the convolution directly. The limits keep both indices inside their data: i - k
            // must lie between 0 and 2999, and k must stay below the impulse's length. At i =
            // 3500, for example, k starts at 501.
            for (int k = juce::jmax (0, i - 2999); k <= juce::jmin (i, atRate.getNumSamples() - 1); ++k)
                y += (double) atRate.getSample (0, k) * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (i - k) / 48000.0) * 0.5;
            ASSERT_NEAR (out.getSample (0, i), y, 2e-4) << i;
        }

        // "Match the original" scales the impulse to unit energy.
        const auto matched = run (process, source, params ({ { "level", 0 } }), render);
        double e = 0.0;
        for (int i = 0; i < atRate.getNumSamples(); ++i)
            e += (double) atRate.getSample (0, i) * atRate.getSample (0, i);
        // Scaling to unit energy divides by the square root of the summed squares. Two lone
        // samples of 0.5 and 0.25 would give 0.3125, hence a gain of about 1.79. Both renders use
        // the same source, so their ratio must be this factor.
        EXPECT_NEAR (matched.getSample (0, 500), out.getSample (0, 500) / std::sqrt (e), 1e-4);
    }
}
