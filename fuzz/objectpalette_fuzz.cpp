// Fuzz target: arbitrary bytes as the object palette's files and keys. The bytes before the first
// zero byte are a palette file ("object-palettes/a.json"), those up to the second zero byte the
// model file ("models/palette-model.json"), and every byte after it a key code sent to
// "keyaction" (bytes from 0xF4 on stand for the named keys -2 ... -13, the others as they are),
// each with the box that the key before answered, as the palette's holder does. The palette is
// built, driven, and released again for the next input.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/palette/objectpalette.h"
#include "jpatcherlib/components/outside/outside.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

std::string g_folder;
t_object *g_target = nullptr;
uint32_t g_now = 0;

struct Target {
    t_object ob;
};
void *target_newobjects(Target *, void *) { return nullptr; }
void *target_prototype_binbuf(Target *, void *, t_symbol *) { return nullptr; }

uint32_t fuzz_clock() { return g_now; }

void write(const std::string &rel, const uint8_t *data, size_t size)
{
    FILE *f = fopen((g_folder + "/" + rel).c_str(), "wb");
    if (!f)
        return;
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/nox-objectpalette-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_folder = tmpl;
    for (const char *d : {"/object-palettes", "/models"})
        mkdir((g_folder + d).c_str(), 0755);
    nox_test_boot_patcher();
    outside_initclasses();
    path_setappfolder_internal(g_folder.c_str());
    if (fileformat_suffixtotype(".json") != 0x4A534F4E)
        fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
    t_noxclass *c = class_new("objectpalettefuzztarget", nullptr, nullptr, sizeof(Target), nullptr, 0);
    class_addmethod(c, nox_kernel_internal::as_method(target_newobjects), "newobjects", atomtype_private, 0);
    class_addmethod(c, nox_kernel_internal::as_method(target_prototype_binbuf), "prototype_binbuf", atomtype_private,
                    0);
    class_register(gensym("nobox"), c);
    g_target = static_cast<t_object *>(object_alloc(c));
    objectpalette_setclock_internal(fuzz_clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *end = data + size;
    const uint8_t *zero = static_cast<const uint8_t *>(memchr(data, 0, size));
    const uint8_t *palette_end = zero ? zero : end;
    write("object-palettes/a.json", data, static_cast<size_t>(palette_end - data));
    const uint8_t *model = zero ? zero + 1 : end;
    const uint8_t *second = model < end ? static_cast<const uint8_t *>(memchr(model, 0, static_cast<size_t>(end - model)))
                                        : nullptr;
    const uint8_t *model_end = second ? second : end;
    if (zero)
        write("models/palette-model.json", model, static_cast<size_t>(model_end - model));
    else
        unlink((g_folder + "/models/palette-model.json").c_str());
    const uint8_t *keys = second ? second + 1 : end;

    t_objectpalette *x = nullptr;
    const t_rect zero_rect = {0., 0., 0., 0.};
    objectpalette_startup(&x, zero_rect);
    if (x) {
        t_object *box = nullptr;
        for (const uint8_t *k = keys; k < end; k++) {
            const long code = *k >= 0xF4 ? -2 - static_cast<long>(*k - 0xF4) : static_cast<long>(*k);
            g_now += (*k & 1) ? 1500 : 200; // some keys after a pause, most within a second
            t_atom av[4], rv;
            atom_setobj(av, g_target);
            atom_setobj(av + 1, nullptr);
            atom_setobj(av + 2, box);
            atom_setlong(av + 3, code);
            object_method_typed(&x->ob, gensym("keyaction"), 4, av, &rv);
            if (atom_gettype(&rv) == atomtype_obj)
                box = static_cast<t_object *>(atom_getobj(&rv));
            // The box is kept across a tab key that shows another category and frees it, as a
            // holder may keep its highlight: the palette must not read it.
        }
        t_atom size2[2], rv;
        atom_setlong(size2, 200);
        atom_setlong(size2 + 1, 90);
        object_method_typed(&x->ob, gensym("resizeaction"), 2, size2, &rv);
    }
    objectpalette_release_internal();
    return 0;
}
