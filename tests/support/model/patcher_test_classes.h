// Model-level test classes: a recording view, small user-interface box classes made from box
// dictionaries, and a text field of fixed metrics registered as "textfield" for the tests only.
#ifndef NOX_TESTS_SUPPORT_MODEL_PATCHER_TEST_CLASSES_H
#define NOX_TESTS_SUPPORT_MODEL_PATCHER_TEST_CLASSES_H

#include <string>
#include <vector>

#include "core/kernel/dictionary.h"
#include "jpatcherlib/model/jpatcher.h"

void nox_test_patcher_classes_init();
void nox_test_box_classes_init();
// Registers the fixed-metrics text field as "textfield" (the tests that need it call this).
void nox_test_textfield_init();

// ---- the recording view ----
// An object that answers "patchernotify", "boxnotify" and "linenotify" and records each as
// "channel:symbol", and kernel notifications (but "attr_modified") from an object it is attached
// to as "notify:message"; attributes "visible", "presentation", "zoomfactor", "rect", "viewownswindow".
struct NoxTestView;
t_object *nox_test_view_new(t_jpatcher *p); // made and linked as a view of p
void nox_test_view_free(t_jpatcher *p, t_object *view);
std::vector<std::string> nox_test_view_take(t_object *view); // events since the last take
std::vector<t_object *> nox_test_view_objects(t_object *view); // the object of each event taken last

// ---- the recording window view ----
// Registers "patcherview" ("nobox") for the tests that call it: the class a patcher's "makeview"
// makes. Made with (patcher) or (patcher, owner), it links itself as a view of the patcher and
// unlinks when freed; it records as nox_test_view does, and also each message a patcher sends a
// view as "msg:selector" (and its atoms as text after a blank for "window" and typed messages).
// Attributes as the recording view, "viewownswindow" 1 and "visible" 1 when made, "locked",
// "owner", "patcher", and "framed" (answers "getframecomponent" with itself while set, 1 when made);
// "getvisiblecanvasrect" answers its "rect"; "dragactive" (flag) is recorded as "msg:dragactive 1"
// and "insertboxtext" (box, text) as "msg:insertboxtext <text>" with the box as its object.
void nox_test_patcherview_init();
// A "patcherview" of the patcher with "locked" set as given; freed with object_free.
t_object *nox_test_patcherview_new(t_jpatcher *p, long locked);

// ---- user-interface test box classes ----
// "testuibox": flags 0; "testuiboxflags": flags given through the dictionary key "testflags"
// (jbox_new reads that word); "testuiboxbg": the same, its class set up with ignore-click and
// background; "testtextbox": a text box (text field, typed text, fonts,
// justification, colour, bfixwidth); "testoksize": a box whose class answers "oksize" with 0.
// Each answers "jsave" by nothing and has one outlet.
t_jbox *nox_test_box_new(t_jpatcher *p, const char *classname, const char *attrtext);
t_jbox *nox_test_box_fromdictionary(t_jpatcher *p, const char *classname, t_dictionary *d);

// A patcher made from the JSON text of a patcher dictionary (or, with null, an empty one).
t_jpatcher *nox_test_patcher_fromjson(const char *json);
t_jpatcher *nox_test_patcher_new();

// The dictionary as the kernel's JSON writer writes it.
std::string nox_test_json(t_dictionary *d);

// Runs the deferred low-priority calls.
void nox_test_run_low();

// The test text field: one line holds floor((width - 4) / 7) characters of 7 pixels, a line is
// 14 high, margins 2 on each side; smallest width 11 (one em plus margins), smallest height 18.
#endif
