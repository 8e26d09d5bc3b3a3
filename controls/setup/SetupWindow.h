#pragma once

#include "analysis/AISetup.h"
#include "analysis/ModelFileWatch.h"
#include "controls/ShortcutForwarder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace varn
{
    class AppContext;

    /** The AI Setup window: the program's local AI tools, whether each is installed, and
        installs of them on request, one at a time, with progress, status lines and Cancel.

        The application makes one on first use and keeps it; closing only hides it, and an
        install and its queue go on meanwhile. Installs run on one worker thread, which
        touches the panel only through atomics and a status line under a spin lock and hands
        its result back through the message queue. Message thread only otherwise. */
    class SetupWindow final : public juce::DocumentWindow
    {
    public:
        /** One row of the tool list, made afresh whenever it is needed (installed-ness is asked
            of the disk every time). */
        struct Tool
        {
            juce::String title;         // untranslated; "Generate" also names the generation tool
            juce::String description;   // translated
            juce::String size;          // translated
            /** Ask the disk no more than whether the files are there. */
            std::function<bool()> isAvailable, isInstalled;
            /** Blocks; runs on the worker thread. */
            std::function<bool (const ProgressCallback&, const AISetup::StatusCallback&, juce::String&)> install;
            /** For a model: its installed file (none: `juce::File()`), and the check that loading
                it passes, which the row waits for before it says "Ready". Empty for the rest. */
            std::function<juce::File()> installedFile;
            std::function<bool (const juce::File&)> checkFile;
            juce::String damagedText;   // translated; the row's tooltip when the check fails
        };

        class Panel;

        //==============================================================================
        explicit SetupWindow (AppContext& context);
        ~SetupWindow() override;

        /** Makes the window visible and brings it to the front. */
        void show();
        /** Escape or a key of the program's Close command hides the window. */
        bool keyPressed (const juce::KeyPress& key) override;
        /** Hides the window; it is not deleted. */
        void closeButtonPressed() override;

        /** Some tool of a fresh list is available and not installed. */
        static bool isAnythingMissing();
        /** The setting "showAISetupAtLaunch" (default on) and something missing. */
        static bool shouldShowAtLaunch (AppContext& context);

        Panel& getPanel() const noexcept                { return *panel; }

        static constexpr const char* showAtLaunchKey = "showAISetupAtLaunch";
        static constexpr const char* licenseKey = "stableAudioLicenseAccepted";

    private:
        AppContext& context;
        ShortcutForwarder shortcuts;
        Panel* panel = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetupWindow)
    };

    //==============================================================================
    /** The window's content: one row per tool, the status line, and the bar of buttons. */
    class SetupWindow::Panel final : public juce::Component,
                                     private juce::Timer
    {
    public:
        struct Row
        {
            juce::Label title, detail, state;
            juce::TextButton button;
            double progressValue = 0.0;
            juce::ProgressBar progressBar { progressValue };
        };

        struct Colours
        {
            static constexpr juce::uint32 text = 0xffdfe6f2, dim = 0xff9aa4af, good = 0xff63c174, bad = 0xffff6b6b,
                                          separator = 0xff3a3e46;
        };

        explicit Panel (AppContext& context);
        ~Panel() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        /** Brings every row's state, text, colour and button up to date. */
        void refresh();
        /** A row's button: Cancel while it runs, else install (asking for the model licence first). */
        void clicked (int index);
        /** Queues the tool unless it is queued or running, then starts what can start. */
        void enqueue (int index);
        void installEverything();

        int getNumRows() const noexcept                 { return (int) rows.size(); }
        Row& getRow (int index) const                   { return *rows[(size_t) index]; }
        juce::Label& getStatusLabel() noexcept          { return statusLabel; }
        juce::TextButton& getInstallAllButton() noexcept { return installAll; }
        juce::ToggleButton& getShowAtLaunchButton() noexcept { return showAtLaunch; }
        bool isBusy() const noexcept                    { return busy; }

    private:
        void timerCallback() override;
        void startNext();
        void finished (int index, bool ok, const juce::String& error);
        void askForLicense (std::function<void()> onAgree);
        enum class RowState { unavailable, missing, checking, damaged, ready };
        /** Reads no file: a model's check runs on its watch's thread. */
        RowState stateOf (int index);
        bool isMissing (int index);
        bool isQueued (int index) const;

        AppContext& context;
        std::vector<Tool> tools;
        std::vector<std::unique_ptr<Row>> rows;
        /** One a row; none for a row with nothing to check. */
        std::vector<std::unique_ptr<ModelFileWatch>> watches;
        std::deque<int> queue;
        std::set<int> failed;
        int current = -1;
        bool busy = false;
        std::thread worker;
        std::atomic<bool> cancelRequested { false };
        std::atomic<double> lastProgress { 0.0 };
        juce::SpinLock statusLock;
        juce::String status;
        juce::Label intro, statusLabel;
        juce::ToggleButton showAtLaunch;
        juce::TextButton installAll, close;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
    };
}
