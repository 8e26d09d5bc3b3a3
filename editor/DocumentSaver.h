#pragma once

#include "audio/Mix.h"
#include "audio/SaveFormat.h"
#include "document/Document.h"
#include "document/RegionExport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace varn
{
    class AppContext;
    class DocumentEditor;
    class InsertChain;

    /** Saving, exporting, sharing and closing one document editor's document: the save
        routes and the questions before a save that would lose something, the written file
        and the mixdown on save, regions exported as files, the share menu and the question
        on close. Every save calls its callback exactly once, true when written.

        Owned by its editor, message thread only. Its jobs hold a weak reference to it and do
        nothing once it is gone.
    */
    class DocumentSaver
    {
    public:
        explicit DocumentSaver (DocumentEditor& editor);

        using SaveCallback = std::function<void (bool)>;

        /** Where Save goes without asking. */
        enum class SaveRoute { project, movie, split, inPlace, saveAs };
        SaveRoute getSaveRoute() const;
        /** The file's extension is the format's (".aiff" also takes "aif"); false without a format. */
        static bool hasFormatExtension (const juce::File& file, const SaveFormat* format);

        void save (SaveCallback callback);
        void saveAs (SaveCallback callback, bool copy);
        void confirmMovieLength (std::function<void (bool)> callback);
        /** The document was opened from its file, which has a cache key, and its main audio is
            still the segments it was opened with: caches keyed to the file still describe it. */
        bool isAsOpened() const;
        void saveTo (const juce::File& file, FileSettings settings, bool copy, SaveCallback callback,
                     std::vector<juce::File> splitFiles);
        /** Asks once per format before a save that would drop the document's markers, regions
            or loop; answers true straight away when the format keeps them or there are none. */
        void confirmMarkerLoss (const FileSettings& settings, std::function<void (bool)> callback);
        /** Asks before a save into a format that cannot hold some of the document's tags. */
        void confirmTagLoss (const FileSettings& settings, std::function<void (bool)> callback);
        void writeFile (const juce::File& file, FileSettings settings, bool copy, bool renderInserts,
                        SaveCallback callback, bool addToRecent, const juce::String& title,
                        std::vector<juce::File> splitFiles);
        /** The main audio, mixed with the tracks and rendered through the inserts as asked. None
            with error set, or empty when stopped. Any thread. */
        static std::optional<EditList> renderForSaving (const DocumentState& state, bool mixTracks,
                                                        const Mix::Controls& mixer, InsertChain* inserts,
                                                        const TrackAutomation* insertAutomation, bool compensateLatency,
                                                        ScratchSpace& scratch, const ProgressCallback& progress,
                                                        juce::String& error);
        bool keepsMovieTracks (const FileSettings& settings) const;
        /** The insert chain when it would change the audio, else null. */
        InsertChain* getActiveInserts() const;
        void saveProject (const juce::File& file, SaveCallback callback);
        void saveAsProject (SaveCallback callback);

        void exportRegions();
        void chooseExportFolder (std::vector<RegionExport::Piece> pieces);
        void writeRegionFiles (std::vector<RegionExport::Piece> pieces, std::vector<juce::File> files,
                               FileSettings settings);

        void share (juce::Component::SafePointer<juce::Component> anchor);
        /** The toolbar's Share button while the mouse is over it (its click invoked Share),
            else null: the share menu then pops up beside the button. */
        static juce::Component* findShareAnchor();
        void requestClose (std::function<void (bool)> callback);

        //==============================================================================
        DocumentEditor& owner;
        AppContext& context;
        const std::unique_ptr<Document>& document;
        bool& processing;
        std::unique_ptr<juce::FileChooser>& fileChooser;

        std::unique_ptr<juce::Component> saveFormatPanel;
        juce::String markerLossAccepted;   // the save format for which losing the markers was accepted
        juce::String tagLossAccepted;      // the same for tags: the format and what it loses
        bool pastMarkerCheck = false;      // set while saveTo runs on after confirmMarkerLoss
        std::unique_ptr<juce::Component> exportForm;

    private:
        void commandStatusChanged();

        JUCE_DECLARE_WEAK_REFERENCEABLE (DocumentSaver)
        JUCE_DECLARE_NON_COPYABLE (DocumentSaver)
    };
}
