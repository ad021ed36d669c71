/*
 * Entry point of the benchmark binary. Given exactly one argument that starts with a memory flag,
 * it prints one memory figure and exits, so a benchmark can start this executable as a child
 * process and read that figure. Otherwise it runs the benchmark suite.
 */
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

int printPreparedInstanceMemory (double sampleRate);
int printStateLoadMemory (int shapeIndex);
void registerFactoryPresetBenchmarks();

int main (int argc, char** argv)
{
    // Editors, timers and the parameter tree need JUCE's message manager, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::String memoryFlag ("--instance-memory=");
    // Handled before Initialize, since ReportUnrecognizedArguments would refuse these flags.
    if (argc == 2 && juce::String (argv[1]).startsWith (memoryFlag))
        return printPreparedInstanceMemory (juce::String (argv[1]).fromFirstOccurrenceOf (memoryFlag, false, false).getDoubleValue());
    const juce::String loadMemoryFlag ("--state-load-memory=");
    if (argc == 2 && juce::String (argv[1]).startsWith (loadMemoryFlag))
        return printStateLoadMemory (juce::String (argv[1]).fromFirstOccurrenceOf (loadMemoryFlag, false, false).getIntValue());

    registerFactoryPresetBenchmarks();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
