/*
 * Runs a command-line render: parse() turns the arguments into Options, and run() either generates
 * the plucks or puts the input through a QuorvelProcessor. Rendering first checks settings and
 * reads its files, then sets the processor up as a host would, and then loops over blocks from
 * reader to processor to writer. Audio goes to a temporary file that replaces the output only at
 * the end, so a failed render leaves an earlier output as it was. The exit code is returned, while
 * error, summary and warnings stay in members for the caller to print.
 */
#include "RenderJob.h"

#include "ParameterArguments.h"
#include "PluckGenerator.h"
#include "dsp/RepeatTimes.h"
#include "presets/FactoryBank.h"
#include "presets/PresetFile.h"
#include "presets/UserPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
/** Tells the processor what a host's transport would: the tempo, playing, and where we are. */
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double bpmIn, double sampleRateIn) : bpm (bpmIn), sampleRate (sampleRateIn) {}

    // Must be called before each processBlock(), since getPosition() reports this sample as the
    // start of the block.
    void moveTo (juce::int64 sample) { position = sample; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        info.setTimeSignature (TimeSignature {});
        info.setTimeInSamples (position);
        const double seconds = (double) position / sampleRate;
        info.setTimeInSeconds (seconds);
        // Quarter notes since the start, which this simple product gives only because the tempo is
        // constant: sample 96000 at 48000 Hz is 2 s, and at 120 bpm that is 4 quarter notes.
        info.setPpqPosition (seconds * bpm / 60.0);
        return info;
    }

private:
    double bpm, sampleRate;
    juce::int64 position = 0;
};


// The extension alone decides the format, and upper or lower case makes no difference.
bool isFlac (const juce::File& f) { return f.hasFileExtension ("flac"); }
bool isWav (const juce::File& f) { return f.hasFileExtension ("wav;wave"); }

juce::String describeFormat (const juce::File& f, bool floatOutput)
{
    if (isFlac (f))
        return "24-bit FLAC";
    return floatOutput ? "32-bit float WAV" : "24-bit WAV";
}

/** A writer into file, in the format that target's extension names; null when it cannot be opened. */
std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& target, const juce::File& file,
                                                       double rate, int channels, bool floatOutput)
{
    // JUCE's writers accept a stream that failed to open and only fail on the first write.
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // Checked here so that a missing folder is reported before rendering and not after the first
    // block.
    if (! stream->openedOk())
        return nullptr;

    std::unique_ptr<juce::AudioFormat> format;
    // The format follows target, the name the user gave, while the bytes go to file, which callers
    // make a temporary one.
    if (isFlac (target))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    // JUCE's WAV writer stores floating point at 32 bits. FLAC gets 24, because parse() refuses
    // --float with a .flac name.
    const int bits = floatOutput ? 32 : 24;
    // If no writer can be made, the stream is still held by its unique_ptr and is closed on
    // return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    if (writer != nullptr)
        stream.release();  // the writer owns it now
    return writer;
}

juce::String seconds (double s)
{
    return juce::String (s, 2) + " s";
}

juce::String quoted (const juce::File& f)
{
    return "\"" + f.getFullPathName() + "\"";
}
} // namespace

RenderJob::RenderJob (Options o) : options (std::move (o)) {}

juce::String RenderJob::presetList()
{
    juce::String text;
    for (const auto& preset : FactoryBank::presets())
        text << preset.name << "\t" << preset.category << "\n";
    return text;
}

// Looks in three places in a fixed order: factory bank, file, user presets. A factory name
// therefore wins over a file of the same name in the working folder.
juce::Result RenderJob::findPreset (const juce::String& nameOrFile, Preset& out)
{
    if (const int index = FactoryBank::indexOf (nameOrFile); index >= 0)
    {
        out = FactoryBank::presets()[(size_t) index];
        return juce::Result::ok();
    }

    // getChildFile() also accepts an absolute path, which then replaces the working folder.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrFile);
    if (file.existsAsFile())
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return juce::Result::fail ("cannot read preset file " + quoted (file));
        const auto parsed = PresetFile::parse (bytes.getData(), bytes.getSize(), out);
        // A file that exists but does not parse ends the search here, with its path put before the
        // parser's message; the user presets are not tried.
        return parsed.wasOk() ? parsed : juce::Result::fail (quoted (file) + ": " + parsed.getErrorMessage());
    }

    const UserPresets user;
    // The name is checked first, so a text that cannot be a preset name, such as a mistyped path,
    // is not looked up.
    if (UserPresets::checkName (nameOrFile).wasOk() && user.contains (nameOrFile))
        return user.load (nameOrFile, out);

    return juce::Result::fail ("no preset \"" + nameOrFile + "\": not a factory preset (see --list-presets), a preset file or one of yours in "
                               + quoted (user.folder()));
}

