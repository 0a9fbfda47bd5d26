// What the explorer's window tests, its fuzz target and its benchmark start alike: the classes an
// explorer's window holds, and a lookup file written into a scratch application folder and read.
#ifndef NOX_JPATCHERLIB_BROWSERS_EXPLORER_TESTS_EXPLORER_BOOT_H
#define NOX_JPATCHERLIB_BROWSERS_EXPLORER_TESTS_EXPLORER_BOOT_H

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/explorer/explorer.h"
#include "jpatcherlib/browsers/lists/browserlists.h"
#include "jpatcherlib/browsers/objdata.h"
#include "jpatcherlib/browsers/palette/iconpalette.h"
#include "jpatcherlib/browsers/querykind.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/textfield.h"

namespace explorer_boot {

// Every class the explorer's window is made of (after the model's start-up and the view class).
inline void initclasses()
{
    textfield_initclass();
    outside_initclasses();
    markup_initclass();
    jdrag_initclass();
    querykind_initclass();
    obc_initclass();
    iconpalette_initclass();
    explorer_initclass();
}

// The lookup file of the text in <root>/app/interfaces, that folder the application's, the lookup
// data read from it: 0 on success, as objdata_init answers.
inline long readcatalogue(const std::string &root, const std::string &json)
{
    mkdir((root + "/app").c_str(), 0755);
    mkdir((root + "/app/interfaces").c_str(), 0755);
    std::ofstream(root + "/app/interfaces/obj-qlookup.json") << json;
    fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
    path_setappfolder_internal((root + "/app").c_str());
    objdata_release_internal();
    return objdata_init();
}

} // namespace explorer_boot

#endif
