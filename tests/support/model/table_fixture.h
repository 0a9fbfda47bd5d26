// A stand-in for the table class, which lives outside this system: an object of class "tabledata"
// bound to a name, answering "gettabhandle" (the handle of its 64-bit integer elements) and
// "getsize", registered so that a listener can count its "modified" notifications. Header-only,
// so tests, fuzz programs and benchmarks can all use it.
#ifndef NOX_TESTS_SUPPORT_MODEL_TABLE_FIXTURE_H
#define NOX_TESTS_SUPPORT_MODEL_TABLE_FIXTURE_H

#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"

namespace nox_test {

struct t_tabledata {
    t_object ob;
    char *data; // the elements; gettabhandle answers its address
    long size;
};

struct t_tablelistener {
    t_object ob;
    long modified;
};

inline void tabledata_gettabhandle(t_tabledata *x, char ***hp) { *hp = &x->data; }
inline void tabledata_getsize(t_tabledata *x, long *sp) { *sp = x->size; }
inline void *tablelistener_notify(t_tablelistener *x, t_symbol *, t_symbol *msg, void *, void *)
{
    if (msg == gensym("modified"))
        x->modified++;
    return nullptr;
}

class TestTable {
public:
    TestTable(const char *name, std::vector<t_atom_long> values) : name_(gensym(name)), values_(std::move(values))
    {
        using nox_kernel_internal::as_method;
        static t_noxclass *tc = [] {
            t_noxclass *c = class_new("tabledata", nullptr, nullptr, sizeof(t_tabledata), nullptr, 0);
            class_addmethod(c, as_method(tabledata_gettabhandle), "gettabhandle", atomtype_private, 0);
            class_addmethod(c, as_method(tabledata_getsize), "getsize", atomtype_private, 0);
            return c;
        }();
        static t_noxclass *lc = [] {
            t_noxclass *c = class_new("tablelistener", nullptr, nullptr, sizeof(t_tablelistener), nullptr, 0);
            class_addmethod(c, as_method(tablelistener_notify), "notify", atomtype_private, 0);
            return c;
        }();
        table_ = static_cast<t_tabledata *>(object_alloc(tc));
        table_->data = reinterpret_cast<char *>(values_.data());
        table_->size = (long)values_.size();
        object_register(gensym("nobox"), gensym((std::string("tablefixture_") + name).c_str()), table_);
        listener_ = static_cast<t_tablelistener *>(object_alloc(lc));
        listener_->modified = 0;
        object_attach_byptr(listener_, table_);
        name_->thing = &table_->ob;
    }
    ~TestTable()
    {
        if (name_->thing == &table_->ob)
            name_->thing = nullptr;
        object_free(listener_);
        object_unregister(table_);
        object_free(table_);
    }
    TestTable(const TestTable &) = delete;
    TestTable &operator=(const TestTable &) = delete;

    const std::vector<t_atom_long> &values() const { return values_; }
    long modified() const { return listener_->modified; }

private:
    t_symbol *name_;
    std::vector<t_atom_long> values_;
    t_tabledata *table_ = nullptr;
    t_tablelistener *listener_ = nullptr;
};

} // namespace nox_test

#endif
