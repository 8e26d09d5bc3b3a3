/*
 * Builds the save format panel for different channel counts, formats and movies, and checks its
 * rows, its choices and the settings it gives back. Each panel takes its formats from a context
 * made by the test fixture; settings go in through the constructor and come back from getSettings
 * after a popup was changed. Formats that may be absent from the list are looked up first and
 * their checks skipped. The last test covers the share settings and menu.
 */
#include "controls/dialogs/SaveFormatPanel.h"
#include "controls/dialogs/Share.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // The fixture is declared first because the context is made from it and refers to what it
        // made.
        struct Panel
        {
            test::ContextFixture fixture;
            AppContext& context { fixture.make() };

            // The position counts from 0 and can be given to the format popup's `choose`; -1 means
            // that the format isn't offered.
            int indexOf (const juce::String& name) const
            {
                const auto& formats = context.audioFileIO.getSaveFormats();
                for (size_t i = 0; i < formats.size(); ++i)
                    if (formats[i].name == name)
                        return (int) i;
                return -1;
            }
        };

        FileSettings settingsFor (const juce::String& format, int bits = 24)
        {
            FileSettings settings;
            settings.format = format;
            settings.bitDepth = bits;
            return settings;
        }
    }

    TEST (SaveFormatPanel, RowsFollowTheChannelsAndTheSplitChoice)
    {
        test::prepareDisplay();
        Panel p;
        // After the settings come the channel count, whether split files are chosen, and whether
        // the movie has tracks to choose from. One channel can't be split, so the channels row is
        // missing and the panel is 44 high; the row adds 32 and makes it 76.
        SaveFormatPanel mono (p.context, settingsFor ("WAV file"), 1, false, false);
        EXPECT_EQ (mono.getHeight(), 44);
        EXPECT_FALSE (mono.channelsPopup.isVisible());
        EXPECT_FALSE (mono.isSplitChosen());
        EXPECT_EQ (mono.formatPopup.getText(), "WAV  (.wav)");

        SaveFormatPanel stereo (p.context, settingsFor ("WAV file"), 2, true, false);
        EXPECT_EQ (stereo.getHeight(), 76);
        EXPECT_EQ (stereo.channelsPopup.getText(), "Split stereo (.L, .R)");
        EXPECT_TRUE (stereo.isSplitChosen());
        test::savePicture (stereo.createComponentSnapshot (stereo.getLocalBounds()), "save-format-panel-stereo.png");

        SaveFormatPanel surround (p.context, settingsFor ("WAV file"), 6, false, false);
        // Items count from 0, so this is the second choice, the split one; with six channels it
        // has its own wording.
        EXPECT_EQ (surround.channelsPopup.getItemText (1), "Split multichannel (.L, .R, .C...)");
        EXPECT_FALSE (surround.isSplitChosen());
    }

    TEST (SaveFormatPanel, BitDepthsAndQualitiesFollowTheFormat)
    {
        Panel p;
        SaveFormatPanel wav (p.context, settingsFor ("WAV file", 20), 2, false, false);
        EXPECT_EQ (wav.secondLabel.getText(), "Bit Depth");
        // 20 bits isn't a choice for this WAV file, so the panel moves to 24 and getSettings
        // returns that, not the 20 it was given.
        EXPECT_EQ (wav.secondPopup.getSelectedId(), 24);
        EXPECT_EQ (wav.secondPopup.getItemText (wav.secondPopup.getNumItems() - 1), "32-bit float");
        EXPECT_EQ (wav.getSettings().bitDepth, 24);
        EXPECT_EQ (wav.getSettings().format, "WAV file");

        if (const int aiff = p.indexOf ("AIFF file"); aiff >= 0)
        {
            // Changing the format refills the depths, so the float choice offered for WAV has to
            // be gone.
            wav.formatPopup.choose (aiff);
            EXPECT_EQ (wav.getSettings().format, "AIFF file");
            for (int i = 0; i < wav.secondPopup.getNumItems(); ++i)
                EXPECT_FALSE (wav.secondPopup.getItemText (i).contains ("float"));
        }

        if (const int vorbis = p.indexOf ("Ogg Vorbis file"); vorbis >= 0)
        {
            auto settings = settingsFor ("Ogg Vorbis file");
            settings.quality = 1;
            SaveFormatPanel ogg (p.context, settings, 1, false, false);
            EXPECT_EQ (ogg.secondLabel.getText(), "Quality");
            // The id is the quality plus one, since JUCE keeps the id 0 for no selection: quality
            // 1 has the id 2 and comes back as 1.
            EXPECT_EQ (ogg.secondPopup.getSelectedId(), 2);
            EXPECT_EQ (ogg.getSettings().quality, 1);
        }

        struct Case { std::vector<int> depths; int wanted, chosen; };
        // 20 lies between 16 and 24 and takes the higher. Above the highest depth it takes that
        // one, so 20 gives 16. A depth on offer is kept, and an empty list gives 0.
        for (const auto& c : { Case { { 16, 24, 32 }, 20, 24 }, Case { { 8, 16 }, 20, 16 }, Case { { 8, 16 }, 8, 8 }, Case { {}, 16, 0 } })
            EXPECT_EQ (SaveFormatPanel::chooseBitDepth (c.depths, c.wanted), c.chosen) << c.wanted;

        // An unknown name starts on the first format.
        SaveFormatPanel unknown (p.context, settingsFor ("Gone"), 1, false, false);
        EXPECT_EQ (unknown.formatPopup.getSelectedId(), 1);
    }

    // The samples the document's file had are a choice of their own where the format keeps
    // them and no other choice names them; any other choice leaves them.
    TEST (SaveFormatPanel, TheFilesOwnSamplesAreAChoiceWhereTheFormatKeepsThem)
    {
        Panel p;
        struct Case { const char* format; int bits; const char* encoding; const char* own; };
        // A null `own` means that no extra choice is expected, either because the format doesn't
        // keep such samples or because an ordinary choice names them already.
        const Case cases[] = {
            { "WAV file", 8, "A-law", "8-bit A-law" },
            { "WAV file", 32, "integer", "32-bit integer" },
            { "WAV file", 64, "", "64-bit float" },
            { "AIFF file", 8, "mu-law", "8-bit \xce\xbc-law" },
            { "WAV file", 16, "IMA ADPCM", nullptr },
            { "WAV file", 20, "", nullptr },
            { "WAV file", 24, "", nullptr },
        };
        for (const auto& c : cases)
        {
            if (p.indexOf (c.format) < 0)
                continue;
            auto settings = settingsFor (c.format, c.bits);
            settings.encoding = c.encoding;
            SaveFormatPanel panel (p.context, settings, 2, false, false);
            // The file's own samples, where offered, come last, after the ordinary depths.
            const auto last = panel.secondPopup.getItemText (panel.secondPopup.getNumItems() - 1);

            if (c.own == nullptr)
            {
                EXPECT_NE (panel.secondPopup.getSelectedId(), 1000) << c.format << " " << c.bits;
                // An encoding may remain only with the depth it came with; if the depth changed,
                // it has to be empty.
                EXPECT_TRUE (panel.getSettings().encoding.isEmpty() || panel.getSettings().bitDepth == c.bits) << c.bits;
                continue;
            }

            // Read as UTF-8 because the mu in the AIFF name takes two bytes.
            EXPECT_EQ (last, juce::String::fromUTF8 (c.own));
            EXPECT_EQ (panel.getSettings().bitDepth, c.bits);
            EXPECT_EQ (panel.getSettings().encoding, c.encoding);

            // The first choice is plain 8-bit. For an 8-bit A-law file the depth stays the same,
            // so only the emptied encoding tells the two apart.
            panel.secondPopup.choose (0);
            EXPECT_EQ (panel.getSettings().bitDepth, 8) << c.own;
            EXPECT_EQ (panel.getSettings().encoding, "") << c.own;
        }
    }

    TEST (SaveFormatPanel, AMovieOffersVideoWithItsTrackChoice)
    {
        Panel p;
        auto settings = settingsFor ("Video");
        // The extension is in capitals, but the popup has to show it in small letters.
        settings.movieFile = juce::File ("/tmp/clip.MOV");
        SaveFormatPanel withTracks (p.context, settings, 2, false, true);
        EXPECT_TRUE (withTracks.isMovie());
        EXPECT_EQ (withTracks.formatPopup.getText(), "Video  (.mov)");
        EXPECT_EQ (withTracks.secondLabel.getText(), "Tracks");
        EXPECT_FALSE (withTracks.channelsPopup.isEnabled());
        // The second track choice is the full mix, which getSettings returns as a flag beside the
        // format.
        withTracks.secondPopup.setSelectedId (2);
        EXPECT_TRUE (withTracks.getSettings().fullMix);
        EXPECT_EQ (withTracks.getSettings().format, "Video");

        // The same movie without a track choice: the second popup is hidden and the full mix stays
        // off.
        SaveFormatPanel noTracks (p.context, settings, 2, false, false);
        EXPECT_FALSE (noTracks.secondPopup.isVisible());
        EXPECT_FALSE (noTracks.getSettings().fullMix);
    }

    TEST (Share, SettingsAndTheMenu)
    {
        Panel p;
        // An unknown name falls back to a 24-bit WAV file and doesn't fail.
        const auto unknown = Share::getSettings (p.context.audioFileIO, "No Such Format");
        EXPECT_EQ (unknown.format, "WAV file");
        EXPECT_EQ (unknown.bitDepth, 24);
        EXPECT_EQ (Share::getFormats().size(), 6u);
        EXPECT_EQ (Share::getFormats().front().first, "AAC");

        const auto menu = Share::createMenu (juce::File ("/tmp/a b.wav"));
        juce::PopupMenu::MenuItemIterator items (menu);
        juce::StringArray texts;
        while (items.next())
            texts.add (items.getItem().text);
        EXPECT_EQ (texts, juce::StringArray ({ "Open", "Show in Folder" }));

        // A component not on screen cannot anchor the menu.
        juce::Component offScreen;
        juce::String error;
        EXPECT_FALSE (Share::shareFile (juce::File ("/tmp/a.wav"), offScreen, { 0, 0, 10, 10 }, error));
        EXPECT_EQ (error, "Varn couldn't show the share menu.");
    }
}
