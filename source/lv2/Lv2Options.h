#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

/** What the plug-in takes from a host's options and features at instantiation.

    Every feature is optional. Block lengths are read by their atom type and size: atom:Int of
    four bytes (lilv, jalv), atom:Int of eight (Audacity keeps them in a size_t), or atom:Long;
    anything missing, unreadable or out of bounds leaves the safe default, so that no host's way
    of sending them refuses the instance. */
struct Lv2Options
{
    static constexpr int kDefaultMaxBlock = 4096;
    static constexpr int kLargestBlock = 1 << 16;

    int maxBlockLength = kDefaultMaxBlock;
    const LV2_URID_Map* map = nullptr;  // null when the host offers no urid:map

    static Lv2Options read (const LV2_Feature* const* features);
};
