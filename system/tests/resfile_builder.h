// Builds resource files in the classic layout for tests and fuzz seeds: the header, the data area
// (from offset 256), the map with its type list, reference lists and names.
#ifndef NOX_SYSTEM_TESTS_RESFILE_BUILDER_H
#define NOX_SYSTEM_TESTS_RESFILE_BUILDER_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace nox_test_resfile
{

// type should be four characters, since build writes only its first four into the type list.
struct Resource {
    std::string type; // four characters
    short id = 0;
    std::string name; // empty: no name
    std::string data;
};

// Writes the low 16 bits big-endian; put32 writes the high half first.
inline void put16(std::string &s, uint32_t v)
{
    s += (char)(v >> 8);
    s += (char)v;
}
inline void put32(std::string &s, uint32_t v)
{
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}

inline std::string build(const std::vector<Resource> &resources)
{
    // Types in order of first appearance.
    std::vector<std::string> types;
    // Maps each type to the indices of its resources in input order. The map's sorted order is not
    // used for output, which follows types.
    std::map<std::string, std::vector<size_t>> bytype;
    for (size_t i = 0; i < resources.size(); ++i) {
        if (!bytype.count(resources[i].type)) types.push_back(resources[i].type);
        bytype[resources[i].type].push_back(i);
    }
    std::string data;
    std::vector<uint32_t> dataoff(resources.size());
    // Each resource's data is a 4-byte big-endian length followed by its bytes, and dataoff holds
    // that entry's offset within the data area.
    for (size_t i = 0; i < resources.size(); ++i) {
        dataoff[i] = (uint32_t)data.size();
        put32(data, (uint32_t)resources[i].data.size());
        data += resources[i].data;
    }
    std::string names;
    std::vector<int> nameoff(resources.size(), -1);
    for (size_t i = 0; i < resources.size(); ++i) {
        if (resources[i].name.empty()) continue;
        // Each name is one length byte followed by its characters. nameoff stays -1 for unnamed
        // resources.
        nameoff[i] = (int)names.size();
        names += (char)resources[i].name.size();
        names += resources[i].name;
    }
    std::string typelist;
    // The type count and each type's resource count are stored minus one, so two types are written
    // as 1.
    put16(typelist, (uint32_t)(types.size() - 1) & 0xFFFF);
    // The first reference list starts after the 2-byte count and 8 bytes per type: two types give
    // 18.
    size_t refstart = 2 + types.size() * 8;
    std::string refs;
    for (const std::string &t : types) {
        typelist += t.substr(0, 4);
        put16(typelist, (uint32_t)(bytype[t].size() - 1));
        put16(typelist, (uint32_t)(refstart + refs.size()));
        for (size_t i : bytype[t]) {
            put16(refs, (uint16_t)resources[i].id);
            // 0xFFFF in the name field means the resource has no name.
            put16(refs, nameoff[i] < 0 ? 0xFFFF : (uint32_t)nameoff[i]);
            // An attribute byte of 0, then the data offset as three bytes, then four zero bytes.
            refs += (char)0;
            refs += (char)(dataoff[i] >> 16);
            put16(refs, dataoff[i] & 0xFFFF);
            put32(refs, 0);
        }
    }
    uint32_t dataoffset = 256;
    uint32_t mapoffset = dataoffset + (uint32_t)data.size();
    std::string map;
    // The map is a 28-byte header plus the type list, the reference lists and the names. For
    // example, one unnamed resource gives 28 + 10 + 12 = 50.
    uint32_t maplen = (uint32_t)(28 + typelist.size() + refs.size() + names.size());
    put32(map, dataoffset);
    put32(map, mapoffset);
    put32(map, (uint32_t)data.size());
    put32(map, maplen);
    put32(map, 0);
    put16(map, 0);
    put16(map, 0);
    put16(map, 28);
    // The type list starts 28 bytes into the map, and the names follow the type list and the
    // reference lists.
    put16(map, (uint32_t)(28 + typelist.size() + refs.size()));
    map += typelist + refs + names;
    // The file header repeats the map's first 16 bytes, zero-padded to 256, where the data area
    // begins.
    std::string head = map.substr(0, 16);
    head.resize(dataoffset, '\0');
    return head + data + map;
}

} // namespace nox_test_resfile

#endif
