// Fuzz target: patch cords read from any JSON text. What parses is made into a patcher of
// test-class boxes (inlets and outlets as their dictionaries say) and its cords; then each cord
// is written, its bend points are edited, messages are sent through every outlet, a box is moved
// alone and all of them inside a bulk update, one box is freed with its cords, and the patcher is
// written back. Nothing may crash, leak or read out of bounds.
#include <stdint.h>
#include <stddef.h>

#include <vector>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

std::vector<t_object *> items(t_linklist *l)
{
    std::vector<t_object *> v;
    for (long i = 0, n = l ? static_cast<long>(linklist_getsize(l)) : 0; i < n; i++)
        v.push_back(static_cast<t_object *>(linklist_getindex(l, i)));
    return v;
}

void move(t_jbox *b, double dx, double dy)
{
    t_atom a[4];
    atom_setfloat(a, b->b_patching_rect.x + dx);
    atom_setfloat(a + 1, b->b_patching_rect.y + dy);
    atom_setfloat(a + 2, b->b_patching_rect.width);
    atom_setfloat(a + 3, b->b_patching_rect.height);
    object_attr_setvalueof(b, gensym("patching_rect"), 4, a);
}

void exercise(t_jpatcher *p)
{
    long n = 0;
    for (t_object *o : items(p->p_lines)) {
        auto *c = reinterpret_cast<t_jpatchline *>(o);
        t_dictionary *d = dictionary_new();
        jpatchline_appendtodictionary(c, d);
        object_free(d);
        jpatchline_insertsegment(c, -1, 10. * n, 20. * n);
        jpatchline_setmidpoint(c, n, 5. * n, 7.);
        t_atom seg[3];
        atom_setlong(seg, 1);
        atom_setfloat(seg + 1, 3.);
        atom_setfloat(seg + 2, 4.);
        jpatchline_movesegment(c, nullptr, 3, seg);
        jpatchline_offsetmidpoints(c, 1., -1.);
        jpatchline_straighten(c, nullptr, 0, nullptr);
        if (n % 3 == 1) {
            object_attr_setlong(c, gensym("disabled"), 1);
            object_attr_setlong(c, gensym("disabled"), 0);
        }
        n++;
    }
    std::vector<t_object *> boxes = items(p->p_boxes);
    for (t_object *o : boxes) {
        auto *b = reinterpret_cast<t_jbox *>(o);
        for (long k = 0, m = jbox_numoutlets(b); k < m && k < 8; k++)
            outlet_bang(jbox_getoutlet(b, k));
        long code = 0, part = 0;
        jbox_hittest(b, nullptr, &code, &part, b->b_patching_rect.x + 3, b->b_patching_rect.y + b->b_patching_rect.height);
    }
    if (!boxes.empty())
        move(reinterpret_cast<t_jbox *>(boxes[0]), 37., 0.);
    jpatcher_beginbulkupdate(p);
    for (t_object *o : boxes)
        move(reinterpret_cast<t_jbox *>(o), -11., 5.);
    jpatcher_finishbulkupdate(p);
    if (boxes.size() > 1)
        object_free(boxes[boxes.size() / 2]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot_patcher();
    nox_test_cord_classes_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    atom_setobj(&a, nullptr);
    t_noxerr err = jsonreader_parse_len(r, reinterpret_cast<const char *>(data), static_cast<t_atom_long>(size), &a);
    object_free(r);
    t_object *o = err == NOX_ERR_NONE && atom_gettype(&a) == atomtype_obj ? static_cast<t_object *>(atom_getobj(&a)) : nullptr;
    if (o && object_classname(o) == _sym_dictionary) {
        t_atom arg;
        atom_setobj(&arg, o);
        auto *p = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &arg));
        if (p) {
            exercise(p);
            t_dictionary *out = dictionary_new();
            jpatcher_appendtodictionary(p, out);
            // Pasted into itself: every id is renamed and the cords follow.
            jpatcher_pastefromdictionary(p, out);
            object_free(out);
            object_free(p);
        }
    }
    if (o)
        object_free(o);
    nox_test_cord_take();
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
