/*
 * Offers the format, a second choice that depends on it and the channel layout for a file about to
 * be saved, and turns the picks back into FileSettings. The format popup leads: a pick there
 * refills the second popup with tracks, qualities or bit depths and then adapts the file name in
 * the surrounding browser. getFormat() resolves the current pick for nearly everything else.
 * updateSecondPopup() and getSettings() sort formats by the same three-way test, one to fill the
 * popup and one to read it, so they have to change together.
 */
#include "controls/dialogs/SaveFormatPanel.h"

#include "app/AppContext.h"
#include "audio/SampleEncoding.h"
#include "document/Localization.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        juce::String shortName (const juce::String& name)
        {
            // "WAV file" becomes "WAV". The search ignores case and takes the last match, dropping
            // all that follows it; a name without " file" stays whole.
            const auto at = name.toLowerCase().lastIndexOf (" file");
            return at >= 0 ? name.substring (0, at) : name;
        }

        bool hasExtensionOf (const juce::File& file, const SaveFormat& format)
        {
            // ".aif" counts as AIFF's own extension besides ".aiff", so such a file is recognised
            // and keeps its name. Case doesn't matter.
            return file.hasFileExtension (format.extension)
                || (format.extension.equalsIgnoreCase (".aiff") && file.hasFileExtension ("aif"));
        }

        // Shared by the narrow layout in resized() and the sum in getWantedWidth(), so the width
        // asked for matches the rows.
        constexpr int labelWidth = 64, margin = 8, gap = 4;


        void setUpLabel (juce::Label& label, juce::Component& owner)
        {
            label.setJustificationType (juce::Justification::centredRight);
            owner.addAndMakeVisible (label);
        }
    }

    SaveFormatPanel::SaveFormatPanel (AppContext& contextToUse, const FileSettings& settingsToUse,
                                      int channelCount, bool split, bool tracks)
        : context (contextToUse), settings (settingsToUse), hasTracks (tracks)
    {
        formatLabel.setText (tr ("Format"), juce::dontSendNotification);
        secondLabel.setText (tr ("Bit Depth"), juce::dontSendNotification);
        channelsLabel.setText (tr ("Channels"), juce::dontSendNotification);
        setUpLabel (formatLabel, *this);
        setUpLabel (secondLabel, *this);
        addAndMakeVisible (formatPopup);
        addAndMakeVisible (secondPopup);

        hasChannelsRow = channelCount > 1;
        if (hasChannelsRow)
        {
            channelsPopup.addItem (tr ("Interleaved"), 1);
            channelsPopup.addItem (channelCount == 2 ? tr ("Split stereo (.L, .R)") : tr ("Split multichannel (.L, .R, .C...)"), 2);
            channelsPopup.setSelectedId (split ? 2 : 1);
            setUpLabel (channelsLabel, *this);
            addAndMakeVisible (channelsPopup);
        }

        // An item's id is its format's index plus 1, which getFormat() and chooseFormatOf() count
        // on. If the settings name a format that isn't listed, the first one is selected.
        const auto& formats = context.audioFileIO.getSaveFormats();
        int selected = 1;
        for (size_t i = 0; i < formats.size(); ++i)
        {
            formatPopup.addItem (shortName (formats[i].name) + "  (" + formats[i].extension + ")", (int) i + 1);
            if (formats[i].name == settings.format)
                selected = (int) i + 1;
        }

        if (settings.movieFile != juce::File())
        {
            movieFormat = SaveFormat();
            movieFormat->name = "Video";
            movieFormat->extension = settings.movieFile.getFileExtension().toLowerCase();
            // The video must stay the last item, because isMovie() compares the selected id with
            // the number of items. With three formats in the list its id is 4, and so is the
            // count.
            const int id = (int) formats.size() + 1;
            formatPopup.addItem (tr ("Video  ({0})", movieFormat->extension), id);
            if (settings.format == "Video")
                selected = id;
        }

        formatPopup.setSelectedId (selected);
        // The second popup is refilled before the file is renamed. The constructor and
        // chooseFormatOf() call updateSecondPopup() themselves.
        formatPopup.onChange = [this]
        {
            updateSecondPopup();
            renameForFormat();
        };
        updateSecondPopup();
        // One row takes 10 + 24 + 10 = 44; the channels row adds a gap of 8 and another 24, which
        // makes 76.
        setSize (480, hasChannelsRow ? 76 : 44);
    }

    const SaveFormat& SaveFormatPanel::getFormat() const
    {
        if (isMovie())
            return *movieFormat;
        const auto& formats = context.audioFileIO.getSaveFormats();
        // With nothing selected the id is 0, which would give index -1; the limit turns that into
        // the first format.
        const int index = std::max (0, formatPopup.getSelectedId() - 1);
        if (index < (int) formats.size())
            return formats[(size_t) index];
        // An index past the end falls back to the first format, and an empty list to the
        // `fallback` member, so the reference returned has an object behind it.
        return formats.empty() ? fallback : formats.front();
    }

    bool SaveFormatPanel::isMovie() const
    {
        return movieFormat.has_value() && formatPopup.getSelectedId() == formatPopup.getNumItems();
    }

    bool SaveFormatPanel::isSplitChosen() const
    {
        // Answers from the popup alone. A video disables that popup but keeps its choice, so
        // another format picked later finds it unchanged.
        return hasChannelsRow && channelsPopup.getSelectedId() == 2;
    }

    bool SaveFormatPanel::chooseFormatOf (const juce::File& file)
    {
        // The current format is tried first, so a choice among formats sharing an extension isn't
        // overturned. False means the selection stayed as it was.
        if (hasExtensionOf (file, getFormat()))
            return false;
        const auto& formats = context.audioFileIO.getSaveFormats();
        for (size_t i = 0; i < formats.size(); ++i)
        {
            // The first match in the list wins. The video entry isn't in this list, so a file name
            // can't select it here.
            if (hasExtensionOf (file, formats[i]))
            {
                formatPopup.setSelectedId ((int) i + 1);
                updateSecondPopup();
                return true;
            }
        }
        return false;
    }

    void SaveFormatPanel::renameForFormat()
    {
        // The name in the chooser follows the format, unless it carries no format's extension.
        auto* browser = findParentComponentOfClass<juce::FileBrowserComponent>();
        // Outside a file browser, or in one that opens files, there is no name to change.
        if (browser == nullptr || ! browser->isSaveMode())
            return;
        const auto current = browser->getSelectedFile (0);
        const auto& formats = context.audioFileIO.getSaveFormats();
        // Only a known extension may be replaced. "song.wav" becomes "song.flac" when FLAC is
        // picked, but "take 2.5" must stay, as exchanging its ending would lose the ".5".
        const bool named = std::any_of (formats.begin(), formats.end(),
                                        [&current] (const SaveFormat& f) { return hasExtensionOf (current, f); })
                           || (movieFormat.has_value() && current.hasFileExtension (movieFormat->extension));
        const auto& format = getFormat();
        if (named && ! hasExtensionOf (current, format))
            browser->setFileName (current.withFileExtension (format.extension).getFileName());
    }

    void SaveFormatPanel::updateSecondPopup()
    {
        const auto& format = getFormat();
        const auto movie = isMovie();
        // The old items have to go: an id stands for a track choice, a position in the qualities
        // or a bit depth, depending on the format.
        secondPopup.clear();
        // A video without tracks leaves nothing to choose, so the second popup and its label
        // disappear.
        secondLabel.setVisible (! movie || hasTracks);
        secondPopup.setVisible (! movie || hasTracks);
        channelsLabel.setEnabled (! movie);
        channelsPopup.setEnabled (! movie);
        // The narrow layout gives a hidden popup no row, so the rows below it move when its
        // visibility changes.
        resized();

        if (movie)
        {
            secondLabel.setText (tr ("Tracks"), juce::dontSendNotification);
            secondPopup.addItem (tr ("Separate Audio Tracks"), 1);
            secondPopup.addItem (tr ("Full Mix"), 2);
            secondPopup.setSelectedId (settings.fullMix ? 2 : 1);
        }
        else if (! format.qualities.isEmpty() && format.bitDepths.empty())
        {
            secondLabel.setText (tr ("Quality"), juce::dontSendNotification);
            for (int i = 0; i < format.qualities.size(); ++i)
                secondPopup.addItem (format.qualities[i], i + 1);
            // The stored quality is an index into its own format's list, so it counts only for
            // that format; a negative one means none is set.
            const int q = settings.format == format.name && settings.quality >= 0 ? settings.quality : format.defaultQuality;
            // Keeps the index inside the list and turns it into an id: 9 with five qualities
            // becomes index 4, id 5. A negative default selects the first.
            secondPopup.setSelectedId (q < 0 ? 1 : std::min (q, format.qualities.size() - 1) + 1);
        }
        else
        {
            secondLabel.setText (tr ("Bit Depth"), juce::dontSendNotification);
            // The bit depth itself serves as the id, and getSettings() takes it straight from
            // there. `ownSamplesId` must therefore differ from any depth listed.
            for (const int depth : format.bitDepths)
                secondPopup.addItem (depth == 32 && format.name == "WAV file" ? tr ("{0}-bit float", depth)
                                                                               : tr ("{0}-bit", depth), depth);
            // The file's own samples, where no other choice names them and the format keeps them.
            const auto own = ownSamplesName (format);
            if (own.isNotEmpty())
                secondPopup.addItem (own, ownSamplesId);
            // The file's own samples come first when they are on offer, so saving without touching
            // the popup keeps them.
            secondPopup.setSelectedId (own.isNotEmpty() ? ownSamplesId : chooseBitDepth (format.bitDepths, settings.bitDepth));
        }
    }

    juce::String SaveFormatPanel::ownSamplesName (const SaveFormat& format) const
    {
        // A listed depth without an encoding needs no item of its own: 24 with 24 in the list
        // gives an empty name. With an encoding, 24 gets its own item, provided the format is the
        // file's and keptIn() agrees.
        const bool offered = std::find (format.bitDepths.begin(), format.bitDepths.end(), settings.bitDepth) != format.bitDepths.end();
        if (settings.format != format.name || (settings.encoding.isEmpty() && offered) || format.bitDepths.empty()
             || ! SampleEncoding::keptIn (format.extension, settings.bitDepth, settings.encoding))
            return {};
        if (settings.encoding == "integer")
            return tr ("{0}-bit integer", settings.bitDepth);
        if (settings.encoding.isNotEmpty())
            return tr ("{0}-bit {1}", settings.bitDepth, settings.encoding == "mu-law" ? juce::String (juce::CharPointer_UTF8 ("\xce\xbc-law"))
                                                                                     : settings.encoding);
        // Reached only without an encoding and with a depth that the format's list lacks.
        return tr ("{0}-bit float", settings.bitDepth);
    }

    int SaveFormatPanel::chooseBitDepth (const std::vector<int>& depths, int wanted)
    {
        // Takes the wanted depth, then 24, then the last in the list: 8 wanted from 16, 24, 32
        // gives 24, and 24 wanted from 8, 16 gives 16. An empty list gives 0.
        const auto offers = [&depths] (int d) { return std::find (depths.begin(), depths.end(), d) != depths.end(); };
        if (offers (wanted))
            return wanted;
        if (offers (24))
            return 24;
        return depths.empty() ? 0 : depths.back();
    }

    FileSettings SaveFormatPanel::getSettings() const
    {
        // Starting from a copy passes on whatever isn't chosen here, such as the stored quality
        // when a bit depth is picked.
        auto result = settings;
        const auto& format = getFormat();
        result.format = format.name;
        if (isMovie())
            result.fullMix = hasTracks && secondPopup.getSelectedId() == 2;
        else if (! format.qualities.isEmpty() && format.bitDepths.empty())
            result.quality = secondPopup.getSelectedId() - 1;
        else if (secondPopup.getSelectedId() != ownSamplesId)
        {
            // A listed depth replaces the file's own samples, so their encoding has to go with
            // them. Under `ownSamplesId` both fields stay as copied.
            result.bitDepth = secondPopup.getSelectedId();
            result.encoding = {};
        }
        return result;
    }

    void SaveFormatPanel::paint (juce::Graphics& g)
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    int SaveFormatPanel::getWantedWidth() const
    {
        int widest = formatPopup.getWidthForLongestItem();
        if (secondPopup.isVisible())
            widest = std::max (widest, secondPopup.getWidthForLongestItem());
        if (hasChannelsRow)
            widest = std::max (widest, channelsPopup.getWidthForLongestItem());
        // The sum follows the narrow layout, where each popup has a row to itself: a longest item
        // of 200 asks for 8 + 64 + 4 + 200 + 8 = 284.
        return margin + labelWidth + gap + widest + margin;
    }

    void SaveFormatPanel::resized()
    {
        auto area = getLocalBounds().reduced (margin, 10);

        // A chooser gives its preview about a third of its width: too narrow for two choices
        // in a row, so each choice then takes a row of its own, as wide as the row allows.
        if (getWidth() < 470)
        {
            const auto place = [&area] (juce::Label& label, NativePopup& popup)
            {
                auto row = area.removeFromTop (24);
                label.setBounds (row.removeFromLeft (labelWidth));
                row.removeFromLeft (gap);
                popup.setBounds (row);
                area.removeFromTop (8);
            };
            place (formatLabel, formatPopup);
            if (secondPopup.isVisible())
                place (secondLabel, secondPopup);
            if (hasChannelsRow)
                place (channelsLabel, channelsPopup);
            return;
        }

        auto row = area.removeFromTop (24);
        formatLabel.setBounds (row.removeFromLeft (56));
        row.removeFromLeft (gap);
        // At least 200 wide and wider for a long item, but never beyond what the row has left. At
        // a panel width of 480, a popup of 200 leaves 128 for the second one.
        formatPopup.setBounds (row.removeFromLeft (std::min (std::max (200, formatPopup.getWidthForLongestItem()), row.getWidth())));
        row.removeFromLeft (8);
        secondLabel.setBounds (row.removeFromLeft (std::min (labelWidth, row.getWidth())));
        row.removeFromLeft (gap);
        secondPopup.setBounds (row);

        if (hasChannelsRow)
        {
            area.removeFromTop (8);
            auto second = area.removeFromTop (24);
            // The same 56 as the format's label, so the two popups line up at the left.
            channelsLabel.setBounds (second.removeFromLeft (56));
            second.removeFromLeft (gap);
            channelsPopup.setBounds (second.removeFromLeft (std::min (std::max (200, channelsPopup.getWidthForLongestItem()), second.getWidth())));
        }
    }
}