// Returns the problem as text, or nullopt when the arguments can be used. out is filled in as the
// arguments are read, so after a problem it may be half set and must not be used.
std::optional<juce::String> RenderJob::parse (const juce::StringArray& args, Options& out)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option. Whatever follows is taken, even with a leading dash: --tail -5 reaches the range
        // check and is refused there.
        auto value = [&] () -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        auto number = [&] (double& target, double low, double high) -> std::optional<juce::String>
        {
            // arg still refers to the option after value() has moved i, so the messages name the
            // option and not its value.
            const auto text = value();
            if (! text)
                return arg + " needs a value";
            double v = 0.0;
            // Unlike --set values, numbers outside the range are refused rather than clamped. Both
            // ends are allowed.
            if (! ParameterArguments::parseNumber (*text, v) || v < low || v > high)
                return arg + " takes a number from " + juce::String (low) + " to " + juce::String (high) + ", not \"" + *text + "\"";
            target = v;
            return std::nullopt;
        };
        auto file = [&] (std::optional<juce::File>& target) -> std::optional<juce::String>
        {
            const auto text = value();
            if (! text || text->isEmpty())
                return arg + " needs a file name";
            // Relative names are resolved against the working folder now, so later code holds full
            // paths.
            target = juce::File::getCurrentWorkingDirectory().getChildFile (*text);
            return std::nullopt;
        };

        std::optional<juce::String> problem;
        if (arg == "--help" || arg == "-h")
            out.help = true;
        else if (arg == "--set")
        {
            // Only collected here; the identifiers and values are checked in render(), where there
            // is a processor to ask.
            if (auto text = value())
                out.sets.add (*text);
            else
                problem = "--set needs ID=VALUE";
        }
        else if (arg == "--state")
            problem = file (out.state);
        else if (arg == "--preset")
        {
            const auto text = value();
            if (text && text->isNotEmpty())
                out.preset = *text;
            else
                problem = "--preset needs a preset's name or file (see --list-presets)";
        }
        else if (arg == "--list-presets")
            out.listPresets = true;
        else if (arg == "--save-state")
            problem = file (out.saveState);
        else if (arg == "--generate-plucks")
            problem = file (out.generatePlucks);
        else if (arg == "--bpm")
            problem = number (out.bpm, 1.0, kMaxBpm);
        else if (arg == "--rate")
        {
            // The local is copied to out even after a problem, which does no harm because the
            // check at the end of the loop returns at once.
            double rate = 0.0;
            problem = number (rate, kMinRate, kMaxRate);
            out.rate = rate;
        }
        else if (arg == "--block")
        {
            double block = 0.0;
            problem = number (block, 1.0, (double) kMaxBlock);
            // Tested only when the number itself was accepted, so the first message is not
            // replaced.
            if (! problem && block != std::floor (block))
                problem = "--block takes a whole number of samples";
            out.block = (int) block;
        }
        else if (arg == "--tail")
        {
            double tail = 0.0;
            problem = number (tail, 0.0, 3600.0);
            out.tailSeconds = tail;
        }
        else if (arg == "--float")
            out.floatOutput = true;
        else if (arg.startsWith ("-") && arg.length() > 1)
            problem = "unknown option " + arg + " (see --help)";
        else
            positional.add (arg);

        // The first problem ends the reading, so one message is given per run.
        if (problem)
            return problem;
    }

    // These two need no files, so they return before IN and OUT are asked for.
    if (out.help || out.listPresets)
        return std::nullopt;
    if (out.preset && out.state)
        return juce::String ("--preset and --state both give the whole sound: use one");

    // The generated file becomes the output, so the extension checks below cover both modes.
    if (out.generatePlucks)
    {
        if (! positional.isEmpty())
            return juce::String ("--generate-plucks FILE takes no IN or OUT");
        out.output = *out.generatePlucks;
    }
    else if (positional.size() != 2)
        return juce::String ("expected IN and OUT (see --help)");
    else
    {
        out.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        out.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    }

    if (! isWav (out.output) && ! isFlac (out.output))
        return "cannot tell the output format of " + quoted (out.output) + ": name it .wav or .flac";
    if (out.floatOutput && isFlac (out.output))
        return juce::String ("--float needs a .wav output: FLAC stores integer samples");

    return std::nullopt;
}

