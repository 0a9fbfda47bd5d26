// What the quick reference's files share. C++. Main thread.
#ifndef NOX_JPATCHERLIB_UI_JBOX_QUICKREF_INTERNAL_H
#define NOX_JPATCHERLIB_UI_JBOX_QUICKREF_INTERNAL_H

#include <string>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "jpatcherlib/ui/jbox_quickref.h"

// The lookups in use.
const t_jbox_quickref_lookups &jbox_quickref_lookups();
// The first blank-separated word of an entry text (leading blanks skipped).
std::string jbox_quickref_firstword(const char *text);
// The object's method entry of that name, or null.
t_messlist *jbox_quickref_findmethod(t_object *x, t_symbol *name);
// info[section][word]["description"] of a class information dictionary, or null.
t_symbol *jbox_quickref_infodescription(t_dictionary *info, t_symbol *section, t_symbol *word);
// The atoms as text (atom_gettext with no flags); empty when there is none.
std::string jbox_quickref_atomstext(long ac, const t_atom *av);
// A non-empty symbol or string under the key, or null.
t_symbol *jbox_quickref_dictsym(t_dictionary *d, t_symbol *key);

// The entry tests with the entry's first word given as a symbol (the word must not be null or
// empty): jbox_quickref_testdisabled and jbox_quickref_testfrozen read the word from the entry.
// `methodobjects` is jbox_quickref_hasmethodobjects(obj), asked once for a whole menu: whether the
// object's class keeps method objects (whose "inlet" masks are read).
bool jbox_quickref_hasmethodobjects(t_object *obj);
long jbox_quickref_worddisabled(t_object *obj, void *inlet, long inletnum, t_symbol *word, bool methodobjects);
char *jbox_quickref_wordfrozen(t_object *target, const char *entry, t_symbol *word);
// The words whose method objects the inlet refuses (their "inlet" mask leaves it out), sorted by
// address: for a whole menu, one walk of the class's method objects instead of a lookup for each
// entry. The inlet's own "checkin" is asked apart (jbox_quickref_worddisabled without method
// objects).
std::vector<t_symbol *> jbox_quickref_refusedwords(t_object *obj, long inletnum);

// A listed attribute: the attribute, its style, whether its "frozen" attribute is set (only then
// can its entry show frozen values), and for a plain offset attribute the beginning of its entry
// under a heading with its type ("    name [int]"), made while its type was prefixtype. All null
// or false at an entry that is no attribute (value-initialised: t_jbox_quickref_attrentry{}). A
// plain aggregate, so a list of them can be made without being cleared first.
struct t_jbox_quickref_attrentry {
    t_object *attr;
    t_symbol *style;
    bool maybefrozen;
    t_symbol *prefix;
    t_symbol *prefixtype;
};

// The entry list of object_obex_quickref_extended (without icons) with its attribute entries left
// for later: such an entry is the attribute's name, and attrs (as many places as entries) holds
// the attribute there and nothing at every other entry. jbox_quickref_attributetext appends to
// out the text the entry would have had, read when it is asked for.
void jbox_quickref_listentries(t_object *x, long flags, long *count, t_symbol **entries,
                               t_jbox_quickref_attrentry *attrs);
void jbox_quickref_attributetext(std::string &out, t_object *x, t_symbol *name, const t_jbox_quickref_attrentry &attr,
                                 long flags);

// The menu's look: colours, header colour and font (the preference "system_fontname", bold, 11.5).
void jbox_quickref_stylemenu(struct _jpopupmenu *menu);

#endif
