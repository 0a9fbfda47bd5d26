// Fuzz target: a dict box reading any bytes as a YAML file ("read <file>.yaml"). What the box
// holds afterwards is either what the YAML reader makes of the file (the read succeeded) or, when
// the reader refuses the file, exactly what it held before: a bad file answers an error and
// changes nothing.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "fuzz/json_fuzz_common.h"
#include "internals/dict.h"

namespace {

std::string s_file;
t_object *s_box = nullptr;

std::string scratch_file()
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/nox_yaml_reader_fuzz_" + std::to_string(getpid()) + ".yaml";
}

// The dictionary as JSON text ("" when it cannot be written).
std::string text_of(t_dictionary *d)
{
    t_handle h = nullptr;
    if (!d || jsonwriter_writetohandle(&d->ob, jsonwriter_writedictionary, &h) != NOX_ERR_NONE || !h)
        return "";
    std::string s = *h;
    sysmem_freehandle(h);
    return s;
}

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "yaml_reader_fuzz: %s\n", what);
    console_prequeue_drain([](void *, t_object *, long, long, const char *line) { fprintf(stderr, "  %s\n", line); }, nullptr);
    abort();
}

// Puts the box's dictionary back to the same small contents before each input.
void reset()
{
    t_dictionary *d = reinterpret_cast<t_dictobj *>(s_box)->dictionary;
    dictionary_clear(d);
    dictionary_appendlong(d, gensym("before"), 1);
    t_atom list[2];
    atom_setsym(list, gensym("x"));
    atom_setfloat(list + 1, 2.5);
    dictionary_appendatoms(d, gensym("list"), 2, list);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    dictobj_initclass();
    s_file = scratch_file();
    t_atom name;
    atom_setsym(&name, gensym("yaml_reader_fuzz"));
    s_box = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("dict"), 1, &name));
    if (!s_box)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(s_file.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
    reset();
    t_dictionary *mine = reinterpret_cast<t_dictobj *>(s_box)->dictionary;
    const std::string before = text_of(mine);
    t_dictionary *expected = nullptr;
    const bool reads = dictionary_read_yaml(s_file.c_str(), 0, &expected) == NOX_ERR_NONE && expected;
    // The box reads on the main thread, which this is: at once.
    t_atom file;
    atom_setsym(&file, gensym(s_file.c_str()));
    typedmess(s_box, gensym("read"), 1, &file);
    const std::string after = text_of(mine);
    if (reads) {
        if (after != text_of(expected))
            fail("the box holds something else than the file read");
        object_free(expected);
    } else if (after != before) {
        fail("a file the reader refused changed the box's dictionary");
    }
    json_fuzz_drain();
    return 0;
}
