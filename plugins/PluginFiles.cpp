#include "plugins/PluginFiles.h"

#include "analysis/core/Generator.h"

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

        if (file.moveToTrash() && ! file.existsAsFile())
            return true;

        return file.deleteFile();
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