// Builds a processor only to read its parameter list, so the table at the end shows the ranges and
// defaults of this build.
juce::String RenderJob::helpText()
{
    QuorvelProcessor processor;
    juce::String text;
    text << "quorvel-render: puts an audio file through Quorvel, as a host would, and writes the result.\n"
         << "\n"
         << "usage: quorvel-render IN OUT [options]\n"
         << "       quorvel-render --generate-plucks FILE [--rate HZ] [--float]\n"
         << "       quorvel-render --list-presets\n"
         << "\n"
         << "IN is a WAV, AIFF or FLAC file, mono or stereo. OUT is written as WAV (24-bit, or 32-bit float\n"
         << "with --float) or FLAC (24-bit), by its extension .wav or .flac. OUT is as long as IN plus the tail.\n"
         << "\n"
         << "options:\n"
         << "  --set ID=VALUE     set a parameter (repeatable, applied in order after --state). Plain values:\n"
         << "                     milliseconds, percent, Hz, dB ...; switches on/off; choices by index or text.\n"
         << "                     A value outside the range is clamped to it, with a warning.\n"
         << "  --state FILE       load a session state saved by Quorvel (or by --save-state)\n"
         << "  --preset NAME      start from a preset: a factory preset (see --list-presets), a preset\n"
         << "                     file (.quorvelpreset), or one of your presets by name, from\n"
         << "                     " << UserPresets::defaultFolder().getFullPathName() << "\n"
         << "  --list-presets     print the factory presets, a name and its category a line (tab between)\n"
         << "  --save-state FILE  write the session state used for this render\n"
         << "  --bpm N            host tempo for the synced delay times (default 120)\n"
         << "  --rate HZ          processing and output sample rate; the input is resampled to it.\n"
         << "                     Default: the input's own rate (48000 for --generate-plucks)\n"
         << "  --block N          samples per processing block, as a host's buffer size (default 512)\n"
         << "  --tail SECONDS     how long to go on after the input ends. Default: until the last\n"
         << "                     planned repeat has passed, plus 1 s (at most "
         << qv::kTailSeconds + kTailAfterLastRepeatSeconds << " s)\n"
         << "  --float            write 32-bit float WAV\n"
         << "  --generate-plucks FILE\n"
         << "                     write a " << PluckGenerator::kSeconds << " s stereo phrase of plucked strings to FILE, to try Quorvel on\n"
         << "  --help             this text\n"
         << "\n"
         << "exit status: 0 done (also when a value was clamped), 1 a file could not be read or written or\n"
         << "a state is not Quorvel's, 2 the command line is wrong (unknown option or parameter, bad value).\n"
         << "\n"
         << "parameters (ID, name, range or choices, default):\n"
         << ParameterArguments::describeAll (processor);
    return text;
}

// Reads the processor's current setup, so call it after state, preset and --set values are in
// place. A last repeat at 1500 ms gives 1.5 s plus the fixed extra, unless the processor's own
// tail is shorter and takes its place.
double RenderJob::defaultTailSeconds (const QuorvelProcessor& processor)
{
    const auto setup = processor.currentSetup();
    const auto timing = qv::timingPlan (setup.left, setup.right, setup.pingPong, setup.stereo, setup.spreadMs);
    const double lastMs = qv::lastRepeatMs (timing, setup.left, setup.right);
    // The processor's tail is the latest any repeat can come; a render never stops before its second.
    return std::min (processor.getTailLengthSeconds(), lastMs / 1000.0) + kTailAfterLastRepeatSeconds;
}

// Stores the message and hands the code back, so that a caller can leave with a single return.
int RenderJob::fail (int code, const juce::String& message)
{
    errorText = message;
    return code;
}

// Clears the texts of an earlier run first, so that old warnings or errors do not show up again.
int RenderJob::run()
{
    errorText.clear();
    summaryText.clear();
    warningTexts.clear();
    return options.generatePlucks ? generate() : render();
}

