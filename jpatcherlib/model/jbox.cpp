// The box base: creation from a box dictionary, making ready, freeing, holding an object,
// drawing parameters and redraw requests.
#include "jpatcherlib/model/jbox.h"

#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"

t_object *jbox_getobject(t_jbox *b)
{
    if (!b)
        return nullptr;
    return b->b_firstin ? b->b_firstin : &b->b_ob;
}

void jbox_setname(t_jbox *b, t_symbol *name)
{
    if (b)
        b->b_name = name ? name : _sym_nothing;
}
