// The sound server's sources and sinks by name: --list-sources prints them,
// and --pulse=NAME and --sink=NAME accept a device's name, a sink's name
// for its monitor, or a part of a description that names exactly one.
#ifndef QUILLET_PULSE_DEVICES_H
#define QUILLET_PULSE_DEVICES_H

#include <cstdio>
#include <string>
#include <vector>

class pulse_connection;

struct sound_device {
    std::string name;
    std::string description;
    std::string monitor; // a sink's monitor source; empty for a source
    bool is_monitor = false; // a source that is a sink's monitor
};

struct sound_devices {
    std::vector<sound_device> sources; // capture sources and monitors, as the server lists them
    std::vector<sound_device> sinks;
    std::string default_source;
    std::string default_sink;
};

// Asks the server for its sources, sinks and defaults. Returns 0, or -1
// with one line in `error`.
int list_sound_devices(pulse_connection &connection, sound_devices &out, std::string &error);

// Prints one line per source: the name, the description, and a note on the
// default sink's monitor (what --pulse records) and the default source.
void print_sources(std::FILE *out, const sound_devices &devices);

enum class device_match { found, none, several };

// The source that --pulse=WANTED means: a source's name, a sink's name (its
// monitor), or a part of a description, ignoring case, that matches one
// device (a sink and its own monitor count as one). `candidates` lists the
// matches when several match and every source when none does, one
// "NAME (DESCRIPTION)" each.
device_match find_source(const sound_devices &devices, const std::string &wanted,
                         std::string &source, std::vector<std::string> &candidates);

// The same for --sink=WANTED among the sinks.
device_match find_sink(const sound_devices &devices, const std::string &wanted, std::string &sink,
                       std::vector<std::string> &candidates);

// The description of the device named `name` among `list`, or "".
std::string description_of(const std::vector<sound_device> &list, const std::string &name);

// Asks the server which source --pulse=WANTED means (empty WANTED: the
// default sink's monitor) and fills `name` and `description`. Returns 0;
// -1 when the server cannot be reached or asked (one line in `error`); -2
// when nothing or several match (`error` says so and lists the
// candidates, one per line).
int resolve_source(const std::string &wanted, std::string &name, std::string &description,
                   std::string &error);
// The same for --sink=WANTED.
int resolve_sink(const std::string &wanted, std::string &name, std::string &description,
                 std::string &error);

#endif
