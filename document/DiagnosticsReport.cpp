// Problem reports: what they attach, how they are held to size, and how they are sent.
#include "document/Diagnostics.h"

#include "document/Localization.h"
#include "document/ServiceUrl.h"

namespace varn
{
    namespace
    {
        /** Bytes as text, up to the first zero byte; a broken UTF-8 file keeps its ASCII. */
        juce::String bytesToText (const char* data, size_t size)
        {
            // The cut comes before the UTF-8 check, so bytes after a zero byte can't make the text
            // count as broken.
            size = (size_t) (std::find (data, data + size, '\0') - data);
            // One broken sequence anywhere sends the whole text down the path below, where its
            // good accented letters are lost too.
            if (juce::CharPointer_UTF8::isValidString (data, (int) size))
                return juce::String::fromUTF8 (data, (int) size);
            juce::MemoryOutputStream ascii;
            for (size_t i = 0; i < size; ++i)
                ascii.writeByte ((unsigned char) data[i] < 0x80 ? data[i] : '?');
            return ascii.toString();
        }

        /** The stack's lines with each program's folder left out ("/home/ana/bin/Varn(+0x1a)"
            becomes "Varn(+0x1a)"): a folder may name the user, and a report names no file. */
        juce::String withoutFolders (const juce::String& text)
        {
            // Works line by line because each stack frame has its own line; the line ends come
            // back as "\n" whatever they were.
            juce::StringArray lines;
            lines.addLines (text);
            for (auto& line : lines)
            {
                // With a "(" the program's path is all that stands before it, so a folder with
                // spaces in its name is still taken out whole. Without one, the path is taken to
                // end at the first space, or at the line's end when there is none.
                const auto open = line.indexOfChar ('(');
                const auto head = open >= 0 ? line.substring (0, open) : line.upToFirstOccurrenceOf (" ", false, false);
                // Only a line that begins with an absolute path is changed; the rest of the line
                // after the path, such as "(+0x1a)", is put back as it was.
                if (head.startsWithChar ('/') && head.containsChar ('/'))
                    line = head.fromLastOccurrenceOf ("/", false, false) + line.substring (head.length());
            }
            return lines.joinIntoString ("\n");
        }

        /** The whole file, or its last `maxAttachedBytes` behind the mark; empty when missing. */
        juce::String tailOf (const juce::File& file)
        {
            // A file that can't be opened gives empty text, the same as an empty file, so callers
            // need no check of their own.
            juce::FileInputStream in (file);
            if (! in.openedOk())
                return {};
            const auto length = in.getTotalLength();
            // A file of exactly 1048576 bytes still goes in whole and unmarked; from one byte
            // more, the start is dropped and the mark is put in front, on top of the bytes kept.
            const bool cut = length > Diagnostics::maxAttachedBytes;
            if (cut)
                in.setPosition (length - Diagnostics::maxAttachedBytes);
            juce::MemoryBlock bytes;
            in.readIntoMemoryBlock (bytes);
            const auto* data = static_cast<const char*> (bytes.getData());
            size_t start = 0;
            // A cut may fall inside a character: start at the next one.
            while (cut && start < bytes.getSize() && (static_cast<unsigned char> (data[start]) & 0xc0) == 0x80)
                ++start;
            // The loop above passes over bytes of the form 10xxxxxx, which only continue a
            // character. Left in, they would fail the UTF-8 check and turn every letter outside
            // ASCII in the tail into question marks.
            const auto text = bytesToText (data + start, bytes.getSize() - start);
            return cut ? Diagnostics::leftOutMark + text : text;
        }

        // For values that go into request headers: a line break inside one would end that header
        // and start another.
        juce::String withoutLineBreaks (const juce::String& text)
        {
            return text.removeCharacters ("\r\n");
        }
    }

    // Counts only what is in `files`. The `note` field and the quotes and escapes that JSON adds
    // are not in it, so the posted body is larger than this.
    size_t Diagnostics::Report::getSize() const
    {
        size_t size = 0;
        for (const auto& [name, text] : files)
            size += name.getNumBytesAsUTF8() + text.getNumBytesAsUTF8();
        return size;
    }

    juce::String Diagnostics::Report::toJson() const
    {
        auto* object = new juce::DynamicObject();
        // The var takes shared ownership of the object at once, so it is freed on return with no
        // delete here; `attached` is handed over in the same way below.
        juce::var value (object);
        object->setProperty ("kind", kind);
        object->setProperty ("version", version);
        object->setProperty ("install", install);
        if (account.isNotEmpty())
            object->setProperty ("account", account);
        object->setProperty ("note", note);
        auto* attached = new juce::DynamicObject();
        for (const auto& [name, text] : files)
            attached->setProperty (name, text);
        object->setProperty ("files", juce::var (attached));
        // The `true` asks for a single line; line breaks inside the texts are escaped, so they
        // don't break it.
        return juce::JSON::toString (value, true, 15);
    }

