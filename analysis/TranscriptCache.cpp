/*
 * Keeps finished word lists on disk as JSON entries, with no state in memory. A caller gets a key
 * from getKey and passes it to load or save, and an empty key makes both give up. Loading checks
 * the whole entry against the audio's rate and length before it returns a word, and saving also
 * trims the folder. Replacing words goes through load first and then save, so the same checks
 * guard the rewrite.
 */
#include "analysis/TranscriptCache.h"

#include "analysis/AnalysisCacheFiles.h"
#include "processing/analysis/Generator.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Callers turn away an empty key first; it would name a file called just ".json".
        juce::File entryFile (const juce::String& key)
        {
            return TranscriptCache::getDirectory().getChildFile (key + ".json");
        }

        // toHexString drops leading zeros, so the padding gives each half of a key a fixed width:
        // 255 becomes "00000000000000ff".
        juce::String hex16 (juce::int64 value)
        {
            return juce::String::toHexString (value).paddedLeft ('0', 16);
        }

        // The object test comes first because the other tests look up properties. The rate must be
        // a real number before it is cast, whereas a missing length reads as 0.
        bool fits (const juce::var& entry, double sampleRate, juce::int64 length)
        {
            return entry.isObject() && AnalysisCacheFiles::isNumber (entry["rate"])
                   && AnalysisCacheFiles::sameRate ((double) entry["rate"], sampleRate)
                   && (juce::int64) entry["length"] == length && entry["words"].isArray();
        }
    }

    juce::File TranscriptCache::getDirectory()
    {
        return Generator::getVarnDataDirectory().getChildFile ("Transcripts");
    }

    juce::String TranscriptCache::getKey (const juce::File& audioFile)
    {
        if (! audioFile.exists())
            return {};
        // The separators keep the fields apart, so a path ending in a digit cannot run into the
        // size. A file that is edited or moved gets another key, and its old entry stays until it
        // is pruned.
        const auto s = audioFile.getFullPathName() + "|" + juce::String (audioFile.getSize()) + "|"
                       + juce::String (audioFile.getLastModificationTime().toMilliseconds());
        return hex16 (s.hashCode64()) + hex16 (("varn|" + s).hashCode64());
    }

    std::optional<std::vector<Annotation>> TranscriptCache::load (const juce::String& key, double sampleRate,
                                                                  juce::int64 length)
    {
        if (key.isEmpty())
            return {};
        const auto file = entryFile (key);
        const auto entry = AnalysisCacheFiles::readEntry (file);
        // Anything but an object fails here, so a read that yields none ends as a plain miss.
        if (! fits (entry, sampleRate, length))
            return {};

        std::vector<Annotation> words;
        for (auto& item : *entry["words"].getArray())
        {
            // The order is start, end, text, confidence, as save writes it; elements after the
            // fourth are ignored.
            if (! item.isArray() || item.size() < 4)
                return {};
            const auto start = (juce::int64) item[0];
            const auto end = (juce::int64) item[1];
            // One bad word rejects the whole entry, so no partial transcript gets out. The end is
            // exclusive and may equal the length: with length 1000, 990 to 1000 passes and 990 to
            // 1001 does not.
            if (start < 0 || start > end || end > length)
                return {};
            words.push_back ({ { start, end }, item[2].toString(), (float) (double) item[3] });
        }

        // Only reached once every word has passed, so a rejected entry is not marked as used.
        AnalysisCacheFiles::touch (file);
        // An entry with an empty word list is still a hit: the optional holds an empty vector.
        return words;
    }

    bool TranscriptCache::save (const juce::String& key, const std::vector<Annotation>& words, double sampleRate,
                                juce::int64 length, const juce::String& modelTitle)
    {
        if (key.isEmpty())
            return false;

        juce::Array<juce::var> list;
        // Confidence is kept to three decimals: 0.98765 becomes 987.65, then 988, then 0.988.
        for (auto& w : words)
            list.add (juce::Array<juce::var> { w.range.getStart(), w.range.getEnd(), w.text,
                                               std::round ((double) w.confidence * 1000.0) / 1000.0 });

        // The object is reference counted; the var built around it below takes ownership and frees
        // it.
        auto* object = new juce::DynamicObject();
        object->setProperty ("version", 1);
        object->setProperty ("rate", sampleRate);
        object->setProperty ("length", length);
        object->setProperty ("model", modelTitle);
        object->setProperty ("words", list);

        const auto written = AnalysisCacheFiles::writeEntry (entryFile (key), juce::var (object));
        // Pruning after the write lets the new entry count among those kept. The result reports
        // the write alone.
        prune (300);
        return written;
    }

    bool TranscriptCache::replaceWords (const juce::String& key, const std::vector<Annotation>& words,
                                        double sampleRate, juce::int64 length)
    {
        // Without an entry that loads, nothing is written, so this never creates one.
        if (! load (key, sampleRate, length))
            return false;
        // Must be read before saving, which replaces the whole entry, model included.
        const auto model = AnalysisCacheFiles::readEntry (entryFile (key))["model"].toString();
        return save (key, words, sampleRate, length, model);
    }

    void TranscriptCache::prune (int keep)
    {
        AnalysisCacheFiles::prune (getDirectory(), keep);
    }
}
