/*
 * Keeps a note on disk for each file while its plug-ins are loading or playing, so that a run
 * which ends before end is called leaves the note behind. The constructor collects such notes from
 * the folder, and take hands each out once. During a run, begin comes first, setPlugin adds the
 * plug-in's name, and end removes the note.
 */
#include "plugins/PluginRestoreGuard.h"

#include "plugins/PluginFiles.h"

namespace varn
{
    PluginRestoreGuard::PluginRestoreGuard (const juce::File& noteFolder)
        : folder (noteFolder)
    {
        for (const auto& note : folder.findChildFiles (juce::File::findFiles, false, "*.txt"))
        {
            // Only line ends are trimmed: a trailing tab marks an empty plug-in name. With just
            // two parts, parts[2] reads as an empty string.
            const auto parts = juce::StringArray::fromTokens (note.loadFileAsString().trimCharactersAtEnd ("\r\n"), "\t", {});
            if (parts.size() >= 2 && parts[0].isNotEmpty())
                leftBehind[parts[0]] = { parts[1] == "playing" ? Stage::playing : Stage::loading, parts[2] };

            // Deleted even when unreadable, so a note is reported to one run only.
            note.deleteFile();
        }
    }

    std::optional<PluginRestoreGuard::LeftBehind> PluginRestoreGuard::take (const juce::File& file)
    {
        const auto found = leftBehind.find (file.getFullPathName());
        if (found == leftBehind.end())
            return std::nullopt;

        auto note = found->second;
        leftBehind.erase (found);
        return note;
    }

    void PluginRestoreGuard::begin (const juce::File& file, Stage stage)
    {
        auto& note = active[file.getFullPathName()];
        // A second begin for the same file replaces the stage and clears the plug-in's name.
        note = { stage, {} };
        write (file, note);
    }

    void PluginRestoreGuard::setPlugin (const juce::File& file, const juce::String& plugin)
    {
        const auto found = active.find (file.getFullPathName());
        if (found == active.end())
            return;

        found->second.plugin = plugin;
        write (file, found->second);
    }

    void PluginRestoreGuard::end (const juce::File& file)
    {
        active.erase (file.getFullPathName());
        getNote (file).deleteFile();
    }

    bool PluginRestoreGuard::isActive (const juce::File& file) const
    {
        return active.count (file.getFullPathName()) > 0;
    }

    void PluginRestoreGuard::write (const juce::File& file, const LeftBehind& note) const
    {
        folder.createDirectory();
        const juce::String line = file.getFullPathName() + "\t" + (note.stage == Stage::playing ? "playing" : "loading")
                                + "\t" + note.plugin;
        getNote (file).replaceWithText (line, false, false, nullptr);
    }

    juce::File PluginRestoreGuard::getNote (const juce::File& file) const
    {
        return folder.getChildFile (PluginFiles::getHashName (file, ".txt"));
    }
}
