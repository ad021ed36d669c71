/*
 * Keeps a user's presets as files in one folder, where the file name without its extension is the
 * preset's name. Names pass checkName before they become paths, and the listing leaves out files
 * whose names would fail it. Saving goes through a temporary file; loading hands the bytes to
 * PresetFile::parse. Renaming is built from those two, because the name is also written inside the
 * file. The folder is read anew on each call, so changes made outside the plug-in show up.
 */
#include "presets/UserPresets.h"

#include "presets/PresetFile.h"
#include "state/StateTextCheck.h"

#include <cstdlib>

namespace
{
// Longer names do not fit a menu, and some file systems stop at 255 bytes for the whole name.
constexpr int kMaxNameLength = 100;

const juce::String kFolderPath ("Quorvel/Presets");

// The curly quotes are given as UTF-8 bytes and wrapped in CharPointer_UTF8, since a juce::String
// made from a plain char pointer expects ASCII.
juce::String quoted (const juce::String& name)
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
}

/** Writes a temporary file beside `file` and moves it over `file`, so that a failed write leaves
    the old preset as it was. */
bool writeWhole (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the move, as Windows does not move a file that
        // is still open. On an early return the TemporaryFile's destructor removes the unfinished
        // file.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.writeText (text, false, false, "\n"))
            return false;
        // Output is buffered, so a full disk may show only at the flush; the status is read after
        // it.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool isReservedOnWindows (const juce::String& name)
{
    // Windows reserves these names whatever extension follows, so "con.backup" is caught through
    // its stem "CON". "COM1" is caught below, while "COM10" and "Company" pass because their stems
    // are not four characters long.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem.length() == 4
        && juce::CharacterFunctions::isDigit (stem.getLastCharacter());
}
} // namespace

juce::File UserPresets::defaultFolder()
{
#if JUCE_LINUX || JUCE_BSD
    // The XDG base directories ask programs to ignore a relative path here.
    const char* dataHome = std::getenv ("XDG_DATA_HOME");
    const auto base = dataHome != nullptr && juce::File::isAbsolutePath (dataHome)
                        ? juce::File (dataHome)
                        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile (kFolderPath);
#elif JUCE_MAC
    // JUCE's application data directory on macOS is ~/Library, so "Application Support" has to be
    // added by hand.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support").getChildFile (kFolderPath);
#else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (kFolderPath);
#endif
}

UserPresets::UserPresets (juce::File folder) : presetFolder (std::move (folder)) {}

// Joins the name to the folder without looking at it, and getChildFile would follow "../" out of
// the folder. Call it only with a name that has passed checkName.
juce::File UserPresets::fileFor (const juce::String& name) const
{
    return presetFolder.getChildFile (name + PresetFile::kExtension);
}

juce::StringArray UserPresets::list() const
{
    juce::StringArray names;
    for (const auto& file : presetFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + PresetFile::kExtension))
        if (checkName (file.getFileNameWithoutExtension()).wasOk())
            names.add (file.getFileNameWithoutExtension());
    // Natural order puts "Pad 2" before "Pad 10".
    names.sortNatural();
    return names;
}

bool UserPresets::contains (const juce::String& name) const
{
    return checkName (name).wasOk() && fileFor (name).existsAsFile();
}

// Reports the first rule broken. The blank test precedes the trim comparison, so a name of spaces
// alone is told that it needs a name. The rules are the same on every platform, Windows device
// names included, so a name accepted on one system is accepted on the others.
juce::Result UserPresets::checkName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return juce::Result::fail ("A preset needs a name.");
    if (name != name.trim())
        return juce::Result::fail ("A preset name cannot start or end with a space.");
    if (name.length() > kMaxNameLength)
        return juce::Result::fail ("A preset name can have at most " + juce::String (kMaxNameLength) + " characters.");
    if (name.startsWithChar ('.') || name.endsWithChar ('.'))
        return juce::Result::fail ("A preset name cannot start or end with a dot.");
    if (name.containsAnyOf ("/\\:*?\"<>|"))
        return juce::Result::fail ("A preset name cannot contain any of / \\ : * ? \" < > |");
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return juce::Result::fail ("A preset name cannot contain control characters.");
    if (isReservedOnWindows (name))
        return juce::Result::fail (quoted (name) + " is a device name on Windows and cannot name a preset file.");
    return juce::Result::ok();
}

// Creates the folder, with any missing parents, on the first save. Each way it can fail has its
// own message, because the user has to mend it outside the plug-in.
juce::Result UserPresets::prepareFolder() const
{
    if (presetFolder.isDirectory())
    {
        if (! presetFolder.hasWriteAccess())
            return juce::Result::fail ("The presets folder " + presetFolder.getFullPathName() + " is read-only.");
        return juce::Result::ok();
    }

    if (presetFolder.exists())
        return juce::Result::fail ("The presets folder " + presetFolder.getFullPathName() + " is a file, not a folder.");
    if (const auto created = presetFolder.createDirectory(); created.failed())
        return juce::Result::fail ("The presets folder " + presetFolder.getFullPathName() + " cannot be created ("
                                   + created.getErrorMessage() + ").");
    return juce::Result::ok();
}

