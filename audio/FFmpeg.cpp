/*
 * Answers for FFmpeg with nothing available: lookups come back empty or false, and decode sets a
 * translated error naming the input file and returns false.
 */
#include "audio/FFmpeg.h"

#include "document/Localization.h"

namespace varn
{
    FFmpeg::FFmpeg (juce::File program) : executable (std::move (program)) {}

    const std::vector<FFmpegFormat>& FFmpeg::getExportFormats()
    {
        // Static because the method returns a reference, which must outlive the call.
        static const std::vector<FFmpegFormat> none;
        return none;
    }

    juce::StringArray FFmpeg::getImportExtensions()        { return {}; }

    bool FFmpeg::hasEncoder (const juce::String&) const     { return false; }

    juce::String FFmpeg::probeCodec (const juce::File&) const  { return {}; }

    bool FFmpeg::decode (const juce::File& input, const juce::File&, const ProgressCallback&, juce::String& error) const
    {
        error = tr ("Varn can't read \"{0}\" through FFmpeg yet.", input.getFileName());
        return false;
    }
}
