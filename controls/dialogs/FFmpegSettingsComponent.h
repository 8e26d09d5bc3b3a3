#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace varn
{
    class AppContext;

    /** The FFmpeg panel of the AI & Formats tab: whether FFmpeg is in use, which save formats
        it adds, and buttons to choose a copy, find it again, open the download page or copy the
        install command. The program is only ever run on a worker (for its version), so a copy
        that hangs never holds up the window; its answer comes back through a weak reference.
        Message thread only. */
    class FFmpegSettingsComponent : public juce::Component
    {
    public:
        /** withDone: a "Done" button that ends the enclosing dialog's modal state. */
        FFmpegSettingsComponent (AppContext& context, bool withDone);
        ~FFmpegSettingsComponent() override;

        /** Shows the state of the FFmpeg in use. */
        void update();
        /** Asks for the ffmpeg program with a file chooser. */
        void choose();
        /** Checks the chosen file on a worker; a working FFmpeg becomes the one in use, anything
            else gives "Not FFmpeg". A later choice overrides an earlier one still being checked. */
        void useChosen (const juce::File& file);
        /** Goes back to finding FFmpeg in its usual places. */
        void findAutomatically();

        /** True while a version check runs. */
        bool isChecking() const noexcept        { return checking; }

        const juce::TextEditor& getStatus() const noexcept  { return status; }
        juce::TextButton& getChooseButton() noexcept        { return chooseButton; }
        juce::TextButton& getFindButton() noexcept          { return findButton; }
        juce::TextButton& getDownloadButton() noexcept      { return downloadButton; }
        juce::TextButton& getCopyButton() noexcept          { return copyButton; }
        juce::TextButton& getDoneButton() noexcept          { return doneButton; }

        /** The install command the copy button puts on the clipboard. */
        static constexpr const char* installCommand = "sudo apt install ffmpeg";
        /** The download page the download button opens. */
        static constexpr const char* downloadPage = "https://ffmpeg.org/download.html";

        void resized() override;

    private:
        void checkVersion (const juce::File& file, bool chosen);
        void versionChecked (const juce::File& file, const juce::String& version, bool chosen, int generation);

        AppContext& context;
        juce::TextEditor status;
        juce::TextButton chooseButton, findButton, downloadButton, copyButton, doneButton;
        std::unique_ptr<juce::FileChooser> chooser;

        // The version text of versionOf, once a worker has asked it.
        juce::File versionOf;
        juce::String version;
        int generation = 0;
        bool checking = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (FFmpegSettingsComponent)
        JUCE_DECLARE_NON_COPYABLE (FFmpegSettingsComponent)
    };
}
