#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace varn
{
    class AppContext;
    class Document;

    /** What an empty main window shows: the drop hint and the recently opened files, each a
        row that opens its file on a click, previews an audio file through the transport with
        its round button and offers a menu. Message thread only. */
    class StartPanel final : public juce::Component, private juce::Timer
    {
    public:
        class Row;

        explicit StartPanel (AppContext& context);
        ~StartPanel() override;

        /** A file to open; the window passes it on as a dropped file. */
        std::function<void (const juce::File&)> onOpen;

        /** Builds one row per recent file, in the list's order. */
        void refresh();

        /** Plays the file from its start, or stops it when it is the one playing. */
        void togglePreview (const juce::File& file);
        void stopPreview();
        bool isPreviewing (const juce::File& file) const;

        int getNumRows() const noexcept { return (int) rows.size(); }
        Row* getRow (int index) const;
        juce::Rectangle<int> getHintArea() const noexcept { return hintArea; }
        juce::Viewport& getViewport() noexcept { return viewport; }

        /** The row's date: "Today, 2:05 PM", "Yesterday, …", "Mar 4", "Mar 4, 2021" or "Not found". */
        static juce::String getDateText (juce::Time modified, juce::Time now, bool exists);

        void visibilityChanged() override;
        void resized() override;
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override;
        void repaintRows();

        std::unique_ptr<Document> previewDocument;
        juce::String previewPath;
        AppContext& context;
        juce::Viewport viewport;
        juce::Component content;
        std::vector<std::unique_ptr<Row>> rows;
        juce::Rectangle<int> hintArea, headingArea;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartPanel)
    };

    /** One recent file: icon, name, folder and date; a click opens it. */
    class StartPanel::Row final : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Row (StartPanel& panel, const juce::File& file);

        const juce::File& getFile() const noexcept { return file; }
        bool fileExists() const noexcept { return exists; }
        bool isProjectFile() const noexcept { return isProject; }
        const juce::String& getDateText() const noexcept { return dateText; }
        bool hasPreviewButton() const noexcept { return exists && ! isProject; }
        /** The square of the round preview button. */
        juce::Rectangle<int> getPreviewButtonArea() const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override   { repaint(); }
        void mouseEnter (const juce::MouseEvent&) override  { repaint(); }
        void mouseExit (const juce::MouseEvent&) override   { repaint(); }
        void showMenu();
        void paint (juce::Graphics&) override;

    private:
        StartPanel& panel;
        juce::File file;
        bool exists = false;
        bool isProject = false;
        std::unique_ptr<juce::Drawable> icon;
        juce::String dateText;
        bool pressed = false;
    };
}
