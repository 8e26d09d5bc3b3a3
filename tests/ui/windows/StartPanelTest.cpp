/*
 * Tests the start panel's list of recent files: its layout at different widths, the date texts,
 * previewing and opening files from their rows, the drawn colours, and showing a folder in the
 * file manager. Panel supplies the application context and sets the recent files, and a StartPanel
 * built afterwards lists them; after later changes the tests call refresh. Clicks are events
 * passed straight to a row, while the picture test moves the real pointer with xdotool.
 */
#include "UiFixture.h"

#include "audio/Transport.h"
#include "platform/FileManager.h"
#include "ui/StartPanel.h"

namespace varn
{
    namespace
    {
        // Writes a silent 16-bit stereo WAV file and returns its path. An old file is deleted
        // first because a FileOutputStream on an existing file appends to it.
        juce::File writeAudio (const juce::File& file, int numSamples = 44100)
        {
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::WavAudioFormat wav;
            // The writer owns the stream and completes the file when it is destroyed, so the file
            // is ready only once this function has returned.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
            juce::AudioBuffer<float> buffer (2, numSamples);
            // A new AudioBuffer holds undefined samples until it is cleared.
            buffer.clear();
            writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
            return file;
        }

        struct Panel
        {
            test::UiFixture ui;
            // Refers into ui, which therefore has to be declared first.
            AppContext& context { ui.context() };

            /** Recent files, the first given the most recent. */
            void setRecent (const std::vector<juce::File>& files)
            {
                context.clearRecentFiles();
                // A file added later is listed higher, so the files go in backwards: a, b, c is
                // added as c, b, a and listed as a, b, c.
                for (auto it = files.rbegin(); it != files.rend(); ++it)
                    context.addRecentFile (*it);
            }

            juce::File audio (const juce::String& name) { return writeAudio (ui.fixture.folder.file (name)); }
        };

        // Builds a left-button event at a position relative to the given component. The tests pass
        // it straight to mouseDown or mouseUp, so the component needs no window and the pointer
        // need not move.
        juce::MouseEvent clickAt (juce::Component& c, juce::Point<int> at)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            return juce::MouseEvent (source, at.toFloat(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), at.toFloat(), juce::Time::getCurrentTime(), 1, false);
        }

