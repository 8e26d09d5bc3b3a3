/*
 * Fetches and sets up the Python environments and the models, each in steps that end with the sign
 * the installed checks look for. An environment needs uv first, then a Python, a virtual
 * environment, the pinned packages and last its marker; the models go through download, which
 * checks a file before it takes its final name. Child programs run through runTool or runTar. All
 * of it reports alike: false with a message is a failure, false with an empty error is a stop,
 * which comes from a progress callback that returns false. A marker is removed before its files
 * change and written after them, so an interrupted install never counts as installed.
 */
#include "analysis/AISetup.h"

#include "document/Diagnostics.h"
#include "document/JsonParser.h"
#include "document/Localization.h"
#include "document/ServiceUrl.h"
#include "platform/ToolProcess.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

#ifndef VARN_MODEL_SERVER_ADDRESS
 #define VARN_MODEL_SERVER_ADDRESS "https://models.varn.audio"
#endif
#ifndef VARN_UV_RELEASES
 #define VARN_UV_RELEASES "https://github.com/astral-sh/uv/releases/download"
#endif
#ifndef VARN_UV_SHA256
 // This digest covers a single archive, whose name and address depend on uvVersion and arch. It
 // has to change together with either of them, or download refuses the file.
 #define VARN_UV_SHA256 ""
#endif
#ifndef VARN_CHORD_MODEL_URL
 #define VARN_CHORD_MODEL_URL ""
#endif
#ifndef VARN_CHORD_MODEL_SHA256
 #define VARN_CHORD_MODEL_SHA256 ""
#endif

namespace varn
{
    namespace
    {
        // Part of both the download address and the folder uv is kept in, so after a change
        // installUv finds no uv at the new path and fetches it again.
        constexpr const char* uvVersion = "0.13.6";

       #if defined (__aarch64__)
        constexpr const char* arch = "aarch64";
       #else
        constexpr const char* arch = "x86_64";
       #endif

        juce::String uvArchiveName()    { return juce::String ("uv-") + arch + "-unknown-linux-gnu.tar.gz"; }
        // Names Python 3.12 without a patch number, which leaves that choice to uv. install
        // therefore has to search for the folder that uv really made.
        juce::String pythonName()       { return juce::String ("cpython-3.12-linux-") + arch + "-gnu"; }

        juce::String fileNameOf (const juce::String& url)
        {
            // Cuts the query first, since it may hold a "/" of its own: "files/model.pth?from=a/b"
            // gives "model.pth".
            return url.upToFirstOccurrenceOf ("?", false, false).fromLastOccurrenceOf ("/", false, false);
        }

        /** A share of the parent's progress that passes an unknown amount (-1) through as it is. */
        bool tell (const ProgressCallback& progress, double value) { return ! progress || progress (value); }

        void say (const AISetup::StatusCallback& status, const juce::String& text)
        {
            if (status)
                status (text);
        }

        juce::String crlf (const juce::String& text)
        {
            // Line ends that are already "\r\n" are reduced to "\n" first; otherwise the second
            // replacement would turn them into "\r\r\n".
            return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
        }

        /** A manifest entry names a file below the model folder (no ".", "..", empty or
            absolute parts, not the marker) with its size and a SHA-256. */
        bool isSafeManifestEntry (const juce::String& path, juce::int64 size, const juce::String& digest)
        {
            // The path is later joined both to the server's address and to the model folder, and
            // getChildFile follows ".." and absolute paths, so anything that could lead out of the
            // folder is refused here.
            if (path.isEmpty() || path.startsWithChar ('/') || path.containsAnyOf ("\\:") || juce::File::isAbsolutePath (path))
                return false;
            // Splitting on "/" yields an empty part for "a//b" and for a trailing "/", so both are
            // refused along with "." and "..".
            for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
                if (part.isEmpty() || part == "." || part == "..")
                    return false;
            // An entry with the marker's name, in any case, would make the model count as
            // installed before all files are there. A size of 0 is allowed.
            if (path.equalsIgnoreCase ("varn-complete") || size < 0)
                return false;
            return digest.length() == 64 && digest.containsOnly ("0123456789abcdefABCDEF");
        }

