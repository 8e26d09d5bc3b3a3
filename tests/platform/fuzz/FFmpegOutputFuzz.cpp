// libFuzzer target for the readers of what ffmpeg and ffprobe print, and of movie track
// headers: the bytes arrive as program output in reads of sizes the input chooses, cut into
// lines and read as progress and error lines; as a whole they are a probe listing, an encoder
// listing and an error text; written to a file they are a movie whose track headers are read.
#include "platform/FFmpegOutput.h"
#include "platform/MovieTrackHeaders.h"
#include "document/TextFromBytes.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    if (size == 0)
        return 0;

    {
        varn::FFmpegOutput::Lines lines;
        const size_t readSize = 1 + data[0] % 64;

        for (size_t at = 1; at < size; at += readSize)
        {
            lines.append (data + at, juce::jmin (readSize, size - at));

            while (const auto line = lines.next())
                (void) varn::FFmpegOutput::parseProgressLine (*line);
        }
    }

    const auto text = varn::textFromBytes (reinterpret_cast<const char*> (data), (int) size);
    (void) varn::FFmpegOutput::parseProbe (text);
    (void) varn::FFmpegOutput::parseChapters (text);
    (void) varn::FFmpegOutput::audioEncoders (text);
    (void) varn::FFmpegOutput::refusedStream (text);

    static const auto movie = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("varn-ffmpeg-output-fuzz-" + juce::String ((int) getpid()) + ".mov");
    if (movie.replaceWithData (data, size))
    {
        const auto tracks = varn::MovieTrackHeaders::read (movie);
        (void) varn::MovieTrackHeaders::groupPositions (tracks);
    }

    return 0;
}
