// quorvel-render: an audio file through Quorvel's processor, offline. See --help.

#include "ProgressBar.h"
#include "RenderJob.h"

#include <cstdio>
#include <unistd.h>

// Turns the command line into Options, runs one RenderJob and passes its exit code on, with
// results going to stdout and errors, warnings and progress to stderr.
int main (int argc, char* argv[])
{
    // The parameter tree and its attachments expect JUCE's message machinery to exist.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    // Starts at 1 because parse() expects the arguments without the program name.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderJob::Options options;
    if (const auto problem = RenderJob::parse (args, options))
    {
        std::fprintf (stderr, "quorvel-render: error: %s\n", problem->toRawUTF8());
        return RenderJob::badArguments;
    }
    // Tested before listPresets, so if both are set only the help is printed.
    if (options.help)
    {
        std::fputs (RenderJob::helpText().toRawUTF8(), stdout);
        return RenderJob::ok;
    }
    if (options.listPresets)
    {
        std::fputs (RenderJob::presetList().toRawUTF8(), stdout);
        return RenderJob::ok;
    }

    RenderJob job (options);
    ProgressBar bar (stderr);
    // With stderr redirected, onProgress stays empty and no bar ends up in a log. The lambda holds
    // bar by reference, so bar must outlive run().
    if (isatty (fileno (stderr)))
        job.onProgress = [&bar] (juce::int64 done, juce::int64 total) { bar.update (done, total); };

    const int code = job.run();
    // Printed before the code is checked, so a failed run shows its warnings too.
    for (const auto& warning : job.warnings())
        std::fprintf (stderr, "quorvel-render: warning: %s\n", warning.toRawUTF8());
    if (code != RenderJob::ok)
    {
        std::fprintf (stderr, "quorvel-render: error: %s\n", job.error().toRawUTF8());
        return code;
    }
    std::printf ("%s\n", job.summary().toRawUTF8());
    return RenderJob::ok;
}
