/*
 * Converts between script text and script steps, and writes the script lines that stand for a
 * process's settings, a selection or an edit history. Parsing repairs the text, splits it into
 * numbered lines and looks each one up in a line cache before calling parseLine. In the other
 * direction a step is built from settings, written out and parsed again, so settings the parser
 * refuses give an empty line. paramsFromStep goes from a step back to settings by laying its
 * values over the process's defaults. The history writer adds a selection line where the previous
 * line's replay would not have left that selection.
 */
#include "processing/ParameterCurve.h"
#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include <cmath>
#include <cstring>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using scriptdetail::formatNumber;

        // The tolerance is relative to the default: for a default of 100 it is 1e-13, and for a
        // default of 0 only an exact 0 matches.
        bool sameValue (double value, double defaultValue)
        {
            // Infinity minus infinity is NaN, which would fail the test below, so non-finite
            // values are compared directly. NaN then never counts as the default.
            if (! std::isfinite (value) || ! std::isfinite (defaultValue))
                return value == defaultValue;
            return std::abs (value - defaultValue) <= std::abs (defaultValue) * 1.0e-15;
        }
    }

    //==============================================================================
    juce::String Script::wellFormed (const juce::String& text)
    {
        // Works on raw UTF-8 bytes. Bytes that start no valid sequence become U+FFFD, and the
        // valid sequences around them are kept as they are.
        const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
        const auto size = std::strlen (text.toRawUTF8());
        // The length of the well-formed sequence at i, or 0.
        const auto sequenceAt = [bytes, size] (size_t i) -> size_t
        {
            const auto b = bytes[i];
            if (b < 0x80)
                return 1;
            size_t length = 0;
            // The range applies to the second byte alone. The narrowed cases reject overlong forms
            // (e0, f0), surrogates (ed) and code points above U+10FFFF (f4).
            unsigned char low = 0x80, high = 0xbf;
            if (b >= 0xc2 && b <= 0xdf)      length = 2;
            else if (b == 0xe0)              { length = 3; low = 0xa0; }
            else if (b == 0xed)              { length = 3; high = 0x9f; }
            else if (b >= 0xe1 && b <= 0xef) length = 3;
            else if (b == 0xf0)              { length = 4; low = 0x90; }
            else if (b >= 0xf1 && b <= 0xf3) length = 4;
            else if (b == 0xf4)              { length = 4; high = 0x8f; }
            else                             return 0;
            // The size test must come first, so that a sequence cut short by the end of the text
            // is refused before its missing bytes are read.
            if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high)
                return 0;
            for (size_t k = 2; k < length; ++k)
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return 0;
            return length;
        };

        // A first pass finds the first bad byte. Well-formed text goes back unchanged, without a
        // buffer being built.
        size_t i = 0;
        while (i < size)
            if (const auto length = sequenceAt (i); length > 0)
                i += length;
            else
                break;
        if (i == size)
            return text;

        juce::MemoryOutputStream out;
        out.write (bytes, i);
        while (i < size)
        {
            if (const auto length = sequenceAt (i); length > 0)
            {
                out.write (bytes + i, length);
                i += length;
            }
            else
            {
                out.write ("\xef\xbf\xbd", 3);
                // Step one byte, not the length the lead byte promised, so that a valid character
                // after a broken one survives: e2 82 41 gives two replacements and then "A".
                ++i;
            }
        }
        return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
    }

    Script::Parsed Script::parse (const juce::String& text, const ProcessRegistry& registry)
    {
        // Nothing carries over between calls here, but a line repeated within the text is still
        // parsed just once.
        LineCache none;
        return parse (text, registry, none);
    }

    Script::Parsed Script::parse (const juce::String& textToParse, const ProcessRegistry& registry, LineCache& cache)
    {
        // The character pointer below points into this string, so it has to live until the loop is
        // done.
        const auto text = wellFormed (textToParse);
        // The cache key is the trimmed line alone, so a cache must be reused with the same
        // registry; otherwise it returns results made for the earlier one.
        LineCache kept;
        Parsed parsed;
        int number = 0;
        auto p = text.getCharPointer();
        while (! p.isEmpty() || number == 0)
        {
            ++number;
            const auto start = p;
            while (! p.isEmpty() && *p != '\n' && *p != '\r')
                ++p;
            const auto line = juce::String (start, p).trim();
            if (! p.isEmpty())
                if (p.getAndAdvance() == '\r' && *p == '\n')
                    ++p;

            // Blank lines and comments have been counted already, so the numbers of later steps
            // and errors stay right.
            if (line.isEmpty() || line.startsWithChar ('#'))
                continue;
            auto known = kept.lines.find (line);
            if (known == kept.lines.end())
            {
                // Moving out of the old cache is fine because a repeat of this line is found in
                // kept first. Failed lines are cached too, with their error.
                if (auto old = cache.lines.find (line); old != cache.lines.end())
                    known = kept.lines.emplace (line, std::move (old->second)).first;
                else
                {
                    LineCache::Line result;
                    result.step = parseLine (line, registry, result.error);
                    known = kept.lines.emplace (line, std::move (result)).first;
                }
            }
            if (known->second.step.has_value())
            {
                // Copied, not moved, since kept still owns the step for repeats and for the next
                // parse. steps and lineNumbers grow together and share indexes.
                parsed.steps.push_back (*known->second.step);
                parsed.lineNumbers.push_back (number);
            }
            else
            {
                // A bad line doesn't stop the parse; the lines after it still give steps or errors
                // of their own.
                parsed.errors.push_back ({ number, known->second.error });
            }
        }
        // Just the lines of this text are kept, so lines edited away drop out and the cache can't
        // grow without end.
        cache = std::move (kept);
        return parsed;
    }

    juce::String Script::toText (const std::vector<ScriptStep>& steps)
    {
        juce::StringArray lines;
        for (const auto& step : steps)
            lines.add (step.toText());
        return lines.joinIntoString ("\n");
    }

    juce::String Script::canonicalLine (const juce::String& line, const ProcessRegistry& registry)
    {
        // The error text is dropped: callers see an empty string when the line doesn't parse.
        juce::String error;
        if (auto step = parseLine (line, registry, error))
            return step->toText();
        return {};
    }

    //==============================================================================
    juce::String Script::lineFor (const ProcessInfo& info, const juce::NamedValueSet& values, const ProcessRegistry& registry)
    {
        if (registry.find (info.id) == nullptr)
            return {};

        ScriptStep step;
        if (info.id == "NORM")
        {
            step.action = "normalize";
            // A unit of exactly 1 selects percent; anything else means dB. With no values set the
            // level is "0 dB".
            step.params.set ("level", getParam (values, "unit", 0.0) == 1.0
                                          ? formatNumber (getParam (values, "percent", 100.0)) + "%"
                                          : formatNumber (getParam (values, "level", 0.0)) + " dB");
        }
        else
        {
            step.action = "process";
            step.params.set ("process", scriptdetail::processName (info));
            for (const auto& spec : info.parameters)
            {
                juce::String text;
                if (spec.isCurve)
                {
                    const auto curve = ParameterCurve::fromVar (values.contains (spec.id) ? values[spec.id] : juce::var (spec.defaultValue),
                                                                spec.defaultValue);
                    // Exactly two end points at the default count as untouched. A flat curve with
                    // an extra point in the middle is still written out.
                    const bool flatDefault = curve.points.size() == 2 && curve.points[0] == ParameterCurve::Point (0.0, spec.defaultValue)
                                             && curve.points[1] == ParameterCurve::Point (1.0, spec.defaultValue);
                    if (flatDefault)
                        continue;
                    text = scriptdetail::curveText (curve, spec.unit);
                }
                else
                {
                    // For a setting with choices the value is an index, rounded and then clamped:
                    // with three choices, 1.6 and 7 both pick the last.
                    const auto value = getParam (values, spec.id.toRawUTF8(), spec.defaultValue);
                    // Defaults are left out to keep lines short, and paramsFromStep fills them in
                    // again. GAIN is written even at its default, as parseGain refuses a line
                    // without an amount.
                    if (sameValue (value, spec.defaultValue) && info.id != "GAIN")
                        continue;
                    // As many decimals as the setting's step has, so that the line replays to it.
                    text = spec.choices.isEmpty() ? scriptdetail::withUnit (value, spec.unit, scriptdetail::decimalsForStep (spec.step))
                                                  : scriptdetail::clean (spec.choices[juce::jlimit (0, spec.choices.size() - 1, (int) std::lround (value))]);
                }
                step.params.set (scriptdetail::parameterName (spec), text);
            }
        }
        return canonicalLine (step.toText(), registry);
    }

    juce::NamedValueSet scriptdetail::paramsFromStep (const ProcessInfo& info, const ScriptStep& step)
    {
        // Settings the step doesn't name, and choices that match nothing, keep their defaults.
        // Names matching no setting are ignored.
        auto values = info.getDefaultParams();
        for (const auto& param : step.params)
        {
            const auto key = param.name.toString();
            const auto text = param.value.toString();
            for (const auto& spec : info.parameters)
            {
                if (parameterName (spec) != key)
                    continue;
                if (! spec.choices.isEmpty())
                {
                    // Hyphens become spaces on both sides, so "s-curve" and "s curve" find the
                    // same choice. The stored value is its index.
                    const auto wanted = text.replaceCharacter ('-', ' ');
                    for (int i = 0; i < spec.choices.size(); ++i)
                        if (clean (spec.choices[i]).replaceCharacter ('-', ' ') == wanted)
                            values.set (spec.id, i);
                }
                else if (spec.isCurve)
                {
                    values.set (spec.id, curveFromText (text.replace (" then ", "|")).toString());
                }
                else
                {
                    // Cuts at the first space and reads the number as it stands, in the setting's
                    // own unit: "-3 dB" gives -3.
                    values.set (spec.id, text.trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue());
                }
            }
        }
        return values;
    }

    //==============================================================================
    juce::String Script::selectionLine (juce::Range<int64> selection, int64 length, double sampleRate)
    {
        if (selection.isEmpty())
        {
            // An empty selection is a cursor position. In an empty document the start is also the
            // end, and the time is written instead.
            if (length >= 1 && selection.getStart() == length)
                return "go to end";
            return "go to " + formatTime (selection.getStart(), sampleRate);
        }
        if (selection.getStart() == 0 && selection.getEnd() == std::max<int64> (0, length))
            return "select all";
        return "select " + formatTime (selection.getStart(), sampleRate) + " to " + formatTime (selection.getEnd(), sampleRate);
    }

    bool Script::usesSelection (const juce::String& line)
    {
        // Lines with these beginnings get no selection line before them. "region on " is listed
        // because the digit test below would answer true for it.
        static const char* const placed[] { "convert sample rate", "modify sample rate", "convert to ", "mix down tracks",
                                            "crossfade loop", "undo", "redo", "save", "open ", "close", "select", "go to",
                                            "marker at ", "markers ", "regions ", "region on ", "delete every",
                                            "delete the word", "silence every", "silence the word", "set ", "duck " };
        for (const auto* prefix : placed)
            if (line.startsWith (prefix))
                return false;
        if (line.startsWith ("region ") || line.startsWith ("loop "))
            return ! juce::CharacterFunctions::isDigit (line[line.indexOfChar (' ') + 1]);
        return true;
    }

    juce::String Script::fromHistory (const std::vector<Document::HistoryEntry>& entries)
    {
        juce::StringArray lines;
        // Matches the text for an entry without targets, so a history that never touches tracks
        // gets no track line.
        juce::String lastTracks ("no tracks");
        bool previousHadLine = false;
        juce::Range<int64> previousAfter;
        for (const auto& entry : entries)
        {
            if (entry.scriptLine.isEmpty())
            {
                lines.add ("# " + entry.name + " (no script line does this)");
                // A step without a line may have moved the selection, and a replay skips it, so
                // the next line that needs a selection states it again.
                previousHadLine = false;
                continue;
            }
            const auto tracks = entry.targets.isVoid() ? juce::String ("no tracks")
                                                       : scriptdetail::describeTracks (entry.targets, "track");
            if (tracks != lastTracks)
            {
                lastTracks = tracks;
                lines.add ("select " + tracks);
            }
            // Two edits in a row on one unchanged selection give one selection line followed by
            // both edits.
            if (usesSelection (entry.scriptLine) && (! previousHadLine || entry.selectionBefore != previousAfter))
                lines.add (selectionLine (entry.selectionBefore, entry.length, entry.sampleRate));
            lines.add (entry.scriptLine);
            // Recorded even for lines that don't use the selection, since they may change it.
            previousAfter = entry.selectionAfter;
            previousHadLine = true;
        }
        return lines.joinIntoString ("\n");
    }
}
