/*
 * Loads and saves the window scale as one key of a properties file, which each call opens afresh,
 * so nothing is cached between calls.
 */
#include "editor/UserSettings.h"

#include "state/StateNumbers.h"

#include <cmath>

namespace
{
const char* const kEditorScaleKey = "editorScale";

juce::PropertiesFile::Options options()
{
    // Callers pass the file explicitly, so these names don't choose its path; the storage format
    // decides how it is written.
    juce::PropertiesFile::Options o;
    o.applicationName = "Quorvel";
    o.filenameSuffix = ".settings";
    o.folderName = "Quorvel";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}
} // namespace

namespace UserSettings
{
juce::File defaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quorvel").getChildFile ("Quorvel.settings");
}

float readEditorScale (const juce::File& file)
{
    if (! file.existsAsFile())
        return 0.0f;
    juce::PropertiesFile settings (file, options());
    const double scale = StateNumbers::readDecimal (settings.getValue (kEditorScaleKey));
    // NaN, infinity, zero and negatives give 0, the same answer as a missing file; 1.5 stays 1.5.
    return std::isfinite (scale) && scale > 0.0 ? (float) scale : 0.0f;
}

bool writeEditorScale (const juce::File& file, float scale)
{
    if (! file.getParentDirectory().createDirectory())
        return false;
    juce::PropertiesFile settings (file, options());
    settings.setValue (kEditorScaleKey, (double) scale);
    // Also true when the value was unchanged and nothing needed writing.
    return settings.saveIfNeeded();
}
} // namespace UserSettings