        /** Runs tar with the arguments, for at most a minute; its output, or nothing on a failure. */
        std::optional<juce::String> runTar (const juce::StringArray& arguments)
        {
            ToolProcess tar;
            juce::StringArray command { "/usr/bin/tar" };
            command.addArray (arguments);
            if (! tar.start (command))
                return {};
            juce::MemoryOutputStream output;
            char buffer[4096];
            const auto until = juce::Time::getMillisecondCounter() + 60000;
            for (;;)
            {
                // A positive count is output, a negative one ends the loop, and 0 means nothing
                // has come yet, which is when the deadline is looked at.
                const auto got = tar.read (buffer, (int) sizeof (buffer), 50);
                if (got > 0)
                    output.write (buffer, (size_t) got);
                else if (got < 0 || juce::Time::getMillisecondCounter() >= until)
                    break;
            }
            // The exit gets what is left of the same minute: if reading took 45 seconds, 15000 ms
            // remain. The max keeps the wait from going negative once the deadline has passed.
            // Output counts only with exit code 0, so a listing that broke off halfway isn't taken
            // for a whole one.
            if (! tar.waitForExit ((int) std::max<juce::int64> (0, (juce::int64) until - (juce::int64) juce::Time::getMillisecondCounter()))
                || tar.getExitCode() != 0)
            {
                tar.kill();
                return {};
            }
            return output.toString();
        }

        /** No folder entry in the tree is a link of any kind. */
        bool holdsNoLinks (const juce::File& folder)
        {
            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
                if (entry.getFile().isSymbolicLink())
                    return false;
            return true;
        }
    }

    //==============================================================================
    bool AISetup::unpackArchive (const juce::File& archive, const juce::File& destination, int stripComponents, juce::String& error)
    {
        const auto refuse = [&error] { error = tr ("Varn couldn't unpack the installer."); return false; };
        // Every member is a plain file or folder with a relative name that stays inside.
        const auto names = runTar ({ "-tzf", archive.getFullPathName() });
        const auto listing = runTar ({ "-tvzf", archive.getFullPathName() });
        if (! names || ! listing)
            return refuse();
        const auto nameLines = juce::StringArray::fromLines (names->trimEnd());
        const auto typeLines = juce::StringArray::fromLines (listing->trimEnd());
        // The two lists are matched by position, so they're only usable when they have the same
        // number of lines. An archive without members is refused too.
        if (nameLines.size() != typeLines.size() || nameLines.isEmpty())
            return refuse();
        for (int i = 0; i < nameLines.size(); ++i)
        {
            const auto& name = nameLines[i];
            const auto type = typeLines[i][0];
            // "-" is a plain file and "d" a folder. Symbolic links ("l"), hard links ("h") and
            // devices are refused, since a link could make a later member land outside the folder.
            if (type != '-' && type != 'd')
                return refuse();
            // GNU tar lists unusual characters in a name, such as a line break, as a backslash
            // escape, so refusing the backslash refuses those names as well.
            if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar ('\\'))
                return refuse();
            for (const auto& part : juce::StringArray::fromTokens (name, "/", ""))
                if (part == "..")
                    return refuse();
        }

