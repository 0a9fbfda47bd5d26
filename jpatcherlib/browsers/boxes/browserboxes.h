// The browser boxes whose content is a toolkit component: "details" (a pane describing one named
// item with up to three action buttons) and "rolodex" (a strip of 28 index tabs).
#ifndef NOX_JPATCHERLIB_BROWSERS_BOXES_BROWSERBOXES_H
#define NOX_JPATCHERLIB_BROWSERS_BOXES_BROWSERBOXES_H

#ifdef __cplusplus
extern "C" {
#endif

// Register the classes in the "box" name space; each does its work once.
void details_initclass(void);
void rolodex_initclass(void);

#ifdef __cplusplus
}
#endif

#endif
