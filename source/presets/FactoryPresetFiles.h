#pragma once

#include <cstddef>

/** The factory preset files as they are in presets/factory, compiled in by the build
    (cmake/EmbedFactoryPresets.cmake), in file-name order. */
namespace FactoryPresetFiles
{
struct File
{
    const char* name;  // "03_dub_throw.quorvelpreset"
    const char* data;  // the file's bytes, followed by a zero
    size_t size;       // without the zero
};

extern const File files[];
extern const int count;
} // namespace FactoryPresetFiles
