/*
 * Builds the Turtle documents of an LV2 bundle as strings, writing no files itself. manifest,
 * plugin and preset each start from the same prefix block and append statements about their
 * subject. plugin walks the port table and asks portTypes and portDetails for what depends on a
 * port's kind, then defines the two groups that the audio ports refer to. The URIs must agree
 * across the documents: a preset has the same URI in the manifest as in its own file, and its
 * state is stored under the property that plugin can describe.
 */
#include "Lv2Turtle.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace lv2turtle
{
namespace
{
// The block ends with an empty line, so a document's first subject can follow it directly. A
// prefix used in any of the three documents has to be declared here, or a Turtle parser rejects
// the name.
constexpr auto kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Backslashes are doubled before quotes are escaped. In the other order the backslash added for a
// quote would itself be doubled, and the quote would end the literal early.
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// The kinds that break out of the switch are values the host sets, and they share the input
// control port below.
juce::String portTypes (Lv2PortTable::Kind kind)
{
    using Kind = Lv2PortTable::Kind;
    switch (kind)
    {
        case Kind::audioIn: return "lv2:InputPort , lv2:AudioPort";
        case Kind::audioOut: return "lv2:OutputPort , lv2:AudioPort";
        case Kind::latency: return "lv2:OutputPort , lv2:ControlPort";
        case Kind::timeInput: return "lv2:InputPort , atom:AtomPort";
        case Kind::notifyOutput: return "lv2:OutputPort , atom:AtomPort";
        case Kind::parameter:
        case Kind::enabled:
        case Kind::freeWheeling: break;
    }
    return "lv2:InputPort , lv2:ControlPort";
}

/** The lines of one port after its index, symbol and name. */
juce::StringArray portDetails (const Lv2PortTable::Port& port, const juce::String& pluginUri)
{
    using Kind = Lv2PortTable::Kind;
    // Each entry is one statement without its separator, which plugin puts in front. Audio and
    // atom ports return from the switch, as they have no range; control ports, the latency output
    // among them, go on to default, minimum and maximum.
    juce::StringArray lines;
    switch (port.kind)
    {
        case Kind::enabled: lines.add ("lv2:designation lv2:enabled"); break;
        case Kind::freeWheeling: lines.add ("lv2:designation lv2:freeWheeling"); break;
        case Kind::latency:
            lines.add ("lv2:designation lv2:latency");
            lines.add ("lv2:portProperty lv2:reportsLatency");
            break;
        case Kind::timeInput:
            lines.add ("atom:bufferType atom:Sequence");
            lines.add ("atom:supports time:Position");
            // An optional connection lets a host that does not use this port leave it unconnected.
            lines.add ("lv2:portProperty lv2:connectionOptional");
            return lines;
        case Kind::notifyOutput:
            lines.add ("atom:bufferType atom:Sequence");
            lines.add ("lv2:portProperty lv2:connectionOptional");
            return lines;
        case Kind::audioIn:
        case Kind::audioOut:
            // Hosts that build channel layouts from groups (JUCE's among them) see a stereo pair.
            lines.add ("pg:group <" + pluginUri + (port.kind == Kind::audioIn ? "#input" : "#output") + ">");
            // The channel is appended to the pg: prefix as it is, so it must be a name from the
            // port-groups vocabulary, such as left.
            lines.add ("lv2:designation pg:" + port.channel);
            return lines;
        case Kind::parameter: break;
    }

    lines.add ("lv2:default " + number (port.defaultValue));
    lines.add ("lv2:minimum " + number (port.minimum));
    lines.add ("lv2:maximum " + number (port.maximum));
    // The properties are gathered first so that they share one statement, joined by commas: a
    // stepped choice gives lv2:integer , lv2:enumeration. With none set the statement is left out,
    // since a predicate needs an object.
    juce::StringArray properties;
    if (port.integer)
        properties.add ("lv2:integer");
    if (port.enumeration)
        properties.add ("lv2:enumeration");
    if (port.toggled)
        properties.add ("lv2:toggled");
    if (! properties.isEmpty())
        lines.add ("lv2:portProperty " + properties.joinIntoString (" , "));
    if (port.unit.isNotEmpty())
        lines.add ("units:unit units:" + port.unit);
    // Points are written only for an enumeration, which needs at least one. They carry plain
    // values on the same scale as the range above, since a host sends a point's value to the port.
    if (port.enumeration)
    {
        juce::StringArray points;
        for (const auto& point : port.scalePoints)
            points.add ("[ rdfs:label " + quoted (point.label) + " ; rdf:value " + number (point.value) + " ]");
        lines.add ("lv2:scalePoint " + points.joinIntoString (" ,\n\t\t\t"));
    }
    return lines;
}
} // namespace

// The result does not depend on the global locale, under which 0.5 could become 0,5, and a comma
// separates objects in Turtle. Nine significant digits preserve a float exactly.
juce::String number (double value)
{
    std::ostringstream os;
    os.imbue (std::locale::classic());
    os << std::setprecision (9) << value;
    return os.str();
}

juce::String manifest (const Project& project, const std::vector<Preset>& presets)
{
    // Each preset entry begins with a line break, which sets it apart from the block before it;
    // with no presets nothing is added. The label stands here too, so a host can list the presets
    // before it opens their files.
    juce::String listed;
    for (const auto& p : presets)
        listed << "\n<" << p.uri << ">\n"
               << "\ta pset:Preset ;\n"
               << "\tlv2:appliesTo <" << project.uri << "> ;\n"
               << "\trdfs:label " << quoted (p.label) << " ;\n"
               << "\trdfs:seeAlso <" << p.file << "> .\n";

    // The prefixes are wrapped in a String because two plain character pointers cannot be joined
    // with +. The same binary is named for the plug-in and for its UI.
    return juce::String (kPrefixes)
           + "<" + project.uri + ">\n"
             "\ta lv2:Plugin ;\n"
             "\tlv2:binary <" + project.binary + "> ;\n"
             "\trdfs:seeAlso <dsp.ttl> ;\n"
             "\tui:ui <" + project.uri + ":UI> .\n\n"
             "<" + project.uri + ":UI>\n"
             "\ta ui:X11UI ;\n"
             "\tui:binary <" + project.binary + "> ;\n"
             "\tlv2:requiredFeature ui:idleInterface , <http://lv2plug.in/ns/ext/instance-access> , ui:parent ;\n"
             "\tlv2:optionalFeature ui:resize , ui:touch ;\n"
             "\tlv2:extensionData ui:idleInterface , ui:resize .\n"
           + listed;
}

juce::String preset (const Project& project, const Preset& p)
{
    juce::String text (kPrefixes);
    text << "<" << p.uri << ">\n"
         << "\ta pset:Preset ;\n"
         << "\tlv2:appliesTo <" << project.uri << "> ;\n"
         << "\trdfs:label " << quoted (p.label) << " ;\n"
         << "\tlv2:port ";
    // The parameters only: the host's bypass is no part of a sound.
    juce::StringArray ports;
    // Ports are named by symbol rather than index, so the symbols must match those that plugin
    // writes. The list needs at least one entry, or lv2:port has no object.
    for (const auto& [symbol, value] : p.ports)
        ports.add ("[\n\t\tlv2:symbol " + quoted (symbol) + " ;\n\t\tpset:value " + number (value) + "\n\t]");
    text << ports.joinIntoString (" , ") << " ;\n";
    text << "\tstate:state [\n\t\t<" << p.stateKey << "> " << quoted (p.stateText) << "\n\t] .\n";
    return text;
}

juce::String plugin (const Project& project, const Lv2PortTable& table, const juce::String& stateKey)
{
    juce::String text (kPrefixes);
    text << "<" << project.uri << ">\n"
         << "\ta lv2:Plugin , lv2:DelayPlugin , doap:Project ;\n"
         << "\tdoap:name " << quoted (project.name) << " ;\n"
         << "\tdoap:license <" << project.licence << "> ;\n"
         << "\tdoap:maintainer [ foaf:name " << quoted (project.maintainer) << " ] ;\n"
         << "\tlv2:minorVersion " << project.minorVersion << " ;\n"
         << "\tlv2:microVersion " << project.microVersion << " ;\n"
         << "\tlv2:project [ doap:name " << quoted (project.name) << " ] ;\n"
         << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufsz:boundedBlockLength ;\n"
         << "\topts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
         << "\tlv2:extensionData state:interface ;\n"
         << "\tpg:mainInput <" << project.uri << "#input> ;\n"
         << "\tpg:mainOutput <" << project.uri << "#output> ;\n"
         << "\tlv2:port ";

    // A port's index is its place in the table. Reordering the table therefore renumbers the ports
    // that a host connects by index.
    for (int i = 0; i < table.size(); ++i)
    {
        const auto& port = table[i];
        text << "[\n"
             << "\t\ta " << portTypes (port.kind) << " ;\n"
             << "\t\tlv2:index " << i << " ;\n"
             << "\t\tlv2:symbol " << quoted (port.symbol) << " ;\n"
             << "\t\tlv2:name " << quoted (port.name);
        for (const auto& line : portDetails (port, project.uri))
            text << " ;\n\t\t" << line;
        // Turtle allows a semicolon before the closing bracket. A comma leads to the next port,
        // and the last port's full stop ends the plug-in's whole description, so the groups below
        // start as new subjects.
        text << " ;\n\t]" << (i + 1 < table.size() ? " , " : " .\n");
    }

    // These subjects must be spelt like the URIs in pg:mainInput, pg:mainOutput and the audio
    // ports' pg:group, or those would point at nothing.
    for (const auto* direction : { "input", "output" })
    {
        const juce::String name (direction);
        text << "\n<" << project.uri << "#" << name << ">\n"
             << "\ta pg:StereoGroup , pg:" << (name == "input" ? "InputGroup" : "OutputGroup") << " ;\n"
             << "\tlv2:symbol \"" << name << "\" ;\n"
             << "\trdfs:label \"" << (name == "input" ? "Input" : "Output") << "\" .\n";
    }

    // An empty key leaves the property out, as there would be no subject to describe.
    if (stateKey.isNotEmpty())
        text << "\n<" << stateKey << ">\n"
             << "\ta rdf:Property ;\n"
             << "\trdfs:label \"Quorvel state\" ;\n"
             << "\trdfs:comment \"The plug-in's whole state: the parameters and both channels' curves and pitch steps.\" ;\n"
             << "\trdfs:range atom:String .\n";
    return text;
}
} // namespace lv2turtle