int RenderJob::generate()
{
    const double rate = options.rate.value_or (kDefaultRate);
    auto plucks = PluckGenerator::make (rate);

    if (options.output.isDirectory())
        return fail (failed, "cannot write " + quoted (options.output) + ": it is a directory");

    // The temporary file is removed when this object goes, so an early return leaves nothing half
    // written at the output.
    juce::TemporaryFile temp (options.output);
    auto writer = createWriter (options.output, temp.getFile(), rate,
                                plucks.getNumChannels(), options.floatOutput);
    if (writer == nullptr)
        return fail (failed, "cannot write " + quoted (options.output) + " (does its folder exist, and may it be written?)");
    if (! writer->writeFromAudioSampleBuffer (plucks, 0, plucks.getNumSamples()))
        return fail (failed, "writing " + quoted (options.output) + " failed (disk full?)");
    // Destroying the writer finishes and closes the file, which has to happen before it is moved
    // over the target.
    writer.reset();
    if (! temp.overwriteTargetFileWithTemporary())
        return fail (failed, "cannot write " + quoted (options.output));

    summaryText = "wrote " + options.output.getFullPathName() + ": " + seconds (plucks.getNumSamples() / rate)
                  + " of plucks, 2 channels, " + juce::String (rate, 0) + " Hz, " + describeFormat (options.output, options.floatOutput);
    return ok;
}

