#pragma once

#include "audio/SaveFormat.h"
#include "document/FileSettings.h"
#include "platform/gui/NativePopup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace varn
{
    class AppContext;

    /** The panel inside the save and export-folder choosers: format, bit depth or quality,
        interleaved or split mono files, and for a movie separate tracks or a full mix. It only
        collects choices; the caller reads them once the chooser has closed. */
    class SaveFormatPanel : public juce::FilePreviewComponent
    {
    public:
        SaveFormatPanel (AppContext& context, const FileSettings& settings, int channelCount, bool split, bool hasTracks);

        const SaveFormat& getFormat() const;
        bool isMovie() const;
        FileSettings getSettings() const;
        /** True when the Channels row is shown and asks for split mono files. */
        bool isSplitChosen() const;
        /** Chooses the offered format whose extension the file has, when that is not the
            chosen one; false when it has none or already the chosen format's. */
        bool chooseFormatOf (const juce::File& file);
        /** The bit depth chosen among those offered for the one asked for: it when offered,
            else 24, else the last offered (0 when none is). */
        static int chooseBitDepth (const std::vector<int>& depths, int wanted);
        /** The width at which every choice shows its longest entry whole, one choice a row. */
        int getWantedWidth() const;

        void selectedFileChanged (const juce::File&) override {}
        void paint (juce::Graphics&) override;
        void resized() override;

        AppContext& context;
        FileSettings settings;
        std::optional<SaveFormat> movieFormat;
        bool hasTracks = false;
        juce::Label formatLabel, secondLabel, channelsLabel;
        NativePopup formatPopup, secondPopup, channelsPopup;

    private:
        /** The bit depth choice of the samples the document's file had where the format keeps
            them and its other choices don't ("32-bit integer", "8-bit A-law"); empty otherwise. */
        juce::String ownSamplesName (const SaveFormat& format) const;
        static constexpr int ownSamplesId = 1000;

        void updateSecondPopup();
        void renameForFormat();
        bool hasChannelsRow = false;
        SaveFormat fallback;
    };
}
