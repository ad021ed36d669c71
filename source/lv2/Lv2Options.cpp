/*
 * Searches the host's null-terminated feature array for the URID map and the options array, and
 * turns them into an Lv2Options value. The map has to come first: option keys and types are
 * numbers that mean something only next to URIs numbered by the same map, so without one the block
 * length keeps its default. The pass over the options only collects the two lengths, and the
 * choice between them follows the loop, so their order in the array does not matter.
 */
#include "Lv2Options.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace
{
const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        if ((*f)->URI != nullptr && std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

/** A whole number from an option whose type is atom:Int or atom:Long, of four or eight bytes. */
std::optional<int64_t> readWholeNumber (const LV2_Options_Option& option, LV2_URID atomInt, LV2_URID atomLong)
{
    if (option.value == nullptr || (option.type != atomInt && option.type != atomLong))
        return std::nullopt;
    if (option.size == sizeof (int32_t))
    {
        int32_t v;
        // Copied rather than dereferenced, so the host's pointer need not be aligned for the
        // integer.
        std::memcpy (&v, option.value, sizeof v);
        return v;
    }
    if (option.size == sizeof (int64_t))
    {
        int64_t v;
        std::memcpy (&v, option.value, sizeof v);
        return v;
    }
    return std::nullopt;
}
} // namespace

Lv2Options Lv2Options::read (const LV2_Feature* const* features)
{
    Lv2Options result;
    result.map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    // A map without a function counts as no map, so later code need only test the pointer.
    if (result.map != nullptr && result.map->map == nullptr)
        result.map = nullptr;

    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    if (result.map == nullptr || options == nullptr)
        return result;

    auto* const m = result.map;
    const auto atomInt = m->map (m->handle, LV2_ATOM__Int);
    const auto atomLong = m->map (m->handle, LV2_ATOM__Long);
    const auto maxBlock = m->map (m->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto nominalBlock = m->map (m->handle, LV2_BUF_SIZE__nominalBlockLength);

    std::optional<int64_t> maximum, nominal;
    // The array ends at an element whose key and value are both zero.
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->context != LV2_OPTIONS_INSTANCE)
            continue;
        if (o->key == maxBlock)
            maximum = readWholeNumber (*o, atomInt, atomLong);
        else if (o->key == nominalBlock)
            nominal = readWholeNumber (*o, atomInt, atomLong);
    }

    // The maximum bounds every run; a host that gives only the nominal length is taken at it.
    const auto usable = [] (std::optional<int64_t> v) { return v.has_value() && *v >= 1 && *v <= kLargestBlock; };
    // A maximum of 0 with a nominal length of 512 gives 512; if neither is usable, 4096 stays.
    if (usable (maximum))
        result.maxBlockLength = (int) *maximum;
    else if (usable (nominal))
        result.maxBlockLength = (int) *nominal;
    return result;
}
