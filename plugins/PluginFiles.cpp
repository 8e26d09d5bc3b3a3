#include "plugins/PluginFiles.h"

#include "processing/analysis/Generator.h"

#include <gio/gio.h>

namespace varn
{
    juce::File PluginFiles::getDataFolder (const juce::String& subfolder, const juce::File& override)
    {
        if (override != juce::File())
            return override;

        return Generator::getVarnDataDirectory().getChildFile (subfolder);
    }

    juce::String PluginFiles::getHashName (const juce::File& file, const juce::String& extension)
    {
        const auto hash = (juce::uint64) file.getFullPathName().hashCode64();
        return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16) + extension;
    }

    bool PluginFiles::moveToTrash (const juce::File& file)
    {
        if (! file.existsAsFile())
            return false;

        // GIO follows the desktop's Trash rules: the file goes with a .trashinfo that lets a
        // file manager put it back, into a Trash folder made where none is yet. When there is
        // no Trash at all the file stays rather than being deleted for good.
        auto* handle = g_file_new_for_path (file.getFullPathName().toRawUTF8());
        const bool trashed = g_file_trash (handle, nullptr, nullptr) != FALSE;
        g_object_unref (handle);
        return trashed && ! file.existsAsFile();
    }

    juce::Array<juce::File> PluginFiles::listFiles (const juce::File& folder, const juce::String& extension)
    {
        juce::Array<juce::File> files;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::yes))
            if (entry.getFile().getFileName().endsWith (extension))
                files.add (entry.getFile());
        return files;
    }
}
