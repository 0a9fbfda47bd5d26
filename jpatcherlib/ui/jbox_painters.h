// The painting of the model's plain boxes that have no interface class of their own: the
// placeholder of a missing user-interface class and the inlet and outlet boxes of a subpatcher.
// Installed into the model's hooks by jbox_painters_init (the interface layer's start-up
// registration).
#ifndef NOX_JPATCHERLIB_UI_JBOX_PAINTERS_H
#define NOX_JPATCHERLIB_UI_JBOX_PAINTERS_H

void jbox_painters_init();

#endif
