// The recording owner of the code editor tests: a nobox object with the owner's two attributes,
// "syntax" and "dirty", that records each message the components send it. "paste" asks the
// editor in its argument to paste, as the text editor does; "geterrorstatus" answers the status
// the test set.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_JED_TEST_OWNER_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_JED_TEST_OWNER_H

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/JedCodeEditorComponent.h"

namespace jed_test {

struct JedTestOwner {
    t_object ob;
    t_symbol *syntax;
    t_atom_long dirty;
    std::vector<std::string> *heard;
    std::string *status;
};

template <typename F> method jed_fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

inline t_noxclass *jed_test_owner_class()
{
    static t_noxclass *c = nullptr;
    if (c)
        return c;
    c = class_new("jedtestowner", nullptr, nullptr, sizeof(JedTestOwner), nullptr, 0);
    class_addattr(c, attr_offset_new("syntax", gensym("symbol"), 0, nullptr, nullptr, offsetof(JedTestOwner, syntax)));
    class_addattr(c, attr_offset_new("dirty", gensym("long"), 0, nullptr, nullptr, offsetof(JedTestOwner, dirty)));
    class_addmethod(c, jed_fn(+[](JedTestOwner *x, t_symbol *, long argc, t_atom *argv) -> void * {
                        x->heard->push_back("paste");
                        if (argc == 1 && atom_gettype(argv) == atomtype_obj)
                            static_cast<JedCodeEditorComponent *>(atom_getobj(argv))->handlePaste();
                        return nullptr;
                    }),
                    "paste", atomtype_gimme, 0);
    class_addmethod(c, jed_fn(+[](JedTestOwner *x) -> void * {
                        x->heard->push_back("finddoneclicked");
                        return nullptr;
                    }),
                    "finddoneclicked", atomtype_private, 0);
    class_addmethod(c, jed_fn(+[](JedTestOwner *x, t_ptr_int line) -> void * {
                        x->heard->push_back("selectline " + std::to_string(line));
                        return nullptr;
                    }),
                    "selectline", atomtype_private, 0);
    class_addmethod(c, jed_fn(+[](JedTestOwner *x, const char **out) -> void * {
                        if (out && !x->status->empty())
                            *out = x->status->c_str();
                        return nullptr;
                    }),
                    "geterrorstatus", atomtype_private, 0);
    class_register(_sym_nobox, c);
    return c;
}

// A recording owner with the syntax given (null: none); free it with object_free.
inline JedTestOwner *new_jed_test_owner(const char *syntax, std::vector<std::string> *heard, std::string *status)
{
    auto *x = static_cast<JedTestOwner *>(object_alloc(jed_test_owner_class()));
    if (!x)
        return nullptr;
    x->syntax = syntax ? gensym(syntax) : nullptr;
    x->dirty = 0;
    x->heard = heard;
    x->status = status;
    return x;
}

} // namespace jed_test

#endif
