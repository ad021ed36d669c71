#pragma once

#include "lv2/Lv2PortTable.h"

/** The LV2 bundle's description, written from the port table at build time: manifest.ttl names
    the plug-in and its binary, dsp.ttl its ports (one control port per parameter with its
    range, default, unit, and for switches and choices the integer, toggle or enumeration
    properties and one scale point per choice), its class, licence and version. */
namespace lv2turtle
{
struct Project
{
    juce::String uri, name, binary, licence, maintainer;
    int minorVersion = 0, microVersion = 0;
};

/** One factory preset as an LV2 preset: its own file in the bundle's presets folder holds the
    value of every parameter port and the whole state under the state bridge's property (which a
    host restores with it, and which decides). */
struct Preset
{
    juce::String uri, label, file;  // file: relative to the bundle, "presets/01_tape_slapback.ttl"
    std::vector<std::pair<juce::String, float>> ports;  // symbol and plain value
    juce::String stateKey, stateText;
};

juce::String manifest (const Project&, const std::vector<Preset>& presets = {});
/** `stateKey` is the property the state bridge stores the state under; described here so that
    the presets, which use it, name a known property. */
juce::String plugin (const Project&, const Lv2PortTable&, const juce::String& stateKey = {});
juce::String preset (const Project&, const Preset&);

/** A number as Turtle reads it, whatever the locale: "375", "0.5", "-30". */
juce::String number (double);
} // namespace lv2turtle