        // Counts pixels that test::closeTo accepts with a tolerance of 24, so slightly blended
        // pixels count as well. The right and bottom edges of the area are excluded.
        int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
        {
            int count = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    count += test::closeTo (image.getPixelAt (x, y), colour, 24) ? 1 : 0;
            return count;
        }
    }

    TEST (StartPanel, RowsFillTwoColumnsFromNineHundredPixelsAndNoneLeaveOnlyTheHint)
    {
        Panel p;
        p.setRecent ({ p.audio ("a.wav"), p.audio ("b.wav"), p.audio ("c.wav") });
        StartPanel panel (p.context);
        ASSERT_EQ (panel.getNumRows(), 3);

        // Columns fill downwards: of three rows, 0 and 1 stand on the left and 2 at the top on the
        // right.
        panel.setSize (900, 600);
        EXPECT_EQ (panel.getRow (0)->getX(), 0);
        EXPECT_EQ (panel.getRow (1)->getX(), 0);
        EXPECT_EQ (panel.getRow (1)->getY(), 46);
        EXPECT_GT (panel.getRow (2)->getX(), 0);
        EXPECT_EQ (panel.getRow (2)->getY(), 0);
        EXPECT_EQ (panel.getRow (0)->getHeight(), 46);
        EXPECT_EQ (panel.getViewport().getWidth(), 900 - 32);

        // Slightly below 900 there is one column, 560 wide, with rows at 0, 46 and 92.
        panel.setSize (895, 600);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (panel.getRow (i)->getX(), 0);
            EXPECT_EQ (panel.getRow (i)->getY(), 46 * i);
        }
        EXPECT_EQ (panel.getViewport().getWidth(), 560);

        // At 1200 pixels two columns would fit, but a single file still gets one column of 560:
        // the number of rows matters as well as the width.
        p.setRecent ({ p.audio ("a.wav") });
        panel.refresh();
        panel.setSize (1200, 600);
        EXPECT_EQ (panel.getRow (0)->getWidth(), panel.getViewport().getMaximumVisibleWidth());
        EXPECT_EQ (panel.getViewport().getWidth(), 560);

        p.setRecent ({});
        panel.refresh();
        EXPECT_EQ (panel.getNumRows(), 0);
        EXPECT_FALSE (panel.getViewport().isVisible());
        // The hint is centred in 1200 by 600, which puts its top-left corner at 320, 280.
        EXPECT_EQ (panel.getHintArea(), juce::Rectangle<int> ((1200 - 560) / 2, (600 - 40) / 2, 560, 40));
    }

    TEST (StartPanel, DatesReadAsTheDayAndTimeOrTheDate)
    {
        // juce::Time counts months from 0, so 11 is December and, in the cases below, 2 is March.
        const juce::Time now (2026, 11, 17, 16, 30);   // 17 December 2026
        // Today and yesterday show a twelve-hour time, in which both midnight and noon read as 12.
        // Other days of the current year leave out the year, and a missing file shows "Not found"
        // whatever its time.
        struct Case { juce::Time time; bool exists; const char* expected; };
        const Case cases[] = {
            { juce::Time (2026, 11, 16, 14, 5), true, "Yesterday, 2:05 PM" },
            { juce::Time (2026, 11, 17, 0, 15), true, "Today, 12:15 AM" },
            { juce::Time (2026, 11, 17, 12, 0), true, "Today, 12:00 PM" },
            { juce::Time (2026, 2, 4, 9, 0), true, "Mar 4" },
            { juce::Time (2021, 2, 4, 9, 0), true, "Mar 4, 2021" },
            { juce::Time (2026, 11, 17, 9, 0), false, "Not found" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (StartPanel::getDateText (c.time, now, c.exists), c.expected);
        // Only twenty minutes lie between the two times, but midnight and the new year do too: the
        // calendar day decides, not the hours passed.
        EXPECT_EQ (StartPanel::getDateText (juce::Time (2026, 11, 31, 23, 50), juce::Time (2027, 0, 1, 0, 10), true), "Yesterday, 11:50 PM");
    }

    TEST (StartPanel, TheCirclePlaysAndStopsAndProjectsAndMissingFilesHaveNone)
    {
        Panel p;
        const auto project = p.ui.fixture.folder.file ("song.varn");
        // The project exists on disk, so its missing circle is due to the kind of file; gone.wav
        // is never written.
        project.replaceWithText ("{}");
        const auto missing = p.ui.fixture.folder.file ("gone.wav");
        p.setRecent ({ p.audio ("a.wav"), project, missing, p.audio ("b.wav") });
        StartPanel panel (p.context);
        panel.setSize (900, 600);
        auto& transport = *p.context.transport;

        auto* row = panel.getRow (0);
        EXPECT_TRUE (row->hasPreviewButton());
        EXPECT_FALSE (panel.getRow (1)->hasPreviewButton());
        EXPECT_FALSE (panel.getRow (2)->hasPreviewButton());
        EXPECT_EQ (panel.getRow (2)->getDateText(), "Not found");

        const auto circle = row->getPreviewButtonArea();
        // The circle is 26 pixels across. In a row 46 high, 10 above and 10 below centre it, and
        // 38 - 26 = 12 pixels remain on its right.
        EXPECT_EQ (circle, juce::Rectangle<int> (row->getWidth() - 38, 10, 26, 26));
        row->mouseDown (clickAt (*row, circle.getCentre()));
        // The first start may take up to three seconds, whereas the switch and the stop below must
        // have happened when mouseDown returns.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return panel.isPreviewing (row->getFile()); }, 3000));
        EXPECT_TRUE (transport.isPlaying());
        EXPECT_NE (transport.getDocument(), nullptr);

        // The other row's circle switches the preview; a second click on it stops.
        auto* other = panel.getRow (3);
        other->mouseDown (clickAt (*other, other->getPreviewButtonArea().getCentre()));
        EXPECT_TRUE (panel.isPreviewing (other->getFile()));
        EXPECT_FALSE (panel.isPreviewing (row->getFile()));
        other->mouseDown (clickAt (*other, other->getPreviewButtonArea().getCentre()));
        EXPECT_FALSE (panel.isPreviewing (other->getFile()));
        EXPECT_FALSE (transport.isPlaying());
        EXPECT_EQ (transport.getDocument(), nullptr);

        // A click on the row (not the circle) opens; a missing file's row opens nothing.
        juce::StringArray opened;
        panel.onOpen = [&] (const juce::File& f) { opened.add (f.getFileName()); };
        // The point 40, 20 lies left of the circle, so it belongs to the row itself. A click is a
        // press and a release, so both are sent before the result is checked.
        row->mouseDown (clickAt (*row, { 40, 20 }));
        row->mouseUp (clickAt (*row, { 40, 20 }));
        auto* gone = panel.getRow (2);
        gone->mouseDown (clickAt (*gone, { 40, 20 }));
        gone->mouseUp (clickAt (*gone, { 40, 20 }));
        EXPECT_EQ (opened, juce::StringArray ("a.wav"));
    }

    TEST (StartPanel, PicturesWithAMissingAPreviewingAndAHoveredRow)
    {
        Panel p;
        const auto project = p.ui.fixture.folder.file ("song.varn");
        project.replaceWithText ("{}");
        p.setRecent ({ p.audio ("take one.wav"), p.audio ("take two.wav"), project, p.ui.fixture.folder.file ("gone.wav") });
        // The window is made after the recent files are set, so its own start panel lists all four
        // without a refresh.
        auto& window = p.ui.makeWindow();
        window.setBounds (100, 60, 1000, 600);
        auto& panel = window.getMainComponent().getStartPanel();
        p.ui.settle (400);
        ASSERT_EQ (panel.getNumRows(), 4);

        panel.togglePreview (panel.getRow (1)->getFile());
        ASSERT_TRUE (test::runMessagesUntil ([&] { return panel.isPreviewing (panel.getRow (1)->getFile()); }, 3000));

        auto* hovered = panel.getRow (0);
        // 100 pixels left of the centre is still on the row but well away from the circle at its
        // right end.
        const auto at = hovered->getScreenBounds().getCentre().translated (-100, 0);
        juce::ChildProcess mover;
        ASSERT_TRUE (mover.start ("xdotool mousemove " + juce::String (at.x) + " " + juce::String (at.y)));
        mover.waitForProcessToFinish (3000);
        // The movement arrives through the window system, so the hover is waited for. If it never
        // comes, the background colour checked below is wrong and the test fails there.
        test::runMessagesUntil ([&] { return hovered->isMouseOver (true); }, 3000);
        p.ui.settle (200);

        auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        test::savePicture (image, "start-panel.png");
        const auto rowArea = panel.getLocalArea (hovered, hovered->getLocalBounds());
        EXPECT_EQ (image.getPixelAt (rowArea.getCentreX() - 60, rowArea.getY() + 4), juce::Colour (0xff303237));
        const auto iconArea = juce::Rectangle<int> (rowArea.getX() + 12, rowArea.getY() + 12, 22, 22);
        // More than 5 of the 22 x 22 = 484 pixels is enough: this checks that the icon uses the
        // accent colour, not its exact shape. The missing file's icon must have none.
        EXPECT_GT (countColour (image, iconArea, VarnLookAndFeel::accent), 5);
        auto* missing = panel.getRow (3);
        const auto missingIcon = panel.getLocalArea (missing, juce::Rectangle<int> (12, 12, 22, 22));
        EXPECT_EQ (countColour (image, missingIcon, VarnLookAndFeel::accent), 0);
        const auto previewing = panel.getLocalArea (panel.getRow (1), panel.getRow (1)->getPreviewButtonArea());
        // Two points are compared: near the left edge the circle is filled with the accent colour,
        // and its centre is white.
        EXPECT_EQ (image.getPixelAt (previewing.getX() + 4, previewing.getCentreY()), VarnLookAndFeel::accent);
        EXPECT_EQ (image.getPixelAt (previewing.getCentreX(), previewing.getCentreY()), juce::Colours::white);
        panel.stopPreview();

        // The empty list is only saved as a picture here; its layout is checked in the first test.
        p.setRecent ({});
        panel.refresh();
        test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds()), "start-panel-empty.png");
    }

    TEST (StartPanel, RevealingAFolderPassesItAsOneArgumentToTheOpener)
    {
        test::TempFolder folder;
        const auto bin = folder.file ("bin");
        bin.createDirectory();
        const auto received = folder.file ("received.txt");
        // A script with the opener's name, in a folder put first on PATH, is found before the
        // system's xdg-open. It writes the number of its arguments and then the first one to
        // received.txt.
        const auto opener = bin.getChildFile ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + received.getFullPathName() + "'\n", false, false, "\n");
        opener.setExecutePermission (true);
        test::ScopedEnvironment path ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8());

        const auto pwned = folder.file ("pwned");
        // The name contains a command substitution: a shell that evaluated the path would create
        // pwned and pass on a changed name. The slashes in it make several nested folders, which
        // createDirectory creates together.
        const auto odd = folder.file ("x$(touch " + pwned.getFullPathName() + ")y");
        ASSERT_TRUE (odd.createDirectory());
        const auto file = writeAudio (odd.getChildFile ("a.wav"), 10);

        ASSERT_TRUE (showInFileManager (file.getParentDirectory()));
        // The opener runs as its own process. The shell creates received.txt before printf fills
        // it, so existence alone is not enough and the size is checked too.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return received.existsAsFile() && received.getSize() > 0; }, 5000));
        test::UiFixture::settle (200);
        EXPECT_FALSE (pwned.exists());
        // One argument, then the path unchanged. The path contains a space, so splitting it into
        // words would give a higher count.
        EXPECT_EQ (received.loadFileAsString(), "1\n" + odd.getFullPathName() + "\n");
    }
}
