/*
 * Chooses how a file to be shared is saved, makes a private folder for it and offers a menu that
 * opens it. The functions keep no state beyond the constant format table; the folder and the
 * current time come in as arguments. Folder failures return an empty File with an error text,
 * while a menu that can't be shown returns false with one.
 */
#include "controls/dialogs/Share.h"

#include "audio/AudioFileIO.h"
#include "document/Localization.h"
#include "document/UserFolders.h"
#include "platform/FileManager.h"

#include <algorithm>
#include <sys/stat.h>

namespace varn
{
    const std::vector<std::pair<juce::String, juce::String>>& Share::getFormats()
    {
        static const std::vector<std::pair<juce::String, juce::String>> formats {
            { "AAC", "M4A (AAC, compressed)" },
            { "Apple Lossless", "M4A (Apple Lossless)" },
            { "MP3", "MP3 (compressed)" },
            { "FLAC file", "FLAC (lossless)" },
            { "WAV file", "WAV (uncompressed)" },
            { "AIFF file", "AIFF (uncompressed)" },
        };
        return formats;
    }

    FileSettings Share::getSettings (const AudioFileIO& io, const juce::String& formatName)
    {
        // An unknown name falls back to WAV; if that is missing too, the default FileSettings are
        // returned as they are.
        const auto* format = io.findSaveFormat (formatName);
        if (format == nullptr)
            format = io.findSaveFormat ("WAV file");

        FileSettings settings;
        if (format != nullptr)
        {
            settings.format = format->name;
            settings.quality = format->defaultQuality;
            settings.bitDepth = getBitDepth (format->bitDepths);
        }
        return settings;
    }

    int Share::getBitDepth (const std::vector<int>& offered)
    {
        // The empty test must come first, since back() needs an element. Depths {16, 24, 32} give
        // 24 and {8, 16} give 16.
        if (offered.empty() || std::find (offered.begin(), offered.end(), 24) != offered.end())
            return 24;
        return offered.back();
    }

    juce::File Share::getShareFolder()
    {
        const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        // The absolute path test runs before a File is built from the variable, because juce::File
        // expects a full path.
        const juce::File base = runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory()
                                    ? juce::File (runtime)
                                    : UserFolders::getCacheHome().getChildFile ("Varn");
        return base.getChildFile ("Varn Shared");
    }

    juce::File Share::prepareShareFolder (const juce::File& shareFolder, juce::int64 nowMs, juce::String& error)
    {
        const auto fail = [&error, &shareFolder]
        {
            error = tr ("Varn couldn't create the folder {0}.", shareFolder.getFullPathName());
            return juce::File();
        };

        // The link test comes first because createDirectory also succeeds on a folder that already
        // exists, which a link could point to.
        if (shareFolder.isSymbolicLink() || ! shareFolder.createDirectory())
            return fail();
        ::chmod (shareFolder.getFullPathName().toRawUTF8(), 0700);

        constexpr juce::int64 day = 24 * 60 * 60 * 1000LL;
        for (const auto& entry : juce::RangedDirectoryIterator (shareFolder, false, "*", juce::File::findDirectories))
        {
            const auto child = entry.getFile();
            const auto name = child.getFileName();
            // At most 18 digits keeps the number within 64 bits, whose maximum has 19.
            if (child.isSymbolicLink() || name.isEmpty() || ! name.containsOnly ("0123456789") || name.length() > 18)
                continue;
            // With nowMs 200000000 the limit is 113600000: a folder of that name stays and
            // 113599999 goes. Passing false keeps the deletion from following links inside.
            if (name.getLargeIntValue() < nowMs - day)
                child.deleteRecursively (false);
        }

        auto folder = shareFolder.getChildFile (juce::String (nowMs));
        if (folder.isSymbolicLink() || ! folder.createDirectory())
            return fail();
        return folder;
    }

    juce::PopupMenu Share::createMenu (const juce::File& file)
    {
        juce::PopupMenu menu;
        // The file is captured by value, as the menu is shown asynchronously and outlives this
        // call.
        menu.addItem (tr ("Open"), [file] { openWithDesktop (file); });
        menu.addItem (tr ("Show in Folder"), [file] { showInFileManager (file.getParentDirectory()); });
        return menu;
    }

    bool Share::shareFile (const juce::File& file, juce::Component& component, juce::Rectangle<int> area,
                           juce::String& error)
    {
        if (! component.isShowing() || ! isDesktopOpenerInstalled())
        {
            // The user still finds the rendered file: its folder opens where an opener exists.
            error = tr ("Varn couldn't show the share menu.");
            showInFileManager (file.getParentDirectory());
            return false;
        }

        // The menu's target area must be in screen coordinates. True means the menu was launched,
        // not that an item was chosen.
        const auto screenArea = component.localAreaToGlobal (area);
        createMenu (file).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenArea));
        return true;
    }
}