        // Unpacked beside its place and moved there only when all of it passed.
        const auto staging = destination.getSiblingFile (destination.getFileName() + ".unpacking");
        staging.deleteRecursively();
        if (! staging.createDirectory())
            return refuse();
        // The owner and permission options matter when Varn runs as root: the files then belong to
        // the running user and obey its umask instead of what the archive says. The tree is looked
        // through for links once more, this time as it is on disk.
        const bool ok = runTar ({ "-xzf", archive.getFullPathName(), "-C", staging.getFullPathName(), "--no-same-owner",
                                  "--no-same-permissions", "--strip-components", juce::String (stripComponents) }).has_value()
                        && holdsNoLinks (staging);
        if (! ok)
        {
            staging.deleteRecursively();
            return refuse();
        }
        // The old folder goes only now, when its replacement is complete beside it. Any refusal
        // above leaves it as it was.
        destination.deleteRecursively();
        if (! staging.moveFileTo (destination))
        {
            staging.deleteRecursively();
            return refuse();
        }
        return true;
    }

    namespace
    {
        /** The four settings uv runs with, so that everything it fetches stays in the AI folder. */
        juce::StringArray uvEnvironment()
        {
            const auto ai = AISetup::getDirectory();
            // Besides keeping the cache and the Pythons in the AI folder, these make uv ignore
            // Pythons it didn't install itself and any configuration files, so the user's own uv
            // setup doesn't change the result.
            return { "UV_CACHE_DIR=" + ai.getChildFile ("uv-cache").getFullPathName(),
                     "UV_PYTHON_INSTALL_DIR=" + ai.getChildFile ("python").getFullPathName(),
                     "UV_PYTHON_PREFERENCE=only-managed", "UV_NO_CONFIG=1" };
        }
    }

    //==============================================================================
    ProgressCallback AISetup::progressPart (const ProgressCallback& parent, double start, double span)
    {
        if (! parent)
            return {};
        // With start 0 and span 0.05, as install uses for uv, 0.5 becomes 0.025. The parent is
        // captured by value, so the result may outlive the reference passed in, and the parent's
        // answer is returned so that a stop gets through.
        return [parent, start, span] (double f) { return parent (f < 0.0 ? f : start + juce::jlimit (0.0, 1.0, f) * span); };
    }

    juce::String AISetup::getModelServer()
    {
        auto address = juce::SystemStats::getEnvironmentVariable ("VARN_MODEL_SERVER", {}).trim();
        if (address.isEmpty())
            address = VARN_MODEL_SERVER_ADDRESS;
        // Callers add "/" and a path themselves. The loop takes off every trailing slash, so an
        // address ending in "//" loses both.
        while (address.endsWithChar ('/'))
            address = address.dropLastCharacters (1);
        return address;
    }

    juce::File AISetup::getUv()
    {
        return getDirectory().getChildFile ("uv").getChildFile (uvVersion).getChildFile ("uv");
    }

    AISetup::Sources AISetup::getSources()
    {
        if (sourcesForTesting)
            return sourcesForTesting();
        // The values are matched to the fields of Sources by order alone: the archive's address,
        // its digest, the model's address, its digest. All four are strings, so swapping two would
        // still compile.
        return { juce::String (VARN_UV_RELEASES) + "/" + uvVersion + "/" + uvArchiveName(), VARN_UV_SHA256,
                 VARN_CHORD_MODEL_URL, VARN_CHORD_MODEL_SHA256 };
    }

    //==============================================================================
    juce::String AISetup::digestOf (const juce::File& file, bool sha1)
    {
        // Reads the file in pieces of 1 MB, so its size doesn't matter for memory. The context
        // frees itself on each return. Every failure gives an empty string, which can't equal a
        // real digest, so callers that compare see a mismatch.
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return {};
        std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (context == nullptr || EVP_DigestInit_ex (context.get(), sha1 ? EVP_sha1() : EVP_sha256(), nullptr) != 1)
            return {};
        juce::HeapBlock<char> buffer (1 << 20);
        for (;;)
        {
            const auto got = in.read (buffer.get(), 1 << 20);
            if (got < 0)
                return {};
            if (got == 0)
                break;
            EVP_DigestUpdate (context.get(), buffer.get(), (size_t) got);
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex (context.get(), digest, &length) != 1)
            return {};
        // The 0 means no grouping; the default would put spaces between the bytes. SHA-256 gives
        // 64 digits and SHA-1 gives 40, the lengths by which download tells them apart.
        return juce::String::toHexString (digest, (int) length, 0);
    }

    juce::String AISetup::sha256Of (const juce::File& file)
    {
        return digestOf (file, false);
    }

    bool AISetup::download (const juce::String& url, const juce::File& file, const juce::String& digest,
                            const ProgressCallback& progress, juce::String& error, juce::int64 expectedSize,
                            const BytesCallback& bytes, const ContentCheck& check)
    {
        // Goes from the cheapest check to the dearest: the digest's form, the address, the
        // announced length, the size while reading, then the digest of the finished file and the
        // caller's check. Until all have passed, only the ".partial" file is written and an
        // existing file stays as it was.
        const auto name = fileNameOf (url);
        const auto expected = digest.trim();
        const bool sha1 = expected.length() == 40;
        // The length alone decides which digest is meant. A digest of, say, 63 characters is
        // refused here, even if a size and a check are given.
        if (expected.length() != 40 && expected.length() != 64 && ! (expected.isEmpty() && expectedSize >= 0 && check))
        {
            // Nothing is installed that can't be checked.
            error = tr ("This build of Varn doesn't know the checksum of {0}, so it won't download it.", name);
            return false;
        }
        if (! ServiceUrl::isAllowed (url))
        {
            error = tr ("Varn couldn't download {0}.", name);
            return false;
        }
        file.getParentDirectory().createDirectory();
        const auto partial = file.getSiblingFile (file.getFileName() + ".partial");
        partial.deleteFile();

        auto opened = ServiceUrl::open (juce::URL (url), false, {}, 20000, true);
        const auto status = opened.status;
        if (opened.stream == nullptr || status < 200 || status > 299)
        {
            // Last, no answer at all: no network, or the server is down or unknown.
            error = status >= 300  ? tr ("Varn couldn't download {0} ({1}).", name, juce::String (status))
                  : opened.refused ? tr ("Varn couldn't download {0}: the server sent it on to an address Varn doesn't use.", name)
                  : opened.redirectedTooOften ? tr ("Varn couldn't download {0}: the server {1} redirected it too many times.",
                                                    name, juce::URL (url).getDomain())
                                   : tr ("Varn couldn't download {0}: this computer seems to be offline, or the server {1} can't be reached. "
                                         "Check the connection and try again.", name, juce::URL (url).getDomain());
            return false;
        }
        auto& stream = *opened.stream;
        const auto total = stream.getTotalLength();
        // A length of -1 means that the server gave none; then the size can only be checked while
        // reading and at the end.
        if (expectedSize >= 0 && total >= 0 && total != expectedSize)
        {
            error = tr ("{0} isn't the size it should be. Try again.", name);
            return false;
        }
        juce::int64 received = 0;
        {
            // The stream lives in this inner block so that the file is closed before it's hashed
            // and moved. fail closes it too before it deletes the file.
            auto out = std::make_unique<juce::FileOutputStream> (partial, 16384);
            if (! out->openedOk())
            {
                error = tr ("Varn couldn't write to {0}.", file.getParentDirectory().getFullPathName());
                return false;
            }
            const auto fail = [&out, &partial] { out.reset(); partial.deleteFile(); return false; };
            // From here a stop must leave the error empty, so text left from an earlier call is
            // cleared.
            error.clear();
            juce::HeapBlock<char> chunk (65536);
            for (;;)
            {
                const auto got = stream.read (chunk.get(), 65536);
                // The end of the data and a broken connection look the same here. The length
                // comparisons after the loop tell them apart, and the digest does so when no
                // length is known.
                if (got <= 0)
                    break;
                if (! out->write (chunk.get(), (size_t) got))
                {
                    error = tr ("The disk is full.");
                    return fail();
                }
                received += got;
                // Checked with each piece, so a server that sends more than it should is cut off
                // at once and can't fill the disk.
                if (expectedSize >= 0 && received > expectedSize)
                {
                    error = tr ("{0} isn't the size it should be. Try again.", name);
                    return fail();
                }
                if (bytes)
                    bytes (received, total >= 1 ? total : -1);
                // Without a length of at least 1 the amount is unknown and -1 is passed on, which
                // also avoids dividing by zero. A false answer is the user's stop: the partial
                // file goes and the error stays empty.
                if (! tell (progress, total >= 1 ? (double) received / (double) total : -1.0))
                    return fail();
            }
            if (total >= 1 && received != total)
            {
                error = tr ("The download of {0} was cut short. Try again.", name);
                return fail();
            }
            if (expectedSize >= 0 && received != expectedSize)
            {
                error = tr ("{0} isn't the size it should be. Try again.", name);
                return fail();
            }
            // The last bytes may still be in the stream's buffer, where a full disk hasn't shown
            // yet. Flushing first makes the status cover them.
            out->flush();
            if (out->getStatus().failed())
            {
                error = tr ("The disk is full.");
                return fail();
            }
        }

        // The digest is taken from the file on disk and not from the stream, so it covers what was
        // really written.
        if (expected.isNotEmpty() && ! digestOf (partial, sha1).equalsIgnoreCase (expected))
        {
            error = tr ("{0} isn't what it should be (its checksum doesn't match). Try again.", name);
            partial.deleteFile();
            return false;
        }
        if (check && ! check (partial, error))
        {
            partial.deleteFile();
            return false;
        }
        // Removes even a folder of that name, which would block the move.
        file.deleteRecursively();
        if (! partial.moveFileTo (file))
        {
            error = tr ("Varn couldn't save {0}.", file.getFileName());
            return false;
        }
        return true;
    }

    //==============================================================================
    bool AISetup::runTool (const juce::StringArray& command, const juce::StringArray& environment, const StatusCallback& status,
                           const ProgressCallback& progress, juce::String& error)
    {
        // Taken from the command and not from argv, whose first entry may be env, so messages name
        // the tool itself.
        const auto program = juce::File (command[0]).getFileName();
        // The entries reach this child only: env sets them and then runs the program itself.
        juce::StringArray argv;
        if (! environment.isEmpty())
        {
            argv.add ("/usr/bin/env");
            argv.addArray (environment);
        }
        argv.addArray (command);

        ToolProcess process;
        if (! process.start (argv))
        {
            error = tr ("Varn couldn't run {0}.", program);
            return false;
        }

        for (;;)
        {
            // Each pass hands on the lines that have arrived and then, further down, asks progress
            // whether to go on, so a stop is noticed even while the tool prints nothing.
            const auto got = process.readLines (50, [&] (const juce::String& line)
            {
                if (line.isNotEmpty())
                    say (status, line);
            });
            // A negative count is the end of the output. The second case ends the loop when the
            // tool has exited although no end was reported. Output can also end before the exit,
            // so the exit code is read only after waitForExit.
            if (got < 0 || (got == 0 && ! process.isRunning()))
            {
                process.waitForExit (-1);
                const auto code = process.getExitCode();
                if (code == 0)
                    return true;
                const auto output = process.getOutputRead().trim();
                Diagnostics::log (program + " " + command[1] + " failed (exit code " + juce::String (code) + "):\n" + output);
                // The last line is the message unless the output has "error:" in it. Then it's all
                // that follows the last one, joined into one line: "error: no space" followed by
                // "Caused by: disk full" becomes "no space Because: disk full".
                error = output.fromLastOccurrenceOf ("\n", false, false).trim();
                if (output.contains ("error:"))
                {
                    juce::StringArray kept;
                    for (auto& l : juce::StringArray::fromLines (output.fromLastOccurrenceOf ("error:", false, false).trim()))
                        if (l.trim().isNotEmpty())
                            kept.add (l.trim().replace ("Caused by:", "Because:"));
                    error = kept.joinIntoString (" ");
                }
                // An empty error is kept for a stop, so a tool that failed without a word needs
                // this text; install relies on the difference.
                if (error.isEmpty())
                    error = tr ("{0} failed.", program);
                return false;
            }
            if (! tell (progress, -1.0))
            {
                process.kill();
                error.clear();
                return false;
            }
        }
    }

    //==============================================================================
    bool AISetup::installUv (const ProgressCallback& progress, const StatusCallback& status, juce::String& error)
    {
        const auto uv = getUv();
        // Only the file's presence is looked at. That is enough because unpackArchive puts the
        // folder in place only when all of it has been unpacked.
        if (uv.existsAsFile())
            return true;
        const auto sources = getSources();
        if (sources.uvSha256.isEmpty())
        {
            error = tr ("This build of Varn doesn't know the installer's checksum, so it won't download it.");
            return false;
        }
        say (status, tr ("Downloading the installer (uv)..."));
        const auto uvFolder = getDirectory().getChildFile ("uv");
        const auto archive = uvFolder.getChildFile (uvArchiveName());
        const auto folder = uv.getParentDirectory();
        // The download makes the folder: a refused archive takes it away again, when nothing
        // else (another version) is in it.
        const auto fail = [&]
        {
            archive.deleteFile();
            folder.deleteRecursively();
            if (uvFolder.isDirectory() && uvFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                uvFolder.deleteFile();
            return false;
        };
        if (! download (sources.uvArchive, archive, sources.uvSha256, progress, error))
            return fail();

        // The archive holds everything in one top folder; dropping that part puts "uv" straight
        // into the version's folder, where getUv looks. The archive itself is deleted whatever the
        // result.
        const bool unpacked = unpackArchive (archive, folder, 1, error);
        archive.deleteFile();
        if (! unpacked)
            return fail();
        if (uv.existsAsFile())
            return true;
        error = tr ("The installer wasn't where it should be after unpacking.");
        return fail();
    }

    bool AISetup::install (const Environment& environment, const ProgressCallback& progress, const StatusCallback& status,
                           juce::String& error)
    {
        if (! installUv (AISetup::progressPart (progress, 0.0, 0.05), status, error))
            return false;
        const auto uv = getUv().getFullPathName();
        const auto variables = uvEnvironment();

        say (status, tr ("Setting up Python..."));
        const auto folder = getEnvironmentDirectory (environment);
        // This takes the old marker away with the rest, so from here until the last step
        // isInstalled answers false.
        folder.deleteRecursively();

        juce::String pythonError;
        const bool pythonOk = runTool ({ uv, "python", "install", "--quiet", pythonName() }, variables, status,
                                       AISetup::progressPart (progress, 0.0, 0.1), pythonError);
        // An empty error means the user stopped it, which ends the install. With a message the
        // search below still goes on, since a usable Python may be there all the same, perhaps
        // from an earlier install.
        if (! pythonOk && pythonError.isEmpty())
        {
            error.clear();
            return false;
        }

        const auto pythons = getDirectory().getChildFile ("python");
        // The prefix ends in a dot, so only names with a patch number match:
        // "cpython-3.12.11-linux-x86_64-gnu" does, "cpython-3.12-linux-x86_64-gnu" doesn't.
        const juce::String prefix ("cpython-3.12."), suffix (juce::String ("-linux-") + arch + "-gnu");
        juce::File best;
        int bestPatch = -1;
        for (const auto& entry : juce::RangedDirectoryIterator (pythons, false, "*", juce::File::findDirectories))
        {
            const auto& dir = entry.getFile();
            const auto name = dir.getFileName();
            if (dir.isSymbolicLink() || ! name.startsWith (prefix) || ! name.endsWith (suffix))
                continue;
            // After the prefix, "11-linux-x86_64-gnu" is left, and getIntValue reads it up to the
            // first character that isn't a digit: 11. Compared as numbers, 11 beats 9, which it
            // wouldn't as text. Starting from -1 lets patch 0 count.
            const auto patch = name.substring (prefix.length()).getIntValue();
            if (patch > bestPatch)
            {
                bestPatch = patch;
                best = dir;
            }
        }
        const auto interpreter = best.getChildFile ("bin").getChildFile ("python3");
        if (best == juce::File() || ! interpreter.existsAsFile())
        {
            error = pythonOk ? tr ("Varn's Python was installed, but its interpreter couldn't be found in {0}.", pythons.getFullPathName())
                             : pythonError;
            return false;
        }
        if (! pythonOk)
            Diagnostics::log ("AI Setup: uv's Python install reported \"" + pythonError + "\", but the interpreter's there; going on with it");

        // The interpreter is given by its full path, so uv doesn't choose one itself. This also
        // makes the folder again that was deleted above, which is why the package list is written
        // only afterwards.
        if (! runTool ({ uv, "venv", "--quiet", "--python", interpreter.getFullPathName(), folder.getFullPathName() }, variables, status,
                       progress, error))
            return false;
        if (! tell (progress, 0.15))
        {
            error.clear();
            return false;
        }

        // A different name from the marker's, so that an install that fails after this leaves the
        // list behind but nothing that isInstalled would accept.
        const auto pinned = folder.getChildFile ("varn-requirements.in");
        if (! pinned.replaceWithText (crlf (environment.requirements)))
        {
            error = tr ("Varn couldn't write to {0}.", folder.getFullPathName());
            return false;
        }
        say (status, tr ("Installing {0} (this downloads about a gigabyte the first time)...", tr (environment.title)));
        if (! runTool ({ uv, "pip", "install", "--python", getPython (environment).getFullPathName(), "-r", pinned.getFullPathName() },
                       variables, status, progress, error))
            return false;

        const auto tool = getTool (environment, environment.tool);
        if (! tool.existsAsFile())
        {
            error = tr ("{0} didn't install properly: {1} is missing.", tr (environment.title), tool.getFileName());
            return false;
        }
        // The nullptr keeps the "\n" line ends. By default replaceWithText would write "\r\n", and
        // isInstalled, which compares every byte, would never accept the marker.
        if (! folder.getChildFile ("varn-requirements.txt").replaceWithText (environment.requirements, false, false, nullptr))
        {
            error = tr ("Varn couldn't write to {0}.", folder.getFullPathName());
            return false;
        }
        return true;
    }

    bool AISetup::installChordModel (const ProgressCallback& progress, const StatusCallback& status, juce::String& error)
    {
        const auto sources = getSources();
        if (sources.chordModel.isEmpty() || sources.chordSha256.isEmpty())
        {
            error = tr ("This build of Varn doesn't know where the chord model comes from.");
            return false;
        }
        say (status, tr ("Downloading the chord model ({0})...", juce::File::descriptionOfSizeInBytes (chordModelBytes)));
        // The size passed here is the one isChordModelInstalled looks for, so a download that
        // succeeds also counts as installed. For a new model, chordModelBytes and the digest have
        // to change together.
        return download (sources.chordModel, getChordModelFile(), sources.chordSha256, progress, error, chordModelBytes);
    }

    bool AISetup::installStableAudio (const ProgressCallback& progress, const StatusCallback& status, juce::String& error)
    {
        const auto server = getModelServer();
        // One message serves for a refused address, for no usable reply and for a reply without a
        // list of files.
        const auto unreachable = tr ("Varn couldn't reach its model server to download Stable Audio Open. Check the internet connection "
                                     "and try again.");
        if (! ServiceUrl::isAllowed (server))
        {
            error = unreachable;
            return false;
        }
        const auto base = server + "/stable-audio-open-1.0";
        say (status, tr ("Finding Stable Audio Open..."));

        juce::String manifest;
        if (auto opened = ServiceUrl::open (juce::URL (base + "/manifest.json"), false, {}, 20000, true);
            opened.stream != nullptr && opened.status >= 200 && opened.status <= 299)
        {
            bool tooLong = false;
            manifest = ServiceUrl::readCapped (*opened.stream, ServiceUrl::maxReplyBytes, tooLong);
        }
        const auto files = JsonParser::parse (manifest).getProperty ("files", {});
        if (! files.isArray() || files.size() == 0)
        {
            error = unreachable;
            return false;
        }

        // The sum takes in files that are already there, because done counts them as well; the
        // progress then starts where an earlier run left off.
        juce::int64 total = 0;
        for (auto& entry : *files.getArray())
            total += (juce::int64) entry.getProperty ("size", 0);
        const auto folder = getStableAudioDirectory();
        // Files may be replaced from here on, so the model mustn't count as installed until the
        // loop has finished. Whatever an interrupted run completed stays and is skipped next time.
        folder.getChildFile ("varn-complete").deleteFile();

        juce::int64 done = 0;
        for (auto& entry : *files.getArray())
        {
            const auto path = entry.getProperty ("path", {}).toString();
            const auto size = (juce::int64) entry.getProperty ("size", 0);
            const auto digest = entry.getProperty ("sha256", {}).toString();
            if (! isSafeManifestEntry (path, size, digest))
            {
                error = tr ("The model server's list of files isn't right.");
                return false;
            }
            const auto target = folder.getChildFile (path);
            // The size is compared first because it costs next to nothing; only a file of the
            // right size is read through for its digest.
            if (target.existsAsFile() && target.getSize() == size && sha256Of (target).equalsIgnoreCase (digest))
            {
                done += size;
                continue;
            }
            say (status, tr ("Downloading Stable Audio Open: {0} ({1})...", path, juce::File::descriptionOfSizeInBytes (size)));
            // Weighs each file by its bytes: with files of 300 and 700, the first done and the
            // second half loaded, it's (300 + 350) / 1000 = 0.65. The captures are references,
            // which is fine because download calls this only while it runs.
            const ProgressCallback part = ! progress ? ProgressCallback()
                                                     : [&] (double p)
                                                       {
                                                           if (total < 1 || p < 0.0)
                                                               return progress (-1.0);
                                                           return progress ((double) (done + (juce::int64) (p * (double) size)) / (double) total);
                                                       };
            if (! download (base + "/" + path, target, digest, part, error, size))
                return false;
            done += size;
        }

        // Written before the marker, so a model that counts as installed has had its licence
        // notice written.
        if (! folder.getChildFile ("NOTICE").replaceWithText (
                crlf ("Stable Audio Open 1.0 is licensed under the Stability AI Community License, Copyright (c) Stability AI Ltd. "
                      "All Rights Reserved.\n")))
        {
            error = tr ("Varn couldn't write to {0}.", folder.getFullPathName());
            return false;
        }
        // The very last step. isStableAudioInstalled asks only whether this file exists and
        // doesn't read the manifest in it.
        if (! folder.getChildFile ("varn-complete").replaceWithText (crlf (manifest)))
        {
            error = tr ("Varn couldn't write to {0}.", folder.getFullPathName());
            return false;
        }
        return true;
    }
}
