// Program ("fxp") and bank ("fxb") preset file images. A file starts with "CcnK" and the byte
// count of the rest (big-endian 32-bit), then its kind: "FxCk" a program as a list of parameter
// values, "FPCh" a program as an opaque state chunk, "FxBk" a bank as a list of programs, "FBCh"
// a bank as an opaque state chunk. Hosted plug-ins of the formats whose presets are kept in these
// files save their state as a chunk and load any of the four kinds.
#ifndef NOX_JPATCHERLIB_AUDIOHOST_PRESETFILE_H
#define NOX_JPATCHERLIB_AUDIOHOST_PRESETFILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct PresetProgram {
    std::string name;            // up to 27 bytes in the file
    std::vector<float> values;   // parameter values of a list program
};

struct PresetImage {
    bool bank = false;
    bool chunked = false;        // the state is an opaque chunk, not parameter lists
    int32_t pluginid = 0, pluginversion = 0;
    int32_t currentprogram = 0;  // banks of version 2
    int32_t numprograms = 0;
    std::vector<unsigned char> chunk;
    std::vector<PresetProgram> programs; // one for a program file, numprograms for a bank
};

// Parses a whole file; on failure answers false with the reason in *why.
bool presetfile_read(const void *data, size_t size, PresetImage &out, std::string *why);
// Makes the file image of a chunked program (bank false) or bank (bank true).
std::vector<unsigned char> presetfile_writechunk(bool bank, int32_t pluginid, int32_t pluginversion,
                                                 int32_t numprograms, int32_t currentprogram,
                                                 const std::string &programname, const void *chunk, size_t size);

#endif
