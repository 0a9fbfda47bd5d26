// stripnote: passes note-on pitch and velocity pairs and drops note-offs (velocity 0).
// sustain: holds note-offs while its sustain flag is set and releases them, newest first, when it
// is cleared; an old-style class set up on the first call of its constructor.
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/legacy.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "internals/gates.h"

namespace {

using nox_kernel_internal::as_method;

// ---- stripnote -------------------------------------------------------------------------------

struct t_stripnote {
    t_object s_ob;
    // The velocity from the right inlet; 0 marks a note-off. It starts at 0 in stripnote_new, so
    // pitches that arrive before any velocity are dropped.
    t_atom_long s_velocity;
    void *s_velout;
    void *s_pitchout;
};

t_noxclass *s_stripnote_class = nullptr;

void stripnote_int(t_stripnote *x, t_atom_long pitch)
{
    // Only the stored velocity decides. Velocity 90 then pitch 60 sends 90 and then 60. Velocity 0
    // then pitch 60 sends nothing.
    if (x->s_velocity == 0)
        return;
    // Velocity goes out before pitch, so a receiver triggered by the pitch already has the
    // matching velocity.
    outlet_int(x->s_velout, x->s_velocity);
    outlet_int(x->s_pitchout, pitch);
}

void stripnote_float(t_stripnote *x, double f)
{
    // A float pitch is converted with nox_double_to_long and then takes the same path as an int.
    stripnote_int(x, nox_double_to_long(f));
}

void stripnote_in1(t_stripnote *x, t_atom_long v)
{
    // Stores without output. The velocity stays until the next one, so repeated pitches all reuse
    // it.
    x->s_velocity = v;
}

void stripnote_ft1(t_stripnote *x, double f)
{
    x->s_velocity = nox_double_to_long(f);
}

// kind 1 asks about inlets and any other kind about outlets. Only indices 0 and 1 have text; for
// any other index the buffer is left untouched.
void stripnote_assist(t_stripnote *, void *, long kind, long index, char *text)
{
    static const char *const inlets[] = {" Pitch (from notein Left Outlet)", " Velocity (from notein Velocity Outlet)"};
    static const char *const outlets[] = {" Pitch", " Velocity if Note-on Message"};
    if (!text || index < 0 || index > 1)
        return;
    strncpy_zero(text, kind == 1 ? inlets[index] : outlets[index], ASSIST_STRING_MAXSIZE);
}

// ---- sustain ---------------------------------------------------------------------------------

struct t_slink {
    // A pitch whose note-off is being held back while sustain is on.
    t_atom_long l_pitch;
    t_slink *l_next;
};

struct t_sustain {
    t_object s_ob;
    t_atom_long s_velocity;
    // Nonzero while note-offs are held, set from the third inlet through in2.
    t_atom_long s_sustain;
    void *s_velout;
    t_slink *s_held; // newest first
};

t_messlist *s_sustain_messlist = nullptr;

// Frees a whole chain, reading each next link before its node is freed. A null list is a no-op.
void slink_freeall(t_slink *l)
{
    while (l) {
        t_slink *next = l->l_next;
        sysmem_freeptr(l);
        l = next;
    }
}

// Note-ons always pass, and so do note-offs while sustain is off. A note-off arriving under
// sustain is pushed onto the front of s_held. Duplicate pitches are kept, so the same pitch
// released twice gives two note-offs later.
void sustain_int(t_sustain *x, t_atom_long pitch)
{
    if (x->s_velocity != 0 || x->s_sustain == 0) {
        outlet_int(x->s_velout, x->s_velocity);
        outlet_int(x->s_ob.o_outlet, pitch);
        return;
    }
    auto *l = static_cast<t_slink *>(sysmem_newptr(sizeof(t_slink)));
    // When allocation fails, that note-off is dropped without output.
    if (!l)
        return;
    l->l_pitch = pitch;
    l->l_next = x->s_held;
    x->s_held = l;
}

void sustain_in1(t_sustain *x, t_atom_long v)
{
    x->s_velocity = v;
}

void sustain_in2(t_sustain *x, t_atom_long v)
{
    x->s_sustain = v;
    if (v != 0)
        return;
    // Taken off the object first: what the outlets reach may hold new notes meanwhile.
    t_slink *held = x->s_held;
    x->s_held = nullptr;
    // Release follows list order, newest first. If note-offs for 60 and then 64 were held, this
    // sends 0 and 64, then 0 and 60.
    for (t_slink *l = held; l; l = l->l_next) {
        outlet_int(x->s_velout, 0);
        outlet_int(x->s_ob.o_outlet, l->l_pitch);
    }
    slink_freeall(held);
}

// Discards the held note-offs without sending them; used by "clear" and on free.
void sustain_clear(t_sustain *x)
{
    t_slink *held = x->s_held;
    x->s_held = nullptr;
    slink_freeall(held);
}

void sustain_free(t_sustain *x)
{
    sustain_clear(x);
}

void sustain_assist(t_sustain *, void *, long kind, long index, char *text)
{
    static const char *const inlets[] = {" Pitch", " Velocity", " Sustain On = 1, Off = 0"};
    static const char *const outlets[] = {" Pitch", " Velocity"};
    if (!text || index < 0)
        return;
    if (kind == 1 && index < 3)
        strncpy_zero(text, inlets[index], ASSIST_STRING_MAXSIZE);
    else if (kind != 1 && index < 2)
        strncpy_zero(text, outlets[index], ASSIST_STRING_MAXSIZE);
}

// Class setup, run by obj_new through s_sustain_messlist when the first sustain is made. Floats go
// through stdfloat.
void c_sustain(void *)
{
    c_new("sustain", as_method(sustain_free), sizeof(t_sustain), 0, 0);
    c_addmess(as_method(sustain_int), gensym("int"), atomtype_long, 0);
    c_addmess(as_method(stdfloat), gensym("float"), atomtype_float, 0);
    c_addmess(as_method(sustain_clear), gensym("clear"), 0);
    c_addmess(as_method(sustain_in1), gensym("in1"), atomtype_long, 0);
    c_addmess(as_method(sustain_in2), gensym("in2"), atomtype_long, 0);
    c_addmess(as_method(sustain_assist), gensym("assist"), atomtype_private, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), atomtype_private, 0);
}

} // namespace