// The order matters throughout: --set texts are resolved first and applied last, files are read
// before the processor is prepared, and the tail is worked out once the sound is set.
int RenderJob::render()
{
    QuorvelProcessor processor;

    // Resolving before any file is opened means a wrong --set gives the bad-arguments code even
    // when the input is missing too. The values wait here because a state or preset loaded later
    // would overwrite them.
    std::vector<ParameterArguments::Assignment> assignments;
    for (const auto& set : options.sets)
    {
        const auto resolved = ParameterArguments::resolve (processor, set);
        if (resolved.error.isNotEmpty())
            return fail (badArguments, resolved.error);
        if (resolved.warning.isNotEmpty())
            warningTexts.add (resolved.warning);
        assignments.push_back (resolved.assignment);
    }

    if (options.input.isDirectory())
        return fail (failed, "input " + quoted (options.input) + " is a directory, not an audio file");
    if (! options.input.existsAsFile())
        return fail (failed, "input " + quoted (options.input) + " does not exist");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        return fail (failed, "cannot read " + quoted (options.input) + ": not a WAV, AIFF or FLAC file, or damaged or unreadable");

    const int channels = (int) reader->numChannels;
    // The channel count read here also decides the processor's layout and the output's channels,
    // so mono in gives mono out.
    if (channels < 1 || channels > 2)
        return fail (failed, quoted (options.input) + " has " + juce::String (channels)
                                 + " channels; Quorvel processes mono or stereo");
    if (reader->sampleRate <= 0.0 && ! options.rate)
        return fail (failed, quoted (options.input) + " gives no sample rate; set one with --rate");

    // Read and checked now but loaded only after prepareToPlay(), so a bad preset is reported
    // before the output is touched.
    Preset preset;
    if (options.preset)
        if (const auto found = findPreset (*options.preset, preset); found.failed())
            return fail (failed, found.getErrorMessage());

    juce::MemoryBlock stateBytes;
    if (options.state)
    {
        if (! options.state->existsAsFile() || ! options.state->loadFileAsData (stateBytes))
            return fail (failed, "cannot read state file " + quoted (*options.state));
        // The processor ignores a state it cannot use; a user asking for one must hear that.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (stateBytes.getData(), (int) stateBytes.getSize());
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Quorvel"))
            return fail (failed, quoted (*options.state) + " is not a Quorvel session state");
    }

    if (options.output.isDirectory())
        return fail (failed, "cannot write " + quoted (options.output) + ": it is a directory");

    // The check above makes sure options.rate is set when the file gives no rate. The file is then
    // taken to be at that rate, so nothing is resampled.
    const double fileRate = reader->sampleRate > 0.0 ? reader->sampleRate : *options.rate;
    const double rate = options.rate.value_or (fileRate);
    const int block = options.block;

    // The same order as a host: layout, rate and block size, prepare, then the session.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return fail (failed, "Quorvel refused a " + set.getDescription() + " layout");

    RenderPlayHead playHead (options.bpm, rate);
    processor.setPlayHead (&playHead);
    // Tells the processor that this is an offline render, not bound to real time.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    // State or preset first, single values after, so that --set changes the loaded sound. Setting
    // the same parameter twice leaves the later value.
    if (options.state)
        processor.setStateInformation (stateBytes.getData(), (int) stateBytes.getSize());
    if (options.preset)
        if (const auto loaded = processor.loadPreset (preset); loaded.failed())
            return fail (failed, loaded.getErrorMessage());
    for (const auto& a : assignments)
        ParameterArguments::apply (a);
    processor.setTempo (options.bpm);
    // No message loop runs here: the shifters of the settings' steps are made ready now.
    processor.followTranspositions();

    // Saved after every setting is in place and before any audio runs, so the state is that of the
    // sound about to be rendered.
    if (options.saveState)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        if (! options.saveState->replaceWithData (saved.getData(), saved.getSize()))
            return fail (failed, "cannot write state file " + quoted (*options.saveState));
    }

    // --tail 0 counts as given and ends the output with the input; only a missing option uses the
    // computed tail.
    const double tailSeconds = options.tailSeconds.value_or (defaultTailSeconds (processor));
    const bool resampling = rate != fileRate;
    // The length is counted at the output rate: 44100 samples at 44100 Hz become 48000 at 48000
    // Hz. A tail of 2.5 s then adds 120000, for a total of 168000.
    const juce::int64 inputSamples = resampling ? (juce::int64) std::llround ((double) reader->lengthInSamples * rate / fileRate)
                                                : reader->lengthInSamples;
    const juce::int64 total = inputSamples + (juce::int64) std::llround (tailSeconds * rate);

    juce::TemporaryFile temp (options.output);
    auto writer = createWriter (options.output, temp.getFile(), rate, channels,
                                options.floatOutput);
    if (writer == nullptr)
        return fail (failed, "cannot write " + quoted (options.output) + " (does its folder exist, and may it be written?)");

    // The false arguments leave ownership with reader and with the local sources, so they must not
    // be made true.
    juce::AudioFormatReaderSource readerSource (reader.get(), false);
    juce::ResamplingAudioSource resampler (&readerSource, false, channels);
    // Input samples used per output sample: 44100 to 48000 Hz gives 0.91875.
    resampler.setResamplingRatio (fileRate / rate);
    // At equal rates the reader is used directly, so the input samples reach the processor without
    // interpolation. Only the chosen source is prepared and released; the resampler passes both
    // calls on to the reader source.
    juce::AudioSource& source = resampling ? static_cast<juce::AudioSource&> (resampler) : readerSource;
    source.prepareToPlay (block, rate);

    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    // Progress needs a callback and a long enough output, so short renders report nothing.
    const bool reportProgress = onProgress && (double) total / rate >= kProgressMinSeconds;

    // Runs in steps of at most one block: a total of 168000 with blocks of 512 makes 328 full
    // blocks and one of 64. A total of 0 writes no audio and still ends in a finished file.
    for (juce::int64 done = 0; done < total;)
    {
        const int n = (int) std::min<juce::int64> (block, total - done);
        // Wraps the start of buffer without copying, so the processor sees exactly n samples and
        // never more than it was prepared for.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
        // Clearing gives the tail its silence and removes the previous block's output, which would
        // otherwise be fed back in.
        view.clear();
        if (done < inputSamples)
        {
            // The input can end inside a block: with 48000 input samples, the block at 47616 takes
            // 384 and keeps 128 samples of silence.
            const int fromInput = (int) std::min<juce::int64> (n, inputSamples - done);
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&view, 0, fromInput));
        }

        // Moved before processing, so the processor reads the position of this block's first
        // sample.
        playHead.moveTo (done);
        processor.processBlock (view, midi);

        if (! writer->writeFromAudioSampleBuffer (view, 0, n))
            return fail (failed, "writing " + quoted (options.output) + " failed (disk full?)");
        done += n;
        // Reported after the count has grown, so the last call has done equal to total and a
        // percentage reaches 100.
        if (reportProgress)
            onProgress (done, total);
    }

    source.releaseResources();
    processor.releaseResources();
    // playHead was declared after the processor and is destroyed before it, so the processor lets
    // go of the pointer here.
    processor.setPlayHead (nullptr);
    // The writer must be gone before the move, as its destructor completes the file and closes it.
    writer.reset();
    if (! temp.overwriteTargetFileWithTemporary())
        return fail (failed, "cannot write " + quoted (options.output));

    // Times are worked out from the sample counts at the output rate, so they describe the file as
    // written.
    summaryText = "wrote " + options.output.getFullPathName() + ": " + seconds ((double) total / rate) + " ("
                  + seconds ((double) inputSamples / rate) + " input + " + seconds (tailSeconds) + " tail), "
                  + juce::String (channels) + (channels == 1 ? " channel, " : " channels, ") + juce::String (rate, 0)
                  + " Hz, " + describeFormat (options.output, options.floatOutput);
    return ok;
}
