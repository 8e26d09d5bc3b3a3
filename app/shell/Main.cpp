#include "plugins/PluginScanner.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** Entry point: one main window until the application shell takes over start-up. */
    class VarnApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override { return "Varn"; }
        const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String& commandLine) override
        {
            // A copy of the program started to examine plug-in files serves only that.
            if (PluginScanner::runAsWorkerIfRequested (commandLine))
                return;
            window = std::make_unique<MainWindow>();
        }

        void shutdown() override
        {
            window.reset();
            PluginScanner::shutdownWorker();
        }

        void systemRequestedQuit() override { quit(); }

    private:
        class MainWindow final : public juce::DocumentWindow
        {
        public:
            MainWindow()
                : DocumentWindow ("Varn", juce::Colour (0xff1e1f22), DocumentWindow::allButtons)
            {
                setUsingNativeTitleBar (true);
                setResizable (true, true);
                centreWithSize (1100, 700);
                setVisible (true);
            }

            void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
        };

        std::unique_ptr<MainWindow> window;
    };
}

START_JUCE_APPLICATION (varn::VarnApplication)
