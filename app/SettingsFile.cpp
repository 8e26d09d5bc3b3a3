#include "app/SettingsFile.h"

#include "document/Diagnostics.h"
#include "document/XmlParser.h"

#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

namespace varn
{
    namespace
    {
        constexpr int millisecondsBeforeSaving = 3000;

        // A value holds at most a path's length (the system's PATH_MAX) unless it is one of
        // these lists and documents; together they stay under the file's limit.
        constexpr size_t plainValueBytes = 4096;

        constexpr std::pair<const char*, size_t> longValues[] = {
            { "knownPlugins",        40 << 20 },    // 100,000 plug-ins take about 33 MB
            { "sharedInsertsSetup",  16 << 20 },    // with the plug-ins' own states
            { "batchScript",         1 << 20 },
            { "favoritePlugins",     1 << 20 },
            { "hiddenPlugins",       1 << 20 },
            { "keyboardShortcuts",   256 << 10 },
            { "plugInFoldersSeen",   256 << 10 },
            { "recentFiles",         20 * (plainValueBytes + 1) },   // the list's 20 paths
            { "recentPlugins",       64 << 10 },
            { "audioDeviceState",    64 << 10 },
            { "outputLayout",        64 << 10 },
            { "batchSettings",       64 << 10 },
            { "usageConsentWaiting", 64 << 10 },
            { "accountSignIn",       64 << 10 },
            { "toolbarButtons",      64 << 10 },
            { "toolbarOffered",      64 << 10 },
            { "rightClickItems",     64 << 10 },
        };

        bool isOverItsBound (const juce::String& key, const juce::String& value)
        {
            return value.getNumBytesAsUTF8() > SettingsFile::getMaxValueBytes (key);
        }

        // "a, b, c and 4 more": the keys a log line names.
        juce::String listed (const juce::StringArray& keys, int total)
        {
            auto text = keys.joinIntoString (", ");
            if (total > keys.size())
                text << " and " << (total - keys.size()) << " more";
            return text;
        }

        constexpr int keysNamedInTheLog = 8;

        /** Whether every character of the text is one an XML file can hold (a control character
            other than tab and line breaks can't be written even as a reference, and the reader
            would refuse the whole file for it). */
        bool canBeWritten (const juce::String& text)
        {
            const auto* raw = text.toRawUTF8();

            if (! juce::CharPointer_UTF8::isValidString (raw, std::numeric_limits<int>::max()))
                return false;

            for (auto c = text.getCharPointer(); ! c.isEmpty();)
            {
                const auto ch = c.getAndAdvance();

                if ((ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || (ch >= 0xd800 && ch <= 0xdfff)
                    || ch == 0xfffe || ch == 0xffff || ch > 0x10ffff)
                    return false;
            }

            return true;
        }

        /** The text as an attribute's value holds it, in UTF-8. */
        void writeEscaped (juce::OutputStream& out, const juce::String& text)
        {
            const auto* run = text.toRawUTF8();
            const auto* c = run;

            for (; *c != 0; ++c)
            {
                const char* escaped = nullptr;

                switch (*c)
                {
                    case '&':   escaped = "&amp;"; break;
                    case '<':   escaped = "&lt;"; break;
                    case '>':   escaped = "&gt;"; break;
                    case '"':   escaped = "&quot;"; break;
                    case '\t':  escaped = "&#9;"; break;
                    case '\n':  escaped = "&#10;"; break;
                    case '\r':  escaped = "&#13;"; break;
                    default:    continue;
                }

                out.write (run, (size_t) (c - run));
                out << escaped;
                run = c + 1;
            }

            out.write (run, (size_t) (c - run));
        }

        /** The one element a value holds, without an XML declaration before it, when the value
            is a well-formed element; otherwise empty. */
        juce::String elementIn (const juce::String& value)
        {
            auto text = value.trimStart();

            if (! text.startsWithChar ('<'))
                return {};

            if (text.startsWith ("<?xml"))
                text = text.fromFirstOccurrenceOf ("?>", false, false).trimStart();

            struct Nothing final : XmlVisitor
            {
                bool opened (int, const char*, const char**, size_t) override { return true; }
            } nothing;

            return XmlParser::scan (text.toRawUTF8(), text.getNumBytesAsUTF8(), nothing) ? text : juce::String();
        }

        /** The VALUE elements of a PROPERTIES root, in order: each one's name, and its "val"
            or, when it holds an element, the text of its first element. A value over its bound
            is only counted: it never becomes a string. */
        struct ValueReader final : XmlVisitor
        {
            explicit ValueReader (const char* t) : text (t) {}

            bool opened (int depth, const char* name, const char** attributes, size_t offset) override
            {
                if (depth == 0 && std::strcmp (name, "PROPERTIES") != 0)
                {
                    refusal = "the root element is not PROPERTIES";
                    return false;
                }

                if (depth == 1)
                {
                    inValue = std::strcmp (name, "VALUE") == 0;
                    childOpened = childClosed = fits = false;
                    key.clear();
                    value.clear();
                    const char* val = "";

                    for (auto** a = attributes; inValue && a[0] != nullptr; a += 2)
                    {
                        if (std::strcmp (a[0], "name") == 0)
                            key = juce::String::fromUTF8 (a[1]);
                        else if (std::strcmp (a[0], "val") == 0)
                            val = a[1];
                    }

                    if (inValue && key.isNotEmpty() && (fits = std::strlen (val) <= SettingsFile::getMaxValueBytes (key)))
                        value = juce::String::fromUTF8 (val);
                }
                else if (depth == 2 && inValue && ! childOpened)
                {
                    childOpened = true;
                    childStart = offset;
                }

                return true;
            }

            bool closed (int depth, size_t end) override
            {
                if (depth == 2 && childOpened && ! childClosed)
                {
                    childClosed = true;
                    fits = key.isNotEmpty() && end - childStart <= SettingsFile::getMaxValueBytes (key);
                    value = fits ? juce::String::fromUTF8 (text + childStart, (int) (end - childStart)) : juce::String();
                }
                else if (depth == 1 && inValue && key.isNotEmpty())
                {
                    if (fits)
                        read.push_back ({ key, value, childClosed });
                    else if (numTooLong++ < keysNamedInTheLog)
                        tooLong.add (key);
                }

                return true;
            }

            struct Value
            {
                juce::String key, text;
                bool isElement;
            };

            const char* const text;
            std::vector<Value> read;
            juce::StringArray tooLong;
            int numTooLong = 0;
            juce::String refusal;

        private:
            bool inValue = false, childOpened = false, childClosed = false, fits = false;
            size_t childStart = 0;
            juce::String key, value;
        };

        /** The VALUE elements whose "val" is over its bound, as a plain read of the file finds
            them: they are cut out before expat, several times as slow, reads the rest. */
        struct OverlongValues final : XmlVisitor
        {
            std::vector<std::pair<size_t, size_t>> spans;
            juce::StringArray names;
            int count = 0;

            bool opened (int depth, const char* name, const char** attributes, size_t offset) override
            {
                if (depth != 1)
                    return true;

                start = offset;
                over = false;
                const char* key = "";
                size_t bytes = 0;

                for (auto** a = attributes; std::strcmp (name, "VALUE") == 0 && a[0] != nullptr; a += 2)
                {
                    if (std::strcmp (a[0], "name") == 0)
                        key = a[1];
                    else if (std::strcmp (a[0], "val") == 0)
                        bytes = std::strlen (a[1]);
                }

                if (*key != 0 && bytes > SettingsFile::getMaxValueBytes (juce::String::fromUTF8 (key)))
                {
                    over = true;
                    if (count++ < keysNamedInTheLog)
                        names.add (juce::String::fromUTF8 (key));
                }

                return true;
            }

            bool closed (int depth, size_t end) override
            {
                if (depth == 1 && over)
                    spans.emplace_back (start, end);
                return true;
            }

            bool wantsChildren (int depth) override     { return depth == 0; }

        private:
            size_t start = 0;
            bool over = false;
        };
    }