// Replaces an existing preset of the same name without asking; contains() tells a caller
// beforehand. The name is checked first, so a bad one does not create the folder.
juce::Result UserPresets::save (const Preset& preset) const
{
    if (const auto name = checkName (preset.name); name.failed())
        return name;
    if (const auto folderReady = prepareFolder(); folderReady.failed())
        return folderReady;

    const auto file = fileFor (preset.name);
    if (! writeWhole (file, PresetFile::toText (preset)))
        return juce::Result::fail ("The preset " + quoted (preset.name) + " could not be written to " + file.getFullPathName()
                                   + ": the folder or the file is read-only, or the disk is full.");
    return juce::Result::ok();
}

juce::Result UserPresets::load (const juce::String& name, Preset& out) const
{
    if (const auto checked = checkName (name); checked.failed())
        return checked;

    const auto file = fileFor (name);
    if (! file.existsAsFile())
        return juce::Result::fail ("There is no preset " + quoted (name) + " in " + presetFolder.getFullPathName() + ".");

    const auto cannotLoad = [&] (const juce::String& why)
    { return juce::Result::fail ("The preset " + quoted (name) + " cannot be loaded. " + why); };

    // Larger files are refused before a byte of them is read.
    if (const auto size = file.getSize(); size > (juce::int64) StateTextCheck::kMaxBytes)
        return cannotLoad ("This preset file is too large to be a Quorvel preset ("
                           + juce::File::descriptionOfSizeInBytes (size) + ").");

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return cannotLoad ("The file cannot be read (" + file.getFullPathName() + ").");

    Preset read;
    if (const auto parsed = PresetFile::parse (bytes.getData(), bytes.getSize(), read); parsed.failed())
        return cannotLoad (parsed.getErrorMessage());

    // The file name wins over the name stored inside. A copy of "Dub" made in a file manager as
    // "Dub 2" still says "Dub" in its XML, but loads under the name the listing shows.
    read.name = name;
    out = read;
    return juce::Result::ok();
}

// Writes the preset under its new name before the old file goes, so a failed save costs nothing.
// Loading comes first and also checks `from`, which means a preset that cannot be read cannot be
// renamed.
juce::Result UserPresets::rename (const juce::String& from, const juce::String& to) const
{
    if (const auto checked = checkName (to); checked.failed())
        return checked;

    Preset preset;
    if (const auto loaded = load (from, preset); loaded.failed())
        return loaded;
    // Tested after the load, so that renaming a missing preset to its own name still reports that
    // it is missing.
    if (from == to)
        return juce::Result::ok();

    // The listing has the files' own names: a name that differs from `from` in case alone is
    // taken only where the file system keeps both.
    if (list().contains (to))
        return juce::Result::fail ("There is already a preset " + quoted (to) + ".");
    const bool sameFile = from.equalsIgnoreCase (to);
    if (const auto folderReady = prepareFolder(); folderReady.failed())
        return folderReady;

    preset.name = to;
    if (sameFile)
    {
        // Through a third name, so that a file system that ignores case moves it at all.
        const auto between = presetFolder.getNonexistentChildFile ("rename", PresetFile::kExtension, false);
        // The in-between name is one that no file has yet, so a user's own preset called "rename"
        // is not overwritten. With "dub" out of the way, "Dub" is created as a new file and gets
        // its new capitals.
        if (! fileFor (from).moveFileTo (between))
            return juce::Result::fail ("The preset " + quoted (from) + " could not be renamed.");
        if (const auto saved = save (preset); saved.failed())
        {
            // Puts the preset back under its old name, since until the save succeeds the
            // in-between file is its only copy on disk.
            between.moveFileTo (fileFor (from));
            return saved;
        }
        between.deleteFile();
        return juce::Result::ok();
    }

    if (const auto saved = save (preset); saved.failed())
        return saved;
    if (! fileFor (from).deleteFile())
    {
        // The old file stays, so the new one is taken away again; otherwise the preset would be
        // listed twice.
        fileFor (to).deleteFile();
        return juce::Result::fail ("The preset " + quoted (from) + " could not be renamed: its file cannot be removed.");
    }
    return juce::Result::ok();
}

juce::Result UserPresets::remove (const juce::String& name) const
{
    if (const auto checked = checkName (name); checked.failed())
        return checked;
    const auto file = fileFor (name);
    // juce::File::deleteFile also reports success when there was no file, so a missing preset has
    // to be caught here.
    if (! file.existsAsFile())
        return juce::Result::fail ("There is no preset " + quoted (name) + " in " + presetFolder.getFullPathName() + ".");
    if (! file.deleteFile())
        return juce::Result::fail ("The preset " + quoted (name) + " could not be deleted (is the folder "
                                   + presetFolder.getFullPathName() + " read-only?).");
    return juce::Result::ok();
}
