#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

/** The host's transport as LV2 sends it: time:Position objects on the plug-in's atom input
    (tempo, speed, bar and beat, frame), turned into the play head the processor reads.

    A host sends a position when something changes, so the last one holds between them and the
    frame and beat move on by themselves while the transport plays. Without urid:map, or with the
    port unconnected, the play head reports nothing, as a host without a transport would.
    Everything here runs on the audio thread: no allocation, no lock. */
class Lv2TimePosition : public juce::AudioPlayHead
{
public:
    explicit Lv2TimePosition (const LV2_URID_Map* map);

    /** Reads every time:Position object in the sequence (which may be null). */
    void read (const LV2_Atom_Sequence* sequence);

    /** Moves the transport on by a run of this many samples at this rate. */
    void advance (int samples, double sampleRate);

    juce::Optional<PositionInfo> getPosition() const override;

private:
    void readObject (const LV2_Atom_Object* object);
    bool readNumber (const LV2_Atom* atom, double& out) const;

    bool usable = false;
    bool known = false;
    double bpm = 120.0, speed = 0.0, beatsPerBar = 4.0, barBeat = 0.0;
    int64_t bar = 0, frame = 0;

    LV2_URID atomObject = 0, atomBlank = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0;
    LV2_URID timePosition = 0, timeBar = 0, timeBarBeat = 0, timeBeatsPerBar = 0, timeBeatsPerMinute = 0, timeSpeed = 0,
             timeFrame = 0;
};