void *stripnote_new(void)
{
    // Runs once via call_once. Later calls find s_stripnote_class already set.
    stripnote_initclass();
    auto *x = static_cast<t_stripnote *>(object_alloc(s_stripnote_class));
    if (!x)
        return nullptr;
    x->s_velocity = 0;
    x->s_velout = outlet_new(x, "int");
    x->s_pitchout = outlet_new(x, "int");
    // Inlet 1 delivers "in1" for ints and "ft1" for floats, which both set the velocity.
    intin(x, 1);
    return x;
}

void stripnote_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // No free method: the object owns nothing beyond what the kernel made for it.
        t_noxclass *c = class_new("stripnote", as_method(stripnote_new), nullptr, sizeof(t_stripnote), nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(stripnote_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(stripnote_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(stripnote_in1), "in1", atomtype_long, 0);
        class_addmethod(c, as_method(stripnote_ft1), "ft1", atomtype_float, 0);
        class_addmethod(c, as_method(stripnote_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_stripnote_class = c;
    });
}

void *sustain_new(t_atom_long velocity, t_atom_long sustain)
{
    // obj_new sets up the old-style class through c_sustain the first time.
    auto *x = static_cast<t_sustain *>(obj_new(&s_sustain_messlist, as_method(c_sustain)));
    if (!x)
        return nullptr;
    // The starting velocity and sustain state come straight from the creation arguments.
    x->s_velocity = velocity;
    x->s_sustain = sustain;
    x->s_held = nullptr;
    x->s_velout = outlet_new(x, "int");
    // This outlet is not kept in a field; pitches are sent through s_ob.o_outlet instead.
    outlet_new(x, "int");
    intin(x, 2);
    intin(x, 1);
    return x;
}
