#pragma once

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Document.h"
#include "document/EditList.h"
#include "document/MarkerList.h"
#include "editor/DocumentEditor.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "controls/dialogs/Alerts.h"

#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn::test
{
    /** A context on the offline device with the program's look, and main windows made on it. */
    class UiFixture
    {
    public:
        UiFixture()
        {
            prepareDisplay();
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            fixture.writeSettings ("audioDeviceState", ContextFixture::offlineDeviceState());
        }

        ~UiFixture()
        {
            while (auto* alert = getFrontAlert())
            {
                alert->exitModalState (0);
                delete alert;
            }
            windows.clear();
            fixture.context.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        AppContext& context()
        {
            if (fixture.context == nullptr)
            {
                fixture.make();
                auto options = fixture.context->options;
                options.findProblems = false;
                fixture.context->setOptions (options);
            }
            return *fixture.context;
        }

        MainWindow& makeWindow (bool restoreState = false, bool show = true)
        {
            windows.push_back (std::make_unique<MainWindow> (context(), nullptr, restoreState));
            if (show)
                windows.back()->setVisible (true);
            return *windows.back();
        }

        /** Puts a shown window at the bounds once the window manager has framed it, so that its
            place on the screen is known (the window manager may move a window as it maps it). */
        static void place (MainWindow& window, juce::Rectangle<int> bounds)
        {
            window.setBounds (bounds);
            if (auto* peer = window.getPeer())
                runMessagesUntil ([peer] { return (bool) peer->getFrameSizeIfPresent(); }, 2000);
            window.toFront (true);
            // A loaded window manager may move a window it has just framed well after framing
            // it: set the bounds again until they hold.
            for (int tries = 0; tries < 10; ++tries)
            {
                settle (200);
                window.setBounds (bounds);
                settle (300);
                if (window.getBounds() == bounds)
                    break;
            }
        }

        static std::unique_ptr<Document> makeDocument (int length = 4410)
        {
            return std::make_unique<Document> (EditList::silence (2, 44100.0, length), MarkerList());
        }

        /** Runs messages for a while (layout, asynchronous calls, the window manager). */
        static void settle (int ms = 100) { runMessagesUntil ([] { return false; }, ms); }

        juce::AlertWindow* waitForAlert (int timeoutMs = 5000)
        {
            juce::AlertWindow* alert = nullptr;
            runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, timeoutMs);
            return alert;
        }

        /** Answers the alert: JUCE's result 1, 2, … for the first buttons and 0 for the last. */
        void answer (juce::AlertWindow* alert, int result)
        {
            alert->exitModalState (result);
            runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 3000);
        }

        VarnLookAndFeel look;
        ContextFixture fixture;
        std::vector<std::unique_ptr<MainWindow>> windows;
    };
}
