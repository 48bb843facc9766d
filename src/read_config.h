// The configuration subsystem: the typed option registry, the value
// parsers, the configuration file reader and the dump. The registry is a
// singly linked list whose records point at storage owned by whoever
// registered the option; the reader writes through those pointers.
#ifndef TRELLION_READ_CONFIG_H
#define TRELLION_READ_CONFIG_H

#include <cstdint>
#include <cstdio>

// Size of every text buffer: at most 1023 characters and a NUL.
constexpr int TEXT_BUFFER_SIZE = 1024;

// Value type of an option; selects parser and dump format.
enum config_type : int32_t {
    CONFIG_STRING = 0,  // value/default: char[TEXT_BUFFER_SIZE]
    CONFIG_BOOLEAN = 1, // int32_t, 0 or 1
    CONFIG_INTEGER = 2, // int32_t; min/max: int32_t or none
    CONFIG_FLOAT = 3,   // float; min/max: float or none
    CONFIG_COLOR = 4,   // int32_t holding 0x00RRGGBB
};

struct config_option {
    char *name;          // owned copy
    char *description;   // owned copy
    config_type type;
    void *value;         // registrant's storage, written by the reader
    void *default_value; // registrant's storage, restored on a failed parse
    void *min;           // registrant's storage or none (Integer, Float)
    void *max;           // registrant's storage or none (Integer, Float)
    config_option *next;
};

// --- Registry -------------------------------------------------------------

// Adds an option in front of *head_ptr, copying name and description (both
// required). Storage is neither read nor initialised. Returns 0, or -1 when
// head_ptr is none or memory runs out (the registry is then unchanged).
int add_config_option(config_option **head_ptr, const char *name,
                      const char *description, config_type type, void *value,
                      void *default_value, void *min, void *max);

// First option from the head whose name equals `name` byte for byte, or
// none (also when name is none).
config_option *get_config_item(const char *name, config_option *head);

// Frees every record and its copies and empties *head_ptr; the registrants'
// storage is untouched. Does nothing when head_ptr is none.
void free_config_option_list(config_option **head_ptr);

// --- Value parsers --------------------------------------------------------
// Shared results: 0 success; -1 a required argument is none; -2 not a valid
// value; -3 outside the bounds.

// Copies at most n characters of src into dst taking quotes off, then trims
// spaces. dst needs room for n characters and a NUL. 0, -1, or -2 when a
// quote was left open (dst holds the text anyway).
int parse_string(const char *src, char *dst, int n);
// 1/0 numbers and the words true,t,on,y / false,f,off,n. 0, -1, -2.
// Numbers are read as parse_int reads them.
int parse_bool(const char *src, int32_t *out);
// "%i" semantics: leading white space, a sign, 0x/0 prefixes, trailing text
// ignored, a text without a number leaving *out as it was (and judged).
// Bounds inclusive, each may be none. 0, -1, or -3 out of bounds, also for
// a number beyond 32 bits, which leaves the nearest 32-bit limit in *out.
int parse_int(const char *src, int32_t *out, const int32_t *min,
              const int32_t *max);
// "%f" semantics; NaN is never out of range. 0, -1, -3.
int parse_float(const char *src, float *out, const float *min,
                const float *max);
// "r,g,b", each 0..255 and read as parse_int reads, into 0x00RRGGBB. 0, -3
// out of range, -1 when a comma is missing or memory runs out; the target
// is 0 on every failure.
int parse_color(const char *src, int32_t *out);
// Copies at most n characters, 'A'-'Z' lowered; dst may be src. 0, -1.
int to_lowercase(const char *src, char *dst, int n);
// Removes spaces (only ' ') at both ends, in place. 0, -1.
int trim(char *buf);
// Splits at the first '='; nothing is trimmed. key and value each need as
// much room as src. 0, -1, or -2 when src holds no '='.
int split_pair(const char *src, char *key, char *value);

// --- Reader and dump ------------------------------------------------------

// Applies the "key = value" file at `path` to the registry, reporting every
// faulty line on standard error. 0 when read to its end; -1 when path or
// head is none (no file is opened); -2 when the file cannot be opened for
// reading, or is a directory or a device (a device is not opened at all).
int parse_config_file(const char *path, config_option *head);

// The reader behind parse_config_file: applies what `stream` holds from its
// current position to its end (or a read error), naming the source `name`
// in the reports. Leaves the stream open. 0, or -1 when an argument is none.
int parse_config_stream(FILE *stream, const char *name, config_option *head);

// Writes the registry as a commented configuration file that reads back to
// the values shown. Checks nothing; returns the result of its last write.
int print_config_options(FILE *stream, config_option *head);

#endif
