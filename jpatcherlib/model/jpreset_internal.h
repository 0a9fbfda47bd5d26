// What the preset box's two source files share: the slot list, the record walk, the set of objects a
// recall may reach, and the capture buffer. C++ only.
#ifndef NOX_MODEL_JPRESET_INTERNAL_H
#define NOX_MODEL_JPRESET_INTERNAL_H

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "jpatcherlib/model/jpreset.h"

struct _preset_slots {
    std::vector<t_preobj> slots; // slot n is entry n - 1
};

namespace jpreset_internal {

t_preset_slots *slots_new();
void slots_free(t_preset_slots *s);
// Grows the list to n entries (n within 1 to 2,048); answers slot n, or null for a number outside.
t_preobj *slots_grow(t_preset_slots *s, t_atom_long n);
t_preobj *slots_get(t_preset_slots *s, t_atom_long n);

// One record of a slot's atoms, found by walk_records.
struct Record {
    long at;     // index of its length atom
    long length; // atoms of the record, the length atom included
};
// Visits the records of atoms[0..count): every record read lies inside the atoms. A record whose
// length is below 4 is skipped (the walk goes on at the length it names, at least one atom on); a
// record running past the end ends the walk. Every step moves forward, so the walk ends.
// Answers true when a record ran past the end.
template <typename Fn> bool walk_records(long count, const t_atom *atoms, Fn fn)
{
    long i = 0;
    while (i < count) {
        t_atom_long len = atom_gettype(atoms + i) == atomtype_long ? atom_getlong(atoms + i) : 0;
        if (len > count - i)
            return true;
        if (len >= 4)
            fn(Record{i, static_cast<long>(len)});
        i += len >= 1 ? static_cast<long>(len) : 1;
    }
    return false;
}

// The boxes of the preset box's own patcher in box order, with the box that holds each object.
struct PatcherObjects {
    std::unordered_map<t_object *, t_jbox *> boxof; // a box and its object, each mapped to the box
};
PatcherObjects patcher_objects(t_jpreset *x);
// Every box and box object of the preset box's top-level patcher and all patchers below it: what a
// record may still point at. Objects outside are never sent anything.
std::unordered_set<t_object *> reachable_objects(t_jpreset *x);

// The capture buffer: a new message buffer bound to "_preset" (the binding it replaces is kept and
// put back at the end, so captures nest).
struct Capture {
    struct _binbuf *buf = nullptr;
    t_object *former = nullptr;
};
Capture capture_begin();
// Appends the captured records to the array, frees the buffer and ends the capture.
void capture_end(Capture &c, t_atomarray *into);

void redraw(t_jpreset *x);
// Registers the legacy holder's class.
void vpreset_initclass_internal();

} // namespace jpreset_internal

#endif
