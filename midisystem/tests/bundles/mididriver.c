/* A test MIDI driver bundle: its main defines the "box" class "hmidi_bundled", a driver that is
 * always available, makes one input port at "setup" and says so through the host's note. The
 * kernel's and the MIDI system's functions come from the host program. */
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "midisystem/sysmidi.h"

void nox_test_mididriver_note(const char *what);

static t_noxclass *s_class = NULL;

static void *bundled_new(void)
{
    t_sysmididriver *x = (t_sysmididriver *)object_alloc(s_class);
    if (x) x->d_name = gensym("hmidi_bundled");
    return x;
}

static void bundled_info(t_sysmididriver *x)
{
    x->d_available = 1;
    nox_test_mididriver_note("info");
}

static void bundled_setup(t_sysmididriver *x, t_sysmidi *midi)
{
    (void)midi;
    sysmidi_createport(sysmidi_uniqueid(), 7, gensym("bundled in"), &x->d_ob, 1,
                       SYSMIDI_PORT_ENABLED);
    nox_test_mididriver_note("setup");
}

void main(void *bundle)
{
    (void)bundle;
    s_class = class_new("hmidi_bundled", (method)bundled_new, NULL, sizeof(t_sysmididriver), NULL, 0);
    class_addmethod(s_class, (method)bundled_info, "mididriverinfo", 0);
    class_addmethod(s_class, (method)bundled_setup, "setup", atomtype_private, 0);
    class_register(gensym("box"), s_class);
    nox_test_mididriver_note("main");
}
