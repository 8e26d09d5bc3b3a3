/*
 * Opens a ten-second stereo sine in a document editor with the overview and inspector turned on,
 * saves a picture of the frame and checks some pixels and bounds. It then gives the same editor a
 * desktop window, presses its units button and draws the menu that opens into a second picture.
 * Waiting is done by running the message loop from the test itself, so timers, repaints and
 * results of background work can arrive between the steps. The look outlives the fixture, and the
 * fixture outlives the editor.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "app/look/Colours.h"
#include "DisplaySupport.h"
#include "InstalledLook.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Needs sox on the path. Ten seconds at 44100 Hz make 441000 frames; if sox can't start,
        // the expectation records it and the test then ends where the document is asserted.
        juce::File makeStereoSine (const test::TempFolder& folder)
        {
            const auto file = folder.file ("sine.wav");
            juce::ChildProcess sox;
            EXPECT_TRUE (sox.start (juce::StringArray { "sox", "-n", "-r", "44100", "-b", "16", "-c", "2",
                                                        file.getFullPathName(), "synth", "10", "sine", "1000", "vol", "-6dB" }));
            sox.waitForProcessToFinish (20000);
            return file;
        }

        /** The menu windows on the desktop, besides the given window. */
        juce::Component* findMenuWindow (juce::Component* except)
        {
            auto& desktop = juce::Desktop::getInstance();
            // Walks down from the last index, where JUCE keeps the windows added or raised latest,
            // so a menu that has just opened is met first.
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* c = desktop.getComponent (i); c != except && c->isShowing())
                    return c;
            return nullptr;
        }
    }

    TEST (DocumentEditorPictures, FrameWithOverviewInspectorAndUnitsMenu)
    {
        test::prepareDisplay();
        test::InstalledLook look;
        {
            test::ContextFixture fixture;
            auto& context = fixture.make();
            auto options = context.options;
            // Both options are set before the editor is built, so it is laid out with the two
            // panes from the start.
            options.showOverview = true;
            options.showInspector = true;
            context.setOptions (options);

            juce::String error;
            auto document = context.audioFileIO.open (makeStereoSine (fixture.folder), context.scratch, {}, error);
            ASSERT_NE (document, nullptr) << error;
            auto editor = std::make_unique<DocumentEditor> (context, std::move (document));
            // At 44100 Hz this is from 2 s to 4 s, so the picture shows a selection too.
            editor->getDocument().setSelection ({ 88200, 176400 });
            ASSERT_TRUE (test::runMessagesUntil ([&] { return editor->maxLevelKnown; }, 20000));
            // The condition is never true, so this simply runs messages for 300 ms and lets late
            // repaints finish.
            test::runMessagesUntil ([] { return false; }, 300);

            const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            test::savePicture (picture, "editor-frame.png");

            EXPECT_EQ (editor->ruler.getHeight(), 22);
            // The inspector ends at y 535, so row 560 - 24 = 536 is the first one below it.
            EXPECT_TRUE (test::closeTo (picture.getPixelAt (500, 560 - 24), juce::Colour (0xff2c2e33), 1));
            EXPECT_TRUE (test::closeTo (picture.getPixelAt (420, 560 - 3), juce::Colour (0xff1d1e21), 1));
            EXPECT_TRUE (editor->overview.isVisible());
            EXPECT_TRUE (editor->inspector.isVisible());
            EXPECT_EQ (editor->inspector.getBounds(), juce::Rectangle<int> (710, 0, 290, 536));

            // The units menu open over the strip.
            editor->setTopLeftPosition (20, 20);
            // The menu is a desktop window of its own, so the editor needs one too before their
            // screen positions can be compared.
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            test::runMessagesUntil ([] { return false; }, 200);
            // Calls the handler directly with a made-up single click, so no real pointer has to be
            // over the button.
            editor->unitsButton.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, &editor->unitsButton, &editor->unitsButton, juce::Time::getCurrentTime(),
                                             {}, juce::Time::getCurrentTime(), 1, false });
            // A menu window may go again soon on a display without a window manager: it is
            // drawn as soon as it has its items.
            juce::Image menuImage;
            juce::Point<int> at;
            ASSERT_TRUE (test::runMessagesUntil ([&]
            {
                auto* menu = findMenuWindow (editor.get());
                if (menu == nullptr || menu->getHeight() < 7 * 18)
                    return false;
                // Taken inside the wait, in the same pass that finds the menu at least 7 * 18 =
                // 126 pixels high, so it can't close in between.
                menuImage = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
                // Screen positions become an offset in the editor: a menu at (120, 400) over an
                // editor at (20, 20) is drawn at (100, 380).
                at = menu->getScreenPosition() - editor->getScreenPosition();
                return true;
            }, 5000));

            auto withMenu = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            {
                // The inner block ends the Graphics, and with it the drawing, before the image is
                // saved.
                juce::Graphics g (withMenu);
                g.drawImageAt (menuImage, at.x, at.y);
            }
            test::savePicture (withMenu, "editor-frame-units-menu.png");

            // Menus close through messages, so the loop runs once more before the editor that
            // opened this one goes.
            juce::PopupMenu::dismissAllActiveMenus();
            test::runMessagesUntil ([] { return false; }, 100);
            editor.reset();
        }
    }
}
