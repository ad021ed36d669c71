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

juce::String manifest (const Project&);
juce::String plugin (const Project&, const Lv2PortTable&);

/** A number as Turtle reads it, whatever the locale: "375", "0.5", "-30". */
juce::String number (double);
} // namespace lv2turtle
