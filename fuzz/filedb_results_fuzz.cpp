// Fuzz target: the result files of the file database's searches. Any names, file names and texts
// must give result text that the kernel's JSON reader parses, with every record read back, and no
// "text" line longer than the limit.
//
// Input: records of three fields (name, file name, text), each field a length (one byte for
// names, two for texts, so texts reach past the line limit) and that many bytes (zero bytes end
// the C text there). The first byte chooses the kind (help files carry no text) and the layout
// (a plain search, or a simple document search with its groups).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/files/pathcache_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/object.h"
#include "fuzz/json_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

namespace
{

struct Input {
    const uint8_t *p, *end;
    size_t take(size_t bytes)
    {
        size_t v = 0;
        for (size_t i = 0; i < bytes && p < end; ++i) v |= (size_t)*p++ << (8 * i);
        return v;
    }
    std::string field(size_t lengthbytes)
    {
        size_t n = take(lengthbytes);
        if (n > (size_t)(end - p)) n = (size_t)(end - p);
        std::string s(reinterpret_cast<const char *>(p), n);
        p += n;
        return std::string(s.c_str()); // a C text ends at its first zero byte
    }
};

long count_records(t_dictionary *d, const char *key)
{
    t_object *a = nullptr;
    if (dictionary_getatomarray(d, gensym(key), &a) || !a) return -1;
    long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(a), &n, &av);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, data + size};
    unsigned mode = (unsigned)in.take(1);
    bool helpfile = mode & 1, grouped = mode & 2;
    struct Record {
        std::string name, filename, text;
    };
    std::vector<Record> records;
    while (in.p < in.end && records.size() < 16) {
        Record r;
        r.name = in.field(1);
        r.filename = in.field(1);
        r.text = in.field(2);
        records.push_back(r);
    }
    PathcacheSearchJson json;
    std::vector<std::string> lines = {"{", grouped ? "\t\"results\" : {" : "\t\"results\" : ["};
    if (grouped && !records.empty()) lines.push_back("\t\t\"reffile\" : [");
    for (size_t i = 0; i < records.size(); ++i)
        json.record(records[i].name.c_str(), records[i].filename.c_str(), helpfile ? "" : records[i].text.c_str(),
                    i + 1 == records.size(), lines);
    if (grouped && !records.empty()) lines.push_back("\t\t]");
    lines.push_back(grouped ? "\t}" : "\t]");
    lines.push_back("}");
    std::string text;
    for (const std::string &l : lines) {
        if (l.compare(0, 10, "\t\t\t\"text\" ") == 0 && l.size() > kSearchTextLineMax) abort();
        text += l + "\n";
    }
    json_fuzz_check_utf8(text.c_str());
    t_jsonreader *r = jsonreader_new();
    t_atom top;
    atom_setlong(&top, 0);
    if (jsonreader_parse_len(r, text.c_str(), (t_atom_long)text.size(), &top) != 0) abort();
    object_free(r);
    if (atom_gettype(&top) != atomtype_obj) abort();
    auto *d = static_cast<t_dictionary *>(atom_getobj(&top));
    long n = -1;
    if (grouped) {
        t_object *groups = nullptr;
        if (dictionary_getdictionary(d, gensym("results"), &groups) || !groups) abort();
        n = records.empty() ? 0 : count_records(reinterpret_cast<t_dictionary *>(groups), "reffile");
    } else {
        n = count_records(d, "results");
    }
    if (n != (long)records.size()) abort();
    object_free(d);
    return 0;
}
