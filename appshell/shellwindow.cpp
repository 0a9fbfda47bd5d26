// What the shell's windows share.
#include "appshell/shellwindow.h"

#include <string.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/windowpatcher.h"

t_object *shellwindow_makepatcher(const char *dictionarytext, t_object *owner, long scroll)
{
    return windowpatcher_new(dictionary_fromtext(dictionarytext), owner, scroll);
}

void shellwindow_message(t_object *patcher, const char *first, const char *second)
{
    t_atom av[2];
    atom_setsym(av, gensym(first));
    // The count starts at one so that a null second sends only the first symbol: ("exec", null)
    // sends `window exec`.
    long ac = 1;
    if (second) {
        atom_setsym(av + 1, gensym(second));
        ac = 2;
    }
    typedmess(patcher, gensym("window"), ac, av);
}

std::string shellwindow_word(const char *text, bool always)
{
    // A null text is treated as empty, and an empty text always takes the quoting path below,
    // giving "".
    if (!text)
        text = "";
    // Returned as it is only when quoting isn't forced, the text isn't empty, and it holds no
    // blank, quote or backslash: abc stays abc, while a b becomes "a b".
    if (!always && *text && !strpbrk(text, " \"\\"))
        return text;
    std::string q = "\"";
    for (const char *c = text; *c; c++) {
        // Each quote or backslash gets a backslash in front of it, so a"b becomes "a\"b".
        if (*c == '"' || *c == '\\')
            q += '\\';
        q += *c;
    }
    return q + "\"";
}
