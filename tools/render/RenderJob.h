#pragma once

#include "plugin/PluginProcessor.h"

#include <functional>
#include <optional>

/** One run of quorvel-render: reads an audio file, puts it through a QuorvelProcessor block by
    block as a host would (tempo and "playing" from a play head), renders the echo tail after
    the input ends and writes the result. main() only prints what this reports, so tests drive
    the same code. */
class RenderJob
{
public:
    enum ExitCode
    {
        ok = 0,
        failed = 1,      // a file could not be read or written, or a state is not Quorvel's
        badArguments = 2 // the command line itself is wrong
    };

    struct Options
    {
        juce::File input, output;
        juce::StringArray sets;                // "ID=VALUE", applied in order
        std::optional<juce::File> state;       // --state
        std::optional<juce::File> saveState;   // --save-state
        double bpm = 120.0;
        std::optional<double> rate;            // processing and output rate; resamples the input
        int block = 512;
        std::optional<double> tailSeconds;     // default: last planned repeat + 1 s, at most the processor's tail + 1 s
        bool floatOutput = false;              // 32-bit float WAV instead of 24-bit integer
        std::optional<juce::File> generatePlucks;
        std::optional<juce::String> preset;    // --preset: a factory or user preset's name, or a preset file
        bool listPresets = false;
        bool help = false;
    };

    static constexpr double kDefaultRate = 48000.0;  // for generated input
    static constexpr double kMinRate = 8000.0, kMaxRate = 768000.0;
    static constexpr int kMaxBlock = 65536;
    static constexpr double kMaxBpm = 999.0;
    static constexpr double kTailAfterLastRepeatSeconds = 1.0;
    static constexpr double kProgressMinSeconds = 30.0;  // shorter renders finish before a bar helps

    /** Reads the command line (without the program name). On failure, returns the message. */
    static std::optional<juce::String> parse (const juce::StringArray& args, Options& out);

    /** Usage, options, exit codes and every parameter with its range and default. */
    static juce::String helpText();

    /** The factory presets, one a line: the name, a tab and the category. */
    static juce::String presetList();

    /** The preset --preset names: a factory preset of that name, else a preset file at that
        path, else a user preset of that name. Fails with a message a user can act on. */
    static juce::Result findPreset (const juce::String& nameOrFile, Preset& out);

    /** Seconds rendered after the input by default: the last repeat the processor plans for its
        current settings and tempo (at most the tail the processor reports), plus one second. */
    static double defaultTailSeconds (const QuorvelProcessor& processor);

    explicit RenderJob (Options options);

    /** Runs the whole job; returns an ExitCode. error() says why when it is not ok. */
    int run();

    const juce::String& error() const { return errorText; }
    const juce::StringArray& warnings() const { return warningTexts; }
    /** What was done, for the user: the file written and its length and format. */
    const juce::String& summary() const { return summaryText; }

    /** Called after each block with samples written and the total; only for long renders. */
    std::function<void (juce::int64 done, juce::int64 total)> onProgress;

private:
    int fail (int code, const juce::String& message);
    int generate();
    int render();

    Options options;
    juce::String errorText, summaryText;
    juce::StringArray warningTexts;
};
