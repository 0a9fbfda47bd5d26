// The interface layer's steps of the patcher library's start-up.
#include "jpatcherlib/ui/ui_startup.h"

#include "jpatcherlib/audiohost/jaudiowrapper.h"
#include "jpatcherlib/audiohost/jpluginwrapper.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "jpatcherlib/ui/jsoundfile.h"

void nox_startup_register_ui(void)
{
    // Each class of this layer binds its step here as it is built.
    jpatcher_api_bind("jgraphics_init", jgraphics_init);
    jpatcher_api_bind("jsoundfile_initclass", jsoundfile_initclass);
    jpatcher_api_bind("jpluginwrapper_initclass", jpluginwrapper_initclass);
    jpatcher_api_bind("jaudiowrapper_initclass", jaudiowrapper_initclass);
    // Not a step: the hooks through which the kernel moves the pointer and reads the keys.
    jinput_init();
}
