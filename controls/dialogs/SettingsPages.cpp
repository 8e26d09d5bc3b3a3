/*
 * Fills the five option pages of the Settings window and writes downloaded usage data to disk. A
 * build method takes an empty page from newPage() and appends rows in the order they are shown,
 * giving the rows getters and setters that work on the shared AppContext. Plain options are
 * written through setOption, while rows made from a command id leave both their text and their
 * tick to the command manager. The usage data buttons ask the context to do the work and report
 * the result in the callback, where the folder and file helpers come in.
 */
#include "controls/dialogs/SettingsPages.h"
#include "controls/dialogs/SettingsWindow.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "document/ApproximateEquality.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "platform/FileManager.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/OpenAddress.h"
#include "controls/dialogs/SettingsPanels.h"
#include "controls/dialogs/Share.h"

namespace varn
{
    namespace
    {
        using Options = AppContext::Options;

        /** A setter that writes one option and lets menus and command rows follow. */
        template <typename Change>
        void setOption (AppContext& context, Change&& change, bool tellCommands = true)
        {
            // The options are copied, changed and handed back whole, so setOptions receives one
            // complete new value and the context is not edited field by field behind its back.
            auto options = context.options;
            change (options);
            context.setOptions (options);
            // JUCE answers this with a later applicationCommandListChanged call to its listeners,
            // and the Settings content refreshes its rows there. Callers pass false for values
            // that no command's tick or name needs to follow.
            if (tellCommands)
                context.commandManager.commandStatusChanged();
        }
    }

    namespace
    {
        /** A folder the user's XDG folder list (user-dirs.dirs) names, or the fallback. */
        juce::File xdgUserFolder (const juce::String& key, const juce::File& fallback)
        {
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            auto config = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
            // An unset or relative XDG_CONFIG_HOME is passed over for ~/.config, since juce::File
            // needs an absolute path.
            const auto list = (juce::File::isAbsolutePath (config) ? juce::File (config) : home.getChildFile (".config"))
                                  .getChildFile ("user-dirs.dirs");
            // A list that doesn't exist loads as empty text, so no line matches and the fallback
            // is returned.
            for (const auto& line : juce::StringArray::fromLines (list.loadFileAsString()))
            {
                const auto trimmed = line.trim();
                // The "=" is part of the match so that a longer key starting with the same letters
                // isn't taken for this one. Comment lines start with # and fail here too.
                if (! trimmed.startsWith (key + "="))
                    continue;
                // With the home folder /home/me, the line XDG_DESKTOP_DIR="$HOME/Schreibtisch"
                // gives the part after the first "=", loses its quotes and becomes
                // /home/me/Schreibtisch.
                const auto value = trimmed.fromFirstOccurrenceOf ("=", false, false).unquoted().replace ("$HOME", home.getFullPathName());
                // A value that still isn't an absolute path is skipped and the search goes on, so
                // a later line for the same key can be used.
                if (juce::File::isAbsolutePath (value))
                    return juce::File (value);
            }
            return fallback;
        }
    }

