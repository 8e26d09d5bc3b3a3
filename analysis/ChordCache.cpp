/*
 * Keeps recognised chords and keys as one JSON file per cache key and gives them back when the
 * rate and length still match. save() clamps items to the audio, so load() can take a single item
 * out of range as reason to reject the whole entry. A successful load marks its file as used, and
 * saving ends by pruning the folder.
 */
#include "analysis/ChordCache.h"

#include "analysis/AnalysisCacheFiles.h"
#include "analysis/ChordRecognizer.h"
#include "processing/analysis/Generator.h"

namespace varn
{
    namespace
    {
        // The key becomes the file name unchanged, so it may hold only characters that a file name
        // allows.
        juce::File entryFile (const juce::String& key)
        {
            return ChordCache::getDirectory().getChildFile (key + ".json");
        }

        /** The list, or none when any element breaks a rule. */
        std::optional<std::vector<Annotation>> readList (const juce::var& value, juce::int64 length)
        {
            if (! value.isArray())
                return {};
            std::vector<Annotation> items;
            for (auto& item : *value.getArray())
            {
                // An item is start, end and text; further elements are ignored.
                if (! item.isArray() || item.size() < 3)
                    return {};
                const auto start = (juce::int64) item[0];
                const auto end = (juce::int64) item[1];
                // The end is exclusive: with a length of 1000, 900 to 1000 fits, while 900 to 1001
                // rejects the list.
                if (start < 0 || start >= end || end > length)
                    return {};
                // The file holds no value for the last field, so restored items get 1.0 whatever
                // they had when saved.
                items.push_back ({ { start, end }, item[2].toString(), 1.0f });
            }
            return items;
        }

        /** The items clamped to the audio (a recogniser's last chord may run past its end), so
            that every stored entry passes readList; items left with nothing are dropped. */
        juce::var writeList (const std::vector<Annotation>& items, juce::int64 length)
        {
            juce::Array<juce::var> list;
            for (auto& a : items)
            {
                // With a length of 1000, a chord from 900 to 1100 is stored as 900 to 1000, and
                // one from 1000 to 1100 becomes empty and is left out.
                const auto start = std::max<juce::int64> (0, a.range.getStart());
                const auto end = std::min (length, a.range.getEnd());
                if (start < end)
                    list.add (juce::Array<juce::var> { start, end, a.text });
            }
            return list;
        }
    }

    juce::File ChordCache::getDirectory()
    {
        return Generator::getVarnDataDirectory().getChildFile ("Chords");
    }

    std::optional<ChordCache::Entry> ChordCache::load (const juce::String& key, double sampleRate, juce::int64 length)
    {
        if (key.isEmpty())
            return {};
        const auto file = entryFile (key);
        const auto entry = AnalysisCacheFiles::readEntry (file);
        // The type is checked before the conversion, because a var that is not a number would
        // still convert to some double.
        if (! entry.isObject() || ! AnalysisCacheFiles::isNumber (entry["rate"]) || ! AnalysisCacheFiles::sameRate ((double) entry["rate"], sampleRate)
            || (juce::int64) entry["length"] != length)
            return {};

        auto chords = readList (entry["chords"], length);
        auto keys = readList (entry["keys"], length);
        if (! chords || ! keys)
            return {};

        // Done only after every check has passed, so a rejected entry does not count as recently
        // used.
        AnalysisCacheFiles::touch (file);
        // Chords are merged again here, so entries stored with repeats come back joined too; the
        // keys are returned as stored.
        return Entry { ChordRecognizer::mergeRepeats (*chords, sampleRate), std::move (*keys) };
    }

    bool ChordCache::save (const juce::String& key, const Entry& entry, double sampleRate, juce::int64 length)
    {
        if (key.isEmpty())
            return false;

        auto* object = new juce::DynamicObject();
        object->setProperty ("version", 1);
        object->setProperty ("rate", sampleRate);
        object->setProperty ("length", length);
        object->setProperty ("chords", writeList (entry.chords, length));
        object->setProperty ("keys", writeList (entry.keys, length));

        // The var takes a reference to the object and so frees it afterwards.
        const auto written = AnalysisCacheFiles::writeEntry (entryFile (key), juce::var (object));
        // Runs even when the write failed; the result tells only about the write.
        prune (300);
        return written;
    }

    void ChordCache::prune (int keep)
    {
        AnalysisCacheFiles::prune (getDirectory(), keep);
    }
}