    // Gathers everything first and shortens only at the end. Nothing is sent here: the caller gets
    // a plain value that it can show, change or pass to `send`.
    Diagnostics::Report Diagnostics::makeReport (const juce::String& kind, const juce::String& note, const juce::String& version,
                                                 const juce::String& install, const juce::String& details)
    {
        Report report;
        report.kind = kind;
        report.note = note.trim();
        report.version = version;
        report.install = install;

        // The memory is a whole-number division of megabytes, so it rounds down: 15900 MB is
        // written as 15 GB.
        report.files["info.txt"] = "Varn " + version + "\n" + juce::SystemStats::getOperatingSystemName() + ", "
                                 + juce::SystemStats::getCpuModel() + " (" + juce::String (juce::SystemStats::getNumCpus())
                                 + " cores), " + juce::String (juce::SystemStats::getMemorySizeInMegabytes() / 1024) + " GB\n"
                                 + "Sent " + juce::Time::getCurrentTime().toISO8601 (true) + "\n\n" + details;
        // The note travels twice, as a field and as a file; only the file counts towards the size
        // limit and can be shortened.
        if (report.note.isNotEmpty())
            report.files["note.txt"] = report.note;

        // Before `start` there is no folder. Both log entries are still present then, but empty,
        // while "crash.txt" is added only when the crash file exists.
        const auto folder = getFolder();
        const bool haveFolder = folder != juce::File();
        report.files["log.txt"] = haveFolder ? tailOf (folder.getChildFile (logFileName)) : juce::String();
        report.files["previous_run.txt"] = haveFolder ? tailOf (folder.getChildFile (previousLogFileName)) : juce::String();
        if (haveFolder && folder.getChildFile (crashFileName).existsAsFile())
        {
            // The cause can quote a file (an exception's text); the stack names only programs.
            juce::StringArray lines;
            // Folders are taken off the stack lines first; after that only the line with the cause
            // goes through `withoutNames`, so the frames keep their program names and offsets.
            lines.addLines (withoutFolders (tailOf (folder.getChildFile (crashFileName))));
            for (auto& line : lines)
                if (line.startsWith ("Varn crashed: "))
                    line = withoutNames (line);
            report.files["crash.txt"] = lines.joinIntoString ("\n");
        }
        // The system's own crash reports have no place on Linux to be looked for.

        const int markLength = juce::String (leftOutMark).length();
        // Shortens the longest text by about half, again and again, until the whole fits. The two
        // logs and the crash file are held to about 1 MiB each before this, so it is mainly a very
        // long note or `details` that brings the loop into play.
        while (report.getSize() > maxReportBytes)
        {
            auto longest = report.files.end();
            // Length is compared in characters though the limit is in bytes, which is enough to
            // pick a text to shorten. On a tie the first in name order is taken.
            for (auto it = report.files.begin(); it != report.files.end(); ++it)
                if (longest == report.files.end() || it->second.length() > longest->second.length())
                    longest = it;
            const auto& text = longest->second;
            if (text.length() <= 2 * markLength)
                break; // nothing left that halving would shorten
            // Keeps the later half, where a log has its newest lines: 1000000 characters become
            // the mark's 27 plus 500000. A mark from an earlier round lies in the half that is
            // dropped, so marks don't pile up.
            longest->second = leftOutMark + text.substring (text.length() / 2);
        }
        return report;
    }

    juce::String Diagnostics::send (const Report& report, const juce::String& url, const juce::String& key)
    {
        // Both are needed before anything is tried; without them the user is told that this copy
        // can't send, not that the network failed.
        if (key.isEmpty() || url.isEmpty())
            return tr ("This copy of Varn can't send reports (it was built without a reporting key).");
        const auto unreachable = tr ("Varn couldn't reach the report server. Check the internet connection and try again.");
        // A refused address gives the same message as a server that can't be reached, and no
        // connection is opened, so the key stays here.
        if (! ServiceUrl::isAllowed (url))
            return unreachable;

        // The headers go out as one block with "\r\n" between them, which is why each value is
        // stripped of line breaks first.
        const auto headers = juce::StringArray { "Content-Type: application/json",
                                                 "X-Varn-Key: " + withoutLineBreaks (key),
                                                 "X-Install: " + withoutLineBreaks (report.install),
                                                 "X-Kind: " + withoutLineBreaks (report.kind),
                                                 "X-Version: " + withoutLineBreaks (report.version) }.joinIntoString ("\r\n");
        // The key goes to this address only: a redirect is an answer, not a new address.
        const auto opened = ServiceUrl::open (juce::URL (url.trim()).withPOSTData (report.toJson()), true, headers, 30000, false);
        const auto status = opened.status;
        // Status 0 means that no HTTP answer came back, so it counts as unreachable and not as a
        // refusal.
        if (opened.stream == nullptr || status == 0)
            return unreachable;
        bool tooLong = false;
        // Reads at most 4096 bytes of the answer, so a huge reply can't fill memory; it is shown
        // only on a refusal, and then only its first 200 characters.
        const auto answer = ServiceUrl::readCapped (*opened.stream, 4096, tooLong);
        if (status >= 200 && status <= 299)
        {
            // Only the kind of report is logged, not the address, the key or the server's answer.
            log ("Sent a " + report.kind + " report.");
            return {};
        }
        return tr ("The report server said no ({0}): {1}", status, answer.substring (0, 200));
    }
}
