// What the menu tests compare: the texts of a menu's native items, a separator as "-".
#ifndef NOX_SHELL_TESTS_MENU_TEXTS_H
#define NOX_SHELL_TESTS_MENU_TEXTS_H

#include <string>
#include <vector>

#include "core/shell/jm.h"
#include "core/shell/jmenu.h"

namespace nox_shell_test
{

inline std::string item_text(const t_jm *item)
{
    return item->m_separator ? "-" : item->m_text->name;
}

inline std::vector<std::string> native_texts(t_jm *native)
{
    std::vector<std::string> out;
    for (long i = 1; i <= jm_itemcount(native); i++)
        out.push_back(item_text(jm_getitem(native, i)));
    return out;
}

inline std::vector<std::string> menu_texts(t_jmenu *m)
{
    return native_texts(m->m_native);
}

} // namespace nox_shell_test

#endif
