#pragma once

#include "analysis/ModelFileWatch.h"
#include "app/ModelDownloads.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace varn
{
    class AppContext;

    /** The "AI Tools" dialog's content: in plain text, which AI features are ready here and
        what each still needs, with the actions that fix it; and downloads of the model files
        (the assistant's model, the speech models) with progress, cancel and a size check, into
        a ".partial" file moved into place only when complete.

        One download at a time, on a thread of its own that only posts to the message thread
        (weakly: a closed panel ignores it); a digest is checked there too, before the move.
        Closing the panel stops a running download. Message thread only otherwise. */
    class DemucsSettingsComponent final : public juce::Component
    {
    public:
        explicit DemucsSettingsComponent (AppContext& context);
        ~DemucsSettingsComponent() override;

        void resized() override;

        /** Rebuilds the info text and the download button's state. */
        void update();
        /** The record of the box's selection (the first for none); an empty one without records. */
        const ModelDownload& getSelectedDownload() const;

        juce::String getInfoText() const                { return info.getText(); }
        bool isDownloading() const noexcept             { return task != nullptr; }

    private:
        struct Job;

        void downloadClicked();
        void startDownload();
        void cancelDownload();
        void progress (juce::int64 downloaded, juce::int64 total);
        void finished (bool good, bool started);

        AppContext& context;
        juce::TextEditor info;
        juce::TextButton chooseButton, findButton, installButton, pageButton, loginButton, doneButton, downloadButton;
        juce::ComboBox downloadBox;
        std::vector<ModelDownload> downloads;
        std::unique_ptr<juce::FileChooser> chooser;
        juce::File partFile, targetFile;
        juce::String status, downloadTitle;
        juce::int64 expectedSize = 0;
        /** The running download, shared with its thread; null when none runs. */
        std::shared_ptr<Job> task;
        /** What the text says of the installed models: ready only once checked as loading checks them. */
        ModelFileWatch assistantWatch, speechWatch;

        JUCE_DECLARE_WEAK_REFERENCEABLE (DemucsSettingsComponent)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DemucsSettingsComponent)
    };

    /** Opens the "AI Tools" dialog (600 × 500) and returns at once. */
    void showDemucsSettings (AppContext& context);
}
