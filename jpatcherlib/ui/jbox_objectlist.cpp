// The all-objects menu: one submenu of classes per category; the chosen class name is inserted
// into the box's text through the view. Main thread.
#include <map>
#include <vector>

#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/refpage.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/ui/jbox_quickref_internal.h"

namespace {

// Item ids stay i × 200 + j + 1 while a category holds fewer than 200 classes; past that, ids
// run on from above every id the scheme can give. Either way the class comes from the table of
// ids handed out, never from the id's arithmetic.
constexpr int kPerCategory = 200;

void itemcallback(void *userdata, const char *text, long itemid, long, long, long, void *)
{
    auto *table = static_cast<std::map<int, t_symbol *> *>(userdata);
    if (!table)
        return;
    const auto it = table->find(static_cast<int>(itemid));
    if (it != table->end())
        jbox_objectlist_itemtrack(table, it->second, 1);
    else
        jbox_objectlist_itemtrack(table, text ? gensym(text) : nullptr, 0);
}

} // namespace

extern "C" {

void jbox_objectlist_show(t_object *box, t_object *view)
{
    const auto &l = jbox_quickref_lookups();
    long ncat = 0;
    t_symbol **categories = nullptr;
    if (l.getcategories)
        l.getcategories(&ncat, &categories);
    if (ncat <= 0 || !categories) {
        if (categories)
            sysmem_freeptr(categories);
        return;
    }
    t_jpopupmenu *menu = jpopupmenu_create();
    jbox_quickref_stylemenu(menu);
    std::vector<t_jpopupmenu *> submenus;
    std::map<int, t_symbol *> table;
    int overflow = static_cast<int>(ncat + 1) * kPerCategory;
    for (long i = 0; i < ncat; i++) {
        long nclass = 0;
        t_symbol **classes = nullptr;
        if (l.getclasses)
            l.getclasses(categories[i], &nclass, &classes);
        t_jpopupmenu *sub = jpopupmenu_create();
        jbox_quickref_stylemenu(sub);
        for (long j = 0; j < nclass && classes; j++) {
            if (!classes[j])
                continue;
            const int id = j < kPerCategory - 1 ? static_cast<int>(i * kPerCategory + j + 1) : ++overflow;
            table[id] = classes[j];
            jpopupmenu_additem(sub, id, classes[j]->name, nullptr, 0, 0, nullptr);
        }
        if (classes)
            sysmem_freeptr(classes);
        jpopupmenu_addsubmenu(menu, categories[i] ? categories[i]->name : "", sub, 0);
        submenus.push_back(sub);
    }
    sysmem_freeptr(categories);
    jpopupmenu_setitemcallback(itemcallback, &table);
    const int chosen = jpopupmenu_popup_abovebox(menu, box, view, -60, 0);
    jpopupmenu_setitemcallback(nullptr, nullptr);
    jclue_clear();
    jpopupmenu_destroy(menu);
    for (t_jpopupmenu *sub : submenus)
        jpopupmenu_destroy(sub);
    const auto it = table.find(chosen);
    if (chosen > 0 && it != table.end() && view)
        object_method(view, gensym("insertboxtext"), box, const_cast<char *>(it->second->name));
}

void jbox_objectlist_itemtrack(void *, t_symbol *classname, long flag)
{
    if (!flag)
        return;
    const auto &l = jbox_quickref_lookups();
    t_dictionary *info = classname && l.classinfo_fromname
                             ? l.classinfo_fromname(object_refpage_objname2objname(classname))
                             : nullptr;
    t_symbol *digest = jbox_quickref_dictsym(info, gensym("digest"));
    if (digest)
        jclue_writetext(0, classname->name, digest->name);
    else
        jclue_clear();
}

} // extern "C"
