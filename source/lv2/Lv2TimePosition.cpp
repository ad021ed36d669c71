/*
 * Keeps the host's last transport position and moves it on between messages. In each run, read
 * comes first and overwrites only the fields that a position object carries; advance then follows
 * each processed piece, so getPosition gives the start of the piece being processed. Two flags
 * guard this: usable means the URIDs were mapped, and known means that a position has arrived.
 * Until then nothing advances and the play head is empty.
 */
#include "Lv2TimePosition.h"

#include <lv2/atom/util.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>

Lv2TimePosition::Lv2TimePosition (const LV2_URID_Map* map)
{
    if (map == nullptr)
        return;

    const auto urid = [map] (const char* uri) { return map->map (map->handle, uri); };
    atomObject = urid (LV2_ATOM__Object);
    atomBlank = urid (LV2_ATOM__Blank);
    atomFloat = urid (LV2_ATOM__Float);
    atomDouble = urid (LV2_ATOM__Double);
    atomInt = urid (LV2_ATOM__Int);
    atomLong = urid (LV2_ATOM__Long);
    timePosition = urid (LV2_TIME__Position);
    timeBar = urid (LV2_TIME__bar);
    timeBarBeat = urid (LV2_TIME__barBeat);
    timeBeatsPerBar = urid (LV2_TIME__beatsPerBar);
    timeBeatsPerMinute = urid (LV2_TIME__beatsPerMinute);
    timeSpeed = urid (LV2_TIME__speed);
    timeFrame = urid (LV2_TIME__frame);
    usable = true;
}

void Lv2TimePosition::read (const LV2_Atom_Sequence* sequence)
{
    // The loop below works out its end from the atom's size, so a size without room for the
    // sequence body is turned away first.
    if (! usable || sequence == nullptr || sequence->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return;

    // Objects are taken in order, so a later one overrides the fields it shares with an earlier
    // one.
    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        const auto& atom = event->body;
        if ((atom.type == atomObject || atom.type == atomBlank) && atom.size >= sizeof (LV2_Atom_Object_Body))
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&atom);
            if (object->body.otype == timePosition)
                readObject (object);
        }
    }
}

void Lv2TimePosition::readObject (const LV2_Atom_Object* object)
{
    LV2_ATOM_OBJECT_FOREACH (object, property)
    {
        double v = 0.0;
        // A property of another type, or one that is not finite, is skipped and the earlier value
        // stays. Tempo and beats per bar must also be above zero; advance divides by the latter.
        if (! readNumber (&property->value, v) || ! std::isfinite (v))
            continue;
        if (property->key == timeBeatsPerMinute && v > 0.0)
            bpm = v;
        else if (property->key == timeSpeed)
            speed = v;
        else if (property->key == timeBeatsPerBar && v > 0.0)
            beatsPerBar = v;
        else if (property->key == timeBarBeat)
            barBeat = v;
        else if (property->key == timeBar)
            bar = (int64_t) v;
        else if (property->key == timeFrame)
            frame = (int64_t) v;
    }
    // One object is enough, even if it holds only a tempo; fields not yet sent keep their
    // defaults, such as four beats per bar.
    known = true;
}

bool Lv2TimePosition::readNumber (const LV2_Atom* atom, double& out) const
{
    // The size is checked along with the type, so a short atom is never read past its end.
    if (atom->type == atomFloat && atom->size >= sizeof (float))
        out = reinterpret_cast<const LV2_Atom_Float*> (atom)->body;
    else if (atom->type == atomDouble && atom->size >= sizeof (double))
        out = reinterpret_cast<const LV2_Atom_Double*> (atom)->body;
    else if (atom->type == atomInt && atom->size >= sizeof (int32_t))
        out = reinterpret_cast<const LV2_Atom_Int*> (atom)->body;
    else if (atom->type == atomLong && atom->size >= sizeof (int64_t))
        out = (double) reinterpret_cast<const LV2_Atom_Long*> (atom)->body;
    else
        return false;
    return true;
}

void Lv2TimePosition::advance (int samples, double sampleRate)
{
    if (! known || speed == 0.0 || sampleRate <= 0.0)
        return;
    frame += (int64_t) std::llround (samples * speed);
    // Samples become beats: at 48000 Hz, 120 bpm and speed 1, 24000 samples make 24000 * 120 / (60
    // * 48000) = 1 beat.
    barBeat += samples * speed * bpm / (60.0 * sampleRate);
    if (barBeat >= beatsPerBar)
    {
        // One step can cross several bars: a barBeat of 9 with four beats per bar adds 2 bars and
        // leaves 1.
        const auto bars = std::floor (barBeat / beatsPerBar);
        bar += (int64_t) bars;
        barBeat -= bars * beatsPerBar;
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Lv2TimePosition::getPosition() const
{
    if (! known)
        return {};

    PositionInfo info;
    info.setBpm (bpm);
    info.setIsPlaying (speed != 0.0);
    info.setTimeInSamples (frame);
    info.setBarCount (bar);
    // Bars count from 0, and each earlier bar is taken at the present length: bar 2 of four beats
    // starts at 8, and a barBeat of 1.5 gives 9.5. A beat counts as a quarter note, in line with
    // the denominator of 4 below.
    info.setPpqPositionOfLastBarStart ((double) bar * beatsPerBar);
    info.setPpqPosition ((double) bar * beatsPerBar + barBeat);
    // Rounding can give 0, as for 0.25 beats per bar, so the numerator is held at 1 or more.
    const int numerator = std::max (1, (int) std::lround (beatsPerBar));
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
    return info;
}
