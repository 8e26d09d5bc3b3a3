/*
 * Stores the peaks of a file workspace under a name made from its source path, and reads them back
 * only when the source still matches. The header that save writes (path, size, modification time,
 * channels, block count and block size) is what load compares before it lets the peaks read the
 * rest. Both leave at once for a workspace without a source file. A successful load also refreshes
 * the access time, by which prune decides what to delete.
 */
#include "document/PeakCache.h"

#include "document/FileWorkspace.h"
#include "document/UserFolders.h"

#include <algorithm>
#include <cstring>

namespace varn
{
    namespace
    {
        constexpr char magic[] = { 'V', 'N', 'O', 'V' };
        constexpr int version = 1;

        /** Whether the stream holds the text's UTF-8 bytes and its terminating zero next. The
            bytes are compared as they are, never decoded, and no more are read than the text
            has: a damaged file could hold anything there, or megabytes without a zero. */
        bool readsText (juce::InputStream& in, const juce::String& text)
        {
            // The size includes the terminating zero, so a longer stored path with the same start
            // doesn't match: "/a/b" takes 5 bytes, and "/a/bc" differs in the fifth.
            const auto size = text.getNumBytesAsUTF8() + 1;
            juce::HeapBlock<char> stored (size);
            return in.read (stored.get(), (int) size) == (int) size
                && std::memcmp (stored.get(), text.toRawUTF8(), size) == 0;
        }
    }

    PeakCache::PeakCache (const juce::File& folderToUse, juce::int64 limit)
        : folder (folderToUse), maxBytes (limit)
    {
        folder.createDirectory();
    }

    juce::File PeakCache::getDefaultDirectory()
    {
        return UserFolders::getCacheHome().getChildFile ("Varn").getChildFile ("Overviews");
    }

    juce::File PeakCache::getCacheFileFor (const juce::File& source) const
    {
        // Two paths can share a hash, which is why load compares the stored path as well.
        const auto hash = (juce::uint64) source.getFullPathName().hashCode64();
        return folder.getChildFile (juce::String::toHexString ((juce::int64) hash).toLowerCase() + ".vnov");
    }

    bool PeakCache::load (const Workspace& workspace, const std::function<bool()>& keepGoing) const
    {
        const auto* fileWorkspace = dynamic_cast<const FileWorkspace*> (&workspace);

        // A temporary file (decoded on opening, or set aside by a save) has no source to
        // remember; its overview is simply built.
        const auto source = workspace.getSourceFile();

        if (fileWorkspace == nullptr || source == juce::File())
            return false;

        const auto cacheFile = getCacheFileFor (source);
        juce::FileInputStream in (cacheFile);

        if (! in.openedOk())
            return false;

        char header[4] = {};
        auto& peaks = workspace.getPeaks();

        // The terms run from left to right and each read moves the stream on, so their order must
        // stay the order in which save writes.
        if (in.read (header, 4) != 4 || std::memcmp (header, magic, 4) != 0
             || in.readInt() != version
             || ! readsText (in, source.getFullPathName())
             || in.readInt64() != fileWorkspace->getFileSize()
             || in.readInt64() != fileWorkspace->getModificationTime().toMilliseconds()
             || in.readInt() != workspace.getNumChannels()
             || in.readInt64() != peaks.getBlockCount()
             || in.readInt() != WorkspacePeaks::framesPerBlock)
            return false;

        if (! peaks.readFrom (in, keepGoing))
            return false;

        // Set here because prune sorts by it, and a file system may not update it on reading.
        cacheFile.setLastAccessTime (juce::Time::getCurrentTime());
        return true;
    }

    void PeakCache::save (const Workspace& workspace, const std::function<bool()>& keepGoing) const
    {
        const auto* fileWorkspace = dynamic_cast<const FileWorkspace*> (&workspace);
        const auto& peaks = workspace.getPeaks();

        const auto source = workspace.getSourceFile();

        if (fileWorkspace == nullptr || source == juce::File() || ! peaks.isComplete())
            return;

        const auto cacheFile = getCacheFileFor (source);
        const auto temporary = cacheFile.getSiblingFile (cacheFile.getFileName() + ".tmp");
        // FileOutputStream appends to an existing file, so a leftover would end up in front of the
        // new header.
        temporary.deleteFile();

        bool ok = false;

        {
            // The inner block closes the stream before the file is moved.
            juce::FileOutputStream out (temporary, 16384);

            if (out.openedOk())
            {
                out.write (magic, 4);
                out.writeInt (version);
                out.writeString (source.getFullPathName());
                out.writeInt64 (fileWorkspace->getFileSize());
                out.writeInt64 (fileWorkspace->getModificationTime().toMilliseconds());
                out.writeInt (workspace.getNumChannels());
                out.writeInt64 (peaks.getBlockCount());
                out.writeInt (WorkspacePeaks::framesPerBlock);
                ok = peaks.writeTo (out, keepGoing);
                // Flushed before the status is asked for, so that a failure to write the last
                // buffered bytes counts too.
                out.flush();
                ok = ok && out.getStatus().wasOk();
            }
        }

        if (! ok || ! temporary.moveFileTo (cacheFile))
            temporary.deleteFile();
    }

    void PeakCache::prune() const
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.vnov");

        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getLastAccessTime() > b.getLastAccessTime();
        });

        juce::int64 total = 0;

        for (const auto& file : files)
        {
            // Deleted files stay in the total, so all after the first one over the limit go too:
            // with a limit of 10 and sizes 6, 5 and 1, the totals are 6, 11 and 12 and only the
            // first file stays.
            total += file.getSize();

            if (total > maxBytes)
                file.deleteFile();
        }
    }
}
