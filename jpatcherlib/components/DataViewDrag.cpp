// The description of a data view row dragged out of its table: a drag record made with the row's
// object as its one source, in its text form. The toolkit carries only that text to the drop
// target, which finds the record again by it; the record lives until the next row drag starts
// (one drag at a time on the main thread), so a drop at any point of this one finds it.
#include "jpatcherlib/components/DataViewDrag.h"

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/ui/jdrag.h"

namespace {

t_object *s_rowdrag = nullptr;

} // namespace

juce::String dataview_drag_description(t_object *rowobject)
{
    if (!rowobject)
        return {};
    if (method candrag = zgetfn(rowobject, gensym("candrag"))) {
        // The object decides: called directly with no arguments, as its method takes none.
        using Fn = t_ptr_int (*)(t_object *);
        if (!reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(candrag))(rowobject))
            return {};
    }
    if (s_rowdrag) {
        object_free(s_rowdrag);
        s_rowdrag = nullptr;
    }
    s_rowdrag = jdrag_new();
    if (!s_rowdrag)
        return {};
    jdrag_addsource(s_rowdrag, rowobject, nullptr);
    const char *text = jdrag_tostring(s_rowdrag);
    return juce::String::fromUTF8(text ? text : "");
}
