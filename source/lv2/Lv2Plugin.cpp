/*
 * Runs the processor on the memory a host connects to the ports. The constructor looks up port
 * indices and URIDs once, so that run only has to index stored pointers. Each run takes in the
 * transport and the control ports first, then processes the audio piece by piece, and reports
 * latency and state changes last. Two atomic flags link calls that may come from different
 * threads: one carries a state change to the notice output, the other tells the next run that a
 * state was restored. Audio reaches the processor only between activate and deactivate.
 */
#include "Lv2Plugin.h"

#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <limits>


namespace
{
std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    // Set before the processor is created, so that code in its constructor that asks for the
    // wrapper type already sees LV2.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

float readControl (const void* port, float otherwise)
{
    return port != nullptr ? *static_cast<const float*> (port) : otherwise;
}
} // namespace

// The initialisers depend on the declaration order in the header: the table reads the processor,
// the state and time objects need the options' map, and both vectors need the table's size. The
// applied values start as NaN, which equals nothing, so the first finite value on each port is
// taken as new.
Lv2Plugin::Lv2Plugin (double rate, const LV2_Feature* const* features)
    : processor (createProcessor()),
      sampleRate (rate > 0.0 && std::isfinite (rate) ? rate : 48000.0),
      options (Lv2Options::read (features)),
      table (*processor),
      state (*processor, options.map),
      time (options.map),
      connections ((size_t) table.size(), nullptr),
      appliedValues ((size_t) table.size(), std::numeric_limits<float>::quiet_NaN())
{
    using Kind = Lv2PortTable::Kind;
    audioIn[0] = table.indexOf (Kind::audioIn);
    // The table places each right channel directly after its left one.
    audioIn[1] = audioIn[0] + 1;
    audioOut[0] = table.indexOf (Kind::audioOut);
    audioOut[1] = audioOut[0] + 1;
    enabledPort = table.indexOf (Kind::enabled);
    freeWheelingPort = table.indexOf (Kind::freeWheeling);
    latencyPort = table.indexOf (Kind::latency);
    timePort = table.indexOf (Kind::timeInput);
    notifyPort = table.indexOf (Kind::notifyOutput);

    if (auto* map = options.map)
    {
        atomSequence = map->map (map->handle, LV2_ATOM__Sequence);
        atomObject = map->map (map->handle, LV2_ATOM__Object);
        stateChangedUrid = map->map (map->handle, LV2_STATE__StateChanged);
    }

    const auto& parameters = processor->getParameters();
    // The address difference is the port's index. The static_cast holds because the table makes a
    // parameter port only for a parameter that passed its dynamic_cast to RangedAudioParameter.
    for (const auto& port : table.ports())
        if (port.kind == Kind::parameter)
            parameterPorts.push_back ({ (size_t) (&port - table.ports().data()),
                                        static_cast<juce::RangedAudioParameter*> (parameters[port.parameterIndex]) });

    processor->setPlayHead (&time);
    processor->setRateAndBufferSizeDetails (sampleRate, options.maxBlockLength);
    // Allocated here, so that run need not; no piece is longer than maxBlockLength.
    spare.setSize (2, options.maxBlockLength);
    processor->addListener (this);
}

Lv2Plugin::~Lv2Plugin()
{
    // Members are destroyed in reverse order, so time would go before the processor that points to
    // it. Detaching both links and freeing the processor here avoids that.
    processor->removeListener (this);
    processor->setPlayHead (nullptr);
    processor.reset();
}

void Lv2Plugin::connect (uint32_t port, void* data)
{
    if (port < connections.size())
        connections[port] = data;
}

void Lv2Plugin::activate()
{
    // prepareToPlay does not store these itself, and the processor may ask for its rate and block
    // size while preparing.
    processor->setRateAndBufferSizeDetails (sampleRate, options.maxBlockLength);
    processor->prepareToPlay (sampleRate, options.maxBlockLength);
    prepared = true;
}

void Lv2Plugin::deactivate()
{
    processor->releaseResources();
    prepared = false;
}

void Lv2Plugin::run (uint32_t samples)
{
    // As JUCE's own wrappers do around every process call.
    const juce::ScopedNoDenormals noDenormals;
    // Read before the first piece, so the last position in the sequence holds from the run's first
    // sample.
    time.read (static_cast<const LV2_Atom_Sequence*> (connections[(size_t) timePort]));
    applyControlPorts();
    processor->setNonRealtime (readControl (connections[(size_t) freeWheelingPort], 0.0f) > 0.5f);

    for (uint32_t offset = 0; offset < samples;)
    {
        // With a maximum of 4096, a run of 10000 samples becomes pieces of 4096, 4096 and 1808.
        // The time advances after each, so the play head shows every piece its own start. A run of
        // 0 samples skips the loop but still applies the ports and writes the reports.
        const auto length = (int) std::min<uint32_t> (samples - offset, (uint32_t) options.maxBlockLength);
        processPiece ((int) offset, length);
        time.advance (length, sampleRate);
        offset += (uint32_t) length;
    }

    if (auto* latency = static_cast<float*> (connections[(size_t) latencyPort]))
        *latency = (float) processor->getLatencySamples();
    writeNotices();
}

