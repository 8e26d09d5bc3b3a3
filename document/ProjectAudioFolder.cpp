/*
 * Keeps a JSON list of written files inside an audio folder and replaces files by way of
 * temporaries. Texts, the list among them, go through replaceWithText: written whole to a hidden
 * sibling, synced, then renamed over the target. The record functions read the list, change it and
 * write it back without a lock, so calls for one folder must not overlap. removeUnusedFiles
 * deletes by that list, and checks name, project, size, time and file identity before it does.
 */
#include "document/ProjectAudioFolder.h"

#include "document/FileSync.h"
#include "document/JsonParser.h"
#include "document/ProjectValues.h"

#include <algorithm>
#include <optional>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn::ProjectAudioFolder
{
    const char* const listName = ".varn-written";

    namespace
    {
        const juce::String folderSuffix (" Audio Files");

        juce::File listFileOf (const juce::File& folder)
        {
            return folder.getChildFile (listName);
        }

        juce::Array<juce::var> readList (const juce::File& folder)
        {
            const auto list = listFileOf (folder);

            // Small by nature; anything else is not ours and is read as an empty list.
            if (! list.existsAsFile() || list.isSymbolicLink() || list.getSize() > 16 * 1024 * 1024)
                return {};

            const auto parsed = JsonParser::parseFile (list);

            if (const auto* entries = parsed.getArray())
                return *entries;

            return {};
        }

        bool writeList (const juce::File& folder, const juce::Array<juce::var>& entries)
        {
            const auto list = listFileOf (folder);

            // A list that is a symbolic link is never replaced; readList likewise takes it as
            // empty.
            if (list.isSymbolicLink())
                return false;

            return replaceWithText (list, juce::JSON::toString (juce::var (entries), true), "\n");
        }

        bool isPlainName (const juce::String& name)
        {
            return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/')
                && ! name.containsChar ('\\') && ! name.containsChar (0);
        }

        // Device and inode together identify a file whatever path leads to it, so two hard links
        // to one file compare equal.
        struct FileId
        {
            dev_t device = 0;
            ino_t inode = 0;
            bool operator== (const FileId&) const = default;
        };

        // With followLinks the id is that of the file a link points to. Without it, links, folders
        // and other things that aren't regular files give no id, which callers use as the test for
        // a plain file.
        std::optional<FileId> idOf (const juce::File& file, bool followLinks)
        {
            struct stat info {};
            const auto path = file.getFullPathName().toRawUTF8();

            if ((followLinks ? ::stat (path, &info) : ::lstat (path, &info)) != 0)
                return {};

            if (! followLinks && ! S_ISREG (info.st_mode))
                return {};

            return FileId { info.st_dev, info.st_ino };
        }
    }

    //==============================================================================
    namespace
    {
        const juce::String temporarySuffix (".varn-partial");

        bool writeWhole (const juce::File& file, const void* data, size_t size)
        {
            // O_EXCL makes the call fail when the name is already taken, even by a link, so
            // nothing existing is ever written into. O_CLOEXEC keeps the descriptor from programs
            // started meanwhile.
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

            if (fd < 0)
                return false;

            size_t written = 0;

            // write may take fewer bytes than it was offered, so the loop goes on from where it
            // stopped. A call interrupted by a signal is simply repeated.
            while (written < size)
            {
                const auto n = ::write (fd, static_cast<const char*> (data) + written, size - written);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    break;

                written += (size_t) n;
            }

            // close comes first in the test so that it runs even after a short write; it can also
            // report a write error that only shows up then.
            return ::close (fd) == 0 && written == size;
        }
    }

    juce::File temporaryFor (const juce::File& target)
    {
        // A sibling is on the same file system as its target, which rename needs. For "Song.varn"
        // the name is ".Song.varn.", hexadecimal digits and ".varn-partial".
        return target.getSiblingFile ("." + target.getFileName() + "."
                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                      + temporarySuffix);
    }

    int removeTemporaries (const juce::File& folder, const juce::String& targetName)
    {
        if (! folder.isDirectory())
            return 0;

        // "." + target name + "." + 16 hex digits + suffix, as temporaryFor makes them.
        const auto prefix = targetName.isNotEmpty() ? "." + targetName + "." : juce::String (".");
        int removed = 0;

        // findFiles without the flag for ignoring hidden files also returns names with a leading
        // dot, which these all have.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            const auto name = file.getFileName();

            if (name.startsWith (prefix) && name.endsWith (temporarySuffix)
                 && idOf (file, false).has_value() && file.deleteFile())
                ++removed;
        }

        return removed;
    }

    bool moveIntoPlace (const juce::File& temporary, const juce::File& target)
    {
        // Synced before the rename, so that after a power cut the target's name can't stand for
        // data that never reached the disk. The rename replaces the target in one step: readers
        // find either the old file or the new one.
        if (! syncFile (temporary, target)
             || ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return false;

        // The new name is an entry of the folder, so the folder is synced as well. By now the
        // target is replaced, and the result stays true whatever this does.
        syncFolder (target.getParentDirectory());
        return true;
    }

    bool replaceWithText (const juce::File& file, const juce::String& text, const char* lineEndings)
    {
        juce::MemoryOutputStream bytes;
        bytes.writeText (text, false, false, lineEndings);

        const auto temporary = temporaryFor (file);

        // A full disk can cut the text short without failing a write: check the size.
        if (writeWhole (temporary, bytes.getData(), bytes.getDataSize())
             && temporary.getSize() == (juce::int64) bytes.getDataSize()
             && moveIntoPlace (temporary, file))
            return true;

        temporary.deleteFile();
        return false;
    }

    std::vector<juce::File> findOwningProjects (const juce::File& folder)
    {
        const auto name = folder.getFileName();

        if (! name.endsWith (folderSuffix))
            return {};

        // "Song Audio Files" gives the stem "Song", which both "Song.varn" and "Song.VARN" match.
        const auto stem = name.dropLastCharacters (folderSuffix.length());
        std::vector<juce::File> projects;

        for (const auto& entry : juce::RangedDirectoryIterator (folder.getParentDirectory(), false, "*",
                                                                juce::File::findFiles))
        {
            const auto file = entry.getFile();

            if (file.getFileNameWithoutExtension() == stem && file.getFileExtension().equalsIgnoreCase (".varn"))
                projects.push_back (file);
        }

        return projects;
    }

    void recordWrittenFile (const juce::File& folder, const juce::File& projectFile, const juce::File& written)
    {
        auto entries = readList (folder);

        // The pending entry of the same file gives way to the complete one.
        for (int i = entries.size(); --i >= 0;)
            if (entries[i]["file"].toString() == written.getFileName() && (bool) entries[i]["pending"])
                entries.remove (i);

        // Size and time are read from the finished file, so this must run after the last change to
        // it; removeUnusedFiles takes any difference as a sign that the file was altered later and
        // keeps it.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("file", written.getFileName());
        entry->setProperty ("project", projectFile.getFileName());
        entry->setProperty ("size", written.getSize());
        entry->setProperty ("modified", written.getLastModificationTime().toMilliseconds());
        entries.add (juce::var (entry));

        writeList (folder, entries);
    }

    void recordPendingFile (const juce::File& folder, const juce::File& projectFile, const juce::File& target)
    {
        auto entries = readList (folder);

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("file", target.getFileName());
        entry->setProperty ("project", projectFile.getFileName());
        // A pending entry has no size or time yet, so removeUnusedFiles skips that comparison for
        // it.
        entry->setProperty ("pending", true);
        entries.add (juce::var (entry));

        writeList (folder, entries);
    }

    int removeUnusedFiles (const juce::File& folder, const juce::File& projectFile, const std::vector<juce::File>& used)
    {
        if (! folder.isDirectory() || folder.isSymbolicLink())
            return 0;

        // Two project files whose names differ only in the case of the extension share one
        // folder; neither can tell what the other still uses.
        for (const auto& owner : findOwningProjects (folder))
            if (owner.getFileName() != projectFile.getFileName())
                return 0;

        // The ids catch used files that the list reaches under another name, through a hard link
        // or a symbolic link, where comparing paths would miss them.
        std::vector<FileId> usedIds;

        for (const auto& file : used)
            if (const auto id = idOf (file, true))
                usedIds.push_back (*id);

        const auto entries = readList (folder);
        juce::Array<juce::var> kept;
        int removed = 0;

        for (const auto& entry : entries)
        {
            const auto name = entry["file"].toString();
            const auto file = folder.getChildFile (name);

            if (! isPlainName (name) || file.getParentDirectory() != folder)
                continue;   // not an entry this writer makes

            // Also ends a second entry for a file that an earlier turn of this loop has deleted.
            // Entries passed over here aren't in the kept list and so disappear from the file.
            if (! file.existsAsFile())
                continue;   // gone: forget it

            // Everything must hold: the entry belongs to this project file, the file is a WAV, no
            // link, not in use by path, and either still pending or unchanged since it was
            // recorded.
            bool remove = entry["project"].toString() == projectFile.getFileName()
                       && name.endsWith (".wav")
                       && ! file.isSymbolicLink()
                       && std::find (used.begin(), used.end(), file) == used.end()
                       && ((bool) entry["pending"]
                            || (file.getSize() == ProjectValues::toInt64 (entry["size"])
                                && file.getLastModificationTime().toMilliseconds() == ProjectValues::toInt64 (entry["modified"])));

            if (remove)
            {
                const auto id = idOf (file, false);
                remove = id.has_value() && std::find (usedIds.begin(), usedIds.end(), *id) == usedIds.end();
            }

            // A file that can't be deleted keeps its entry, so a later load tries again.
            if (remove && file.deleteFile())
                ++removed;
            else
                kept.add (entry);
        }

        // Entries are only ever left out, so equal counts mean an unchanged list and no need to
        // write it.
        if (kept.size() != entries.size())
            writeList (folder, kept);

        return removed;
    }
}
