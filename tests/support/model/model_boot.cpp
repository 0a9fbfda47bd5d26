// Model-layer test programs start the model layer's steps with the kernel's: this file is linked
// whole into them, and registers the layer before main, so the first nox_test_boot() runs them.
#include "internals/model_startup.h"

namespace {

struct RegisterModelLayer {
    RegisterModelLayer() { nox_startup_register_model(); }
} s_register_model_layer;

} // namespace
