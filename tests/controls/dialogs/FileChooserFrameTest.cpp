/*
 * Launches JUCE's own file chooser under the program's look and checks that its box gets the
 * window manager's frame and title while staying modal. The box is found among the desktop's
 * windows, examined, and then dismissed so that the chooser's callback runs before the objects it
 * uses go away.
 */
#include "app/look/FileChooserFrame.h"
#include "app/look/VarnLookAndFeel.h"

#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // The chooser does not hand out its box, so the desktop's top-level components are
        // searched. The result is null until the asynchronous launch has put the box up.
        juce::FileChooserDialogBox* findBox()
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                    return box;
            return nullptr;
        }
    }

    TEST (FileChooserFrame, JucesOwnChooserGetsAFramedWindowAndStaysModal)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            // The folder and the chooser live in an inner scope, so both are gone before the
            // default look is cleared.
            test::TempFolder folder;
            folder.file ("take.wav").replaceWithText ("x");
            bool answered = false;
            juce::FileChooser chooser ("Open Audio File", folder.get(), "*.wav", false);
            chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [&answered] (const juce::FileChooser&) { answered = true; });

            juce::FileChooserDialogBox* box = nullptr;
            // The box may appear before its frame changes, so both are awaited in one condition.
            ASSERT_TRUE (test::runMessagesUntil ([&box] { return (box = findBox()) != nullptr && box->isUsingNativeTitleBar(); }, 5000))
                << "the box switches to the window manager's frame";
            EXPECT_EQ (box->getName(), "Open Audio File") << "the frame's title";
            EXPECT_TRUE (box->isCurrentlyModal (false)) << "it is still the modal dialog";
            EXPECT_TRUE (box->isOnDesktop());
            EXPECT_EQ (frameFileChoosers(), 0) << "a framed box is left alone";

            // No header band of its own: the title is the frame's, so the browser starts at the top.
            auto* content = box->getContentComponent();
            ASSERT_NE (content, nullptr);
            auto* browser = content->getChildComponent (0);
            ASSERT_NE (browser, nullptr);
            EXPECT_LE (browser->getY(), 12);
            test::savePicture (box->createComponentSnapshot (box->getLocalBounds()), "file-chooser-box.png");

            box->exitModalState (0);
            // The callback writes to a local by reference, so it is awaited before that local goes
            // out of scope.
            test::runMessagesUntil ([&answered] { return answered; }, 2000);
            EXPECT_TRUE (answered);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