    SettingsFile::~SettingsFile()
    {
        saveIfNeeded();
    }

    size_t SettingsFile::getMaxValueBytes (const juce::String& key)
    {
        for (const auto& [name, bytes] : longValues)
            if (key.equalsIgnoreCase (name))
                return bytes;
        return plainValueBytes;
    }

    bool SettingsFile::open (const juce::File& f, juce::String& error)
    {
        file = f;
        clear();
        elements.clear();
        changed = false;
        stopTimer();

        if (! file.exists())
            return true;

        if (file.getSize() > (juce::int64) maxBytes)
        {
            error = "larger than " + juce::String ((juce::int64) maxBytes) + " bytes";
            return false;
        }

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
        {
            error = "couldn't be read";
            return false;
        }

        // What a plain read finds over its bound is cut out first: expat then reads only the rest.
        OverlongValues overlong;

        if (XmlParser::scanAccepted (static_cast<const char*> (bytes.getData()), bytes.getSize(), overlong)
             && ! overlong.spans.empty())
        {
            juce::MemoryBlock kept;
            size_t from = 0;

            for (const auto& [start, end] : overlong.spans)
            {
                kept.append (static_cast<const char*> (bytes.getData()) + from, start - from);
                from = end;
            }

            kept.append (static_cast<const char*> (bytes.getData()) + from, bytes.getSize() - from);
            bytes = std::move (kept);
        }

        // Read as it streams, with no element tree: a value that is itself XML is its own text,
        // as it stands in the file.
        ValueReader values (static_cast<const char*> (bytes.getData()));
        values.tooLong = overlong.names;
        values.numTooLong = overlong.count;

        if (! XmlParser::scan (values.text, bytes.getSize(), values, XmlParser::Limits().withMaxBytes (maxBytes), &error))
        {
            if (values.refusal.isNotEmpty())
                error = values.refusal;
            return false;
        }

        // The set's keys ignore case, and each of its sets searches every key before it: the
        // values are gathered here and handed over at once.
        std::unordered_map<juce::String, juce::String> nameOf;
        std::map<juce::String, juce::String> read;
        juce::StringArray pastTheLast;
        int numPastTheLast = 0;

        for (auto& [name, value, isElement] : values.read)
        {
            const auto [at, added] = nameOf.try_emplace (name.toLowerCase(), name);

            if (added && (int) nameOf.size() > maxKeys)
            {
                nameOf.erase (at);
                if (numPastTheLast++ < keysNamedInTheLog)
                    pastTheLast.add (name);
                continue;
            }

            read[at->second] = value;

            if (isElement)
                elements[at->second] = { value, value };
            else
                elements.erase (at->second);
        }

        getAllProperties().addMap (read);

        if (values.numTooLong > 0)
            Diagnostics::log ("Settings longer than they may be were left out: " + listed (values.tooLong, values.numTooLong));
        if (numPastTheLast > 0)
            Diagnostics::log ("Settings past the first " + juce::String (maxKeys) + " were left out: "
                              + listed (pastTheLast, numPastTheLast));

        // Reading is no change.
        stopTimer();
        changed = false;
        return true;
    }