void Lv2Plugin::applyControlPorts()
{
    // Read and cleared in one step, so a restore affects a single pass. That pass records each
    // port's value without passing it on: a port standing at 0.2 reaches its parameter only once
    // it moves off 0.2.
    const bool asApplied = takePortsAsApplied.exchange (false);
    for (const auto& [index, parameter] : parameterPorts)
    {
        const auto* data = static_cast<const float*> (connections[index]);
        if (data == nullptr)
            continue;

        const float value = *data;
        // A NaN or infinite value is dropped before it is recorded, so the last finite one remains
        // the reference.
        if (value == appliedValues[index] || ! std::isfinite (value))
            continue;
        // The value is recorded as the host sent it, before limiting, so a port held out of range
        // is not handled again on each run.
        appliedValues[index] = value;
        if (asApplied)
            continue;

        const auto& port = table[(int) index];
        const float normalised = parameter->convertTo0to1 (juce::jlimit (port.minimum, port.maximum, value));
        // Listeners hear nothing when the parameter already has the value, as when a port's first
        // value matches it.
        if (normalised != parameter->getValue())
        {
            parameter->setValue (normalised);
            parameter->sendValueChangedMessageToListeners (normalised);
        }
    }
}

void Lv2Plugin::processPiece (int offset, int length)
{
    const auto* inL = static_cast<const float*> (connections[(size_t) audioIn[0]]);
    const auto* inR = static_cast<const float*> (connections[(size_t) audioIn[1]]);
    auto* outL = static_cast<float*> (connections[(size_t) audioOut[0]]);
    auto* outR = static_cast<float*> (connections[(size_t) audioOut[1]]);

    // Unconnected outputs go to a spare buffer and unconnected inputs read silence.
    float* out[2] { outL != nullptr ? outL + offset : spare.getWritePointer (0),
                    outR != nullptr ? outR + offset : spare.getWritePointer (1) };
    const float* in[2] { inL != nullptr ? inL + offset : nullptr, inR != nullptr ? inR + offset : nullptr };
    for (int c = 0; c < 2; ++c)
    {
        // When input and output are the same buffer, the samples are already where the processor
        // will work on them, and nothing is copied.
        if (in[c] == nullptr)
            std::fill (out[c], out[c] + length, 0.0f);
        else if (in[c] != out[c])
            std::copy (in[c], in[c] + length, out[c]);
    }

    if (! prepared)
        return;  // a host that runs without activating hears its input

    // The processor works in place on the outputs, which hold the copied input by now.
    buffer.setDataToReferTo (out, 2, length);
    midi.clear();
    // An unconnected port reads as 1, which means processing, not bypass.
    if (readControl (connections[(size_t) enabledPort], 1.0f) > 0.5f)
        processor->processBlock (buffer, midi);
    else
        processor->processBlockBypassed (buffer, midi);
}

void Lv2Plugin::writeNotices()
{
    auto* sequence = static_cast<LV2_Atom_Sequence*> (connections[(size_t) notifyPort]);
    if (sequence == nullptr || atomSequence == 0)
        return;

    // On entry the host leaves the room available after the atom header in this field. It must be
    // read before the lines below replace it with the size written.
    const auto capacity = sequence->atom.size;
    sequence->atom.type = atomSequence;
    sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;

    struct Notice
    {
        LV2_Atom_Event event;
        LV2_Atom_Object_Body object;
    };
    // The room is tested first, so a buffer that is too small leaves the flag set for a later run.
    // The sequence body takes 8 bytes and the notice 24, so 32 are needed.
    if (capacity < sizeof (LV2_Atom_Sequence_Body) + sizeof (Notice) || ! stateChanged.exchange (false))
        return;

    // LV2_Atom_Sequence includes its body, so the first event begins directly after the struct.
    auto* notice = reinterpret_cast<Notice*> (sequence + 1);
    notice->event.time.frames = 0;
    notice->event.body.type = atomObject;
    // An atom's size leaves out its own header, and the object has no properties, so only its id
    // and type count.
    notice->event.body.size = sizeof (LV2_Atom_Object_Body);
    notice->object.id = 0;
    notice->object.otype = stateChangedUrid;
    sequence->atom.size += (uint32_t) sizeof (Notice);
}

void Lv2Plugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.nonParameterStateChanged)
        stateChanged = true;
}

LV2_State_Status Lv2Plugin::saveState (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    return state.save (store, handle);
}

LV2_State_Status Lv2Plugin::restoreState (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    const auto status = state.restore (retrieve, handle);
    // Set only after a successful restore; after a failed one, moved port values still reach the
    // parameters.
    if (status == LV2_STATE_SUCCESS)
        takePortsAsApplied = true;
    return status;
}
