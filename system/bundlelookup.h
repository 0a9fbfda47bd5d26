/* Bundle look-ups kept for old external objects: open a framework of the system by name, name the
 * bundle that holds a function (or the kernel), find a bundle in the shared plug-in support
 * folder, and wrap a function address in a glue record.
 *
 * A bundle here is a t_sysbundle (system/sysbundle.h): a folder and the shared object that holds
 * its code. Every bundle these functions answer is made for the caller, who frees it with
 * sysbundle_release. Paths of any length are handled whole. Any thread. C-compatible. */
#ifndef NOX_SYSTEM_BUNDLELOOKUP_H
#define NOX_SYSTEM_BUNDLELOOKUP_H

#include "core/kernel/kernel_types.h"
#include "system/sysbundle.h"

NOX_EXTERN_C_BEGIN

/* The status of every failure of LoadFrameworkBundle. */
#define BUNDLELOOKUP_ERR_FAILED (-4960)

/* Opens the framework "name.framework" in the machine's frameworks folder and loads its shared
 * object (the file "name" inside it). 0 with the loaded bundle in *bundlePtr; on any failure
 * BUNDLELOOKUP_ERR_FAILED and *bundlePtr null. A null bundlePtr loads nothing and fails. A name
 * that is empty or holds a "/" names no framework. */
int32_t LoadFrameworkBundle(const char *frameworkName, t_sysbundle **bundlePtr);

/* The bundle whose shared object holds the address: for an object inside ".../X/Contents/..."
 * the folder X (cut at the first path component "Contents"); else the object's own folder when
 * that holds an "Info.plist"; else null (also for an address in no loaded object). The bundle's
 * executable is the shared object; it is not loaded again. */
t_sysbundle *GetCurrentlyExecutingBundleOfFunction(void *fn);
/* The bundle that holds the kernel: GetCurrentlyExecutingBundleOfFunction of this function. */
t_sysbundle *GetCurrentlyExecutingBundle(void);

/* The plug-in support folder that the location file "/Q51PlugInLibraryLocation.txt" names (its
 * first line, without the line feed; a carriage return before it stays), into the caller's buffer
 * of at least 512 bytes. 1 when the file could be read; 0 with the buffer empty when there is no
 * such file, or when the line does not fit in 511 bytes (an error on the console then). */
long pluginlib_getlocation(char *buf);

/* The bundle of that folder name ("Name.kzo") in the plug-in support folder: the location file's
 * folder first, then the default folder "/Library/Application Support/Q51 Plug-in Support"; null
 * when neither holds it. The bundle's shared object is found as for external objects
 * (Contents/Linux/Name.so, Contents/Linux/Name or Contents/Name.so); it is not loaded. */
t_sysbundle *pluginlib_find(const char *name);

/* A 16-byte glue record from sysmem_newptr: the address, then 8 bytes of 0; null when the memory
 * cannot be had. The caller frees it with sysmem_freeptr. */
void *CFMFunctionPointerForMachOFunctionPointer(void *fn);

NOX_EXTERN_C_END

#endif