    juce::File usageDataFolder()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        // The three candidates are worked out before the loop starts, but a missing folder is made
        // only when its turn comes. The first that exists or can be made ends the search, so
        // Downloads isn't created when the desktop is there.
        for (const auto& folder : { xdgUserFolder ("XDG_DESKTOP_DIR", home.getChildFile ("Desktop")),
                                    xdgUserFolder ("XDG_DOWNLOAD_DIR", home.getChildFile ("Downloads")), home })
            if (folder.isDirectory() || folder.createDirectory().wasOk())
                return folder;
        // An empty File stands for "no folder"; the download button compares with juce::File()
        // before it tries to write.
        return {};
    }

    juce::File saveUsageData (const juce::File& folder, const juce::String& text)
    {
        // The last argument leaves out brackets round the number, so a second download becomes
        // "Varn usage data2.json" and the earlier file is kept.
        const auto file = folder.getNonexistentChildFile ("Varn usage data", ".json", false);
        // CR LF is folded to LF first, so line breaks reach replaceWithText in one form and leave
        // it as CR LF. The two false arguments make the file UTF-8 without a byte order mark.
        if (! file.replaceWithText (text.replace ("\r\n", "\n"), false, false, "\r\n"))
            return {};
        return file;
    }

    //==============================================================================
    SettingsWindow::Page& SettingsWindow::Content::buildGeneral()
    {
        // The page is owned by the content's list of pages; the reference stays good because the
        // Page object itself doesn't move when that list grows.
        auto& page = newPage();
        // This names the AppContext itself, not a local copy, so the callbacks that capture it by
        // reference still work after this method has returned. The context must outlive the
        // window.
        auto& c = context;
        // Makes the getter and setter for one bool option from a pointer to its member. The
        // pointer is captured by value because the callbacks run long after the local name is
        // gone.
        const auto option = [&c] (bool Options::*field)
        {
            return std::pair<std::function<bool()>, std::function<void (bool)>> (
                [&c, field] { return c.options.*field; },
                [&c, field] (bool on) { setOption (c, [field, on] (Options& o) { o.*field = on; }); });
        };
        // Capturing the page and the helper by reference is fine here, as this lambda is called
        // only while the page is being built; the row keeps its own copies of get and set.
        const auto toggle = [&page, &option] (const char* label, bool Options::*field)
        {
            auto [get, set] = option (field);
            page.addToggle (tr (label), get, set);
        };
        const auto note = [&page] (const char* text)
        {
            page.add<SettingsNote> (24)->setText (tr (text), juce::Colour (noteColour));
        };

        page.addHeader (tr ("Starting Up"));
        page.addToggle (CommandIds::openDialogAtLaunch);
        page.addToggle (CommandIds::checkForUpdatesAtLaunch);
        page.addHeader (tr ("Documents"));
        page.addToggle (CommandIds::openInNewWindows);
        page.addToggle (CommandIds::openSurroundSets);
        toggle ("Copy audio files into projects", &Options::copyAudioIntoProjects);
        {
            // Names are added in the order of the units, so an index in the popup is also an index
            // in the list. Both callbacks keep a copy of that list.
            juce::StringArray names;
            const auto units = TimeFormat::getAllUnits();
            for (const auto unit : units)
                names.add (TimeFormat::getUnitName (unit));
            page.addChoice (tr ("Time units"), names,
                            [&c, units]
                            {
                                const auto at = std::find (units.begin(), units.end(), c.timeUnit);
                                // A unit that isn't in the list gives -1, which addChoice shows as
                                // a box with nothing selected.
                                return at == units.end() ? -1 : (int) std::distance (units.begin(), at);
                            },
                            [&c, units] (int index) { c.setTimeUnit (units[(size_t) index]); });
        }
        page.addHeader (tr ("When a File Opens"));
        page.addToggle (CommandIds::transcribeAutomatically);
        toggle ("Find a song's tempo", &Options::findTempoOnOpen);
        toggle ("Find a song's sections", &Options::findSongStructureOnOpen);
        toggle ("Find a song's chords", &Options::findChordsOnOpen);
        toggle ("Find problems", &Options::findProblems);
        note ("Sections are Find Song Structure's, as regions. A song's tempo, sections and chords only if the file hasn't any; chords need Chords installed (Settings > AI & Formats > AI Setup).");
        page.addHeader (tr ("Colors"));
        page.addPanel (createSettingsPanel (c, "colors"));
        page.addHeader (tr ("Reports"));
        // This choice is kept in the settings store and not in Options, so it bypasses setOption.
        // It reads as off until it has been set once.
        page.addToggle (tr ("Send crash reports automatically"),
                        [&c] { return c.getSettings().getBoolValue ("sendCrashReportsAutomatically", false); },
                        [&c] (bool on) { c.getSettings().setValue ("sendCrashReportsAutomatically", on); });
        note ("A report holds Varn's log and details of this computer: never your audio or file names.");
        // Read from Options like its neighbours, but written through setUsageConsent, with
        // "settings" as the second argument, and not through setOption.
        page.addToggle (tr ("Send a weekly summary of how I use Varn"), [&c] { return c.options.sendUsageSummaries; },
                        [&c] (bool on) { c.setUsageConsent (on, "settings"); });
        note ("Counts only, to help decide what to improve: which features, file formats and plug-ins are used, and how long Varn is in use. Never your audio, file names or anything you type. Kept with your Mirewold account, for up to two years; you can download it or delete it at any time.");

        auto* privacy = page.add<juce::TextButton> (30);
        privacy->setButtonText (tr ("Privacy Policy..."));
        privacy->onClick = [&c] { openAddress (c, "privacyPolicyUrl", tr ("Privacy Policy")); };

        auto* download = page.add<juce::TextButton> (30);
        download->setButtonText (tr ("Download My Usage Data..."));
        download->onClick = [&c]
        {
            // The reply handler captures nothing, so it doesn't depend on the page or the window
            // still being there when the data arrives.
            c.downloadUsageData ([] (const juce::String& data, const juce::String& error)
            {
                // An error is handled before the data is looked at, so a failed download leaves no
                // file behind.
                if (error.isNotEmpty())
                {
                    showError (tr ("Unable to Download Your Usage Data"), error);
                    return;
                }
                const auto folder = usageDataFolder();
                // The folder is tested first, so nothing is written when none could be found. A
                // failed write comes back as an empty File, which existsAsFile turns down, and
                // both cases end in the same alert.
                if (folder != juce::File() && saveUsageData (folder, data).existsAsFile())
                    showInFileManager (folder);
                else
                    showError (tr ("Unable to Download Your Usage Data"),
                               tr ("Varn couldn't write the file in {0}.", folder != juce::File() ? folder.getFullPathName()
                                                                                                  : tr ("the desktop")));
            });
        };

        auto* remove = page.add<juce::TextButton> (30);
        remove->setButtonText (tr ("Delete My Usage Data..."));
        remove->onClick = [&c]
        {
            showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle (tr ("Delete your usage data?"))
                           .withMessage (tr ("Every weekly usage summary Mirewold has kept from your account, and what's waiting on this computer, will be deleted. This can't be undone.\n\nSummaries still go weekly while sending is on: turn it off too to stop them."))
                           .withButton (tr ("Delete")).withButton (tr ("Cancel")),
                       [&c] (int button)
                       {
                           // Only answer 0 goes on to delete; any other answer ends here with
                           // everything kept.
                           if (button != 0)
                               return;
                           // This inner handler captures nothing either, so the reply can come
                           // after Settings has been closed or destroyed.
                           c.deleteUsageData ([] (int deleted, const juce::String& error)
                           {
                               // The count is used only once the error is known to be empty.
                               if (error.isNotEmpty())
                               {
                                   showError (tr ("Unable to Delete Your Usage Data"), error);
                                   return;
                               }
                               // A count of 0 gets its own sentence, since the request succeeded
                               // but there was nothing to remove. For other counts trCount is
                               // given a singular and a plural form, so 1 and 3 can read properly.
                               showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                                              .withTitle (tr ("Your usage data has been deleted"))
                                              .withMessage (deleted == 0 ? tr ("There was none kept with your account.")
                                                                         : trCount (deleted, "{0} weekly summary was deleted from your account, with what was waiting here.",
                                                                                    "{0} weekly summaries were deleted from your account, with what was waiting here."))
                                              .withButton (tr ("OK")),
                                          nullptr);
                           });
                       });
        };
        return page;
    }

    SettingsWindow::Page& SettingsWindow::Content::buildEditing()
    {
        auto& page = newPage();
        auto& c = context;
        page.addHeader (tr ("Blending"));
        page.add<SettingsNote> (24)->setText (tr ("Crossfades each edit's seams so they don't click. Turn it on and off in the Options menu or the toolbar."),
                                              juce::Colour (noteColour));
        // A drag calls the setter for each new value, so the options are written many times in one
        // gesture. The false at the end keeps the command manager from being told each time.
        page.addSlider (tr ("Duration"), 1.0, 1000.0, 1.0, " ms", [&c] { return c.options.blend.lengthMs; },
                        [&c] (double ms) { setOption (c, [ms] (Options& o) { o.blend.lengthMs = ms; }, false); });
        // Item 0 is linear and item 1 is equal power, and the getter and the setter both rely on
        // that order. Any shape other than equalPower shows as Linear.
        page.addChoice (tr ("Envelope"), { tr ("Linear"), tr ("Equal Power") },
                        [&c] { return c.options.blend.shape == BlendSettings::Shape::equalPower ? 1 : 0; },
                        [&c] (int index)
                        {
                            setOption (c, [index] (Options& o)
                            {
                                o.blend.shape = index == 1 ? BlendSettings::Shape::equalPower : BlendSettings::Shape::linear;
                            }, false);
                        });
        page.addHeader (tr ("Scrubbing"));
        // Static because the callbacks below use the array without capturing it, after this method
        // has returned. The popup's items follow its order, so an item's index picks its time.
        static const double scrubTimes[] = { 10, 15, 25, 45, 50, 60, 80, 150, 300, 600 };
        juce::StringArray items;
        // The label drops any fraction: 45 reads "45 ms". A time such as 12.5 would need another
        // way of writing it.
        for (const auto ms : scrubTimes)
            items.add (juce::String ((int) ms) + " ms");
        page.addChoice (tr ("Scrub time"), items,
                        [&c]
                        {
                            // Goes through approximatelyEqual rather than ==, so the match doesn't
                            // hang on the last digits of the stored value. A time outside the
                            // list, such as 100, falls through to -1 and leaves the box blank.
                            for (int i = 0; i < (int) std::size (scrubTimes); ++i)
                                if (approximatelyEqual (scrubTimes[i], c.options.scrubMs))
                                    return i;
                            return -1;
                        },
                        [&c] (int index) { setOption (c, [index] (Options& o) { o.scrubMs = scrubTimes[index]; }); });
        return page;
    }

    SettingsWindow::Page& SettingsWindow::Content::buildAudio()
    {
        auto& page = newPage();
        auto& c = context;
        page.addHeader (tr ("Playback"));
        page.addToggle (CommandIds::scrollDuringPlay);
        page.addToggle (CommandIds::doubleClickPlays);
        page.addToggle (tr ("Use Loop in Playback plays the loop even with a selection (as Varn 7)"),
                        [&c] { return c.options.loopWinsOverSelection; },
                        [&c] (bool on) { setOption (c, [on] (Options& o) { o.loopWinsOverSelection = on; }); });
        page.addToggle (tr ("Clicking a chord plays it"), [&c] { return c.options.playChordOnClick; },
                        [&c] (bool on) { setOption (c, [on] (Options& o) { o.playChordOnClick = on; }); });
        page.addHeader (tr ("Meters"));
        // One list serves both hold choices, and the options store the index itself: 0 for None, 1
        // for 3 Seconds, 2 for Infinite. Changing the order would change what a stored number
        // means.
        const juce::StringArray holds { tr ("None"), tr ("3 Seconds"), tr ("Infinite") };
        page.addChoice (tr ("Peak hold"), holds, [&c] { return c.options.meterPeakHold; },
                        [&c] (int i) { setOption (c, [i] (Options& o) { o.meterPeakHold = i; }); });
        page.addChoice (tr ("Clip indicator hold"), holds, [&c] { return c.options.meterClipHold; },
                        [&c] (int i) { setOption (c, [i] (Options& o) { o.meterClipHold = i; }); });
        // These values run in the same order as the four names below, and the getter's loop counts
        // to 4. A new floor needs the array, the names and that count changed together.
        static const float floors[] = { -48.0f, -60.0f, -72.0f, -96.0f };
        page.addChoice (tr ("Meter resolution"), { tr ("Minus 48"), tr ("Minus 60"), tr ("Minus 72"), tr ("Minus 96") },
                        [&c]
                        {
                            // Exact comparison works because the setter stores these very floats.
                            // Any other value, say -50, shows as the first entry, Minus 48, while
                            // the option itself stays as it was until the user picks something.
                            for (int i = 0; i < 4; ++i)
                                if (floors[i] == c.options.meterFloorDb)
                                    return i;
                            return 0;
                        },
                        [&c] (int i) { setOption (c, [i] (Options& o) { o.meterFloorDb = floors[i]; }); });
        page.addSlider (tr ("Rise time"), 0.0, 50.0, 1.0, " ms", [&c] { return (double) c.options.meterRiseMs; },
                        [&c] (double v) { setOption (c, [v] (Options& o) { o.meterRiseMs = (float) v; }); });
        // The slider moves in steps of 5 from 10. A stored 22 is shown as 20, because 12 / 5
        // rounds to 2 steps, but the option keeps 22 until the slider is moved, as refreshing
        // sends no change.
        page.addSlider (tr ("Fall rate"), 10.0, 120.0, 5.0, " dB/s", [&c] { return (double) c.options.meterFallDbPerSecond; },
                        [&c] (double v) { setOption (c, [v] (Options& o) { o.meterFallDbPerSecond = (float) v; }); });
        page.addSlider (tr ("Average"), 10.0, 300.0, 10.0, " ms", [&c] { return (double) c.options.meterAverageMs; },
                        [&c] (double v) { setOption (c, [v] (Options& o) { o.meterAverageMs = (float) v; }); });
        page.add<SettingsNote> (24)->setText (tr ("Rise and fall are for every meter: the transport's, the track headers' and recording's. A short rise shows every peak; a slower fall is easier to read. Average is the transport's and recording's solid bar (the RMS level): shorter follows the music more closely, longer is steadier."),
                                              juce::Colour (noteColour));
        page.addHeader (tr ("Audio Device"));
        page.addPanel (createSettingsPanel (c, "audio"));
        return page;
    }

    SettingsWindow::Page& SettingsWindow::Content::buildPlugins()
    {
        auto& page = newPage();
        auto& c = context;
        page.addHeader (tr ("Plug-In Windows"));
        page.addToggle (CommandIds::floatPluginWindows);
        page.addHeader (tr ("Inserts"));
        // The label says the opposite of the option, so both callbacks negate: a tick means
        // sharedInserts is false. Dropping one of the two negations would make the tick jump back
        // after a click.
        page.addToggle (tr ("Each Document Has Its Own Inserts"), [&c] { return ! c.options.sharedInserts; },
                        [&c] (bool own) { setOption (c, [own] (Options& o) { o.sharedInserts = ! own; }); });
        page.add<SettingsNote> (24)->setText (tr ("Off, one set of inserts plays every document, as in Varn 7, and it's there the next time Varn opens. On, each document keeps its own, saved with it."),
                                              juce::Colour (noteColour));
        page.addToggle (CommandIds::autoLatencyBounce);
        // insertsOnSave holds the index of the chosen item: 0 asks, 1 renders the inserts into the
        // file, 2 keeps them separate.
        page.addChoice (tr ("When saving an audio file"), { tr ("Ask"), tr ("Render Inserts into the File"), tr ("Keep Inserts Separate") },
                        [&c] { return c.options.insertsOnSave; },
                        [&c] (int i) { setOption (c, [i] (Options& o) { o.insertsOnSave = i; }); });
        page.addHeader (tr ("Plug-Ins"));
        page.addToggle (tr ("Organize Plug-Ins by Category"), [&c] { return c.options.pluginsByCategory; },
                        [&c] (bool on) { setOption (c, [on] (Options& o) { o.pluginsByCategory = on; }); });
        page.addToggle (tr ("Include Instruments in Plug-In Scans"), [&c] { return c.options.scanInstruments; },
                        [&c] (bool on) { setOption (c, [on] (Options& o) { o.scanInstruments = on; }); });
        page.add<SettingsNote> (24)->setText (tr ("Varn doesn't use instruments yet, so scans set them aside unless this is on, which makes scanning quicker."),
                                              juce::Colour (noteColour));
        auto* manager = page.add<juce::TextButton> (30);
        manager->setButtonText (tr ("Plug-In Manager..."));
        // The true runs the command asynchronously, so the click has been fully handled before the
        // command starts.
        manager->onClick = [&c] { c.commandManager.invokeDirectly (CommandIds::pluginManager, true); };
        return page;
    }

    SettingsWindow::Page& SettingsWindow::Content::buildAI()
    {
        auto& page = newPage();
        auto& c = context;
        page.addHeader (tr ("Stems"));
        page.addToggle (CommandIds::bestSeparation);
        page.addHeader (tr ("AI Setup"));
        page.add<SettingsNote> (24)->setText (tr ("The language, speech, stem and generation models: what's installed, and installing more."),
                                              juce::Colour (noteColour));
        auto* setup = page.add<juce::TextButton> (30);
        setup->setButtonText (tr ("AI Setup..."));
        setup->onClick = [&c] { c.commandManager.invokeDirectly (CommandIds::aiSetup, true); };
        page.addHeader (tr ("Sharing"));
        // The callbacks below keep a reference to this list, so it has to last as long as the page
        // does.
        const auto& formats = Share::getFormats();
        juce::StringArray items;
        // A format that can't be found now stays in the list with a remark, which keeps the
        // popup's indexes equal to those of the formats. The remark is decided once, while the
        // page is built; a refresh changes only the selection.
        for (const auto& [name, text] : formats)
            items.add (c.audioFileIO.findSaveFormat (name) != nullptr ? text : tr ("{0}  (needs FFmpeg: shares as WAV)", text));
        page.addChoice (tr ("Share as"), items,
                        [&c, &formats]
                        {
                            // The option holds the format's name and not its index, so reordering
                            // the list doesn't change the user's choice. A name that isn't listed
                            // shows as the first entry.
                            for (size_t i = 0; i < formats.size(); ++i)
                                if (formats[i].first == c.options.shareFormat)
                                    return (int) i;
                            return 0;
                        },
                        [&c, &formats] (int i) { setOption (c, [&formats, i] (Options& o) { o.shareFormat = formats[(size_t) i].first; }); });
        page.add<SettingsNote> (24)->setText (tr ("File > Share makes a copy of the document as you hear it (the mix, curves and inserts) to open in another program or show in its folder."),
                                              juce::Colour (noteColour));
        page.addHeader (tr ("FFmpeg (More File Formats)"));
        page.addPanel (createSettingsPanel (c, "ffmpeg"));
        return page;
    }
}