    bool SettingsFile::checkWritable()
    {
        if (! canKeep())
            return false;

        const auto folder = file.getParentDirectory();

        // A file is made and removed there: the class library's test of access passes for the
        // system's administrator on a read-only file system.
        if (const auto made = folder.createDirectory(); made.failed())
        {
            writeError = made.getErrorMessage();
        }
        else
        {
            const auto probe = folder.getNonexistentChildFile (".write-test", ".tmp", false);

            if (juce::FileOutputStream out (probe); ! out.openedOk())
                writeError = out.getStatus().getErrorMessage();

            probe.deleteFile();
        }

        if (canKeep())
            return true;

        stopTimer();
        Diagnostics::log ("The settings can't be kept in this run: " + writeError);
        return false;
    }

    bool SettingsFile::fail (const juce::String& reason)
    {
        const bool first = canKeep();
        writeError = reason;
        stopTimer();
        Diagnostics::log ("The settings weren't written, and won't be again in this run: " + reason);

        if (first && onCannotKeep != nullptr)
            onCannotKeep (reason);

        return false;
    }

    juce::String SettingsFile::elementOf (const juce::String& key, const juce::String& value)
    {
        // The same text as last time (the program's values share their text) was checked then.
        if (const auto known = elements.find (key); known != elements.end()
                                                    && known->second.value.getCharPointer() == value.getCharPointer())
            return known->second.element;

        const auto element = elementIn (value);

        if (element.isNotEmpty())
            elements[key] = { value, element };
        else
            elements.erase (key);

        return element;
    }

    bool SettingsFile::save()
    {
        stopTimer();

        if (file == juce::File() || ! canKeep())
            return false;

        const auto& values = getAllProperties();
        juce::StringArray leftOut;
        int numLeftOut = 0;

        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";

        for (int i = 0; i < values.size(); ++i)
        {
            const auto& key = values.getAllKeys()[i];
            const auto& value = values.getAllValues()[i];

            const auto element = elementOf (key, value);

            // What the reader would leave out or refuse is not written.
            if (isOverItsBound (key, value) || ! canBeWritten (key) || (element.isEmpty() && ! canBeWritten (value)))
            {
                if (numLeftOut++ < keysNamedInTheLog)
                    leftOut.add (key);
                continue;
            }

            text << "  <VALUE name=\"";
            writeEscaped (text, key);

            // A value that is itself XML stays readable in the file, as an element.
            if (element.isNotEmpty())
            {
                text << "\">" << element << "</VALUE>\n";
            }
            else
            {
                text << "\" val=\"";
                writeEscaped (text, value);
                text << "\"/>\n";
            }
        }

        text << "</PROPERTIES>\n";

        if (numLeftOut > 0)
            Diagnostics::log ("Settings longer than they may be, or with characters a settings file can't hold, "
                              "were not written: " + listed (leftOut, numLeftOut));

        // Escaped, a value can take several times its own length: the whole is measured against
        // the reader's limit before anything is written.
        if (text.getDataSize() > maxBytes)
            return fail ("they would take " + juce::File::descriptionOfSizeInBytes ((juce::int64) text.getDataSize())
                         + ", more than the " + juce::File::descriptionOfSizeInBytes ((juce::int64) maxBytes)
                         + " a settings file may hold");

        if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
            return fail (made.getErrorMessage());

        juce::TemporaryFile temporary (file);
        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk())
                return fail (out.getStatus().getErrorMessage());

            out.write (text.getData(), text.getDataSize());
            out.flush();

            if (out.getStatus().failed())
                return fail (out.getStatus().getErrorMessage());
        }

        if (! temporary.overwriteTargetFileWithTemporary())
            return fail ("it couldn't replace the file before it");

        changed = false;
        return true;
    }

    bool SettingsFile::saveIfNeeded()
    {
        return ! changed || save();
    }

    void SettingsFile::propertyChanged()
    {
        changed = true;

        if (canKeep())
            startTimer (millisecondsBeforeSaving);
    }

    void SettingsFile::timerCallback()
    {
        saveIfNeeded();
    }
}
