// The images of box layers in the interface layer: ARGB image surfaces with a scaled context on
// them, and their painting into a view's current context. Installed into the model's box-layer
// hooks by jbox_layer_images_init (the interface layer's start-up registration).
#ifndef NOX_JPATCHERLIB_UI_JBOX_LAYER_IMAGES_H
#define NOX_JPATCHERLIB_UI_JBOX_LAYER_IMAGES_H

void jbox_layer_images_init();

#endif
