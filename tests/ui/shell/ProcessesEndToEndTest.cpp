/*
 * Runs one editing session through the shell and checks the saved file against the same edit made
 * by sox. A 6 s sine is opened, its second from 1 s to 2 s is cut and pasted back at 4 s, and the
 * whole is normalized, undone, redone and saved. The steps build on the state left by the ones
 * before, so waits stand between them. The pixel positions hold because the waveform is first made
 * 900 pixels wide and shows the whole file.
 */
#include "ShellFixture.h"
#include "ProgramOutput.h"

#include "app/CommandTable.h"
#include "editor/DocumentEditor.h"
#include "processing/ProcessRegistry.h"
#include "controls/dialogs/ProcessDialog.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using Mods = juce::ModifierKeys;

        /** Runs a program and gives back everything it printed. */
        juce::String run (const juce::StringArray& arguments)
        {
            return test::programOutput (arguments).value_or (juce::String());
        }

        // Reads the number after the label, up to the end of its line. Without the label the text
        // is empty and the result 0, which would look like a perfect match, so check for the label
        // first.
        double maximumAmplitude (const juce::String& statOutput)
        {
            return statOutput.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).trim()
                       .upToFirstOccurrenceOf ("\n", false, false).getDoubleValue();
        }

        // Both points are in the view's own coordinates. The last argument marks the event as a
        // drag when the pointer is away from the point where it went down, so a press and a plain
        // click pass the same point twice.
        juce::MouseEvent event (juce::Component& view, juce::Point<float> at, juce::Point<float> downAt, Mods mods)
        {
            const auto now = juce::Time::getCurrentTime();
            return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                     juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &view, &view, now, downAt, now,
                     1, at != downAt };
        }
    }

    TEST (ProcessesEndToEnd, CutPasteNormalizeUndoRedoSaveMatchesSox)
    {
        test::ShellFixture shell;
        const auto& folder = shell.fixture.folder;
        const auto file = folder.file ("e2e.wav");
        const auto reference = folder.file ("ref.wav");
        // Undithered: sox's default dither is random, and a crossing frame of -1 LSB in place
        // of 0 moves the zero-crossing snap one frame on.
        run ({ "sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", file.getFullPathName(), "synth", "6", "sine", "440", "vol", "-6dB" });
        // sox runs an input name that starts with a bar as a command and reads its output; -p
        // makes that output sox's own pipe format. The second number is a length and not an end:
        // "2", "3" is 2 s to 5 s.
        const auto part = [&file] (const char* from, const char* length)
        {
            return "|sox " + file.getFullPathName() + " -p trim " + from + " " + length;
        };
        // The order after the edit: 0 to 1 s, 2 to 5 s, the moved 1 to 2 s, then 5 to 6 s, again 6
        // s in all.
        run ({ "sox", "-D", part ("0", "1"), part ("2", "3"), part ("1", "1"), part ("5", "1"), "-b", "16",
               reference.getFullPathName(), "gain", "-n" });
        ASSERT_TRUE (file.existsAsFile());
        ASSERT_TRUE (reference.existsAsFile());

        shell.fixture.writeSettings ("usageConsentAnsweredAt", "1");   // no start-up question in the way
        // The sine counts as music: keep the tempo, key and section search on open out of the
        // edits this test times and places by pixels.
        for (const auto* key : { "findTempoOnOpen", "findSongStructureOnOpen", "findChordsOnOpen" })
            shell.fixture.writeSettings (key, "0");
        auto& app = shell.start (file.getFullPathName().quoted());
        ASSERT_TRUE (shell.waitForLoads());
        auto* editor = app.getFrontEditor();
        ASSERT_NE (editor, nullptr);
        auto& context = shell.context();
        auto options = context.options;
        // Blended joins would differ from the plain ones sox makes.
        options.blend.enabled = false;
        options.autoSnap = true;    // each whole second is a zero crossing, where the pixels also put them
        options.snapMode = SnapMode::zeroCrossings;
        context.setOptions (options);

        auto* window = editor->getTopLevelComponent();
        ASSERT_NE (window, nullptr);
        // Changes the window by what the waveform lacks to 900: with a waveform of 800 it grows by
        // 100.
        window->setSize (window->getWidth() + 900 - editor->waveform.getWidth(), window->getHeight());
        shell.settle (100);
        ASSERT_EQ (editor->waveform.getWidth(), 900);
        auto& document = editor->getDocument();
        editor->timeline.showRange ({ 0, document.getState()->audio.getLength() });
        shell.settle (100);
        // 6 s are 264600 samples, which over 900 pixels makes 294 each; so pixel 150 is sample
        // 44100 and pixel 300 is sample 88200.
        ASSERT_DOUBLE_EQ (editor->timeline.samplesPerPixel, 294.0);

        const auto pictures = test::picturesFolder().getSiblingFile ("screenshots");
        pictures.createDirectory();
        int step = 0;
        const auto picture = [&] (const juce::String& name)
        {
            shell.settle (150);
            const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            juce::PNGImageFormat png;
            const auto out = pictures.getChildFile ("e2e-" + juce::String (++step).paddedLeft ('0', 2) + "-" + name + ".png");
            // FileOutputStream appends to a file that exists, so a picture from an earlier run has
            // to go first.
            out.deleteFile();
            juce::FileOutputStream stream (out);
            png.writeImageToStream (image, stream);
        };
        picture ("opened");

        const auto perform = [&] (int id) { return editor->perform (juce::ApplicationCommandTarget::InvocationInfo (id)); };
        // Messages run first so that a job still to be started can raise the processing flag;
        // testing it at once could pass too early.
        const auto waitIdle = [&]
        {
            shell.settle (100);
            test::runMessagesUntil ([editor] { return ! editor->processing; }, 60000);
            shell.settle (100);
        };

        auto& view = editor->waveform;
        const auto y = (float) view.getHeight() / 3.0f;
        const auto held = Mods (Mods::leftButtonModifier);
        view.mouseDown (event (view, { 150.0f, y }, { 150.0f, y }, held));
        for (float x = 160.0f; x <= 300.0f; x += 10.0f)
            view.mouseDrag (event (view, { x, y }, { 150.0f, y }, held));
        view.mouseUp (event (view, { 300.0f, y }, { 150.0f, y }, {}));
        EXPECT_EQ (document.getSelection(), Document::Range (44100, 88200))
            << document.getSelection().getStart() << " " << document.getSelection().getEnd() << " view " << editor->timeline.viewStart
            << " spp " << editor->timeline.samplesPerPixel << " width " << view.getWidth();
        picture ("selected");

        perform (CommandIds::cut);
        waitIdle();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return document.getState()->audio.getLength() == 5 * 44100; }, 20000));
        picture ("cut");

        // 4 s in the shortened file, worked out from the present view in case the cut has changed
        // it. With the view unchanged it is 176400 / 294 = pixel 600.
        const auto x = (float) ((4.0 * 44100.0 - editor->timeline.viewStart) / editor->timeline.samplesPerPixel);
        view.mouseDown (event (view, { x, y }, { x, y }, held));
        view.mouseUp (event (view, { x, y }, { x, y }, {}));
        EXPECT_EQ (document.getSelection(), Document::Range (4 * 44100, 4 * 44100))
            << document.getSelection().getStart() << " x " << x << " view " << editor->timeline.viewStart
            << " spp " << editor->timeline.samplesPerPixel << " width " << view.getWidth();
        picture ("clicked");

        perform (CommandIds::paste);
        waitIdle();
        EXPECT_EQ (document.getState()->audio.getLength(), 6 * 44100);
        picture ("pasted");

        // Normalize has to take in the whole file, as the "gain -n" of the reference does.
        perform (CommandIds::selectAll);
        picture ("all");

        perform (CommandIds::firstProcess + context.processRegistry.indexOf ("NORM"));
        test::runMessagesUntil ([] { return ProcessSettingsComponent::getFront() != nullptr; }, 3000);
        auto* dialog = ProcessSettingsComponent::getFront();
        ASSERT_NE (dialog, nullptr);
        picture ("normalize-dialog");
        dialog->pressOK();
        waitIdle();
        EXPECT_EQ (document.getHistory().back().name, "Normalize");
        picture ("normalized");

        perform (CommandIds::undo);
        picture ("undone");
        perform (CommandIds::redo);
        picture ("redone");

        perform (CommandIds::save);
        waitIdle();
        test::runMessagesUntil ([&] { return ! document.isEdited(); }, 20000);
        picture ("saved");
        if (auto* alert = shell.waitForAlert (300))
            ADD_FAILURE() << "alert: " << alert->getName();

        // One file is mixed with the other inverted, so what remains is their difference; extra
        // length in either would remain as well.
        const auto difference = run ({ "sox", "-m", "-v", "1", file.getFullPathName(), "-v", "-1", reference.getFullPathName(),
                                       "-n", "stat" });
        ASSERT_TRUE (difference.contains ("Maximum amplitude:")) << difference;
        // Allows two steps of 16-bit audio, about 0.00006, between the two results.
        EXPECT_LE (maximumAmplitude (difference), 2.0 / 32768.0) << difference;
    }
}
