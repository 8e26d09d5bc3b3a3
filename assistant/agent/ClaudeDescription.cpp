// What Claude is told of a document it cannot see or hear: its description and the
// measurement report of a stretch of its audio.
#include "assistant/agent/ClaudeAgent.h"

#include "processing/analysis/ContentAnalysis.h"
#include "document/Document.h"
#include "document/DocumentEdits.h"
#include "document/SourceKey.h"
#include "document/TimeFormat.h"
#include "effects/ProblemFinder.h"
#include "plugins/InsertPlan.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // The text carries no unit, so callers add their own. Anything at or below -143 reads
        // "-inf", which also covers the -144 that levelsOverTime starts its loudest level from;
        // -14.26 reads "-14.3".
        juce::String db (double value)
        {
            return value <= -143.0 ? juce::String ("-inf") : juce::String (value, 1);
        }

        // The quotes keep a name that itself contains a comma apart from its neighbors in the
        // list.
        juce::String quotedList (const juce::StringArray& names)
        {
            juce::StringArray quoted;
            for (const auto& n : names)
                quoted.add (n.quoted());
            return quoted.joinIntoString (", ");
        }

        // A sign, a decimal point or a space makes this false, and so does an empty text. A
        // channel given as the text "-1" is therefore looked up as a name, not read as a number.
        bool allDigits (const juce::String& text)
        {
            return text.isNotEmpty() && text.containsOnly ("0123456789");
        }

        /** The stereo line of the first two channels of the range, or nothing for silence. */
        juce::String stereoLine (const EditList& audio, juce::Range<int64> range)
        {
            // Running sums of power over the whole range. The factor 0.25 is the square of the
            // half in mid = (a + b) / 2 and side = (a - b) / 2: samples of 0.5 and -0.5 add 0.25
            // to side and nothing to mid.
            double ll = 0.0, rr = 0.0, side = 0.0, mid = 0.0, lr = 0.0;
            // The range is read in pieces of at most 65536 samples, so memory use stays the same
            // however long the audio is.
            juce::AudioBuffer<float> block (2, 65536);
            for (auto at = range.getStart(); at < range.getEnd();)
            {
                // The minimum is taken in 64 bits before the cast, so a remainder too large for an
                // int is cut down first.
                const auto n = (int) std::min<int64> (65536, range.getEnd() - at);
                audio.read (block, 0, at, n);
                const auto* l = block.getReadPointer (0);
                const auto* r = block.getReadPointer (1);
                for (int i = 0; i < n; ++i)
                {
                    const double a = l[i], b = r[i];
                    ll += a * a;
                    rr += b * b;
                    side += (a - b) * (a - b) * 0.25;
                    mid += (a + b) * (a + b) * 0.25;
                    lr += a * b;
                }
                at += n;
            }
            // With either channel silent, the correlation would divide by zero and the balance
            // would take the logarithm of zero or of infinity, so a recording with sound on one
            // side only gets no stereo line either.
            if (ll <= 0.0 || rr <= 0.0)
                return {};
            const auto sideText = side <= 0.0 || mid <= 0.0 ? juce::String ("-inf dB")
                                                              : juce::String (10.0 * std::log10 (side / mid), 1) + " dB";
            // A left channel that is exactly twice the right reads correlation 1.00, side -9.5 dB
            // (0.25 against 2.25) and balance 6.0 dB; a positive balance means the left is louder.
            return "Stereo: correlation " + juce::String (lr / std::sqrt (ll * rr), 2)
                 + " (1 is mono, 0 unrelated, below 0 out of phase), side " + sideText + " relative to mid, "
                 + "L-R balance " + juce::String (10.0 * std::log10 (ll / rr), 1) + " dB\n";
        }

        // Condenses the 10 ms frames of the analysis into a short list of times and levels. The
        // start passed in is a position in the document, so the times match those the script lines
        // use even when the measured audio was an extract that begins at 0.
        juce::String levelsOverTime (const ContentAnalysis& analysis, int64 start, double rate)
        {
            const auto n = analysis.frames.size();
            // A stretch of fewer than 24 frames gets one entry a frame. As k is never more than n,
            // each slice holds at least one frame.
            const auto k = std::min<size_t> (n, 24);
            juce::StringArray entries;
            for (size_t i = 0; i < k; ++i)
            {
                // Integer division spreads the remainder over the slices, and each slice ends
                // where the next begins, so no frame is lost or counted twice. With 100 frames the
                // first slice is 0 to 4 and the sixth is 20 to 25.
                const auto from = n * i / k, to = n * (i + 1) / k;
                double sum = 0.0;
                float loudest = -144.0f;
                for (auto f = from; f < to; ++f)
                {
                    // Levels are averaged as power, not as decibels: frames of 0 dB and -20 dB
                    // average to about -3 dB, where a mean of the decibel figures would say -10.
                    sum += std::pow (10.0, analysis.frames[f].level / 10.0);
                    loudest = std::max (loudest, analysis.frames[f].level);
                }
                // The lower limit keeps the logarithm below away from zero. It stands for -150 dB,
                // which db prints as "-inf".
                const auto mean = std::max (1.0e-15, sum / (double) std::max<size_t> (1, to - from));
                // Frame 250 at 48000 Hz is 2.5 s in, so its entry is timed 120000 samples after
                // start.
                entries.add (Script::formatTime (start + (int64) (rate * (double) from * 0.01), rate) + " "
                             + db (10.0 * std::log10 (mean)) + "/" + db (loudest));
            }
            return "Level over time (start: RMS / loudest 10 ms, dBFS): " + entries.joinIntoString (", ") + "\n";
        }
    }

    //==============================================================================
    juce::String ClaudeAgent::describeDocument (const Document& document)
    {
        // Everything but the selection, the inserts and the transcript is read from this one
        // state, and the references taken below point into it, so it has to stay in scope to the
        // end.
        const auto state = document.getState();
        const auto& audio = state->audio;
        const auto rate = audio.getSampleRate();
        const auto length = audio.getLength();
        juce::String text;

        text << "Name: " << document.getDisplayName() << "\n";
        // The length is given a second time in plain seconds because that is the unit analyse
        // reads its start and end in.
        text << "Length: " << TimeFormat::toString (length, rate, TimeUnit::minSecMs) << " ("
             << juce::String ((double) length / rate, 2) << " s)\n";
        text << "Sample rate: " << juce::String (juce::roundToInt (rate)) << " Hz\n";
        text << "Channels: " << audio.getNumChannels();
        if (audio.getNumChannels() >= 2)
        {
            // Channels are numbered from 1 here, the numbering analyse takes back in its channels
            // entry. A mono document gets the count alone.
            juce::StringArray channels;
            for (int c = 0; c < audio.getNumChannels(); ++c)
                channels.add (juce::String (c + 1) + " " + state->getChannelName (c).quoted());
            text << " (" << channels.joinIntoString (", ") << ")";
        }
        text << "\n";

        if (! state->tracks.empty())
        {
            // The main audio is track 1 and the added tracks count from 2, in the order the state
            // keeps them. The script lines number tracks the same way, so the two must stay in
            // step.
            juce::StringArray tracks { "1 the main audio" };
            int number = 2;
            for (const auto& track : state->tracks)
                tracks.add (juce::String (number++) + " " + track.name.quoted());
            text << "Tracks: " << tracks.joinIntoString (", ") << "\n";
        }

        const auto selection = document.getSelection();
        text << "Selected: " << (selection.isEmpty() ? juce::String ("nothing (lines work on all of it)")
                                                     : Script::formatTime (selection.getStart(), rate) + " to "
                                                           + Script::formatTime (selection.getEnd(), rate));
        // Selected channels take precedence: when there are some, selected tracks aren't
        // mentioned.
        if (! document.getSelectedChannels().empty())
        {
            juce::StringArray names;
            for (const auto c : document.getSelectedChannels())
                names.add (state->getChannelName (c));
            text << "; channels " << quotedList (names);
        }
        else if (! document.getSelectedTracks().empty())
        {
            juce::StringArray names;
            for (const auto id : document.getSelectedTracks())
            {
                // Id 0 stands for the main audio, which has no entry among the tracks. An id that
                // no track answers to is printed as the number itself, so the pointer is never
                // followed when null.
                const auto* track = id == 0 ? nullptr : state->findTrack (id);
                names.add (id == 0 ? juce::String ("the main audio") : (track != nullptr ? track->name : juce::String (id)).quoted());
            }
            text << "; tracks " << names.joinIntoString (", ");
        }
        text << "\n";

        const auto& markers = state->markers.markers;
        if (! markers.empty())
        {
            juce::StringArray entries;
            // Only the first 40 are written out, to keep the description short. With 45 markers
            // the list ends in "... (45 in all)", so the reader knows that some are left out.
            for (size_t i = 0; i < std::min<size_t> (markers.size(), 40); ++i)
                entries.add (Script::formatTime (markers[i].position, rate)
                             + (markers[i].name.isNotEmpty() ? " " + markers[i].name.quoted() : juce::String()));
            text << "Markers: " << entries.joinIntoString (", ");
            if (markers.size() > 40)
                text << " ... (" << (int) markers.size() << " in all)";
            text << "\n";
        }

        const auto& regions = state->markers.regions;
        if (! regions.empty())
        {
            juce::StringArray entries;
            for (size_t i = 0; i < std::min<size_t> (regions.size(), 40); ++i)
                entries.add (regions[i].name.quoted() + " " + Script::formatTime (regions[i].range.getStart(), rate) + " to "
                             + Script::formatTime (regions[i].range.getEnd(), rate));
            text << "Regions: " << entries.joinIntoString (", ") << "\n";
        }

        // Reading the plan changes nothing; the runner's function only wants the chain's owner.
        if (const auto plan = ScriptRunner::getInsertPlan (const_cast<Document&> (document)))
        {
            // Trimmed first, so a plan that describes itself with nothing but white space reads
            // "none" instead of leaving a blank line.
            const auto described = plan->describe().trimEnd();
            text << "Inserts (heard as it plays, not in the audio): "
                 << (described.isEmpty() ? juce::String ("none") : "\n" + described) << "\n";
        }

        juce::StringArray curves;
        for (const auto& [key, automation] : state->automation.bySource)
        {
            // The key alone says what a set of curves belongs to. Channel keys are turned into
            // numbers from 1, as in the channel list above: channel index 2 is "channel 3".
            juce::String label;
            if (key == SourceKey::mainAudio)
                label = "the main audio";
            else if (key == SourceKey::mixTrack)
                label = "the mix";
            else if (const auto* track = SourceKey::isTrack (key) ? state->findTrack (key) : nullptr)
                label = "track " + track->name.quoted();
            else
                label = "channel " + juce::String (SourceKey::isChannel (key) ? SourceKey::channelOf (key) + 1 : key);
            if (! automation.volume.isEmpty())
                curves.add (label + " volume (" + juce::String ((int) automation.volume.points.size()) + " points)");
            if (! automation.pan.isEmpty())
                curves.add (label + " pan (" + juce::String ((int) automation.pan.points.size()) + " points)");
            // One parameter number holds both the insert slot and the setting's index. The slot is
            // shown from 1, as script lines name it, while the index is printed as stored.
            // Parameters that belong to no insert and curves without points are passed over.
            for (const auto& [param, envelope] : automation.plugins)
                if (! envelope.isEmpty() && isInsertParam (param))
                    curves.add ("insert " + juce::String (insertSlotOf (param) + 1) + " setting #" + juce::String (insertIndexOf (param))
                                + " (" + juce::String ((int) envelope.points.size()) + " points)");
        }
        if (! curves.isEmpty())
            text << "Automation curves: " << curves.joinIntoString (", ") << "\n";

        if (const auto* lane = document.getTranscript (document.getShownTranscriptSource()); lane != nullptr && ! lane->items.empty())
        {
            juce::StringArray words;
            for (const auto& word : lane->items)
                words.add (word.text);
            // The text is cut at 3000 characters, perhaps inside a word, but the count printed
            // before it is of all the words, so a cut transcript can be told from a short one.
            auto joined = words.joinIntoString (" ");
            if (joined.length() > 3000)
                joined = joined.substring (0, 3000) + " ...";
            text << "Transcript (" << (int) lane->items.size() << " words): " << joined << "\n";
        }
        return text;
    }

    //==============================================================================
    juce::String ClaudeAgent::analyse (const Document& document, const juce::var& input, ScratchSpace& scratch,
                                       juce::String& error)
    {
        // An empty result means failure, with the reason in error; measure relies on this to set
        // its error flag. Tracks, channel names and bounds are checked before anything is written
        // to the scratch disk, so a wrong request costs nothing.
        const auto state = document.getState();
        const auto rate = state->audio.getSampleRate();

        // 1. The audio.
        const EditList* audio = &state->audio;
        juce::String label = "the main audio";
        // A missing entry converts to an empty text, which leaves the main audio chosen.
        const auto trackName = input.getProperty ("track", {}).toString();
        const bool onTrack = trackName.isNotEmpty();
        if (onTrack)
        {
            const auto* track = state->findTrack (trackName);
            if (track == nullptr)
            {
                error = "There's no track called " + trackName.quoted() + ".";
                return {};
            }
            // This points into the state held above rather than at a copy, so the state must
            // outlive every use of it.
            audio = &track->audio;
            label = "track " + trackName.quoted();
        }

        // 2. The range.
        const auto length = audio->getLength();
        int64 start = 0, end = length;
        if (input.hasProperty ("start") || input.hasProperty ("end"))
        {
            // Clamped in seconds first: a time like 1e300 has no sample position.
            const auto seconds = (double) length / rate;
            // A missing, infinite or not-a-number time falls back to the edge of the audio, since
            // the clamping below can't put a NaN in range.
            const auto timeOf = [&] (const char* name, double otherwise)
            {
                const auto t = input.hasProperty (name) ? (double) input.getProperty (name, otherwise) : otherwise;
                return std::isfinite (t) ? t : otherwise;
            };
            const auto from = juce::jlimit (0.0, seconds, timeOf ("start", 0.0));
            // The end can't come before the start: start 5 and end 2 both become 5 s, and the
            // empty range is then refused as too short.
            const auto to = juce::jlimit (from, seconds, timeOf ("end", seconds));
            // Rounding to the nearest sample could land just past the last one, so both ends are
            // limited again in samples.
            start = std::min<int64> ((int64) std::llround (from * rate), length);
            end = juce::jlimit (start, length, (int64) std::llround (to * rate));
        }
        // The least that is measured is 50 ms, which is 2400 samples at 48000 Hz. This also turns
        // away an empty document, where both ends are 0.
        if (end - start < (int64) (rate * 0.05))
        {
            error = "That's too short to measure (the audio is " + juce::String ((double) length / rate, 2) + " s long).";
            return {};
        }
        const juce::Range<int64> range { start, end };

        // 3. The channels.
        std::vector<int> chosen;
        if (const auto* entries = input.getProperty ("channels", {}).getArray())
            for (const auto& entry : *entries)
            {
                int channel = -1;
                const auto text = entry.toString().trim();
                // Numbers may come as JSON integers or as texts of digits, and both count from 1:
                // 2 and "2" are channel index 1. Any other text is a name.
                if (entry.isString() && ! allDigits (text))
                {
                    // The names belong to the main audio, so an added track's channels can be
                    // chosen by number only. If two channels share a name, the later one is taken.
                    if (! onTrack)
                        for (int c = 0; c < audio->getNumChannels(); ++c)
                            if (state->getChannelName (c).trim().equalsIgnoreCase (text))
                                channel = c;
                }
                else
                    channel = text.getIntValue() - 1;
                // One test catches an unknown name, which is still -1, the number 0, and numbers
                // past the last channel.
                if (channel < 0 || channel >= audio->getNumChannels())
                {
                    error = "There's no channel " + entry.toString().quoted() + ".";
                    return {};
                }
                chosen.push_back (channel);
            }

        std::optional<EditList> extract;
        if (! chosen.empty())
        {
            extract = extractChannels (*audio, range, chosen, scratch, {});
            if (! extract)
            {
                error = "Varn couldn't write to the scratch disk.";
                return {};
            }
            juce::StringArray names;
            for (const auto c : chosen)
                names.add (state->getChannelName (c));
            label = (chosen.size() > 1 ? "channels " : "channel ") + quotedList (names);
        }
        const auto& measured = extract ? *extract : *audio;
        // The extract holds nothing but the chosen stretch, so its positions begin at 0: a request
        // for 2 s to 5 s is measured from 0 to 3 s. The report goes on using start and end for the
        // times it prints.
        const auto measuredRange = extract ? juce::Range<int64> { 0, extract->getLength() } : range;

        // 4. The measurement.
        const auto analysis = ContentAnalysis::analyse (measured, measuredRange, {},
                                                        extract || onTrack ? juce::StringArray() : state->channelNames);
        if (! analysis)
        {
            error = "Varn couldn't analyze the audio.";
            return {};
        }
        const auto& a = *analysis;

        // 5. The report.
        juce::String text;
        const auto channels = measured.getNumChannels();
        text << "Measured: " << label << ", " << Script::formatTime (start, rate) << " to " << Script::formatTime (end, rate)
             << " (" << channels << (channels == 1 ? " channel" : " channels") << ")\n";
        text << "Peak " << db (a.peakDb) << " dBFS, RMS " << db (a.rmsDb) << " dBFS, crest " << juce::String (a.crestDb, 1) << " dB\n";
        text << "Loudness " << db (a.integratedLufs) << " LUFS integrated, loudest 3 s " << db (a.maxShortTermLufs) << " LUFS\n";
        text << "Noise floor " << db (a.noiseFloorDb) << " dB";
        // Flat tops are tested first, as clipped audio can peak over 0 dBFS too. A peak of +2.1
        // dBFS without flat tops gets the second wording, and one of -0.3 dBFS reads "no
        // clipping".
        if (a.clipCount > 0)
            text << ", clipped (flat tops) in " << a.clipCount << " places";
        else if (a.peakDb > 0.0f)
            text << ", peaks over full scale but not clipped (nothing's flat: a floating-point file keeps them; lower the level, don't declip)";
        else
            text << ", no clipping";
        if (std::abs (a.dcOffset) > 0.001f)
            text << ", DC offset " << juce::String (a.dcOffset, 4);
        text << "\n";

        // These labels pair with bandBalance by position, so their order and number must match it.
        // The same limits are told to Claude in the analyze tool's description.
        static const char* bandNames[] = { "sub <80 Hz", "low 80-250", "low mid 250-1k", "mid 1-4k", "presence 4-10k", "air >10k" };
        juce::StringArray bands;
        for (size_t b = 0; b < 6; ++b)
            bands.add (juce::String (bandNames[b]) + " " + juce::String (a.bandBalance[b], 1));
        text << "Tonal balance (dB relative to the whole): " << bands.joinIntoString (", ") << "\n";

        // Indexed by the number of dominantKind, so the order here has to follow that enumeration.
        // The clamp below keeps a value outside it from reading past the table.
        static const char* kinds[] = { "silence", "speech", "music", "noise" };
        const auto percent = [] (float fraction) { return juce::String (juce::roundToInt (fraction * 100.0f)) + "%"; };
        text << "Mostly " << kinds[juce::jlimit (0, 3, (int) a.dominantKind)] << " (speech " << percent (a.speechFraction)
             << ", music " << percent (a.musicFraction) << ", silence " << percent (a.silenceFraction) << ")";
        if (a.pitchMedian > 0.0f)
            text << ", voice around " << juce::roundToInt (a.pitchMedian) << " Hz";
        if (a.humFrequency > 0.0f)
            text << ", " << juce::roundToInt (a.humFrequency) << " Hz hum " << juce::String (a.humLevelDb, 1) << " dB above its neighbors";
        text << "\n";

        // The first search works from the finished analysis alone; the two after it go back to the
        // samples, which is why they also take the audio and the range. All results are merged
        // into one list before counting.
        auto problems = ProblemFinder::find (a, true);
        ProblemFinder::merge (problems, ProblemFinder::findClicks (measured, measuredRange, {}));
        ProblemFinder::merge (problems, ProblemFinder::findDamaged (measured, measuredRange, {}));
        juce::StringArray found;
        for (const auto kind : { Problem::hum, Problem::plosive, Problem::sibilance, Problem::click, Problem::damagedAudio })
        {
            const auto count = (size_t) std::count_if (problems.begin(), problems.end(), [kind] (const Problem& p) { return p.kind == kind; });
            if (count > 0)
                found.add (Problem::describeCount (kind, count));
        }
        if (a.humFrequency > 0.0f)
            found.add (juce::String (juce::roundToInt (a.humFrequency)) + " Hz hum");
        text << "Problems: " << (found.isEmpty() ? juce::String ("none") : found.joinIntoString (", ")) << "\n";

        // It is the measured channels that count: two channels picked from a surround file get a
        // stereo line, while the whole file doesn't.
        if (channels == 2)
            text << stereoLine (measured, measuredRange);
        if (! a.frames.empty())
            text << levelsOverTime (a, start, rate);

        // With a single channel these figures would only repeat the ones above.
        if ((bool) input.getProperty ("per_channel", false) && channels >= 2)
        {
            juce::StringArray entries;
            for (int c = 0; c < channels; ++c)
            {
                const auto one = extractChannels (measured, measuredRange, { c }, scratch, {});
                // A failed extract ends the list, and the report keeps the channels done so far; a
                // failed analysis further down skips just that one channel.
                if (! one)
                    break;
                const auto own = ContentAnalysis::analyse (*one, { 0, one->getLength() }, {}, {});
                if (! own)
                    continue;
                // Here c counts within the measured audio. When channels were picked, chosen leads
                // back to the document's own: with "C" and then "L" picked, c = 0 is "C".
                const auto source = chosen.empty() ? c : chosen[(size_t) c];
                entries.add (state->getChannelName (source).quoted() + " peak " + db (own->peakDb) + ", RMS " + db (own->rmsDb)
                             + ", " + db (own->integratedLufs) + " LUFS");
            }
            text << "Each channel: " << entries.joinIntoString ("; ") << "\n";
        }
        return text;
    }
}
